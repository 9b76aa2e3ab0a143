// The certificate component: loading, identity against openssl, keys
// (a key that is not the certificate's pair is refused), exports, and the
// cached chain verification.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "frame/LvSettings.h"
#include "keys/ClsPrivateKey.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/TrustedRoots.h"

using namespace x509test;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Cert {
    Cert() : c(ClsCert::createNewCls()) {}
    ~Cert() {
        if (c) c->deleteSelf();
    }
    Cert(const Cert&) = delete;
    Cert& operator=(const Cert&) = delete;
    ClsCert* operator->() const { return c; }
    ClsCert* c;
};

struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

std::string text(ClsCert* c, void (ClsCert::*getter)(XString&)) {
    XString out;
    (c->*getter)(out);
    return out.getUtf8();
}

std::string opensslField(const std::string& file, const std::string& opt) {
    std::string s = trimNl(toolOutput("openssl x509 -noout " + opt + " -in " + file));
    return s.substr(s.find('=') + 1);
}

void setRoots(const std::vector<std::string>& pemFiles) {
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    for (const std::string& f : pemFiles) {
        const std::string der = toolOutput("openssl x509 -outform DER -in " + f);
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(der.data(), static_cast<uint32_t>(der.size()));
        roots.appendObject(u);
    }
    LogNull log;
    TrustedRoots::setTrustedRoots(roots, log);
}

class CertComponent : public ::testing::Test {
protected:
    void SetUp() override { LvSettings::m_trustSystemCaRoots = false; }
    void TearDown() override {
        LvSettings::m_trustSystemCaRoots = true;
        setRoots({});
    }
};

