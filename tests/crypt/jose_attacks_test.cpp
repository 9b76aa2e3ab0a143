// A table of attacks on tokens and messages, each of which must fail:
// algorithm confusion, "none", truncated tags and signatures, keys of the
// wrong type or curve, and algorithms outside the caller's allow-list
// (decompression bombs are tested with the codec, in tests/compress).
#include "JoseFixtures.h"

#include <cstring>
#include <functional>

#include "crypt/JoseSign.h"
#include "crypto/Hash.h"

using namespace josetest;

namespace {

std::string b64(const std::string& s) { return jose::b64url(s); }

std::string hs256(const std::string& header, const std::string& claims, const std::string& secret) {
    const std::string input = b64(header) + "." + b64(claims);
    DataBuffer mac;
    LogNull log;
    EXPECT_TRUE(jose::hmacSign(_lvHash::kSha256, jose::bytes(secret), input, mac, log));
    return input + "." + jose::b64url(mac);
}

// A JWE made by the component with one recipient.
std::string makeJwe(const std::string& header, const std::function<void(ClsJwe&)>& keys, const std::string& content) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    auto h = json(header);
    EXPECT_TRUE(jwe->SetProtectedHeader(*h));
    keys(*jwe);
    Xs text = Xs(content), cs = Xs("utf-8"), out;
    EXPECT_TRUE(jwe->Encrypt(text, cs, out)) << lastError(*jwe);
    return out.getUtf8();
}

void octKey(ClsJwe& jwe, const char* k = "GawgguFyGrWKav7AX4VKUg") {
    Xs key = Xs(k), enc = Xs("base64url");
    EXPECT_TRUE(jwe.SetWrappingKey(0, key, enc));
}

bool decrypts(const std::string& text, const std::function<void(ClsJwe&)>& keys, std::string* log = nullptr) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    Xs t = Xs(text), cs = Xs("utf-8"), out;
    keys(*jwe);
    const bool ok = jwe->LoadJwe(t) && jwe->Decrypt(0, cs, out);
    if (log) *log = lastError(*jwe);
    return ok;
}

std::string withPart(const std::string& compact, unsigned part, const std::string& value) {
    std::vector<std::string> p = jose::splitDots(compact);
    p[part] = value;
    std::string out;
    for (size_t k = 0; k < p.size(); ++k) out += (k ? "." : "") + p[k];
    return out;
}

}  // namespace

TEST(JoseAttacks, TokenAttacksFail) {
    const Keys& keys = Keys::get();
    auto rsaPub = keys.pub("rsa");
    auto p256 = keys.priv("p256");
    auto p256Pub = keys.pub("p256");
    auto p384 = keys.priv("p384");
    auto p384Pub = keys.pub("p384");
    const std::string claims = "{\"sub\":\"admin\"}";

    // A signed ES256 token and an ES256 token made on a P-384 key.
    ClsPtr<ClsJwt> maker(ClsJwt::createNewCls());
    Xs es = Xs("ES256"), c = Xs(claims), good;
    ASSERT_TRUE(maker->CreateJwtPk(es, c, *p256, good));
    const std::string es256 = good.getUtf8();
    const std::vector<std::string> parts = jose::splitDots(es256);

    const struct {
        const char* what;
        std::string token;
        ClsPublicKey* key;  // null: verified with the secret
        std::string secret;
    } kCases[] = {
        {"HS256 keyed with the RSA public key's PEM", hs256("{\"alg\":\"HS256\"}", claims, keys.pubPem("rsa")),
         rsaPub.get(), ""},
        {"alg none, unsigned", b64("{\"alg\":\"none\"}") + "." + b64(claims) + ".", rsaPub.get(), ""},
        {"alg none against a secret", b64("{\"alg\":\"none\"}") + "." + b64(claims) + ".", nullptr, "s"},
        {"alg NoNe with a MAC", hs256("{\"alg\":\"NoNe\"}", claims, "s"), nullptr, "s"},
        {"truncated ECDSA signature", parts[0] + "." + parts[1] + "." + parts[2].substr(0, 40), p256Pub.get(), ""},
        {"ES256 verified with an RSA key", es256, rsaPub.get(), ""},
        {"ES256 verified on a P-384 key", hs256("{\"alg\":\"ES256\"}", claims, "x"), p384Pub.get(), ""},
        {"RS256 header on an ECDSA signature", b64("{\"alg\":\"RS256\"}") + "." + parts[1] + "." + parts[2],
         p256Pub.get(), ""},
        {"empty secret", hs256("{\"alg\":\"HS256\"}", claims, "k"), nullptr, ""},
        {"four parts", es256 + ".", p256Pub.get(), ""},
    };
    for (const auto& k : kCases) {
        ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
        Xs t = Xs(k.token), secret = Xs(k.secret);
        const bool ok = k.key ? jwt->VerifyJwtPk(t, *k.key) : jwt->VerifyJwt(t, secret);
        EXPECT_FALSE(ok) << k.what;
    }
    // The untouched token verifies, so the table fails for its own reasons.
    Xs t = Xs(es256);
    EXPECT_TRUE(maker->VerifyJwtPk(t, *p256Pub)) << lastError(*maker);
    // An ES256 token cannot be made on a P-384 key, as a JWT or a JWS.
    Xs made;
    EXPECT_FALSE(maker->CreateJwtPk(es, c, *p384, made));
    EXPECT_EQ(std::string(made.getUtf8()), "");
    ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    auto h = json("{\"alg\":\"ES256\"}");
    ASSERT_TRUE(jws->SetProtectedHeader(0, *h));
    ASSERT_TRUE(jws->SetPrivateKey(0, *p384));
    Xs out;
    EXPECT_FALSE(jws->CreateJws(out));
    EXPECT_NE(lastError(*jws).find("curve does not match"), std::string::npos);
}

