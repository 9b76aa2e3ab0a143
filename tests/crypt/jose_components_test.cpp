// Behaviour of the components beyond the published examples: which
// serialization is written, index limits, header lookups and the
// key-management parameters a JWE carries.
#include "JoseFixtures.h"

using namespace josetest;

namespace {

// ASSERT_TRUE returns from this helper only. After a failure here the calling test goes on without
// the key, so its later checks may fail as well.
void octKey(ClsJwe& jwe, int i, const char* k) {
    Xs key = Xs(k), enc = Xs("base64url");
    ASSERT_TRUE(jwe.SetWrappingKey(i, key, enc));
}

// Unpadded base64url: 22 characters hold 16 bytes, the key size of A128KW.
const char kK16[] = "GawgguFyGrWKav7AX4VKUg";
// 43 characters hold 32 bytes, which suits A256GCMKW and also direct use as an A128CBC-HS256 key.
const char kK32[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

// The object keeps its headers and keys between calls, so a test can change one setting and
// encrypt again to see what that setting alone does.
std::string encrypt(ClsJwe& jwe, const std::string& content = "content") {
    Xs text = Xs(content), cs = Xs("utf-8"), out;
    EXPECT_TRUE(jwe.Encrypt(text, cs, out)) << lastError(jwe);
    return out.getUtf8();
}

// Works on a new object, so nothing set on the sender can help: all it has is the text and one key
// at the given index. A failure comes back as text starting with "(failed)", which makes a plain
// comparison print the reason and lets the negative checks test just those 8 characters.
std::string decrypt(const std::string& text, const char* key, int index = 0) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    Xs t = Xs(text), cs = Xs("utf-8"), out;
    octKey(*jwe, index, key);
    if (!jwe->LoadJwe(t) || !jwe->Decrypt(index, cs, out)) return "(failed) " + lastError(*jwe);
    return out.getUtf8();
}

}  // namespace

TEST(JoseComponents, JweSerializationChoice) {
    auto prot = json("{\"alg\":\"A128KW\",\"enc\":\"A128GCM\"}");
    auto shared = json("{\"cty\":\"x\"}");
    auto rh = json("{\"kid\":\"one\"}");

    // One key, nothing else: compact.
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    ASSERT_TRUE(jwe->SetProtectedHeader(*prot));
    octKey(*jwe, 0, kK16);
    const std::string compact = encrypt(*jwe);
    // Header, encrypted key, IV, ciphertext and tag make the five parts.
    EXPECT_EQ(jose::splitDots(compact).size(), 5u);
    EXPECT_EQ(decrypt(compact, kK16), "content");

    // AAD cannot travel in the compact form: flattened JSON carries it.
    Xs aad = Xs("bound"), cs = Xs("utf-8");
    ASSERT_TRUE(jwe->SetAad(aad, cs));
    const std::string withAad = encrypt(*jwe);
    EXPECT_EQ(withAad.compare(0, 13, "{\"protected\":"), 0);
    // The 5 bytes of "bound" become 7 unpadded base64url characters.
    EXPECT_NE(withAad.find("\"aad\":\"Ym91bmQ\""), std::string::npos);
    EXPECT_EQ(withAad.find("recipients"), std::string::npos);
    EXPECT_EQ(decrypt(withAad, kK16), "content");
    // ...and the AAD is authenticated.
    std::string altered = withAad;
    // Changing the first character turns "bound" into "found". The value keeps its length and
    // stays valid base64url, so the JSON still parses and the failure has to come from the
    // authentication tag.
    altered.replace(altered.find("Ym91bmQ"), 7, "Zm91bmQ");
    EXPECT_EQ(decrypt(altered, kK16).compare(0, 8, "(failed)"), 0);

    // A shared unprotected header: flattened; PreferFlattened false: general.
    ClsPtr<ClsJwe> j2(ClsJwe::createNewCls());
    ASSERT_TRUE(j2->SetProtectedHeader(*prot));
    ASSERT_TRUE(j2->SetUnprotectedHeader(*shared));
    octKey(*j2, 0, kK16);
    EXPECT_EQ(encrypt(*j2).find("recipients"), std::string::npos);
    // Headers and key stay as they were. With one recipient in both runs, this property alone
    // decides whether the "recipients" array appears.
    j2->put_PreferFlattened(false);
    const std::string general = encrypt(*j2);
    EXPECT_NE(general.find("\"recipients\":[{\"encrypted_key\""), std::string::npos);
    EXPECT_EQ(decrypt(general, kK16), "content");

    // A recipient header at index 1: general JSON, two recipients.
    ClsPtr<ClsJwe> j3(ClsJwe::createNewCls());
    ASSERT_TRUE(j3->SetProtectedHeader(*prot));
    // Setting a header at index 1 is enough to make a second recipient, so a key is needed at both
    // indexes before encrypting.
    ASSERT_TRUE(j3->SetRecipientHeader(1, *rh));
    octKey(*j3, 0, kK16);
    octKey(*j3, 1, kK16);
    const std::string two = encrypt(*j3);
    EXPECT_NE(two.find("{\"header\":{\"kid\":\"one\"},\"encrypted_key\""), std::string::npos);
    // The helper sets a key at index 1 only, so this shows that a recipient can decrypt without a
    // key for the others.
    EXPECT_EQ(decrypt(two, kK16, 1), "content");
    EXPECT_EQ(j3->get_NumRecipients(), 2);
}

