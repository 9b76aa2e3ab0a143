// Reading PFX files that openssl, python's cryptography and the published
// vectors wrote, and failing cleanly on damaged ones.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "Pkcs12TestUtil.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/PfxServices.h"

using namespace p12test;

namespace {

// The args go straight into the openssl command line. The mac flag says whether the resulting file
// has a MAC, and with it whether the load can report verified integrity.
struct ExportCase {
    const char* args;
    const char* password;
    bool mac;
};

// Brings our bytes into the upper-case hex that openssl prints for a modulus.
std::string hexUpper(const DataBuffer& d) {
    StringBuffer s;
    d.toHexString(s);
    return s.getString();
}

}  // namespace

TEST(Pkcs12Read, OpensslExportVariants) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    // In the PKCS #12 key derivation a password counts as two bytes per character plus a two-byte
    // terminator: 40 characters make 82 bytes, more than one 64-byte hash block. The string has to
    // outlive the table below, which keeps its c_str pointer.
    const std::string longPw(40, 'p');
    // Varies one thing at a time: openssl's defaults, the legacy ciphers for key and certificates,
    // no encryption at all, the MAC's digest and iteration count, no MAC, and then empty and long
    // passwords with both the default and the legacy algorithms.
    const ExportCase cases[] = {
        {"", "secret", true},
        {"-legacy", "secret", true},
        {"-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-RC2-40 -legacy", "secret", true},
        {"-keypbe PBE-SHA1-RC4-128 -certpbe PBE-SHA1-2DES -legacy", "secret", true},
        {"-keypbe PBE-SHA1-RC2-128 -certpbe PBE-SHA1-RC4-40 -legacy", "secret", true},
        {"-keypbe NONE -certpbe NONE", "secret", true},
        {"-keypbe AES-128-CBC -certpbe AES-192-CBC -macalg sha512", "secret", true},
        {"-macalg sha1 -iter 1", "secret", true},
        {"-macalg sha224", "secret", true},
        {"-nomac", "secret", false},
        {"", "", true},
        {"-legacy", "", true},
        {"", longPw.c_str(), true},
        {"-legacy", longPw.c_str(), true},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " / pw length " + std::to_string(strlen(c.password)));
        const std::string out = pki.file("v.p12");
        // Each round overwrites v.p12. The quotes around the pass: argument keep it one word for
        // the shell, also when the password after the colon is empty.
        ASSERT_TRUE(sh("openssl pkcs12 -export " + std::string(c.args) + " -in " + pki.file("leaf.pem") + " -inkey " +
                       pki.file("leaf.key") + " -certfile " + pki.file("ca.pem") +
                       " -name 'My Leaf' -passout 'pass:" + c.password + "' -out " + out));
        Pkcs12 p12;
        LogNull log;
        ASSERT_TRUE(p12.pkcs12FromDb(db(pki.dir().read("v.p12")), c.password, log));
        // A file without a MAC still loads, but it must not claim that its integrity was verified.
        EXPECT_EQ(p12.integrityVerified(), c.mac);
        EXPECT_EQ(p12.hasMacData(), c.mac);
        ASSERT_EQ(p12.get_NumCerts(), 2);
        ASSERT_EQ(p12.get_NumPrivateKeys(), 1);
        // The primary certificate has to be the leaf, the one the key belongs to, and not the CA
        // that came along with it.
        Certificate* primary = p12.getPrimaryCert(log);
        ASSERT_NE(primary, nullptr);
        XString cn;
        primary->getSubjectPart("CN", cn, log);
        EXPECT_STREQ(cn.getUtf8(), "leaf.example");
        EXPECT_TRUE(primary->hasPrivateKey(log));
        // The -name option labels both the certificate and the key, so the name is expected on
        // each of the two bags.
        EXPECT_STREQ(primary->m_bagAttributes.m_friendlyName.getString(), "My Leaf");
        EXPECT_STREQ(p12.getUnshroudedKey_doNotDelete(0)->m_key.m_bagAttributes.m_friendlyName.getString(), "My Leaf");
        // The CA carries no key.
        Certificate* other = p12.getPkcs12Cert(0) == primary ? p12.getPkcs12Cert(1) : p12.getPkcs12Cert(0);
        EXPECT_FALSE(other->hasPrivateKey(log));
        // The key is the one openssl was given.
        DataBuffer der;
        // A recovered key must also be complete enough to be encoded again. The comparison with
        // openssl's key follows below, through the modulus.
        ASSERT_TRUE(p12.getUnshroudedKey_doNotDelete(0)->m_key.toPrivKeyDer(true, der, log));
        const std::string mod = toolOutput("openssl rsa -in " + pki.file("leaf.key") + " -noout -modulus");
        StringBuffer b64;
        ASSERT_TRUE(p12.getUnshroudedKey_doNotDelete(0)->m_key.getLumvekKeyId64(b64, log));
        DataBuffer modBytes;
        modBytes.appendEncoded(b64.getString(), "base64");
        // A search and not an equality, since openssl's line has "Modulus=" in front and a newline
        // at the end.
        EXPECT_NE(mod.find(hexUpper(modBytes)), std::string::npos);
    }
}

