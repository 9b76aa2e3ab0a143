// The public faces of the three components: the C functions' null guards
// and LastMethodSuccess rules, a token and a JWE through the C layer, and
// the wrappers' ring forms.
#include "JoseFixtures.h"

#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvJweU.h"
#include "lumvek/C_LvJwsU.h"
#include "lumvek/C_LvJwtU.h"
#include "lumvek/C_LvPrivateKeyU.h"
#include "lumvek/C_LvPublicKeyU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvJwsU.h"

using namespace josetest;

namespace {

// Turns UTF-8 text into the UTF-16 pointer that the C functions take. The pointer lives only as
// long as the object: a temporary U("x") lasts until the end of the full call expression, so it
// can be passed directly, but its pointer must not be kept.
class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    // Points into the buffer of m_x, which is why m_x is a member and not a local of the
    // constructor.
    const uint16_t* m_p;
};

// A null result becomes visible text, so a failed call shows up as a failed comparison or message
// and not as a crash.
std::string utf8(const uint16_t* s) {
    if (!s) return "(null)";
    XString x;
    x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(s));
    return x.getUtf8();
}

}  // namespace

TEST(JosePublic, NullHandlesAndArgumentsGiveTheDefaults) {
    EXPECT_EQ(LvJweU_getNumRecipientsW(nullptr), -1);
    EXPECT_FALSE(LvJweU_getPreferCompactW(nullptr));
    EXPECT_EQ(LvJweU_FindRecipientW(nullptr, U("kid"), U("a"), 1), -1);
    EXPECT_EQ(LvJwsU_getNumSignaturesW(nullptr), -1);
    EXPECT_EQ(LvJwsU_ValidateW(nullptr, 0), -1);
    EXPECT_EQ(LvJwtU_GenNumericDateW(nullptr, 0), -1);
    EXPECT_EQ(LvJwtU_createJwtW(nullptr, U("HS256"), U("{}"), U("k")), nullptr);

    LvJwtU* jwt = LvJwtU_CreateW();
    // Set to 1 first, so that the check after the null key can tell an untouched flag from a
    // cleared one.
    LvJwtU_putLastMethodSuccessW(jwt, 1);
    LvString* out = LvString_CreateA();
    EXPECT_FALSE(LvJwtU_CreateJwtPkW(jwt, U("RS256"), U("{}"), nullptr, out));
    EXPECT_TRUE(LvJwtU_getLastMethodSuccessW(jwt));  // untouched by the null guard
    // With a valid handle and non-null arguments the call really runs and fails, and this time the
    // flag is cleared.
    EXPECT_FALSE(LvJwtU_VerifyJwtW(jwt, U("a.b.c"), U("k")));
    EXPECT_FALSE(LvJwtU_getLastMethodSuccessW(jwt));
    EXPECT_GT(LvJwtU_GenNumericDateW(jwt, 60), int64_t(1700000000));
    EXPECT_FALSE(LvJwtU_getLastMethodSuccessW(jwt));  // a query leaves it
    LvString_DisposeA(out);
    LvJwtU_DisposeW(jwt);
    // Has no result to check; the test passes this point only if disposing null returns normally.
    LvJweU_DisposeW(nullptr);

    LvJwsU* jws = LvJwsU_CreateW();
    // A new object has no signature 3, so the getter gives null and, unlike the null guard,
    // records the failure.
    EXPECT_EQ(LvJwsU_GetProtectedHeaderW(jws, 3), nullptr);
    EXPECT_FALSE(LvJwsU_getLastMethodSuccessW(jws));
    EXPECT_EQ(LvJwsU_ValidateW(jws, 1001), -1);
    LvJwsU_DisposeW(jws);
}

TEST(JosePublic, TokenAndMessageThroughTheCFunctions) {
    LvJwtU* jwt = LvJwtU_CreateW();
    const uint16_t* token = LvJwtU_createJwtW(jwt, U("HS256"), U("{ \"sub\" : \"c\" }"), U("c secret"));
    ASSERT_NE(token, nullptr) << utf8(LvJwtU_lastErrorTextW(jwt));
    // Copied into a std::string at once, so the later calls on jwt cannot affect the text being
    // checked.
    const std::string t = utf8(token);
    EXPECT_TRUE(LvJwtU_getLastMethodSuccessW(jwt));
    EXPECT_TRUE(LvJwtU_VerifyJwtW(jwt, U(t), U("c secret")));
    // Differs from the signing secret only in the case of one letter.
    EXPECT_FALSE(LvJwtU_VerifyJwtW(jwt, U(t), U("C secret")));
    EXPECT_EQ(utf8(LvJwtU_getPayloadW(jwt, U(t))), "{\"sub\":\"c\"}");  // AutoCompact
    LvJwtU_DisposeW(jwt);

    LvPrivateKeyU* priv = LvPrivateKeyU_CreateW();
    LvPublicKeyU* pub = LvPublicKeyU_CreateW();
    ASSERT_TRUE(LvPrivateKeyU_LoadPemW(priv, U(Keys::get().pem("rsa"))));
    ASSERT_TRUE(LvPublicKeyU_LoadFromStringW(pub, U(Keys::get().pubPem("rsa"))));
    LvJsonObjectU* header = LvJsonObjectU_CreateW();
    ASSERT_TRUE(LvJsonObjectU_LoadW(header, U("{\"alg\":\"RSA-OAEP-256\",\"enc\":\"A256GCM\"}")));
    LvJweU* enc = LvJweU_CreateW();
    ASSERT_TRUE(LvJweU_SetProtectedHeaderW(enc, header));
    ASSERT_TRUE(LvJweU_SetPublicKeyW(enc, 0, pub));
    const uint16_t* jwe = LvJweU_encryptW(enc, U("through C"), U("utf-8"));
    ASSERT_NE(jwe, nullptr) << utf8(LvJweU_lastErrorTextW(enc));
    const std::string made = utf8(jwe);
    // A second object decrypts, so only the message text and the private key link the two halves.
    LvJweU* dec = LvJweU_CreateW();
    ASSERT_TRUE(LvJweU_LoadJweW(dec, U(made)));
    ASSERT_TRUE(LvJweU_SetPrivateKeyW(dec, 0, priv));
    EXPECT_EQ(utf8(LvJweU_decryptW(dec, 0, U("utf-8"))), "through C");
    // The header and keys are released after both JWE objects, so the order holds whether those
    // keep copies or references.
    LvJweU_DisposeW(enc);
    LvJweU_DisposeW(dec);
    LvJsonObjectU_DisposeW(header);
    LvPrivateKeyU_DisposeW(priv);
    LvPublicKeyU_DisposeW(pub);
}

TEST(JosePublic, RingFormsOfTheWrapper) {
    LvJwsU jws;
    // No key is set and Validate is not called: loading and reading the payload do not depend on
    // the signature.
    ASSERT_TRUE(jws.LoadJws(U("eyJhbGciOiJIUzI1NiJ9.cGF5bG9hZA.c2ln")));
    const uint16_t* a = jws.payload(U("utf-8"));
    const uint16_t* b = jws.getPayload(U("utf-8"));
    // Both pointers are read only after both calls, so the second call must not have overwritten
    // the first result.
    EXPECT_EQ(utf8(a), "payload");
    EXPECT_EQ(utf8(b), "payload");
    EXPECT_NE(a, b);  // each takes a slot of the ring
}
