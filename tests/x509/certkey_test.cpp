// Certificates with their private keys: PEM files of certificates and keys,
// the key objects of the public key, and the descriptive JSON.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"

using namespace x509test;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Certificate* fromText(const std::string& text, SystemCerts* pool) {
    LogNull log;
    return Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<uint32_t>(text.size()), pool, log);
}

std::string cnOf(Certificate* c) {
    XString cn;
    LogNull log;
    c->getSubjectPart("CN", cn, log);
    return cn.getUtf8();
}

}  // namespace

TEST(X509CertKey, PemFilesPairCertificatesWithTheirKeys) {
    const std::string base = certPath("chain/ok/");
    const std::string leaf = readAll(base + "leaf.pem");
    const std::string inter = readAll(base + "untrusted.pem");
    const std::string key = readAll(base + "leaf_key.pem");
    LogNull log;
    {
        // Chain with the leaf's key after it: the leaf, with the key.
        PoolRef pool;
        CertRef c(fromText(inter + key + leaf, pool.pool));
        ASSERT_TRUE(c);
        EXPECT_EQ(cnOf(c.cert), "leaf.example");
        EXPECT_TRUE(c->hasPrivateKey(log));
        EXPECT_EQ(pool->numCerts(), 1);
        // The exported key is the certificate's: openssl derives the same
        // public key from it.
        DataBuffer der, spki;
        bool token = true;
        ASSERT_TRUE(c->getPrivateKeyAsDER(der, token, log));
        EXPECT_FALSE(token);
        TempDir dir;
        dir.write("k.der", std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize()));
        const std::string pub =
            toolOutput("openssl pkey -inform DER -in " + dir.file("k.der") + " -pubout -outform DER");
        c.x()->getSpkiDer(spki, log);
        EXPECT_EQ(pub, std::string(reinterpret_cast<const char*>(spki.getData2()), spki.getSize()));
    }
    {
        // Without a key: the last certificate; the others pooled.
        PoolRef pool;
        CertRef c(fromText(leaf + inter, pool.pool));
        ASSERT_TRUE(c);
        EXPECT_EQ(cnOf(c.cert), "Intermediate CA");
        EXPECT_FALSE(c->hasPrivateKey(log));
        EXPECT_EQ(pool->numCerts(), 1);
    }
    {
        // An encrypted key does not pair: the single certificate loads alone.
        TempDir dir;
        dir.write("k.pem", key);
        const std::string enc =
            toolOutput("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret -in " + dir.file("k.pem"));
        ASSERT_NE(enc.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
        CertRef c(fromText(enc + leaf, nullptr));
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->hasPrivateKey(log));
    }
    {
        // A key that belongs to no certificate of the file.
        CertRef c(fromText(readAll(certPath("sig/pss_key.pem")) + leaf, nullptr));
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->hasPrivateKey(log));
    }
}

TEST(X509CertKey, PublicKeyObjectsAndJson) {
    LogNull log;
    struct Case {
        const char* file;
        int type, bits;
        const char* name;
    } cases[] = {{"sig/rsa_sha256.pem", 1, 2048, "RSA"},
                 {"sig/ec_p384.pem", 3, 384, "ECDSA"},
                 {"sig/dsa_sha256.pem", 2, 2048, "DSA"},
                 {"sig/ed25519.pem", 5, 256, "EDDSA"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        CertRef c(loadFile(certPath(k.file)));
        ASSERT_TRUE(c);
        int bits = 0;
        EXPECT_EQ(c->getCertKeyType(bits, log), k.type);
        EXPECT_EQ(bits, k.bits);
        DataBuffer spki, mine;
        c.x()->getSpkiDer(spki, log);
        ASSERT_TRUE(c->getPublicKeyAsDER_2(false, mine, log));
        EXPECT_TRUE(mine.equals(spki));
        StringBuffer json;
        ASSERT_TRUE(c->appendDescriptiveJson(json, log));
        const std::string j = json.getString();
        EXPECT_NE(j.find(std::string("\"keyType\":\"") + k.name + "\""), std::string::npos) << j;
        EXPECT_NE(j.find(",\"subject\": {"), std::string::npos) << j;
        EXPECT_NE(j.find("}, \"issuer\": {"), std::string::npos) << j;
        EXPECT_NE(j.find("\"expired\":false"), std::string::npos) << j;
        // The whole text is a JSON object's members.
        TempDir dir;
        dir.write("j.json", "{" + j + "}");
        EXPECT_EQ(
            runTool("/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + dir.file("j.json")).status,
            0)
            << j;
    }
    CertRef c(loadFile(certPath("sig/rsa_sha256.pem")));
    XString pem;
    pem.appendUtf8(readAll(certPath("sig/pss_key.pem")).c_str());
    EXPECT_TRUE(c->setPrivateKeyPem(pem, log));
    EXPECT_TRUE(c->hasPrivateKey(log));
    StringBuffer out;
    EXPECT_TRUE(c->getPrivateKeyAsUnencryptedPEM_noCryptoAPI(out, log));
    EXPECT_NE(std::string(out.getString()).find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
    XString empty;
    EXPECT_FALSE(c->setPrivateKeyPem(empty, log));
    EXPECT_FALSE(c->hasPrivateKey(log));
}

TEST(X509CertKey, PoolFindsPrivateKeys) {
    const std::string base = certPath("chain/ok/");
    LogNull log;
    PoolRef pool;
    CertRef bare(loadFile(base + "leaf.pem"));
    ASSERT_TRUE(pool->addCertificate(bare.cert, log));
    DataBuffer key, der;
    bool token = true;
    EXPECT_FALSE(pool->findFirstPrivateKeyInRepos(key, &der, token, log));
    // The same certificate with its key lends the stored one the key.
    CertRef withKey(fromText(readAll(base + "leaf_key.pem") + readAll(base + "leaf.pem"), nullptr));
    ASSERT_TRUE(withKey->hasPrivateKey(log));
    ASSERT_TRUE(pool->addCertificate(withKey.cert, log));
    EXPECT_EQ(pool->numCerts(), 1);
    EXPECT_TRUE(bare->hasPrivateKey(log));
    XString serial, issuer;
    bare->getSerialNumber(serial, log);
    bare->getIssuerDN_noTags(issuer, log);
    ASSERT_TRUE(pool->findPrivateKey(serial.getUtf8(), nullptr, issuer.getUtf8(), key, &der, token, log));
    EXPECT_FALSE(token);
    EXPECT_TRUE(key.getSecure());
    DataBuffer expected;
    bool t2 = false;
    withKey->getPrivateKeyAsDER(expected, t2, log);
    EXPECT_TRUE(key.equals(expected));
    StringBuffer ski;
    bare->getSubjectKeyIdentifier(ski, log);
    EXPECT_TRUE(pool->findPrivateKeyBySubjectKeyId(ski.getString(), key, nullptr, token, log));
    EXPECT_TRUE(pool->findFirstPrivateKeyInRepos(key, &der, token, log));
    EXPECT_FALSE(pool->findPrivateKey("01", nullptr, issuer.getUtf8(), key, nullptr, token, log));
}

TEST(X509CertKey, KeyBlockWithoutEndLine) {
    // A private key block cut short before its END line, then nothing.
    const std::string text = readAll(certPath("chain/ok/leaf.pem")) + "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADAN";
    LogNull log;
    CertRef c(fromText(text, nullptr));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->hasPrivateKey(log));
}