TEST(Pkcs12Read, CspAndLocalKeyIdAttributes) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    // An EC key this time. -CSP adds an attribute with the provider's name to the key's bag, and
    // openssl adds the local key ID by itself.
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("ec.pem") + " -inkey " + pki.file("ec.key") +
                   " -CSP 'Test CSP' -passout pass:pw -out " + pki.file("csp.p12")));
    Pkcs12 p12;
    LogNull log;
    ASSERT_TRUE(p12.pkcs12FromDb(db(pki.dir().read("csp.p12")), "pw", log));
    ASSERT_EQ(p12.get_NumPrivateKeys(), 1);
    // A reference into the key held by p12, so it is good for as long as p12 is left alone.
    const KeyBagAttributes& a = p12.getUnshroudedKey_doNotDelete(0)->m_key.m_bagAttributes;
    EXPECT_STREQ(a.m_storageProvider.getString(), "Test CSP");
    // openssl's local key ID is the SHA-1 of the certificate.
    ASSERT_EQ(a.m_localKeyId.getSize(), 20u);
    // The same ID on both bags is how a PFX ties a certificate to its key.
    EXPECT_TRUE(p12.getPkcs12Cert(0)->m_bagAttributes.m_localKeyId.equals(a.m_localKeyId));
    EXPECT_TRUE(p12.getPkcs12Cert(0)->hasPrivateKey(log));
}

TEST(Pkcs12Read, WrongPasswordTamperedAndTruncated) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -passout pass:right -out " + pki.file("w.p12")));
    // Read once and kept whole. The damaged variants below are made from copies of it.
    const std::string good = pki.dir().read("w.p12");
    LogNull log;
    {
        Pkcs12 p12;
        EXPECT_FALSE(p12.pkcs12FromDb(db(good), "wrong", log));
        // The refused file must leave nothing behind, and the object is used again for the next
        // attempt.
        EXPECT_EQ(p12.get_NumPrivateKeys(), 0);
        // No password is no excuse to skip the MAC.
        EXPECT_FALSE(p12.pkcs12FromDb(db(good), nullptr, log));
        EXPECT_EQ(p12.get_NumCerts(), 0);
    }
    {
        // A flipped byte of the authenticated safe, then of the stored MAC.
        for (size_t at : {size_t(100), good.size() - 40}) {
            std::string bad = good;
            // Flipping the lowest bit changes the byte whatever its value was, which writing a
            // fixed value would not guarantee.
            bad[at] = char(bad[at] ^ 1);
            Pkcs12 p12;
            EXPECT_FALSE(p12.pkcs12FromDb(db(bad), "right", log)) << at;
        }
    }
    // Tries up to 23 lengths spread over the file, starting with empty input and staying below the
    // full size. The + 1 keeps the step above zero.
    for (size_t n = 0; n < good.size(); n += good.size() / 23 + 1) {
        Pkcs12 p12;
        EXPECT_FALSE(p12.pkcs12FromDb(db(good.substr(0, n)), "right", log)) << n;
    }
}

