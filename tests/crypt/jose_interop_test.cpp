// Both directions with independent implementations run by the test:
// python3-jwt for JWS and JWT (HMAC, RSA, PSS, ECDSA, EdDSA) and
// python3-jwcrypto for JWE (every key management form, AAD, several
// recipients).
#include "JoseFixtures.h"

using namespace josetest;

namespace {

// Builds a single-quoted Python literal for the scripts below, putting a backslash before each
// quote and backslash: it's becomes 'it\'s'. Newlines pass through as they are, so the input must
// be one line, as tokens, paths and header JSON are.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("\\'") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "'";
}

// Drops the one newline that Python's print adds. The empty test comes first because back() on an
// empty string is undefined; an empty result reaches the callers unchanged.
std::string line(const std::string& s) { return s.empty() || s.back() != '\n' ? s : s.substr(0, s.size() - 1); }

// The members are deliberately comparable after sorting: Python prints them back with sort_keys,
// so this order does not matter to the check.
const char kClaims[] = "{\"sub\":\"1234567890\",\"name\":\"Ada\",\"admin\":true}";

struct KeyAlg {
    const char* alg;
    const char* key;  // "" for HMAC
};
const KeyAlg kJwtAlgs[] = {{"HS256", ""},     {"HS384", ""},     {"HS512", ""},       {"RS256", "rsa"},
                           {"RS512", "rsa"},  {"PS256", "rsa"},  {"PS384", "rsa"},    {"ES256", "p256"},
                           {"ES384", "p384"}, {"ES512", "p521"}, {"EdDSA", "ed25519"}};
const char kSecret[] = "a shared secret that is long enough for HS512!";

// Returns a Python expression, not the key itself: the quoted secret for HMAC, or an
// open('...').read() call on the PEM file. priv chooses the signing or the verifying half and has
// no effect for HMAC, where one secret does both.
std::string pyKey(const KeyAlg& a, bool priv) {
    if (!*a.key) return quoted(kSecret);
    const Keys& k = Keys::get();
    return "open(" + quoted(priv ? k.path(a.key) : k.pubPath(a.key)) + ").read()";
}

}  // namespace

// Signs here with the private key or the secret, then lets Python verify with the public half, so
// a pass shows that header, encoding and signature format all agree.
TEST(JoseInterop, JwtMadeHereVerifiesInPythonJwt) {
    for (const KeyAlg& a : kJwtAlgs) {
        ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
        Xs header = Xs(std::string("{\"alg\":\"") + a.alg + "\",\"typ\":\"JWT\"}"), claims = Xs(kClaims), out;
        if (*a.key) {
            auto key = Keys::get().priv(a.key);
            ASSERT_TRUE(jwt->CreateJwtPk(header, claims, *key, out)) << a.alg << lastError(*jwt);
        } else {
            Xs secret = Xs(kSecret);
            ASSERT_TRUE(jwt->CreateJwt(header, claims, secret, out)) << a.alg << lastError(*jwt);
        }
        // Only the row's own algorithm is allowed, so a token whose header names another one is
        // refused by Python instead of passing by accident.
        const std::string got = py("import jwt,json\nprint(json.dumps(jwt.decode(" + quoted(out.getUtf8()) + "," +
                                   pyKey(a, false) + ",algorithms=[" + quoted(a.alg) + "]),sort_keys=True))\n");
        // json.dumps puts a space after each colon and comma, sort_keys moves admin to the front,
        // and print adds the newline, hence the difference from the text of kClaims.
        EXPECT_EQ(got, "{\"admin\": true, \"name\": \"Ada\", \"sub\": \"1234567890\"}\n") << a.alg;
    }
}

