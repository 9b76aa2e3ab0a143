// Signing with keys that stay on a token (softhsm2, loaded by its own
// tools): the certificate found on the token signs, and xmlsec1 and our
// verifier accept the result.
#include <gtest/gtest.h>

#include "../support/SoftToken.h"
#include "GenSign.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"

using namespace gentest;

namespace {

// The constructor body runs after dir, log and made are initialised, so the directory exists
// before makeSoftToken fills it. A failed PKI short-circuits the && and leaves made false; log is
// kept for the assertion message in SetUp.
struct DsigToken {
    DsigToken() {
        made = pki().ok && lvtest::makeSoftToken(dir, "lvdsig",
                                                 {{"01", "rsa", pki().path("rsa.key"), pki().path("rsa.der")},
                                                  {"02", "ec", pki().path("ectok.p8"), pki().path("ec.der")}},
                                                 log);
    }
    TempDir dir;
    std::string log;
    bool made = false;
};

// The static is built on the first call, so no token is made until SetUp has passed its module and
// PKI checks, and later calls reuse it.
const DsigToken& token() {
    static DsigToken t;
    return t;
}

class XmlDsigGenToken : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lvtest::softTokenModule()) GTEST_SKIP() << "no token module for this architecture";
        ASSERT_TRUE(pki().ok);
        ASSERT_TRUE(token().made) << token().log;
        m_p11 = ClsPkcs11::createNewCls();
        Xs lib(lvtest::softTokenModule()), pin("1234");
        m_p11->put_SharedLibPath(lib);
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        ASSERT_TRUE(m_p11->Discover(true, *json));
        LogNull quiet;
        // Minus one means no slot yet. The loop reads slot[0].token.label, slot[1].token.label and
        // so on, and stops once a token labelled lvdsig has given its id.
        int slot = -1;
        for (int i = 0, n = json->sizeOfArray("slot", quiet); i < n && slot < 0; ++i) {
            StringBuffer label;
            const std::string at = "slot[" + std::to_string(i) + "].";
            if (json->sbOfPathUtf8((at + "token.label").c_str(), label, quiet) && label.equals("lvdsig"))
                slot = json->intOf((at + "id").c_str(), quiet);
        }
        json->deleteSelf();
        ASSERT_GE(slot, 0);
        // The order matters: the login needs the open session, and the certificates are collected
        // before tokenCert searches by subject.
        ASSERT_TRUE(m_p11->OpenSession(slot, false) && m_p11->Login(1, pin) && m_p11->FindAllCerts());
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when m_p11 may still be null.
        if (m_p11) m_p11->deleteSelf();
    }
    // The token's certificate with the subject's common name.
    bool tokenCert(const std::string& cn, ClsCert& out) {
        Xs criterion("subjectCN"), value(cn);
        return m_p11->FindCert(criterion, value, out);
    }
    ClsPkcs11* m_p11 = nullptr;
};

}  // namespace

TEST_F(XmlDsigGenToken, TokenKeysSignRsaPssAndEcdsa) {
    struct Row {
        const char* cn;
        const char* signingAlg;
        const char* xmlsecKeys;  // empty: xmlsec1 has no such method here
    } rows[] = {
        {"Dsig Signer", "PKCS1-v1_5", "--trusted-pem ca.pem"},
        {"Dsig Signer", "RSASSA-PSS", ""},
        {"EC Signer", "PKCS1-v1_5", "--trusted-pem ec.pem"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.cn) + " " + r.signingAlg);
        ClsCert* cert = ClsCert::createNewCls();
        ASSERT_TRUE(tokenCert(r.cn, *cert));
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
        g.set(&ClsXmlDSigGen::put_SigningAlg, r.signingAlg);
        ASSERT_TRUE(g.g->SetX509Cert(*cert, true));
        // The test gives up its certificate before signing, so g must be able to sign without the
        // caller's object.
        cert->deleteSelf();
        ASSERT_TRUE(g.sameDocRef(""));
        const Signed s = g.sign("<r><a>token-signed</a></r>");
        ASSERT_TRUE(s.ok) << s.log;
        // This log line ties the signature to the login made in SetUp.
        EXPECT_NE(std::string::npos, s.log.find("Already PIN authenticated with the smart card...")) << s.log;
        // Tests the first character: an empty string skips xmlsec1, and our verifier still checks
        // the row.
        if (*r.xmlsecKeys) {
            EXPECT_TRUE(xmlsecVerify(s.doc, r.xmlsecKeys)) << s.doc;
        }
        EXPECT_TRUE(verify(s.doc).ok) << s.doc;
    }
}