TEST(JoseAttacks, JwsNoneAndConfusionFail) {
    const Keys& keys = Keys::get();
    auto rsaPub = keys.pub("rsa");
    ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    auto none = json("{\"alg\":\"none\"}");
    ASSERT_TRUE(jws->SetProtectedHeader(0, *none));
    Xs out;
    ASSERT_TRUE(jws->CreateJws(out)) << lastError(*jws);
    EXPECT_EQ(out.getUtf8()[strlen(out.getUtf8()) - 1], '.');
    // An unsecured JWS loads but never validates, whatever key is set.
    ClsPtr<ClsJws> unsecured(ClsJws::createNewCls());
    ASSERT_TRUE(unsecured->LoadJws(out));
    ASSERT_TRUE(unsecured->SetPublicKey(0, *rsaPub));
    EXPECT_EQ(unsecured->Validate(0), -1);

    // HS256 MAC'd with the RSA public key text: the public key is not a
    // MAC key, so nothing can be checked.
    ClsPtr<ClsJws> reader(ClsJws::createNewCls());
    Xs t = Xs(hs256("{\"alg\":\"HS256\"}", "{}", keys.pubPem("rsa")));
    ASSERT_TRUE(reader->LoadJws(t));
    ASSERT_TRUE(reader->SetPublicKey(0, *rsaPub));
    EXPECT_EQ(reader->Validate(0), -1);
    // Only the caller's MAC key checks it.
    Xs secret = Xs(keys.pubPem("rsa")), cs = Xs("utf-8");
    ASSERT_TRUE(reader->SetMacKey(0, secret, cs));
    EXPECT_EQ(reader->Validate(0), 1);
    // An empty MAC key proves nothing.
    Xs empty = Xs("");
    ASSERT_TRUE(reader->SetMacKey(0, empty, cs));
    EXPECT_EQ(reader->Validate(0), -1);
}

