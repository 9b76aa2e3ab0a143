// Writing PFX files and reading them back with openssl, python's
// cryptography and certtool; the key derivation against openssl's.
#include <gtest/gtest.h>

#include "Pkcs12TestUtil.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"

using namespace p12test;

namespace {

// An engine holding the leaf key and the leaf and CA certificates.
void fill(Pkcs12& p12, LogBase& log) {
    Pki& pki = Pki::get();
    auto* key = new UnshroudedKey2();
    XString pem;
    pem.setFromUtf8(pki.dir().read("leaf.key").c_str());
    ASSERT_TRUE(key->m_key.loadPem(true, pem, log));
    key->m_key.m_bagAttributes.m_friendlyName.setString("Leaf Key");
    key->m_key.m_bagAttributes.m_localKeyId.appendEncoded("01000000", "hex");
    std::vector<Certificate*> chain;
    for (const char* f : {"leaf.pem", "ca.pem"}) {
        const std::string text = pki.dir().read(f);
        Certificate* c = Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(text.data()),
                                                        unsigned(text.size()), nullptr, log);
        ASSERT_NE(c, nullptr);
        c->incRefCount();
        chain.push_back(c);
    }
    ASSERT_TRUE(p12.mergeAdditionalCerts(key, chain, log));
    ASSERT_TRUE(p12.addUnshroudedKey(key, log));
    for (Certificate* c : chain) c->decRefCount();
}

struct WriteCase {
    const char* algorithm;
    const char* cipher;
    const char* mac;
    const char* options;
    std::string password;
};

}  // namespace

TEST(Pkcs12Write, ReadBackByOpensslAndOurselves) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const WriteCase cases[] = {
        {"pbeWithSHAAnd3_KeyTripleDES_CBC", "", "sha1", "", "secret"},
        {"pbes2", "aes256-cbc", "sha256", "", "secret"},
        {"pbes2", "aes128-cbc", "sha512", "", "secret"},
        {"pbes2", "3des", "sha1", "LegacyOrder", "secret"},
        {"pbeWithSHAAnd3_KeyTripleDES_CBC", "", "sha1", "LegacyOrder", ""},
        // Longer than 32 characters: the full password, as openssl reads it.
        {"pbes2", "aes256-cbc", "sha256", "", std::string(40, 'L')},
        {"pbeWithSHAAnd3_KeyTripleDES_CBC", "", "sha1", "", std::string(33, 'x') + "\xc3\xa9"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + c.cipher + " " + c.mac + " " + c.options + " pw " +
                     std::to_string(c.password.size()));
        Pkcs12 p12;
        LogNull log;
        log.m_uncommonOptions.setString(c.options);
        fill(p12, log);
        p12.m_algorithmId.setString(c.algorithm);
        p12.m_pbes2CryptAlg.setString(c.cipher);
        p12.m_macAlg.setString(c.mac);
        DataBuffer pfx;
        ASSERT_TRUE(p12.pkcs12ToDb(c.password.c_str(), pfx, log));
        ASSERT_TRUE(pki.dir().write("out.p12", str(pfx)));
        ASSERT_TRUE(pki.dir().write("pw.txt", c.password + "\n"));
        const ToolResult r = runTool("openssl pkcs12 -in " + pki.file("out.p12") +
                                     " -passin file:" + pki.file("pw.txt") + " -nodes 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("friendlyName: Leaf Key"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("localKeyID: 01 00 00 00"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("subject=CN = Test-CA"), std::string::npos);
        EXPECT_NE(r.out.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
        // The key openssl decrypted is the leaf key.
        ASSERT_TRUE(pki.dir().write("dump.pem", r.out));
        EXPECT_EQ(toolOutput("openssl rsa -in " + pki.file("dump.pem") + " -noout -modulus 2>/dev/null"),
                  toolOutput("openssl rsa -in " + pki.file("leaf.key") + " -noout -modulus"));
        // And it reads back here, the key paired with the leaf.
        Pkcs12 back;
        ASSERT_TRUE(back.pkcs12FromDb(pfx, c.password.c_str(), log));
        EXPECT_TRUE(back.integrityVerified());
        EXPECT_EQ(back.get_NumCerts(), 2);
        ASSERT_EQ(back.get_NumPrivateKeys(), 1);
        XString cn;
        back.getPrimaryCert(log)->getSubjectPart("CN", cn, log);
        EXPECT_STREQ(cn.getUtf8(), "leaf.example");
        EXPECT_TRUE(back.getPrimaryCert(log)->hasPrivateKey(log));
    }
}

TEST(Pkcs12Write, OtherReaders) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    for (const char* alg : {"pbes2", "pbeWithSHAAnd3_KeyTripleDES_CBC"}) {
        SCOPED_TRACE(alg);
        Pkcs12 p12;
        LogNull log;
        fill(p12, log);
        p12.m_algorithmId.setString(alg);
        DataBuffer pfx;
        ASSERT_TRUE(p12.pkcs12ToDb("s3cret", pfx, log));
        ASSERT_TRUE(pki.dir().write("o.p12", str(pfx)));
        const std::string py = runPython(
            "from cryptography.hazmat.primitives.serialization import pkcs12\n"
            "k, c, extra = pkcs12.load_key_and_certificates(open('" +
            pki.file("o.p12") +
            "', 'rb').read(), b's3cret')\n"
            "print(k.key_size, c.subject.rfc4514_string(), len(extra), k.public_key().public_numbers() == c.public_key().public_numbers())\n");
        EXPECT_EQ(py, "2048 O=Lumvek,CN=leaf.example 1 True\n");
        const ToolResult info =
            runTool("certtool --p12-info --inder --password s3cret --infile " + pki.file("o.p12") + " 2>&1");
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("MAC info"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Leaf Key"), std::string::npos) << info.out;
    }
}

TEST(Pkcs12Write, EmptyEngineAndDuplicateKeys) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    LogNull log;
    Pkcs12 empty;
    DataBuffer pfx;
    EXPECT_FALSE(empty.pkcs12ToDb("x", pfx, log));

    Pkcs12 p12;
    fill(p12, log);
    // The same key again is dropped, the chain is not duplicated.
    fill(p12, log);
    EXPECT_EQ(p12.get_NumPrivateKeys(), 1);
    EXPECT_EQ(p12.get_NumCerts(), 2);
}

