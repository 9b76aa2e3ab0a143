// The CMS loader hands password-based EncryptedData to its reader: the
// certificate safe of PFX files openssl writes under each PBE.
#include "CmsTestUtil.h"

#include "pubkey/Asn1.h"

using namespace cmstest;

TEST(CmsEncrypted, LoaderDecryptsOpensslCertificateSafes) {
    struct Case {
        const char* certPbe;
        const char* extra;
    };
    const Case cases[] = {{"PBE-SHA1-RC2-40", "-legacy"}, {"PBE-SHA1-3DES", ""}, {"AES-256-CBC", ""}};
    const std::string certDer = toolOutput("openssl x509 -in " + pkiPath("signer.pem") + " -outform DER");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certPbe);
        Scratch s;
        const ToolResult r = runTool(std::string("openssl pkcs12 -export ") + c.extra + " -certpbe " + c.certPbe +
                                     " -in " + pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") +
                                     " -passout pass:secret -out " + s.path("p12") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        // PFX { version, authSafe ContentInfo { data, [0] OCTET STRING { SEQUENCE OF ContentInfo } } }
        const std::string pfx = readFile(s.path("p12"));
        LogNull log;
        uint32_t consumed = 0;
        Asn1Owner root(
            Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(pfx.data()), uint32_t(pfx.size()), consumed, log));
        ASSERT_TRUE(root);
        DataBuffer safes;
        ASSERT_TRUE(root->getAsnPart(1)->getAsnPart(1)->getAsnPart(0)->getAsnContent(safes));
        Asn1Owner list(Asn1::DecodeToAsn(safes.getData2(), safes.getSize(), consumed, log));
        ASSERT_TRUE(list);
        DataBuffer encrypted;
        for (int i = 0; i < list->numAsnParts(); ++i) {
            StringBuffer oid;
            list->getAsnPart(i)->getAsnPart(0)->GetOid(oid);
            if (oid.equals("1.2.840.113549.1.7.6")) list->getAsnPart(i)->EncodeToDer(encrypted, false, log);
        }
        ASSERT_FALSE(encrypted.empty());
        Pkcs7 p7;
        bool fallback = false;
        lvtest::RecordingLog llog;
        ASSERT_TRUE(p7.loadPkcs7Der(encrypted, "secret", 2, fallback, nullptr, llog)) << llog.all();
        EXPECT_EQ(p7.m_type, Pkcs7::kEncryptedData);
        DataBuffer content;
        p7.getData(content, llog);
        EXPECT_NE(str(content).find(certDer), std::string::npos);
        // A wrong password: CBC padding alone catches it only most of the
        // time (about 1 in 256 wrong keys leaves a valid pad), so what
        // matters is that the certificate never comes out.
        lvtest::RecordingLog wrong;
        DataBuffer garbage;
        if (p7.loadPkcs7Der(encrypted, "not the password", 2, fallback, nullptr, wrong))
            p7.getData(garbage, wrong);
        else
            EXPECT_EQ(p7.m_type, Pkcs7::kNothing);
        EXPECT_EQ(str(garbage).find(certDer), std::string::npos);
    }
}