TEST(JoseInterop, JwtMadeByPythonJwtVerifiesHere) {
    for (const KeyAlg& a : kJwtAlgs) {
        const std::string token = line(py("import jwt\nprint(jwt.encode({'sub':'x','n':7}," + pyKey(a, true) +
                                          ",algorithm=" + quoted(a.alg) + "))\n"));
        // Must stop here when Python printed nothing, since the tampering below indexes into the
        // token.
        ASSERT_FALSE(token.empty()) << a.alg;
        ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
        Xs t = Xs(token);
        std::string tampered = token;
        // find gives the first dot, so +2 is the second character of the payload part. The payload
        // starts {"s, encoded as eyJz, so y (0x79) becomes x (0x78). That is still a base64url
        // character, which leaves the signature check to refuse the token.
        tampered[tampered.find('.') + 2] ^= 1;
        Xs bad = Xs(tampered);
        if (*a.key) {
            auto key = Keys::get().pub(a.key);
            EXPECT_TRUE(jwt->VerifyJwtPk(t, *key)) << a.alg << lastError(*jwt);
            EXPECT_FALSE(jwt->VerifyJwtPk(bad, *key)) << a.alg;
        } else {
            Xs secret = Xs(kSecret);
            EXPECT_TRUE(jwt->VerifyJwt(t, secret)) << a.alg << lastError(*jwt);
            EXPECT_FALSE(jwt->VerifyJwt(bad, secret)) << a.alg;
        }
        Xs out;
        // Reading the payload takes no key and is separate from verification. The exact comparison
        // works because python3-jwt writes compact JSON in the order of the dict.
        ASSERT_TRUE(jwt->GetPayload(t, out));
        EXPECT_EQ(std::string(out.getUtf8()), "{\"sub\":\"x\",\"n\":7}");
    }
}

// Uses jwt.api_jws instead of jwt.encode and jwt.decode because those want a JSON object as
// payload, while a JWS may sign arbitrary bytes.
TEST(JoseInterop, JwsBothWaysWithPythonJwt) {
    for (const KeyAlg& a : kJwtAlgs) {
        ClsPtr<ClsJws> jws(ClsJws::createNewCls());
        auto header = json(std::string("{\"alg\":\"") + a.alg + "\"}");
        ASSERT_TRUE(jws->SetProtectedHeader(0, *header));
        // The three escaped bytes are the euro sign in UTF-8. They show that the payload is signed
        // as utf-8 bytes and not in some narrower charset.
        Xs payload = Xs("payload \xE2\x82\xAC bytes"), cs = Xs("utf-8"), out;
        ASSERT_TRUE(jws->SetPayload(payload, cs, false));
        if (*a.key) {
            auto key = Keys::get().priv(a.key);
            ASSERT_TRUE(jws->SetPrivateKey(0, *key));
        } else {
            Xs k = Xs(kSecret);
            // The secret is given with the same charset name as the payload; Python encodes its
            // str key as UTF-8 too, so both sides compute the MAC with the same bytes.
            ASSERT_TRUE(jws->SetMacKey(0, k, cs));
        }
        ASSERT_TRUE(jws->CreateJws(out)) << a.alg << lastError(*jws);
        EXPECT_EQ(py("import jwt\nprint(jwt.api_jws.decode(" + quoted(out.getUtf8()) + "," + pyKey(a, false) +
                     ",algorithms=[" + quoted(a.alg) + "]).decode())\n"),
                  "payload \xE2\x82\xAC bytes\n")
            << a.alg;

        // The second direction: Python signs, and a fresh object reads, so no header or key set
        // for writing can help the validation.
        const std::string theirs = line(py("import jwt\nprint(jwt.api_jws.encode(b'from python'," + pyKey(a, true) +
                                           ",algorithm=" + quoted(a.alg) + "))\n"));
        ClsPtr<ClsJws> reader(ClsJws::createNewCls());
        Xs t = Xs(theirs);
        ASSERT_TRUE(reader->LoadJws(t)) << a.alg;
        if (*a.key) {
            auto key = Keys::get().pub(a.key);
            ASSERT_TRUE(reader->SetPublicKey(0, *key));
        } else {
            Xs k = Xs(kSecret);
            ASSERT_TRUE(reader->SetMacKey(0, k, cs));
        }
        // Compared with 1 and not just tested for truth, because the result is a number and the C
        // form of this call reports errors as -1, which would also count as true.
        EXPECT_EQ(reader->Validate(0), 1) << a.alg << lastError(*reader);
        // out still holds the token made above, so the comparison also requires GetPayload to
        // replace the old text and not append to it.
        ASSERT_TRUE(reader->GetPayload(cs, out));
        EXPECT_EQ(std::string(out.getUtf8()), "from python");
    }
}

