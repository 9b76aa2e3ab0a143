// The token component against a software token made by its own tools:
// login, discovery, certificates and key handles, signatures made on the
// token and checked by openssl, and the certificate component's session.
#include <gtest/gtest.h>

#include <string>

#include "TokenFixture.h"
#include "crypto/Hash.h"
#include "pubkey/EccKey.h"
#include "x509/ClsCert.h"

using namespace tokentest;

namespace {

// The text holds a CR LF pair and the bytes 01 and FF, so a step that converts line ends or
// characters makes the verification fail.
const std::string kData = "Signed on the token\r\n\x01\xff";

std::string bytesOf(const DataBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// The pointer is borrowed: the certificate component keeps ownership, so its Owned handle must
// stay alive while the result is in use.
Certificate* certOf(ClsCert& c) { return c.getCertificateDoNotDelete(); }

// Writes the data and the signature to fixed names in the shared token directory, replacing those
// of the previous call, then has openssl extract the public key from the certificate and check the
// signature with it. The answer is the tool's output, not a verdict: callers look for "Verified
// OK", and 2>&1 puts the reason for a failure into the same text.
std::string opensslVerifies(const std::string& certName, const std::string& sig, const std::string& extra) {
    const TempDir& d = token().dir;
    d.write("data", kData);
    d.write("sig", sig);
    const std::string cmd = "openssl x509 -in " + d.file(certName) + " -pubkey -noout > " + d.file("pub.pem") +
                            " && openssl dgst -sha256 -verify " + d.file("pub.pem") + " " + extra + " -signature " +
                            d.file("sig") + " " + d.file("data") + " 2>&1";
    return runTool(cmd).out;
}

}  // namespace

TEST(Pkcs11Session, LoginNeedsTheRightPinOnce) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(false);
    XString wrong, right;
    wrong.setFromUtf8("9999");
    right.setFromUtf8("1234");
    EXPECT_FALSE(p11->Login(1, wrong));
    EXPECT_NE(lastError(*p11).find("C_Login failed."), std::string::npos);
    EXPECT_NE(lastError(*p11).find("CKR_PIN_INCORRECT"), std::string::npos) << lastError(*p11);
    EXPECT_FALSE(p11->userLoggedIn());

    EXPECT_TRUE(p11->Login(1, right)) << lastError(*p11);
    EXPECT_FALSE(p11->Login(1, right));
    EXPECT_NE(lastError(*p11).find("User already logged in.  Must first logout."), std::string::npos);
    LogNull quiet;
    EXPECT_TRUE(p11->C_Login(1, "1234", true, quiet)) << "a forced login counts CKR_USER_ALREADY_LOGGED_IN as success";
    // A JSON PIN object logs in with the member of the role.
    EXPECT_TRUE(p11->Logout());
    XString roles;
    // User type 1 must pick the "user" PIN. The "so" value differs, so taking the wrong member
    // would fail the login.
    roles.setFromUtf8("{\"so\":\"12345678\",\"user\":\"1234\"}");
    EXPECT_TRUE(p11->Login(1, roles)) << lastError(*p11);
    EXPECT_TRUE(p11->userLoggedIn());
    // The session is closed while still logged in, so the Logout that follows finds no session and
    // has to fail with that message.
    EXPECT_TRUE(p11->CloseSession());
    EXPECT_FALSE(p11->Logout());
    EXPECT_NE(lastError(*p11).find("No PKCS11 session is open."), std::string::npos);
}

TEST(Pkcs11Session, DiscoverDescribesModuleSlotAndToken) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
    Owned<ClsJsonObject> json = make<ClsJsonObject>();
    XString path;
    path.setFromUtf8(token().module.c_str());
    p11->put_SharedLibPath(path);
    // Discover needs just the library path: the test opens no session and gives no PIN before it.
    ASSERT_TRUE(p11->Discover(true, *json)) << lastError(*p11);
    LogNull quiet;
    StringBuffer text;
    ASSERT_TRUE(json->sbOfPathUtf8("manufacturerID", text, quiet));
    EXPECT_TRUE(text.equals("SoftHSM")) << text.getString();
    const int slot = lumvekSlot(*p11);
    ASSERT_NE(slot, -1);
    StringBuffer doc;
    json->emitToSb(doc, quiet);
    const std::string s = doc.getString();
    for (const char* want : {"\"CKF_TOKEN_INITIALIZED\"", "\"CKF_LOGIN_REQUIRED\"", "\"CKM_RSA_PKCS_PSS\"",
                             "\"CKM_ECDSA\"", "\"minKeySize\"", "\"serialNumber\""})
        EXPECT_NE(s.find(want), std::string::npos) << want << " in " << s;
    // Initialize on an initialised component does not reach the module again.
    EXPECT_TRUE(p11->Initialize());
    EXPECT_NE(lastError(*p11).find("Already initialized."), std::string::npos);
}