TEST(Pkcs12Read, NoMacWrongPasswordFailsInDecryption) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    // Without a MAC there is nothing to test the password against beforehand, so a wrong one comes
    // to light when the contents are decrypted.
    ASSERT_TRUE(sh("openssl pkcs12 -export -nomac -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -passout pass:right -out " + pki.file("nm.p12")));
    Pkcs12 p12;
    LogNull log;
    EXPECT_FALSE(p12.pkcs12FromDb(db(pki.dir().read("nm.p12")), "wrong", log));
    EXPECT_EQ(p12.get_NumPrivateKeys(), 0);
    // The JSON form can skip what does not decrypt and keep what does.
    EXPECT_TRUE(
        p12.pkcs12FromDb(db(pki.dir().read("nm.p12")), "{\"privKeys\":\"wrong\",\"skipPrivateKeys\":\"true\"}", log));
}

TEST(Pkcs12Read, DerCertificateInsteadOfPfx) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl x509 -in " + pki.file("leaf.pem") + " -outform DER -out " + pki.file("leaf.der")));
    Pkcs12 p12;
    LogNull log;
    // A plain DER certificate given where a PFX is expected is taken as one certificate without a
    // key, and the password does not get in the way.
    ASSERT_TRUE(p12.pkcs12FromDb(db(pki.dir().read("leaf.der")), "x", log));
    EXPECT_EQ(p12.get_NumCerts(), 1);
    EXPECT_EQ(p12.get_NumPrivateKeys(), 0);
}

TEST(Pkcs12Read, PublishedVectors) {
    // Where the Debian and Ubuntu package puts the vectors. On other systems the test skips
    // itself.
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs12/";
    struct V {
        const char* file;
        const char* password;
        int certs;
        int keys;
    };
    // A null password stands for a file that is opened without one. The counts include a file with
    // no key and one with no certificate, both of which must load.
    const V vectors[] = {
        {"cert-key-aes256cbc.p12", "cryptography", 1, 1},
        {"cert-none-key-none.p12", "cryptography", 1, 1},
        {"cert-rc2-key-3des.p12", "cryptography", 1, 1},
        {"cert-aes256cbc-no-key.p12", "cryptography", 1, 0},
        {"no-cert-key-aes256cbc.p12", "cryptography", 0, 1},
        {"no-password.p12", nullptr, 1, 1},
        {"name-all-pwd.p12", "password", 3, 1},
        {"name-all-no-pwd.p12", nullptr, 3, 1},
        {"name-unicode-pwd.p12", "password", 3, 1},
    };
    for (const V& v : vectors) {
        SCOPED_TRACE(v.file);
        const std::string bytes = toolOutput("cat " + dir + v.file);
        // An absent file reads as empty. The skip leaves the whole test and not just this vector,
        // and it reports a skip instead of a pass.
        if (bytes.empty()) GTEST_SKIP() << "python3-cryptography-vectors is not installed";
        Pkcs12 p12;
        LogNull log;
        ASSERT_TRUE(p12.pkcs12FromDb(db(bytes), v.password, log));
        EXPECT_EQ(p12.get_NumCerts(), v.certs);
        EXPECT_EQ(p12.get_NumPrivateKeys(), v.keys);
    }
}