namespace {

// How one JWE recipient is keyed on both sides.
struct JweCase {
    const char* alg;
    const char* enc;
    const char* key;    // a key name, or "oct:<base64url>" or "pw:<password>"
    // Starts with a comma when it has content, because it is pasted between the enc value and the
    // closing brace of the header.
    const char* extra;  // more protected header members, JSON text
};

// Key sizes must fit the algorithms: 22 base64url characters give 16 bytes for the A128 forms, 43
// give 32 bytes for the A256 forms. The dir row uses its key directly as the content key, and
// A128CBC-HS256 needs 32 bytes there, half for the MAC and half for AES.
const JweCase kJweCases[] = {
    {"RSA-OAEP", "A256GCM", "rsa", ""},
    {"RSA-OAEP-256", "A128CBC-HS256", "rsa", ""},
    {"RSA1_5", "A128GCM", "rsa", ""},
    {"A128KW", "A128GCM", "oct:GawgguFyGrWKav7AX4VKUg", ""},
    {"A256KW", "A256CBC-HS512", "oct:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", ""},
    {"A128GCMKW", "A192GCM", "oct:GawgguFyGrWKav7AX4VKUg", ""},
    {"A256GCMKW", "A256GCM", "oct:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", ""},
    {"PBES2-HS256+A128KW", "A128CBC-HS256", "pw:Thus from my lips, by yours, my sin is purged.", ",\"p2c\":4096"},
    {"PBES2-HS512+A256KW", "A256GCM", "pw:correct horse", ",\"p2c\":1000"},
    {"ECDH-ES", "A128GCM", "p256", ",\"apu\":\"QWxpY2U\",\"apv\":\"Qm9i\""},
    {"ECDH-ES+A128KW", "A128CBC-HS256", "p384", ""},
    {"ECDH-ES+A256KW", "A256GCM", "p521", ""},
    {"dir", "A128CBC-HS256", "oct:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", ""},
};

// Cuts at the first colon only, so a password may contain further colons: "pw:a:b" gives "a:b".
std::string keyOf(const char* key) { return std::string(key).substr(std::string(key).find(':') + 1); }
// compare clamps the length to the string, so a short name such as "rsa" is simply unequal.
bool isOct(const char* key) { return std::string(key).compare(0, 4, "oct:") == 0; }
bool isPw(const char* key) { return std::string(key).compare(0, 3, "pw:") == 0; }

// Sets the key for recipient i according to the prefix of c.key. ASSERT_TRUE needs a void function
// and leaves only this helper: after a failure the calling test goes on until one of its own
// checks stops it.
void keyForEncrypt(ClsJwe& jwe, int i, const JweCase& c) {
    Xs enc = Xs("base64url");
    if (isOct(c.key)) {
        Xs k = Xs(keyOf(c.key));
        ASSERT_TRUE(jwe.SetWrappingKey(i, k, enc));
    } else if (isPw(c.key)) {
        Xs pw = Xs(keyOf(c.key));
        ASSERT_TRUE(jwe.SetPassword(i, pw));
    } else {
        auto pub = Keys::get().pub(c.key);
        ASSERT_TRUE(jwe.SetPublicKey(i, *pub));
    }
}

// Wrapping keys and passwords are the same in both directions, so those cases reuse the encrypting
// helper; only key pairs need the private half here.
void keyForDecrypt(ClsJwe& jwe, int i, const JweCase& c) {
    if (isOct(c.key) || isPw(c.key)) return keyForEncrypt(jwe, i, c);
    auto priv = Keys::get().priv(c.key);
    ASSERT_TRUE(jwe.SetPrivateKey(i, *priv));
}

// Gives jwcrypto the private PEM in both directions. It holds the public part as well, so the same
// expression serves for encrypting and decrypting.
std::string pyJwk(const JweCase& c) {
    if (isOct(c.key)) return "jwk.JWK(kty='oct',k=" + quoted(keyOf(c.key)) + ")";
    if (isPw(c.key)) return "jwk.JWK.from_password(" + quoted(keyOf(c.key)) + ")";
    return "jwk.JWK.from_pem(open(" + quoted(Keys::get().path(c.key)) + ",'rb').read())";
}

// jwcrypto refuses algorithms outside its allowed list, and its default list leaves out RSA1_5.
// Each alg and enc used in this file has to be named here, so a new row in kJweCases may need a
// new entry. The closing newline lets callers append the next statement directly.
const char kPyAlgs[] =
    "algs=['RSA-OAEP','RSA-OAEP-256','RSA1_5','A128KW','A256KW','A128GCMKW','A256GCMKW','PBES2-HS256+A128KW',"
    "'PBES2-HS512+A256KW','ECDH-ES','ECDH-ES+A128KW','ECDH-ES+A256KW','dir','A128GCM','A192GCM','A256GCM',"
    "'A128CBC-HS256','A256CBC-HS512']\n";

}  // namespace