TEST(Pkcs11Objects, CertificatesComeWithTheirKeyHandles) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(true);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    ASSERT_EQ(p11->get_NumCerts(), 2);

    // sigSize is in bytes: 256 for a 2048-bit RSA modulus, 64 for the r and s of an ECDSA
    // signature at 32 bytes each.
    struct Case {
        const char* cn;
        int keyType;
        int sigSize;
    };
    for (const Case& c :
         {Case{"Token RSA", TokenKeySession::kKeyRsa, 256}, Case{"Token EC", TokenKeySession::kKeyEc, 64}}) {
        SCOPED_TRACE(c.cn);
        Owned<ClsCert> cert = tokenCert(*p11, c.cn);
        Certificate* x = certOf(*cert);
        ASSERT_NE(x, nullptr);
        // The certificate refers to the component's own session, which is what lets CloseSession
        // unlink it at the end of the test.
        EXPECT_EQ(x->tokenSession(), p11->certificateSession());
        EXPECT_NE(x->tokenKeyHandle(), 0u);
        EXPECT_EQ(x->tokenKeyType(), c.keyType);
        EXPECT_EQ(x->tokenSignatureSize(), c.sigSize);
        EXPECT_TRUE(cert->HasPrivateKey());
        EXPECT_FALSE(cert->get_PrivateKeyExportable());
        DataBuffer der;
        bool onToken = false;
        LogNull quiet;
        // The export has to fail, but onToken tells the caller why: there is a key, and it stays
        // on the token.
        EXPECT_FALSE(x->getPrivateKeyAsDER(der, onToken, quiet));
        EXPECT_TRUE(onToken);
    }
    XString part, value;
    part.setFromUtf8("Organization");
    value.setFromUtf8("Lumvek");
    Owned<ClsCert> byOrg = make<ClsCert>();
    EXPECT_TRUE(p11->FindCert(part, value, *byOrg)) << lastError(*p11);
    part.setFromUtf8("privateKey");
    // The privateKey search is given no value; a certificate with a linked key satisfies it.
    value.clear();
    Owned<ClsCert> withKey = make<ClsCert>();
    EXPECT_TRUE(p11->FindCert(part, value, *withKey)) << lastError(*p11);
    EXPECT_TRUE(withKey->HasPrivateKey());
    part.setFromUtf8("serial");
    value.setFromUtf8("00");
    EXPECT_FALSE(p11->FindCert(part, value, *withKey));
    EXPECT_NE(lastError(*p11).find("Not found."), std::string::npos);
    Owned<ClsCert> none = make<ClsCert>();
    // Indexes start at 0, so with two certificates 2 is the first one out of range.
    EXPECT_FALSE(p11->GetCert(2, *none));
    EXPECT_NE(lastError(*p11).find("Error loading certificate object from DER."), std::string::npos);

    // Closing the session unlinks the cached certificates.
    Owned<ClsCert> rsa = tokenCert(*p11, "Token RSA");
    EXPECT_TRUE(p11->CloseSession());
    EXPECT_EQ(certOf(*rsa)->tokenSession(), nullptr);
    EXPECT_FALSE(rsa->HasPrivateKey());
    EXPECT_EQ(p11->get_NumCerts(), 0);
}

// PKCS#11 shows private objects just to a logged-in user, so a certificate read now finds no key
// to link. Log in before FindAllCerts when the certificates are meant to sign.
TEST(Pkcs11Objects, CertificatesReadBeforeLoginHaveNoKey) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(false);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    EXPECT_EQ(p11->get_NumCerts(), 2);
    Owned<ClsCert> cert = make<ClsCert>();
    ASSERT_TRUE(p11->GetCert(0, *cert));
    EXPECT_FALSE(cert->HasPrivateKey());
    // The flag is true although there is no key, so it has to be read together with HasPrivateKey.
    EXPECT_TRUE(cert->get_PrivateKeyExportable());
    EXPECT_TRUE(p11->CloseSession());
}

