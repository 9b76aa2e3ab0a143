// CMS signatures made through the public interface with keys that stay on
// the token, checked by openssl cms: the token component finds the
// certificate, the crypto component signs with it.
#include <gtest/gtest.h>

#include <string>

#include "../support/Utf16Text.h"
#include "TokenFixture.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvPkcs11U.h"
#include "lumvek/LvString.h"
#include "lumvek/LvZorar2U.h"
#include "TestPaths.h"

using namespace tokentest;

namespace {

const std::string kContent = "CMS content signed on the token\r\n\x01\xff";

using U = lvtest::U16;

template <class W>
std::string err(W& w) {
    LvString s;
    w.LastErrorText(s);
    return s.getUtf8();
}

// A public component with a session on the token, logged in as user.
bool openAndLogin(LvPkcs11U& p11, const std::string& module = token().module) {
    Owned<ClsPkcs11> probe = make<ClsPkcs11>();
    XString path;
    path.setFromUtf8(module.c_str());
    probe->put_SharedLibPath(path);
    const int slot = lumvekSlot(*probe);
    p11.put_SharedLibPath(U(module));
    return slot != -1 && p11.Initialize() && p11.OpenSession(slot, false) && p11.Login(1, U("1234"));
}

// openssl's word on a detached signature over kContent.
ToolResult opensslVerify(LvByteData& sig, const char* certFile) {
    const TempDir& d = token().dir;
    d.write("content", kContent);
    d.write("sig.p7s", std::string(reinterpret_cast<const char*>(sig.getData()), sig.getSize()));
    return runTool("openssl cms -verify -binary -inform DER -in " + d.file("sig.p7s") + " -content " +
                   d.file("content") + " -CAfile " + d.file(certFile) + " -purpose any -out /dev/null 2>&1");
}

}  // namespace

TEST(Pkcs11Cms, SignedDataWithATokenKeyVerifies) {
    REQUIRE_TOKEN();
    LvPkcs11U p11;
    ASSERT_TRUE(openAndLogin(p11)) << err(p11);
    struct Case {
        const char* cn;
        const char* certFile;
        const char* signingAlg;
    };
    for (const Case& c : {Case{"Token RSA", "rsa.pem", "pkcs1-v1_5"}, Case{"Token RSA", "rsa.pem", "pss"},
                          Case{"Token EC", "ec.pem", "pkcs1-v1_5"}}) {
        SCOPED_TRACE(std::string(c.cn) + " " + c.signingAlg);
        LvCertU cert;
        ASSERT_TRUE(p11.FindCert(U("CN"), U(c.cn), cert)) << err(p11);
        EXPECT_TRUE(cert.HasPrivateKey());
        LvZorar2U crypt;
        crypt.put_SigningAlg(U(c.signingAlg));
        crypt.put_HashAlgorithm(U("sha256"));
        ASSERT_TRUE(crypt.SetSigningCert(cert)) << err(crypt);
        LvByteData in, sig;
        in.append2(kContent.data(), kContent.size());
        ASSERT_TRUE(crypt.SignBytes(in, sig)) << err(crypt);
        const ToolResult r = opensslVerify(sig, c.certFile);
        EXPECT_EQ(r.status, 0) << r.out;
        if (std::string(c.signingAlg) == "pss") {
            const std::string dump =
                runTool("openssl cms -cmsout -print -inform DER -in " + token().dir.file("sig.p7s")).out;
            EXPECT_NE(dump.find("rsassaPss"), std::string::npos);
        }
    }
    EXPECT_TRUE(p11.CloseSession());
}

TEST(Pkcs11Cms, LapsedLoginIsRenewedWithTheCertificatePin) {
    REQUIRE_TOKEN();
    setenv("LV_SHIM_MODULE", token().module.c_str(), 1);
    void* shim = dlopen(LV_TOKEN_SHIM, RTLD_NOW);
    ASSERT_NE(shim, nullptr) << dlerror();
    auto lapseNextSign = reinterpret_cast<void (*)()>(dlsym(shim, "lv_shim_lapse_next_sign"));
    ASSERT_NE(lapseNextSign, nullptr);

    struct Case {
        const char* pin;
        bool signs;
        const char* logged;
    };
    for (const Case& c : {Case{"1234", true, "Login retry succeeded.  Trying to sign again."},
                          Case{"", false, "Failed to sign using the PKCS11 session."}}) {
        SCOPED_TRACE(c.pin);
        LvPkcs11U p11;
        ASSERT_TRUE(openAndLogin(p11, LV_TOKEN_SHIM)) << err(p11);
        LvCertU cert;
        ASSERT_TRUE(p11.FindCert(U("CN"), U("Token RSA"), cert)) << err(p11);
        cert.put_SmartCardPin(U(c.pin));
        LvZorar2U crypt;
        crypt.put_HashAlgorithm(U("sha256"));
        ASSERT_TRUE(crypt.SetSigningCert(cert)) << err(crypt);
        LvByteData in, sig;
        in.append2(kContent.data(), kContent.size());
        lapseNextSign();
        EXPECT_EQ(crypt.SignBytes(in, sig), c.signs);
        EXPECT_NE(err(crypt).find(c.logged), std::string::npos) << err(crypt);
        if (c.signs) {
            const ToolResult r = opensslVerify(sig, "rsa.pem");
            EXPECT_EQ(r.status, 0) << r.out;
        }
        EXPECT_TRUE(p11.CloseSession());
    }
    dlclose(shim);
}

// A logout takes the key handles away; the certificate's PIN logs in again
// when it signs. Without a PIN the refusal names the missing key.
TEST(Pkcs11Cms, SigningAfterLogoutLogsInWithTheCertificatePin) {
    REQUIRE_TOKEN();
    for (const char* pin : {"1234", ""}) {
        SCOPED_TRACE(pin);
        LvPkcs11U p11;
        ASSERT_TRUE(openAndLogin(p11)) << err(p11);
        LvCertU cert;
        ASSERT_TRUE(p11.FindCert(U("CN"), U("Token RSA"), cert)) << err(p11);
        cert.put_SmartCardPin(U(pin));
        ASSERT_TRUE(p11.Logout()) << err(p11);
        LvZorar2U crypt;
        crypt.put_HashAlgorithm(U("sha256"));
        ASSERT_TRUE(crypt.SetSigningCert(cert)) << err(crypt);
        LvByteData in, sig;
        in.append2(kContent.data(), kContent.size());
        const bool signedIt = crypt.SignBytes(in, sig);
        if (*pin) {
            ASSERT_TRUE(signedIt) << err(crypt);
            const ToolResult r = opensslVerify(sig, "rsa.pem");
            EXPECT_EQ(r.status, 0) << r.out;
        } else {
            EXPECT_FALSE(signedIt);
            EXPECT_NE(err(crypt).find("Certificate does not have the associated private key."), std::string::npos)
                << err(crypt);
        }
        EXPECT_TRUE(p11.CloseSession());
    }
}