TEST(JoseInterop, JweMadeHereDecryptsInJwcrypto) {
    // More than 300 bytes, so the CBC and GCM rows run over many AES blocks.
    const std::string content =
        "The true sign of intelligence is not knowledge but imagination. " + std::string(300, 'x');
    for (const JweCase& c : kJweCases) {
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        // For the ECDH-ES row this gives
        // {"alg":"ECDH-ES","enc":"A128GCM","apu":"QWxpY2U","apv":"Qm9i"}.
        auto header = json(std::string("{\"alg\":\"") + c.alg + "\",\"enc\":\"" + c.enc + "\"" + c.extra + "}");
        ASSERT_TRUE(jwe->SetProtectedHeader(*header));
        keyForEncrypt(*jwe, 0, c);
        Xs text = Xs(content), cs = Xs("utf-8"), out;
        ASSERT_TRUE(jwe->Encrypt(text, cs, out)) << c.alg << lastError(*jwe);
        // Compact form is header, encrypted key, IV, ciphertext and tag. With dir and ECDH-ES the
        // encrypted key is empty, yet its dots remain, so the count is five for those rows too.
        EXPECT_EQ(jose::splitDots(out.getUtf8()).size(), 5u) << c.alg;
        const std::string got =
            py(std::string("from jwcrypto import jwk,jwe\n") + kPyAlgs + "j=jwe.JWE(algs=algs)\nj.deserialize(" +
               quoted(out.getUtf8()) + "," + pyJwk(c) + ")\nprint(j.payload.decode())\n");
        EXPECT_EQ(got, content + "\n") << c.alg << " " << out.getUtf8();
    }
}

TEST(JoseInterop, JweMadeByJwcryptoDecryptsHere) {
    for (const JweCase& c : kJweCases) {
        std::string extra = c.extra;
        if (std::string(c.alg).compare(0, 5, "PBES2") == 0) extra.clear();  // jwcrypto picks p2s and p2c
        const std::string made =
            line(py(std::string("import json\nfrom jwcrypto import jwk,jwe\n") + kPyAlgs + "h=json.loads(" +
                    quoted(std::string("{\"alg\":\"") + c.alg + "\",\"enc\":\"" + c.enc + "\"" + extra + "}") +
                    ")\nj=jwe.JWE(b'from jwcrypto',protected=json.dumps(h),algs=algs)\nj.add_recipient(" + pyJwk(c) +
                    ")\nprint(j.serialize(compact=True))\n"));
        ASSERT_FALSE(made.empty()) << c.alg;
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        Xs text = Xs(made), cs = Xs("utf-8"), out;
        // Loaded before the key is set, so that index 0 refers to the recipient of this message.
        ASSERT_TRUE(jwe->LoadJwe(text)) << c.alg;
        keyForDecrypt(*jwe, 0, c);
        ASSERT_TRUE(jwe->Decrypt(0, cs, out)) << c.alg << lastError(*jwe);
        EXPECT_EQ(std::string(out.getUtf8()), "from jwcrypto") << c.alg;
    }
}

