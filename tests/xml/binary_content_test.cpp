// Bytes carried as element content: line-broken base64, password
// encryption and encoded words, read back by python3 (base64, hashlib and
// the cryptography package's AES) as an independent implementation.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "XmlHandle.h"
#include "core/DataBuffer.h"

using lvtest::Handle;
using lvtest::load;
using lvtest::Xs;

namespace {

// Stores bytes as the content of an XML element and checks both the stored text and what is read
// back from it. The helpers convert between strings and DataBuffer and make a fresh data element,
// so cases do not share content. Where the expected form follows an outside standard, a Python
// script computes or decodes it, and a mistake made alike in writing and reading would still show.
// Script results come back as printed text, which is why binary values are compared as hex.
DataBuffer bytesOf(const std::string& text) {
    DataBuffer data;
    data.append(text.data(), static_cast<uint32_t>(text.size()));
    return data;
}

// Copies by size, so zero bytes in the data do not cut the string short.
std::string textOf(const DataBuffer& data) {
    return std::string(reinterpret_cast<const char*>(data.getData2()), data.getSize());
}

Handle node() {
    Handle xml(ClsXml::createNewCls());
    load(*xml.xml, "<data/>");
    return xml;
}

// Python decrypting stored content: base64, then AES-128-CBC with a zero IV
// and the MD5 key of the password, then PKCS#7 unpadding; prints hex.
std::string pythonDecrypt(const std::string& content, const std::string& password) {
    // The content goes into a triple-quoted literal because it holds line breaks, which b64decode
    // skips. The password goes into a single-quoted one, so it must contain no quote or backslash.
    return runPython(
        "import base64, hashlib\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "from cryptography.hazmat.primitives import padding\n"
        "data = base64.b64decode('''" +
        content +
        "''')\n"
        "key = hashlib.md5('" +
        password +
        "'.encode()).digest()\n"
        "d = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()\n"
        "u = padding.PKCS7(128).unpadder()\n"
        "print((u.update(d.update(data) + d.finalize()) + u.finalize()).hex())\n");
}

}  // namespace

TEST(ClsXmlBinary, Base64ContentForm) {
    Handle xml = node();
    XString none;
    DataBuffer abc = bytesOf("abc");
    ASSERT_TRUE(xml->SetBinaryContent(abc, false, false, none));
    // Three bytes make four base64 characters, and even a single short line ends in CRLF.
    EXPECT_STREQ(xml->getContentPtr_careful(), "YWJj\r\n");
    DataBuffer out;
    ASSERT_TRUE(xml->GetBinaryContent(false, false, none, out));
    EXPECT_EQ(textOf(out), "abc");

    // 100 bytes: one line of exactly 76 characters, then the rest, each
    // ending in CRLF; python's MIME encoder lays base64 out the same way.
    std::string hundred;
    // The values run up to 693 and wrap to a byte, matching the % 256 in the script. The first
    // byte is zero, so the data must be handled by size. In base64 the 100 bytes become 136
    // characters: a line of 76 and one of 60.
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i * 7);
    DataBuffer data = bytesOf(hundred);
    ASSERT_TRUE(xml->SetBinaryContent(data, false, false, none));
    const std::string expected = runPython(
        "import base64, sys\n"
        "s = base64.encodebytes(bytes((i * 7) % 256 for i in range(100))).decode()\n"
        "sys.stdout.write(s.replace('\\n', '\\r\\n'))\n");
    EXPECT_EQ(xml->getContentPtr_careful(), expected);

    Handle empty = node();
    // The buffer still holds "abc" from the call above, so a size of zero also shows that old
    // bytes are dropped.
    ASSERT_TRUE(empty->GetBinaryContent(false, false, none, out));
    EXPECT_EQ(out.getSize(), 0u);
    TempDir dir;
    ASSERT_TRUE(empty->SaveBinaryContent(Xs(dir.file("empty.bin").c_str()), false, false, none));
    EXPECT_EQ(dir.read("empty.bin"), "");
}