TEST_F(CertComponent, IdentityMatchesOpenssl) {
    const std::string file = certPath("fields/basic.pem");
    Cert c;
    Xs path(file);
    ASSERT_TRUE(c->LoadFromFile(path));
    // The DER content octets: a serial with its top bit set keeps its 00.
    const std::string serial = opensslField(file, "-serial");
    EXPECT_EQ(text(c.c, &ClsCert::get_SerialNumber), (serial[0] >= '8' ? "00" : "") + serial);
    EXPECT_EQ(text(c.c, &ClsCert::get_SerialDecimal),
              trimNl(runPython("print(0x" + opensslField(file, "-serial") + ")")));
    std::string fp = opensslField(file, "-fingerprint -sha1");
    fp.erase(std::remove(fp.begin(), fp.end(), ':'), fp.end());
    EXPECT_EQ(text(c.c, &ClsCert::get_Sha1Thumbprint), fp);
    EXPECT_EQ(text(c.c, &ClsCert::get_OcspUrl), trimNl(toolOutput("openssl x509 -noout -ocsp_uri -in " + file)));
    EXPECT_EQ(c->get_CertVersion(), 3);
    EXPECT_TRUE(c->get_IsRoot());

    // PEM out: CRLF lines, no empty line, ends with the END line and CRLF;
    // the same certificate as openssl writes it.
    XString pem;
    ASSERT_TRUE(c->ExportCertPem(pem));
    std::string p = pem.getUtf8();
    EXPECT_EQ(p.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(p.substr(p.size() - 27), "-----END CERTIFICATE-----\r\n");
    p.erase(std::remove(p.begin(), p.end(), '\r'), p.end());
    EXPECT_EQ(p, toolOutput("openssl x509 -in " + file));

    Xs opts("Base64CertNoCRLF");
    XString enc;
    c->put_UncommonOptions(opts);
    ASSERT_TRUE(c->GetEncoded(enc));
    EXPECT_EQ(std::string(enc.getUtf8()).find('\n'), std::string::npos);

    // Nothing loaded: identity is empty, a date is now.
    Cert empty;
    EXPECT_EQ(text(empty.c, &ClsCert::get_SubjectCN), "");
    XString none;
    EXPECT_FALSE(empty->ExportCertPem(none));
}

TEST_F(CertComponent, LoadFailuresAndTheCasesThatKeepTheCertificate) {
    Cert c;
    Xs path(certPath("fields/basic.pem"));
    ASSERT_TRUE(c->LoadFromFile(path));

    Xs shortHash("00112233445566778899");
    Xs hex("hex");
    EXPECT_FALSE(c->LoadByThumbprint(shortHash, hex));
    EXPECT_NE(c->getCertificateDoNotDelete(), nullptr);  // wrong length: kept

    Xs junk("bm90IGEgY2VydA==");
    EXPECT_FALSE(c->LoadFromBase64(junk));
    EXPECT_EQ(c->getCertificateDoNotDelete(), nullptr);
    ASSERT_TRUE(c->LoadFromFile(path));
    EXPECT_FALSE(c->SetFromEncoded(junk));
    EXPECT_EQ(c->getCertificateDoNotDelete(), nullptr);

    // Text holding a PEM block loads as PEM.
    Xs pemText(readAll(certPath("fields/basic.pem")));
    EXPECT_TRUE(c->LoadFromBase64(pemText));

    DataBuffer notCert;
    notCert.append("hello", 5);
    EXPECT_FALSE(c->LoadFromBinary(notCert));
    EXPECT_FALSE(c->get_LastMethodSuccess() && c->getCertificateDoNotDelete());
}

TEST_F(CertComponent, PrivateKeyMustBeTheCertificatesPair) {
    Cert c;
    Xs path(certPath("chain/ok/leaf.pem"));
    ASSERT_TRUE(c->LoadFromFile(path));
    EXPECT_FALSE(c->HasPrivateKey());

    Xs other(readAll(certPath("sig/pss_key.pem")));
    EXPECT_FALSE(c->SetPrivateKeyPem(other));
    EXPECT_FALSE(c->HasPrivateKey());
    ClsPrivateKey* stranger = ClsPrivateKey::createNewCls();
    ASSERT_TRUE(stranger->LoadPem(other));
    EXPECT_FALSE(c->SetPrivateKey(*stranger));
    stranger->deleteSelf();

    Xs own(readAll(certPath("chain/ok/leaf_key.pem")));
    ASSERT_TRUE(c->SetPrivateKeyPem(own));
    EXPECT_TRUE(c->HasPrivateKey());
    LogNull log;
    EXPECT_TRUE(c->verifyPublicMatchesPrivate(log));

    // The exported key signs what the certificate's key verifies.
    ClsPrivateKey* k = c->ExportPrivateKey();
    ASSERT_NE(k, nullptr);
    TempDir d;
    XString keyPem;
    ASSERT_TRUE(k->GetPkcs8Pem(keyPem));
    k->deleteSelf();
    d.write("k.pem", keyPem.getUtf8());
    EXPECT_EQ(
        trimNl(toolOutput("openssl pkey -in " + d.file("k.pem") + " -pubout | openssl sha256")),
        trimNl(toolOutput("openssl x509 -in " + certPath("chain/ok/leaf.pem") + " -noout -pubkey | openssl sha256")));

    // Without a PKCS#12 service the export fails with a reason.
    Xs pw("pw");
    DataBuffer pfx;
    EXPECT_FALSE(c->ExportToPfxData(pw, false, pfx));
}

TEST_F(CertComponent, VerifySignatureIsCachedPerCertificateAndTrustNeedsTheKey) {
    setRoots({certPath("chain/ok/roots.pem")});
    Cert c;
    Xs leafPath(certPath("chain/ok/leaf.pem"));
    ASSERT_TRUE(c->LoadFromFile(leafPath));
    // Give the pool the intermediate, as a bundle would.
    Cert inter;
    Xs interPath(certPath("chain/ok/untrusted.pem"));
    ASSERT_TRUE(inter->LoadFromFile(interPath));
    LogNull log;
    c->getSystemCertsPtr()->addCertificate(inter->getCertificateDoNotDelete(), log);

    EXPECT_TRUE(c->VerifySignature());
    XString errText;
    EXPECT_TRUE(c->VerifySignature());
    c->get_LastErrorText(errText);
    EXPECT_NE(std::string(errText.getUtf8()).find("Using the cached result"), std::string::npos);
    EXPECT_TRUE(c->get_TrustedRoot());

    // A root of the same DN under another key is not the trusted root.
    setRoots({certPath("chain/same_dn_other_key/roots.pem")});
    Xs opts("NoCachedVerify");
    c->put_UncommonOptions(opts);
    EXPECT_FALSE(c->VerifySignature());
    EXPECT_FALSE(c->get_TrustedRoot());

    // Self-issued: the issuer is the component itself.
    Cert root;
    Xs rootPath(certPath("chain/ok/roots.pem"));
    ASSERT_TRUE(root->LoadFromFile(rootPath));
    ClsCert* issuer = root->FindIssuer();
    EXPECT_EQ(issuer, root.c);
    if (issuer) issuer->deleteSelf();

    // The leaf's issuer comes from the pool.
    ClsCert* found = c->FindIssuer();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(found, &ClsCert::get_SubjectCN), "Intermediate CA");
    found->deleteSelf();
}

TEST_F(CertComponent, HashOfPartsMatchesOpenssl) {
    Cert c;
    const std::string file = certPath("chain/ok/roots.pem");
    Xs path(file);
    ASSERT_TRUE(c->LoadFromFile(path));
    XString out;
    Xs sha256("sha256");
    Xs hex("hex");
    Xs bogus("nohash");
    Xs spki("subjectpublickey");
    Xs subj("SubjectDN");
    Xs none("Nothing");
    ASSERT_TRUE(c->HashOf(spki, sha256, hex, out));
    const std::string want = toolOutput("openssl x509 -in " + file +
                                        " -noout -pubkey | openssl pkey -pubin -outform DER | openssl sha256 -r");
    std::string got = out.getUtf8();
    for (char& ch : got) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(got, want.substr(0, 64));
    // An unknown hash name means SHA-1; an unknown part fails.
    ASSERT_TRUE(c->HashOf(subj, bogus, hex, out));
    EXPECT_EQ(std::string(out.getUtf8()).size(), 40u);
    EXPECT_FALSE(c->HashOf(none, sha256, hex, out));
}

}  // namespace