TEST(JoseComponents, JweDirectAndIndexes) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    auto prot = json("{\"alg\":\"dir\",\"enc\":\"A128CBC-HS256\"}");
    ASSERT_TRUE(jwe->SetProtectedHeader(*prot));
    octKey(*jwe, 0, kK32);
    const std::string dir = encrypt(*jwe);
    EXPECT_NE(dir.find(".."), std::string::npos);  // empty encrypted key
    EXPECT_EQ(decrypt(dir, kK32), "content");
    // A 16-byte key is not an A128CBC-HS256 key.
    octKey(*jwe, 0, kK16);
    Xs text = Xs("x"), cs = Xs("utf-8"), out;
    EXPECT_FALSE(jwe->Encrypt(text, cs, out));
    // A128CBC-HS256 splits its key into 16 bytes for the HMAC and 16 for AES. With "dir" the
    // caller's key is the content key itself, so it must have all 32.
    EXPECT_NE(lastError(*jwe).find("Need 32-byte CEK for A128CBC-HS256"), std::string::npos);

    Xs key = Xs(kK16), enc = Xs("base64url");
    // The accepted indexes end at 1000 inclusive, so the pair 1000 and 1001 pins the upper limit
    // and -1 the lower one.
    EXPECT_TRUE(jwe->SetWrappingKey(1000, key, enc));
    EXPECT_FALSE(jwe->SetWrappingKey(1001, key, enc));
    EXPECT_FALSE(jwe->SetWrappingKey(-1, key, enc));
    EXPECT_NE(lastError(*jwe).find("invalid index"), std::string::npos);

    // One part too few and one too many around the required five.
    for (const char* bad : {"a.b.c.d", "a.b.c.d.e.f"}) {
        Xs t = Xs(bad);
        EXPECT_FALSE(jwe->LoadJwe(t));
        EXPECT_NE(lastError(*jwe).find("Invalid JWE compact serialization."), std::string::npos);
    }
}

TEST(JoseComponents, JweGcmKeyWrapParametersGoWhereTheyAreCarried) {
    // Compact: "iv" and "tag" in the protected header; with a shared
    // unprotected header: in recipient header 0.
    for (bool compact : {true, false}) {
        // A new object for each round keeps the shared header of the second from depending on what
        // the first one set.
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        auto prot = json("{\"alg\":\"A256GCMKW\",\"enc\":\"A256GCM\"}");
        ASSERT_TRUE(jwe->SetProtectedHeader(*prot));
        if (!compact) {
            auto shared = json("{\"cty\":\"x\"}");
            ASSERT_TRUE(jwe->SetUnprotectedHeader(*shared));
        }
        octKey(*jwe, 0, kK32);
        const std::string made = encrypt(*jwe);
        // A compact JWE starts with a base64url character, and "{" is not in that alphabet, so the
        // first character tells the two forms apart.
        EXPECT_EQ(made[0] != '{', compact);
        if (!compact) {
            EXPECT_NE(made.find("\"header\":{\"iv\":"), std::string::npos);
        }
        EXPECT_EQ(decrypt(made, kK32), "content");
        EXPECT_EQ(decrypt(made, kK16).compare(0, 8, "(failed)"), 0);
    }
}

