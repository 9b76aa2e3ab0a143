// JWE "zip":"DEF" content through the deflate codec this folder registers
// for the JOSE components: python3-jwcrypto reads what is made here and
// the other way round, and a decompression bomb stops at the cap.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "crypt/ClsJwe.h"
#include "json/ClsJsonObject.h"
#include "util/ClsBinData.h"

namespace {

using jose::ClsPtr;

// Checks compressed JWE content in both directions: tokens made by encrypt() are read by
// python3-jwcrypto or by a second ClsJwe, and a token from jwcrypto is read here. The zip member
// of the protected header asks for deflate, and both sides share one key on recipient 0. When
// reading, LoadJwe comes first, then the key, then the decrypt call.
const char kKey[] = "GawgguFyGrWKav7AX4VKUg";

// A failing ASSERT leaves only this helper, so the caller still runs on to its own Encrypt or
// Decrypt check.
void keyed(ClsJwe& jwe) {
    XString key, enc;
    key.appendUtf8(kKey);
    enc.appendUtf8("base64url");
    ASSERT_TRUE(jwe.SetWrappingKey(0, key, enc));
}

std::string lastError(ClsBase& c) {
    XString out;
    c.get_LastErrorText(out);
    return out.getUtf8();
}

std::string encrypt(const std::string& header, const std::string& content) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    ClsPtr<ClsJsonObject> h(ClsJsonObject::createNewCls());
    XString hText, text, cs, out;
    hText.appendUtf8(header.c_str());
    EXPECT_TRUE(h->Load(hText));
    EXPECT_TRUE(jwe->SetProtectedHeader(*h));
    keyed(*jwe);
    // The length is passed because the cap test's content is nothing but NUL bytes; a C string
    // would end at the first one and leave nothing to compress.
    text.appendUtf8N(content.data(), unsigned(content.size()));
    cs.appendUtf8("utf-8");
    EXPECT_TRUE(jwe->Encrypt(text, cs, out)) << lastError(*jwe);
    return out.getUtf8();
}

}  // namespace

TEST(JweZip, BothWaysWithJwcrypto) {
    const std::string content = "compressible " + std::string(5000, 'q');
    // "def" in lower case compresses too.
    for (const char* zip : {"DEF", "def"}) {
        const std::string made =
            encrypt(std::string("{\"alg\":\"A128KW\",\"enc\":\"A256GCM\",\"zip\":\"") + zip + "\"}", content);
        // Without compression 5013 bytes would take about 6700 base64url characters, so a token
        // under 1000 shows that the content was deflated.
        EXPECT_LT(made.size(), 1000u) << zip;
        if (std::string(zip) == "DEF") {
            EXPECT_EQ(runPython("from jwcrypto import jwk,jwe\nj=jwe.JWE()\nj.deserialize('" + made +
                                "',jwk.JWK(kty='oct',k='" + kKey + "'))\nprint(len(j.payload), j.payload[:13])\n"),
                      "5013 b'compressible '\n");
        }
    }
    const std::string theirs = runPython(
        "import json\nfrom jwcrypto import jwk,jwe\nj=jwe.JWE(b'z'*4000+b'end',protected=json.dumps({'alg':'A128KW',"
        "'enc':'A128CBC-HS256','zip':'DEF'}))\nj.add_recipient(jwk.JWK(kty='oct',k='" +
        std::string(kKey) + "'))\nprint(j.serialize(compact=True))\n");
    ClsPtr<ClsJwe> reader(ClsJwe::createNewCls());
    XString t, cs, out;
    t.appendUtf8(theirs.c_str());
    cs.appendUtf8("utf-8");
    ASSERT_TRUE(reader->LoadJwe(t));
    keyed(*reader);
    ASSERT_TRUE(reader->Decrypt(0, cs, out)) << lastError(*reader);
    EXPECT_EQ(std::string(out.getUtf8()), std::string(4000, 'z') + "end");
}

TEST(JweZip, HugeZipStopsAtTheCap) {
    // Four megabytes of zeros deflate to a few kilobytes.
    const std::string jwe =
        encrypt("{\"alg\":\"A128KW\",\"enc\":\"A128GCM\",\"zip\":\"DEF\"}", std::string(4 << 20, '\0'));
    EXPECT_LT(jwe.size(), 20000u);
    ClsPtr<ClsJwe> reader(ClsJwe::createNewCls());
    XString t;
    t.appendUtf8(jwe.c_str());
    ASSERT_TRUE(reader->LoadJwe(t));
    keyed(*reader);
    // 1 MiB against 4 MiB of content, so the limit is hit part way through; the output must then
    // stay empty rather than hold the first part.
    reader->setInflateLimit(1 << 20);
    ClsPtr<ClsBinData> out(ClsBinData::createNewCls());
    EXPECT_FALSE(reader->DecryptBd(0, *out));
    EXPECT_NE(lastError(*reader).find("Failed to zip inflate the data."), std::string::npos);
    EXPECT_EQ(out->m_data.getSize(), 0u);
    // The same reader succeeds under 8 MiB, so the refusal must leave the loaded token and its key
    // usable.
    reader->setInflateLimit(8 << 20);
    ASSERT_TRUE(reader->DecryptBd(0, *out)) << lastError(*reader);
    EXPECT_EQ(out->m_data.getSize(), uint32_t(4 << 20));
}