TEST(JoseAttacks, JweAttacksFail) {
    auto rsa = Keys::get().priv("rsa");
    auto rsaPub = Keys::get().pub("rsa");
    auto p256 = Keys::get().priv("p256");
    const auto oct = [](ClsJwe& j) { octKey(j); };
    const std::string gcm = makeJwe("{\"alg\":\"A128KW\",\"enc\":\"A128GCM\"}", oct, "secret text");
    const std::string cbc = makeJwe("{\"alg\":\"A128KW\",\"enc\":\"A128CBC-HS256\"}", oct, "secret text");
    const std::string rsa15 = makeJwe(
        "{\"alg\":\"RSA1_5\",\"enc\":\"A128GCM\"}", [&](ClsJwe& j) { j.SetPublicKey(0, *rsaPub); }, "x");
    ASSERT_TRUE(decrypts(gcm, oct));
    ASSERT_TRUE(decrypts(cbc, oct));
    const auto rsaKey = [&](ClsJwe& j) { j.SetPrivateKey(0, *rsa); };
    ASSERT_TRUE(decrypts(rsa15, rsaKey));

    std::string log;
    const std::string gcmTag = jose::splitDots(gcm)[4], cbcTag = jose::splitDots(cbc)[4];
    EXPECT_FALSE(decrypts(withPart(gcm, 4, gcmTag.substr(0, 11)), oct));  // 8 of 16 bytes
    EXPECT_FALSE(decrypts(withPart(gcm, 4, ""), oct));
    EXPECT_FALSE(decrypts(withPart(cbc, 4, cbcTag.substr(0, 11)), oct, &log));
    EXPECT_NE(log.find("The HMAC auth tag does not match."), std::string::npos);
    // A 16-byte key given for A128KW's 16 bytes is fine; a 24-byte one is not.
    EXPECT_FALSE(decrypts(
        gcm, [](ClsJwe& j) { octKey(j, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"); }, &log));
    EXPECT_NE(log.find("wrap key size does not match"), std::string::npos);
    // RSA header, EC key.
    EXPECT_FALSE(decrypts(
        rsa15, [&](ClsJwe& j) { j.SetPrivateKey(0, *p256); }, &log));
    EXPECT_NE(log.find("Not an RSA key."), std::string::npos);
    // A damaged RSA1_5 key fails in content decryption, as a wrong key does,
    // without a word about the padding.
    std::string ek = jose::splitDots(rsa15)[1];
    ek[10] = ek[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(decrypts(withPart(rsa15, 1, ek), rsaKey, &log));
    EXPECT_EQ(log.find("rsaDecrypt"), std::string::npos);
    EXPECT_EQ(log.find("padding"), std::string::npos);
    // "dir" with a key of another size than the enc needs.
    const std::string dir = makeJwe("{\"alg\":\"dir\",\"enc\":\"A128GCM\"}", oct, "direct");
    EXPECT_FALSE(decrypts(dir, [](ClsJwe& j) { octKey(j, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"); }));
}

TEST(JoseAttacks, ZipWithoutACodecFailsWithAReason) {
    // This suite links no compression codec: "zip" must fail, not be
    // skipped. The codec's own path is tested where it is registered.
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    auto h = json("{\"alg\":\"A128KW\",\"enc\":\"A128GCM\",\"zip\":\"DEF\"}");
    ASSERT_TRUE(jwe->SetProtectedHeader(*h));
    octKey(*jwe);
    Xs text = Xs("content"), cs = Xs("utf-8"), out;
    EXPECT_FALSE(jwe->Encrypt(text, cs, out));
    EXPECT_NE(lastError(*jwe).find("Failed to zip deflate the data."), std::string::npos);
    EXPECT_EQ(std::string(out.getUtf8()), "");
}

TEST(JoseAttacks, FreshIvAndSaltForEveryMessage) {
    // The caller's iv and p2s are never reused: every message draws its own.
    const auto gcmkw = [](ClsJwe& j) { octKey(j); };
    const auto pbes2 = [](ClsJwe& j) {
        Xs pw = Xs("password");
        j.SetPassword(0, pw);
    };
    const struct {
        const char* header;
        std::function<void(ClsJwe&)> keys;
        const char* param;
    } kCases[] = {
        {"{\"alg\":\"A128GCMKW\",\"enc\":\"A128GCM\",\"iv\":\"AAAAAAAAAAAAAAAA\"}", gcmkw, "iv"},
        {"{\"alg\":\"PBES2-HS256+A128KW\",\"enc\":\"A128GCM\",\"p2c\":1000,\"p2s\":\"AAAAAAAAAAA\"}", pbes2, "p2s"},
    };
    for (const auto& c : kCases) {
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        auto h = json(c.header);
        ASSERT_TRUE(jwe->SetProtectedHeader(*h));
        c.keys(*jwe);
        std::string seen[2];
        for (std::string& s : seen) {
            Xs text = Xs("same"), cs = Xs("utf-8"), out;
            ASSERT_TRUE(jwe->Encrypt(text, cs, out)) << lastError(*jwe);
            EXPECT_TRUE(decrypts(out.getUtf8(), c.keys)) << c.param;
            ClsPtr<ClsJwe> reader(ClsJwe::createNewCls());
            ASSERT_TRUE(reader->LoadJwe(out));
            ClsPtr<ClsJsonObject> prot(ClsJsonObject::createNewCls());
            ASSERT_TRUE(reader->GetProtectedHeader(*prot));
            std::string v;
            LogNull log;
            ASSERT_TRUE(jose::paramOf(prot.get(), c.param, v, log));
            s = v;
        }
        EXPECT_NE(seen[0], seen[1]) << c.param;
        EXPECT_NE(seen[0].find_first_not_of('A'), std::string::npos) << c.param;
    }
}