TEST(JoseComponents, JwsSerializationsAndLookups) {
    ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    auto unprot = json("{\"alg\":\"HS256\",\"kid\":\"u\"}");
    Xs key = Xs("mac key"), cs = Xs("utf-8"), payload = Xs("hello"), out;
    ASSERT_TRUE(jws->SetPayload(payload, cs, false));
    ASSERT_TRUE(jws->SetMacKey(0, key, cs));
    ASSERT_TRUE(jws->SetUnprotectedHeader(0, *unprot));
    // The compact form has room for a protected header only, so with just an unprotected one there
    // is nothing to write first. Once compact is no longer preferred, the same settings produce
    // JSON.
    EXPECT_FALSE(jws->CreateJws(out));
    EXPECT_NE(lastError(*jws).find("No protected header."), std::string::npos);
    jws->put_PreferCompact(false);
    ASSERT_TRUE(jws->CreateJws(out)) << lastError(*jws);
    // The signature covers "." and the payload: python's hmac agrees.
    const std::string sig = runPython(
        "import hmac,hashlib,base64\nprint(base64.urlsafe_b64encode(hmac.new(b'mac key',b'.aGVsbG8',"
        "hashlib.sha256).digest()).rstrip(b'=').decode())\n");
    // The signing input is the encoded protected header, a dot and the encoded payload; with no
    // protected header it starts at the dot. The last character of sig is the newline from
    // python's print and is cut off.
    EXPECT_EQ(std::string(out.getUtf8()),
              "{\"payload\":\"aGVsbG8\",\"header\":{\"alg\":\"HS256\",\"kid\":\"u\"},"
              "\"signature\":\"" +
                  sig.substr(0, sig.size() - 1) + "\"}");

    // Two protected headers: general JSON even when compact is preferred;
    // it loads and each signature validates on its own.
    ClsPtr<ClsJws> two(ClsJws::createNewCls());
    auto h0 = json("{\"alg\":\"HS256\"}");
    auto h1 = json("{\"alg\":\"HS512\"}");
    ASSERT_TRUE(two->SetPayload(payload, cs, false));
    ASSERT_TRUE(two->SetProtectedHeader(0, *h0));
    ASSERT_TRUE(two->SetProtectedHeader(1, *h1));
    Xs other = Xs("second key");
    ASSERT_TRUE(two->SetMacKey(0, key, cs));
    ASSERT_TRUE(two->SetMacKey(1, other, cs));
    ASSERT_TRUE(two->CreateJws(out));
    EXPECT_NE(std::string(out.getUtf8()).find("\"signatures\":["), std::string::npos);
    ClsPtr<ClsJws> reader(ClsJws::createNewCls());
    ASSERT_TRUE(reader->LoadJws(out));
    EXPECT_EQ(reader->get_NumSignatures(), 2);
    ASSERT_TRUE(reader->SetMacKey(0, key, cs));
    ASSERT_TRUE(reader->SetMacKey(1, other, cs));
    EXPECT_EQ(reader->Validate(0), 1);
    EXPECT_EQ(reader->Validate(1), 1);
    // The right key for signature 0 is the wrong one for signature 1. The result is 0, for a check
    // that was made and failed; the attack tests get -1 where no check was possible.
    ASSERT_TRUE(reader->SetMacKey(1, key, cs));
    EXPECT_EQ(reader->Validate(1), 0);
    // A new payload changes what GetPayload gives, not what is validated.
    Xs changed = Xs("changed");
    ASSERT_TRUE(reader->SetPayload(changed, cs, false));
    EXPECT_EQ(reader->Validate(0), 1);
    ClsPtr<ClsJsonObject> got(reader->GetProtectedHeader(1));
    ASSERT_TRUE(got);
    // Two signatures leave 1 as the last index, and the one after it gives null.
    EXPECT_EQ(reader->GetProtectedHeader(2), nullptr);

    for (const char* bad : {"a.b.c.d", "a.b", "{\"signatures\":[]}"}) {
        Xs t = Xs(bad);
        EXPECT_FALSE(reader->LoadJws(t)) << bad;
    }
}

TEST(JoseComponents, JwtHeaderShortcutAndAutoCompact) {
    ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
    Xs shortcut = Xs("HS256"), lower = Xs("hs256"), claims = Xs("{\n  \"a\" : 1\n}"), secret = Xs("s3cret"), out;
    ASSERT_TRUE(jwt->CreateJwt(shortcut, claims, secret, out));
    const std::vector<std::string> parts = jose::splitDots(out.getUtf8());
    // The bare algorithm name stands for a whole header, and the comparison also fixes the member
    // order and the lack of spaces.
    EXPECT_EQ(parts[0], jose::b64url(std::string("{\"alg\":\"HS256\",\"typ\":\"JWT\"}")));
    EXPECT_EQ(parts[1], jose::b64url(std::string("{\"a\":1}")));
    EXPECT_FALSE(jwt->CreateJwt(lower, claims, secret, out));
    // The failed call empties out, which still held the first token. That token's parts were
    // copied before, so they are not affected.
    EXPECT_EQ(std::string(out.getUtf8()), "");
    // Without AutoCompact the claims go as they are, JSON or not.
    jwt->put_AutoCompact(false);
    Xs raw = Xs("not json");
    ASSERT_TRUE(jwt->CreateJwt(shortcut, raw, secret, out));
    EXPECT_EQ(jose::splitDots(out.getUtf8())[1], jose::b64url(std::string("not json")));
    EXPECT_TRUE(jwt->VerifyJwt(out, secret));
    // RS256 has no secret form; the hex reading of a secret is not tried.
    Xs rs = Xs("RS256"), hexSecret = Xs("73336372657");
    EXPECT_FALSE(jwt->CreateJwt(rs, claims, secret, out));
    ASSERT_TRUE(jwt->CreateJwt(shortcut, raw, secret, out));
    // These are the bytes of "s3cret" in hex. The secret is taken as the literal 14 characters, so
    // the MAC differs and verification fails.
    Xs hexOfSecret = Xs("0x733363726574");
    EXPECT_FALSE(jwt->VerifyJwt(out, hexOfSecret));
}