TEST(Pkcs11Sign, TokenSignaturesVerifyWithOpenssl) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(true);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    DataBuffer hash;
    // The token is given this digest, while openssl hashes kData itself from the file; both sides
    // must start from the same bytes.
    _lvHash::doHash(kData.data(), static_cast<unsigned>(kData.size()), _lvHash::kSha256, hash);

    struct Case {
        const char* name;
        const char* cn;
        const char* certFile;
        bool pss;
        const char* opensslOptions;
    };
    // openssl has to be told about PSS, since it checks RSA signatures as PKCS#1 v1.5 by default.
    // The salt length of 32 equals the SHA-256 digest size.
    const Case cases[] = {
        {"RSA PKCS#1 v1.5", "Token RSA", "rsa.pem", false, ""},
        {"RSA-PSS", "Token RSA", "rsa.pem", true, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
        {"ECDSA", "Token EC", "ec.pem", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned<ClsCert> cert = tokenCert(*p11, c.cn);
        Certificate* x = certOf(*cert);
        ASSERT_NE(x, nullptr);
        DataBuffer sig;
        LogNull quiet;
        ASSERT_TRUE(p11->pkcs11_sign(x->tokenKeyHandle(), x->tokenKeyType(), x->tokenSignatureSize(), c.pss,
                                     _lvHash::kSha256, true, _lvHash::kSha256, hash, sig, quiet));
        EXPECT_EQ(static_cast<int>(sig.getSize()), x->tokenSignatureSize());
        // The token returns r and s as 64 raw bytes, but openssl expects a DER sequence of two
        // integers. The size check above therefore has to come before the wrapping.
        if (x->tokenKeyType() == TokenKeySession::kKeyEc) {
            DataBuffer der;
            ASSERT_TRUE(_lvEccKey::eccWrapSigAsn_forTls(sig.getData2(), sig.getSize(), der, quiet));
            sig.takeData(der);
        }
        EXPECT_NE(opensslVerifies(c.certFile, bytesOf(sig), c.opensslOptions).find("Verified OK"), std::string::npos);
    }
    EXPECT_TRUE(p11->CloseSession());
}

TEST(Pkcs11Sign, RefusalsComeBeforeTheModuleIsAsked) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
    XString path;
    path.setFromUtf8(token().module.c_str());
    p11->put_SharedLibPath(path);
    DataBuffer in, sig;
    in.append("0123456789abcdef0123456789abcdef", 32);
    StringBuffer text;

    LogBase& log = p11->getLogBase();
    log.ClearLog();
    EXPECT_FALSE(p11->pkcs11_sign(1, 1, 256, false, 7, true, 7, in, sig, log));
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("No PKCS11 session is open.")) << text.getString();

    // log belongs to the component replaced here and must not be used after this line; log2 is
    // taken from the new one.
    p11 = openToken(true);
    LogBase& log2 = p11->getLogBase();
    struct Case {
        unsigned long handle;
        int keyType;
        const char* error;
    };
    for (const Case& c :
         {Case{0, 1, "No PKCS11 private key handle."}, Case{1, 5, "PKCS11 signing not supported for this key type"}}) {
        log2.ClearLog();
        text.clear();
        EXPECT_FALSE(p11->pkcs11_sign(c.handle, c.keyType, 64, false, 7, true, 7, in, sig, log2));
        log2.getText(text);
        EXPECT_TRUE(text.containsSubstring(c.error)) << text.getString();
        // C_SignInit is the module call that starts a signature, so its absence from the log shows
        // that the refusal came earlier.
        EXPECT_FALSE(text.containsSubstring("C_SignInit")) << text.getString();
        EXPECT_EQ(sig.getSize(), 0u);
    }
    EXPECT_TRUE(p11->CloseSession());
}

TEST(Pkcs11Cert, ClearingTheComponentClosesTheHeldSession) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(true);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    Owned<ClsCert> cert = tokenCert(*p11, "Token EC");
    cert->holdTokenSession(p11.get());
    LogNull quiet;
    // Cloning moves the hold instead of sharing it: afterwards the clone has it and the original
    // does not.
    Owned<ClsCert> clone(cert->cloneClsCert(true, quiet));
    ASSERT_TRUE(clone);
    EXPECT_FALSE(cert->holdsTokenSession());
    EXPECT_TRUE(clone->holdsTokenSession());
    clone->clearCert(quiet);
    EXPECT_FALSE(clone->holdsTokenSession());
    // p11 was not asked to close anything; clearing the holder did it. The test keeps its own
    // handle so that the component can still be queried here.
    EXPECT_FALSE(p11->hasOpenSession());
}