TEST(Pkcs12Write, KeyDerivationMatchesOpenssl) {
    struct K {
        const char* password;
        const char* saltHex;
        int id;
        int iterations;
        unsigned n;
        const char* hash;
    };
    const K cases[] = {
        {"smeg", "0A58CF64530D823F", 1, 1, 24, "SHA1"},
        {"queeg", "05DEC959ACFF72F7", 2, 1000, 8, "SHA1"},
        {"password", "1122334455667788", 3, 2048, 32, "SHA256"},
        {"0123456789012345678901234567890123456789", "A1B2C3D4", 1, 3, 100, "SHA512"},
    };
    for (const K& k : cases) {
        SCOPED_TRACE(k.password);
        // openssl takes the password bytes as given: the BMPString with its
        // terminator.
        std::string bmp;
        for (const char* p = k.password; *p; ++p) bmp += "00" + toHex(std::string(1, *p));
        bmp += "0000";
        std::string expect =
            toolOutput(std::string("openssl kdf -keylen ") + std::to_string(k.n) + " -kdfopt hexpass:" + bmp +
                       " -kdfopt hexsalt:" + k.saltHex + " -kdfopt iter:" + std::to_string(k.iterations) +
                       " -kdfopt id:" + std::to_string(k.id) + " -kdfopt digest:" + k.hash + " PKCS12KDF");
        while (!expect.empty() && expect.back() == '\n') expect.pop_back();
        ASSERT_FALSE(expect.empty());
        XString pw;
        pw.setFromUtf8(k.password);
        DataBuffer salt, out;
        salt.appendEncoded(k.saltHex, "hex");
        LogNull log;
        ASSERT_TRUE(Pkcs12::deriveKey_pfx(pw, false, salt, k.id, k.iterations, k.hash, k.n, out, log));
        StringBuffer hex;
        for (unsigned i = 0; i < out.getSize(); ++i) {
            if (i) hex.append(":");
            hex.appendHex(out.getData2()[i], false, 2);
        }
        EXPECT_STREQ(hex.getString(), expect.c_str());
    }
}

TEST(Pkcs12Write, KeysPairByPublicKeyNotLocalKeyIdAlone) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    LogNull log;
    Pkcs12 p12;
    fill(p12, log);
    // The key's local key ID now names the CA certificate, not its own.
    Certificate* leaf = p12.getPkcs12Cert(0);
    Certificate* ca = p12.getPkcs12Cert(1);
    ca->m_bagAttributes.m_localKeyId.clear();
    ca->m_bagAttributes.m_localKeyId.append(leaf->m_bagAttributes.m_localKeyId);
    leaf->m_bagAttributes.m_localKeyId.clear();
    leaf->m_bagAttributes.m_localKeyId.appendEncoded("02", "hex");
    DataBuffer pfx;
    ASSERT_TRUE(p12.pkcs12ToDb("pw", pfx, log));
    Pkcs12 back;
    ASSERT_TRUE(back.pkcs12FromDb(pfx, "pw", log));
    ASSERT_EQ(back.get_NumCerts(), 2);
    XString cn;
    back.getPkcs12Cert(0)->getSubjectPart("CN", cn, log);
    EXPECT_STREQ(cn.getUtf8(), "leaf.example");
    EXPECT_TRUE(back.getPkcs12Cert(0)->hasPrivateKey(log));
    EXPECT_FALSE(back.getPkcs12Cert(1)->hasPrivateKey(log));
}
