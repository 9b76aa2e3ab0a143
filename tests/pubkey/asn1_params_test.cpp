// RSASSA-PSS parameters from openssl-signed certificates, and the IA5 form.
#include "Asn1TestSupport.h"

#include "crypto/Hash.h"

namespace {

// Has openssl sign a throwaway certificate for each case and reads the parameters back from its
// signature algorithm, so the parser faces encodings made by another implementation.
TEST(Asn1Params, PssParametersOfOpensslCertificates) {
    OpensslFixtures& fx = OpensslFixtures::get();
    struct Case {
        const char* opts;
        int hash;
        int saltLen;
    };
    // Twenty is the DEFAULT salt length, which DER leaves out, so the first case relies on the
    // fallback. Zero must be read as an explicit value and not be taken for an absent one.
    const Case cases[] = {{"-sha384 -sigopt rsa_pss_saltlen:20", _lvHash::kSha384, 20},
                          {"-sha256 -sigopt rsa_pss_saltlen:32", _lvHash::kSha256, 32},
                          {"-sha512 -sigopt rsa_pss_saltlen:0", _lvHash::kSha512, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opts);
        runTool("cd '" + fx.dir.path() + "' && openssl req -x509 -key rsa.key -subj /CN=pss -days 1 " +
                "-sigopt rsa_padding_mode:pss " + c.opts + " -outform DER -out pss.der >/dev/null 2>&1");
        const std::string der = fx.dir.read("pss.der");
        ASSERT_FALSE(der.empty());
        LogNull log;
        uint32_t used = 0;
        Asn1Owner cert(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()),
                                         static_cast<uint32_t>(der.size()), used, log));
        ASSERT_TRUE(cert);
        StringBuffer oid;
        // Path digits count from 1 while getAsnPart counts from 0: "21" is the second child's
        // first child, the OID inside the same AlgorithmIdentifier that getAsnPart(1) returns
        // below.
        ASSERT_TRUE(cert->digForOid("21", oid));
        EXPECT_STREQ(oid.getString(), "1.2.840.113549.1.1.10");
        int hash = -1, mgf = -1, salt = -1;
        EXPECT_TRUE(Asn1::parseRsaSsaPssParams(cert->getAsnPart(1), hash, mgf, salt, log));
        EXPECT_EQ(hash, c.hash);
        // The options name only the signature digest; openssl then uses it for MGF1 as well.
        EXPECT_EQ(mgf, c.hash);
        EXPECT_EQ(salt, c.saltLen);
    }
}

TEST(Asn1Params, PssDefaultsAndMissingParts) {
    TempDir dir;
    LogNull log;
    auto parse = [&](const std::string& conf, int& hash, int& mgf, int& salt) {
        const std::string der = opensslGenconf(dir, conf);
        uint32_t used = 0;
        Asn1Owner alg(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()),
                                        static_cast<uint32_t>(der.size()), used, log));
        EXPECT_TRUE(alg);
        // The whole AlgorithmIdentifier goes in, OID included. A failed decode also returns false,
        // and the EXPECT above tells the two cases apart.
        return alg && Asn1::parseRsaSsaPssParams(alg.get(), hash, mgf, salt, log);
    };
    int hash = -1, mgf = -1, salt = -1;
    // No salt length: its DEFAULT, 20. An unknown hash OID: SHA-1.
    EXPECT_TRUE(
        parse("asn1=SEQUENCE:a\n[a]\no=OID:1.2.840.113549.1.1.10\np=SEQUENCE:p\n"
              "[p]\nh=EXPLICIT:0,SEQUENCE:h\nm=EXPLICIT:1,SEQUENCE:m\n"
              "[h]\no=OID:1.2.3.4\n[m]\no=OID:1.2.840.113549.1.1.8\nh=SEQUENCE:mh\n"
              "[mh]\no=OID:2.16.840.1.101.3.4.2.1\n",
              hash, mgf, salt));
    EXPECT_EQ(hash, _lvHash::kSha1);
    EXPECT_EQ(mgf, _lvHash::kSha256);
    EXPECT_EQ(salt, 20);
    // An empty parameter SEQUENCE: false, the hash left at 0.
    EXPECT_FALSE(parse("asn1=SEQUENCE:a\n[a]\no=OID:1.2.840.113549.1.1.10\np=SEQUENCE:p\n[p]\n", hash, mgf, salt));
    // The salt still held 20 from the call before, so the zero below shows that a failing parse
    // resets it and does not apply the DEFAULT.
    EXPECT_EQ(hash, 0);
    EXPECT_EQ(salt, 0);
}

TEST(Asn1Params, Ia5FormOfText) {
    StringBuffer plain;
    Asn1::utf8_to_ia5("user@example.com", plain);
    EXPECT_STREQ(plain.getString(), "user@example.com");
    StringBuffer mixed;
    Asn1::utf8_to_ia5("caf\xC3\xA9 \xE2\x82\xAC!", mixed);  // 8-bit characters dropped
    EXPECT_STREQ(mixed.getString(), "caf !");
}

}  // namespace