TEST(Pkcs12Read, CertificateFolderServices) {
    // The certificate folder reads and writes PFX data through the services
    // this folder registers.
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -certfile " + pki.file("ca.pem") + " -passout pass:h -out " + pki.file("h.p12")));
    // Raw pointers on which the caller holds a reference after readPfx. They are released by the
    // loop further down.
    std::vector<Certificate*> certs;
    LogNull log;
    ASSERT_TRUE(PfxServices::readPfx(db(pki.dir().read("h.p12")), "h", certs, log));
    ASSERT_EQ(certs.size(), 2u);
    // Leaf (with its key) first, as the writer wants it.
    if (!certs[0]->hasPrivateKey(log)) std::swap(certs[0], certs[1]);
    EXPECT_TRUE(certs[0]->hasPrivateKey(log));
    // The key must be attached to the leaf alone. The CA came from the same file and has none.
    EXPECT_FALSE(certs[1]->hasPrivateKey(log));
    DataBuffer out;
    // The password contains a space, hence the quotes around the pass: argument when openssl opens
    // the file.
    ASSERT_TRUE(PfxServices::writePfx(certs, "n3w pass", out, log));
    ASSERT_TRUE(pki.dir().write("w.p12", std::string((const char*)out.getData2(), out.getSize())));
    const std::string info =
        toolOutput("openssl pkcs12 -info -nodes -passin 'pass:n3w pass' -in " + pki.file("w.p12") + " 2>/dev/null");
    EXPECT_NE(info.find("PRIVATE KEY"), std::string::npos) << info;
    // Counts the certificates in openssl's output. Each search starts one past the last hit, so no
    // block is counted twice.
    size_t n = 0;
    for (size_t at = info.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = info.find("BEGIN CERTIFICATE", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << info;
    // Emptying a vector of raw pointers does not release what they point to, so the references are
    // dropped first. The cleared vector then lets the next check show that a failed read adds
    // nothing.
    for (Certificate* c : certs) c->decRefCount();
    certs.clear();
    EXPECT_FALSE(PfxServices::readPfx(db(pki.dir().read("h.p12")), "wrong", certs, log));
    EXPECT_TRUE(certs.empty());
}

// A pool takes a PFX's certificates with their keys: the primary is the
// first certificate with a private key, else the first; a wrong password
// adds nothing and says why.
TEST(Pkcs12Read, PoolAddsPfxSources) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -certfile " + pki.file("ca.pem") + " -passout pass:pw -out " + pki.file("pool.p12")));
    // The same two certificates without the key, for the case where the primary has to be chosen
    // by position.
    ASSERT_TRUE(sh("openssl pkcs12 -export -nokeys -in " + pki.file("leaf.pem") + " -certfile " + pki.file("ca.pem") +
                   " -passout pass:pw -out " + pki.file("nokeys.p12")));
    struct Case {
        const char* file;
        const char* password;
        bool added;
        bool primaryHasKey;
    };
    // The three outcomes: a key decides the primary, no key leaves the first certificate as
    // primary, and a wrong password adds nothing.
    for (const Case& c : {Case{"pool.p12", "pw", true, true}, Case{"nokeys.p12", "pw", true, false},
                          Case{"pool.p12", "wrong", false, false}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.password);
        SystemCerts* pool = SystemCerts::createNewRcObject();
        ASSERT_TRUE(pool);
        // The test takes its own reference and gives it back with decRefCount at the end of the
        // round.
        pool->incRefCount();
        lvtest::RecordingLog log;
        CertificateHolder* primary = nullptr;
        EXPECT_EQ(pool->addPfxSource(db(pki.dir().read(c.file)), c.password, &primary, log), c.added);
        if (!c.added) {
            // On failure the output pointer keeps the null it started with, so there is no holder
            // to delete on this path.
            EXPECT_EQ(primary, nullptr);
            // A second log, so that the word "empty" is looked for in the listing alone and not
            // among the messages of the failed load.
            lvtest::RecordingLog listing;
            pool->logInMemoryRepository(listing);
            EXPECT_NE(listing.all().find("empty"), std::string::npos) << listing.all();
            EXPECT_NE(log.all().find("Failed to load and parse PCKS12."), std::string::npos);
            EXPECT_EQ(pool->numCerts(), 0);
        } else {
            ASSERT_NE(primary, nullptr);
            Certificate* cert = primary->getCertPtr(log);
            ASSERT_NE(cert, nullptr);
            XString dn;
            ASSERT_TRUE(cert->getSubjectDN_noTags(dn, log));
            // Holds for both files that load: in the first the leaf has the key, and in the second
            // it is the first certificate.
            EXPECT_NE(std::string(dn.getUtf8()).find("leaf.example"), std::string::npos);
            EXPECT_EQ(cert->hasPrivateKey(log), c.primaryHasKey);
            EXPECT_EQ(pool->numCerts(), 2);
            // Compares pointers: the pool's lookup and the primary holder lead to the same
            // certificate object, not to two equal copies.
            EXPECT_EQ(pool->findBySubjectDN_x509(dn.getUtf8(), log), cert->getX509());
            EXPECT_EQ(pool->findBySubjectOid("2.5.4.3", "leaf.example", true, log), nullptr);
            lvtest::RecordingLog listing;
            pool->logInMemoryRepository(listing);
            EXPECT_EQ(listing.all().find("empty"), std::string::npos) << listing.all();
            // The holder belongs to the caller. It is deleted after the last use of cert, which
            // was obtained through it.
            delete primary;
        }
        pool->decRefCount();
    }
}