TEST(JoseInterop, JweSeveralRecipientsAndAadBothWays) {
    // Three recipients of different kinds in general JSON, with AAD and a
    // shared unprotected header.
    const JweCase rs = {"RSA-OAEP-256", "", "rsa", ""}, kw = {"A128KW", "", "oct:GawgguFyGrWKav7AX4VKUg", ""},
                  pw = {"PBES2-HS256+A128KW", "", "pw:secret words", ""};
    // Position here is the recipient index and also the kid: r0 is RSA, r1 the AES key, r2 the
    // password. The enc fields stay empty because all recipients share one content key and so one
    // enc, set in the protected header.
    const JweCase* recipients[] = {&rs, &kw, &pw};
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    auto prot = json("{\"enc\":\"A256GCM\"}");
    // p2c matters only to the password recipient, yet is given in the header shared by all, so it
    // has to be found outside that recipient's own header.
    auto shared = json("{\"p2c\":2000,\"cty\":\"text/plain\"}");
    ASSERT_TRUE(jwe->SetProtectedHeader(*prot));
    ASSERT_TRUE(jwe->SetUnprotectedHeader(*shared));
    for (int i = 0; i < 3; ++i) {
        auto h = json(std::string("{\"alg\":\"") + recipients[i]->alg + "\",\"kid\":\"r" + std::to_string(i) + "\"}");
        ASSERT_TRUE(jwe->SetRecipientHeader(i, *h));
        keyForEncrypt(*jwe, i, *recipients[i]);
    }
    Xs aad = Xs("additional data"), cs = Xs("utf-8"), text = Xs("to three"), out;
    ASSERT_TRUE(jwe->SetAad(aad, cs));
    ASSERT_TRUE(jwe->Encrypt(text, cs, out)) << lastError(*jwe);
    // Compact form has room for neither several recipients nor AAD, so the output must be JSON.
    ASSERT_EQ(out.getUtf8()[0], '{');
    EXPECT_NE(std::string(out.getUtf8()).find("\"aad\":\"YWRkaXRpb25hbCBkYXRh\""), std::string::npos);
    // Each key is tried alone on the same message, so every recipient entry must unwrap to the
    // content key by itself.
    for (const JweCase* r : recipients) {
        EXPECT_EQ(py(std::string("from jwcrypto import jwk,jwe\n") + kPyAlgs + "j=jwe.JWE(algs=algs)\nj.deserialize(" +
                     quoted(out.getUtf8()) + "," + pyJwk(*r) + ")\nprint(j.payload.decode())\n"),
                  "to three\n")
            << r->alg;
    }
    // Our own reader finds each recipient by its kid.
    ClsPtr<ClsJwe> reader(ClsJwe::createNewCls());
    ASSERT_TRUE(reader->LoadJwe(out));
    EXPECT_EQ(reader->get_NumRecipients(), 3);
    Xs kid = Xs("kid"), r2 = Xs("r2"), none = Xs("r9");
    EXPECT_EQ(reader->FindRecipient(kid, r2, true), 2);
    EXPECT_EQ(reader->FindRecipient(kid, none, true), -1);
    // All three keys are in place before the first Decrypt, which then has to pick the one at its
    // own index.
    for (int i = 0; i < 3; ++i) keyForDecrypt(*reader, i, *recipients[i]);
    for (int i = 0; i < 3; ++i) {
        Xs back;
        ASSERT_TRUE(reader->Decrypt(i, cs, back)) << i << lastError(*reader);
        EXPECT_EQ(std::string(back.getUtf8()), "to three");
    }

    // jwcrypto's general JSON with AAD and two recipients decrypts here.
    const std::string made =
        line(py(std::string("import json\nfrom jwcrypto import jwk,jwe\n") + kPyAlgs +
                "j=jwe.JWE(b'from jwcrypto to two',protected=json.dumps({'enc':'A128CBC-HS256'}),aad=b'aad bytes',"
                "algs=algs)\nj.add_recipient(" +
                pyJwk(kw) + ",header=json.dumps({'alg':'A128KW'}))\nj.add_recipient(" + pyJwk(rs) +
                ",header=json.dumps({'alg':'RSA-OAEP-256'}))\nprint(j.serialize())\n"));
    Xs theirs = Xs(made);
    // The same reader is loaded again, and the count of 2 shows that the three earlier recipients
    // are gone.
    ASSERT_TRUE(reader->LoadJwe(theirs)) << made;
    EXPECT_EQ(reader->get_NumRecipients(), 2);
    // Recipients follow the add_recipient order of the script, so the AES key is now at 0 and RSA
    // at 1, the reverse of the first message. Both keys must therefore be set anew.
    keyForDecrypt(*reader, 0, kw);
    keyForDecrypt(*reader, 1, rs);
    for (int i = 0; i < 2; ++i) {
        Xs back;
        ASSERT_TRUE(reader->Decrypt(i, cs, back)) << i << lastError(*reader);
        EXPECT_EQ(std::string(back.getUtf8()), "from jwcrypto to two");
    }
}