TEST(ClsXmlBinary, EncryptedContentAgreesWithPython) {
    // The first text fills one AES block exactly, so PKCS#7 adds a whole block of padding and 32
    // bytes are encrypted. The last has a non-ASCII password, whose UTF-8 bytes go into the MD5
    // key.
    const struct {
        const char* plain;
        const char* password;
    } cases[] = {
        {"exactly sixteen!", "secret"},
        {"short", ""},
        {"a longer text that runs past several AES blocks \xC3\xA9", "p\xC3\xA4ss"},
    };
    for (const auto& c : cases) {
        Handle xml = node();
        DataBuffer plain = bytesOf(c.plain);
        ASSERT_TRUE(xml->SetBinaryContent(plain, false, true, Xs(c.password)));
        // The added newline is the one Python's print writes.
        EXPECT_EQ(pythonDecrypt(xml->getContentPtr_careful(), c.password), toHex(c.plain) + "\n") << c.plain;
        DataBuffer back;
        ASSERT_TRUE(xml->GetBinaryContent(false, true, Xs(c.password), back));
        EXPECT_EQ(textOf(back), c.plain);

        Handle text = node();
        text->put_Content(Xs(c.plain));
        // Encrypting text already in the element must give the same stored form as
        // SetBinaryContent, so the same script reads both.
        ASSERT_TRUE(text->EncryptContent(Xs(c.password)));
        EXPECT_EQ(pythonDecrypt(text->getContentPtr_careful(), c.password), toHex(c.plain) + "\n") << c.plain;
        ASSERT_TRUE(text->DecryptContent(Xs(c.password)));
        XString content;
        text->get_Content(content);
        EXPECT_STREQ(content.getUtf8(), c.plain);
    }
}

TEST(ClsXmlBinary, CompressionFlagsFailClearly) {
    Handle xml = node();
    DataBuffer data = bytesOf("abc");
    XString none;
    EXPECT_FALSE(xml->SetBinaryContent(data, true, false, none));
    EXPECT_NE(lvtest::lastError(*xml.xml).find("not supported"), std::string::npos);
    // The refused call must leave the element's content empty.
    EXPECT_FALSE(xml->getContentPtr_careful()[0]);
}

TEST(ClsXmlBinary, EncodedWords) {
    Handle xml = node();
    DataBuffer bytes = bytesOf("caf\xC3\xA9 <x>");
    ASSERT_TRUE(xml->QEncodeContent(Xs(""), bytes));
    XString content;
    xml->get_Content(content);
    // Only the two bytes of the accented letter are escaped; the space becomes an underscore and
    // the angle brackets stay as they are.
    EXPECT_STREQ(content.getUtf8(), "=?utf-8?Q?caf=C3=A9_<x>?=");
    DataBuffer decoded;
    ASSERT_TRUE(xml->DecodeContent(decoded));
    EXPECT_EQ(textOf(decoded), "caf\xC3\xA9 <x>");

    ASSERT_TRUE(xml->BEncodeContent(Xs(""), bytes));
    xml->get_Content(content);
    // Nine bytes give twelve base64 characters, so there is no padding.
    EXPECT_STREQ(content.getUtf8(), "=??B?Y2Fmw6kgPHg+?=");
    decoded.clear();
    ASSERT_TRUE(xml->DecodeContent(decoded));
    EXPECT_EQ(textOf(decoded), "caf\xC3\xA9 <x>");
    DataBuffer empty;
    EXPECT_FALSE(xml->BEncodeContent(Xs("utf-8"), empty));

    // Python's email package decodes the same words to the same bytes; the
    // blanks between two words are dropped.
    xml->put_Content(Xs("=?iso-8859-1?q?caf=E9?= =?utf-8?B?w6k=?= end"));
    // Cleared before each decode so that the comparison sees this call's bytes alone.
    decoded.clear();
    ASSERT_TRUE(xml->DecodeContent(decoded));
    const std::string python = runPython(
        "from email.header import decode_header\n"
        "print(b''.join(p if isinstance(p, bytes) else p.encode() for p, c in "
        "decode_header('=?iso-8859-1?q?caf=E9?= =?utf-8?B?w6k=?= end')).hex())\n");
    // Bytes are compared without charset conversion: the first word yields the single byte E9, the
    // second C3 A9.
    EXPECT_EQ(toHex(textOf(decoded)) + "\n", python);
    // Content with no encoded word in it comes back unchanged.
    xml->put_Content(Xs("plain \xC3\xA9"));
    decoded.clear();
    ASSERT_TRUE(xml->DecodeContent(decoded));
    EXPECT_EQ(textOf(decoded), "plain \xC3\xA9");
}
