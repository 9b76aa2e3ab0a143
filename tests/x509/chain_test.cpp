// Chain building against openssl verify on generated paths, the Debian CA
// bundle, and PKITS sections 4.1 to 4.3 and 4.6.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <thread>

#include "X509TestUtil.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "x509/CertLoad.h"
#include "x509/TrustedRoots.h"

using namespace x509test;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Activates the given DER certificates as the trusted roots.
void setRoots(const std::vector<std::string>& ders)
{
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    for (const std::string& d : ders) {
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(d.data(), static_cast<uint32_t>(d.size()));
        roots.appendObject(u);
    }
    LogNull log;
    ASSERT_TRUE(TrustedRoots::setTrustedRoots(roots, log));
}

std::vector<std::string> pemDers(const std::string& path)
{
    const std::string text = readAll(path);
    std::vector<std::string> ders;
    LogNull log;
    CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
    return ders;
}

// Builds and verifies the chain of leaf over a pool of the untrusted
// certificates; the chain's size is returned through length.
bool verifyChain(Certificate* leaf, const std::vector<std::string>& untrusted, int* length = nullptr,
                 std::string* why = nullptr)
{
    PoolRef pool;
    LogNull log;
    for (const std::string& d : untrusted) {
        DataBuffer der;
        der.append(d.data(), static_cast<uint32_t>(d.size()));
        pool->addCertDer(der, log);
    }
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reached = false;
    lvtest::RecordingLog rlog;
    const bool ok = pool->buildCertChain(*leaf, true, false, chain, reached, rlog);
    if (length) *length = chain.getSize();
    if (why) *why = allLines(rlog);
    return ok && reached;
}

class SystemTrustOff : public ::testing::Test {
protected:
    void SetUp() override { SysTrustedRoots::m_trustSystemCaRoots = false; }
    void TearDown() override
    {
        SysTrustedRoots::m_trustSystemCaRoots = true;
        setRoots({});
    }
};

using X509Chain = SystemTrustOff;

}  // namespace

TEST_F(X509Chain, AgreesWithOpensslVerify)
{
    const std::string dir = certPath("chain");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> cases;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') cases.push_back(e->d_name);
    closedir(d);
    ASSERT_GE(cases.size(), 19u);
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string base = dir + "/" + c + "/";
        const std::vector<std::string> roots = pemDers(base + "roots.pem");
        // openssl refuses an empty CA file, so an empty root set is no CA at all.
        const std::string caArgs =
            roots.empty() ? "-no-CAfile -no-CApath -no-CAstore" : "-CAfile " + base + "roots.pem";
        for (const char* strict : {"", "-x509_strict"}) {
            const ToolResult r = runTool(std::string("openssl verify ") + strict + " -verify_depth 30 " + caArgs +
                                         " -untrusted " + base + "untrusted.pem " + base + "leaf.pem 2>&1");
            setRoots(roots);
            CertRef leaf(loadFile(base + "leaf.pem"));
            ASSERT_TRUE(leaf);
            std::string why;
            EXPECT_EQ(verifyChain(leaf.cert, pemDers(base + "untrusted.pem"), nullptr, &why), r.status == 0)
                << strict << "\nopenssl: " << r.out << "\nours:\n" << why;
        }
    }
}

TEST_F(X509Chain, ChainShapesAndRootSources)
{
    const std::string base = certPath("chain/ok/");
    CertRef leaf(loadFile(base + "leaf.pem"));
    CertRef root(loadFile(base + "roots.pem"));
    ASSERT_TRUE(leaf);
    ASSERT_TRUE(root);
    setRoots(pemDers(base + "roots.pem"));
    int length = 0;
    EXPECT_TRUE(verifyChain(leaf.cert, pemDers(base + "untrusted.pem"), &length));
    EXPECT_EQ(length, 3);
    // A self-signed root alone; without includeRoot nothing is appended.
    PoolRef pool;
    LogNull log;
    for (bool include : {true, false}) {
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        EXPECT_TRUE(pool->buildCertChain(*root.cert, include, false, chain, reached, log));
        EXPECT_TRUE(reached);
        EXPECT_EQ(chain.getSize(), include ? 1 : 0);
    }
    // A missing issuer: the leaf alone, short of the root, not an error.
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reached = true;
    EXPECT_TRUE(pool->buildCertChain(*leaf.cert, true, true, chain, reached, log));
    EXPECT_FALSE(reached);
    EXPECT_EQ(chain.getSize(), 1);
    // The root found among the trusted roots joins the pool.
    for (const std::string& d : pemDers(base + "untrusted.pem")) {
        DataBuffer der;
        der.append(d.data(), static_cast<uint32_t>(d.size()));
        pool->addCertDer(der, log);
    }
    EXPECT_EQ(pool->numCerts(), 1);
    ExtPtrArray chain2;
    chain2.setOwnsObjects(true);
    EXPECT_TRUE(pool->buildCertChain(*leaf.cert, true, false, chain2, reached, log));
    EXPECT_TRUE(reached);
    EXPECT_EQ(pool->numCerts(), 2);
    // The root set answers by subject DN (values only) with the root's DER.
    XString rootDn;
    root->getSubjectDN_noTags(rootDn, log);
    DataBuffer rootDer, expectedDer;
    root.x()->getCertDer(expectedDer);
    EXPECT_TRUE(TrustedRoots::isTrustedRoot(rootDn.getUtf8(), rootDer, log));
    EXPECT_TRUE(rootDer.equals(expectedDer));
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("Other, Name", rootDer, log));
    // Verifying a self-signed root directly: trusted only while listed.
    EXPECT_TRUE(root->verifyCertSignature(nullptr, log));
    setRoots({});
    EXPECT_FALSE(root->verifyCertSignature(nullptr, log));
    EXPECT_FALSE(leaf->verifyCertSignature(nullptr, log));
}

TEST(X509Roots, DebianBundleRootsSelfVerify)
{
    const std::string bundle = SysTrustedRoots::kDefaultBundlePath;
    const std::vector<std::string> ders = pemDers(bundle);
    ASSERT_GT(ders.size(), 50u);
    const int expected = std::stoi(toolOutput("grep -c 'BEGIN CERTIFICATE' " + bundle));
    EXPECT_EQ(static_cast<int>(ders.size()), expected);
    for (const std::string& d : ders) {
        LogNull log;
        CertRef c(Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(d.data()),
                                              static_cast<uint32_t>(d.size()), nullptr, log));
        ASSERT_TRUE(c);
        XString dn;
        c->getSubjectDN(dn, log);
        lvtest::RecordingLog rlog;
        EXPECT_TRUE(c.x()->verifySignatureWith(*c.x(), true, rlog)) << dn.getUtf8() << "\n" << allLines(rlog);
        EXPECT_TRUE(SysTrustedRoots::isSystemRootCert(*c.x(), log)) << dn.getUtf8();
    }
    EXPECT_EQ(SysTrustedRoots::numRoots(), expected);
}

TEST(X509Roots, SystemBundleSettingAndRetry)
{
    LogNull log;
    CertRef c(loadFile(certPath("chain/ok/roots.pem")));
    SysTrustedRoots::setBundlePath("/nonexistent/bundle.pem");
    SysTrustedRoots::checkLoadSystemCaCerts(log);
    EXPECT_FALSE(SysTrustedRoots::alreadyLoaded());  // tried again next time
    SysTrustedRoots::m_trustSystemCaRoots = false;
    SysTrustedRoots::setBundlePath(certPath("chain/ok/roots.pem").c_str());
    EXPECT_FALSE(SysTrustedRoots::isSystemRootCert(*c.x(), log));
    EXPECT_FALSE(SysTrustedRoots::alreadyLoaded());  // never read while off
    SysTrustedRoots::m_trustSystemCaRoots = true;
    EXPECT_TRUE(SysTrustedRoots::isSystemRootCert(*c.x(), log));
    EXPECT_TRUE(SysTrustedRoots::alreadyLoaded());
    SysTrustedRoots::setBundlePath(nullptr);
}

namespace {

struct PkitsCase {
    const char* id;
    std::vector<const char*> cas;  // intermediates, leaf excluded
    const char* leaf;
    bool valid;
};

}  // namespace

TEST_F(X509Chain, Pkits)
{
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
    const std::vector<PkitsCase> cases = {
        {"4.1.1", {"GoodCACert"}, "ValidCertificatePathTest1EE", true},
        {"4.1.2", {"BadSignedCACert"}, "InvalidCASignatureTest2EE", false},
        {"4.1.3", {"GoodCACert"}, "InvalidEESignatureTest3EE", false},
        {"4.1.4", {"DSACACert"}, "ValidDSASignaturesTest4EE", true},
        {"4.1.6", {"DSACACert"}, "InvalidDSASignatureTest6EE", false},
        {"4.2.1", {"BadnotBeforeDateCACert"}, "InvalidCAnotBeforeDateTest1EE", false},
        {"4.2.2", {"GoodCACert"}, "InvalidEEnotBeforeDateTest2EE", false},
        {"4.2.3", {"GoodCACert"}, "Validpre2000UTCnotBeforeDateTest3EE", true},
        {"4.2.4", {"GoodCACert"}, "ValidGeneralizedTimenotBeforeDateTest4EE", true},
        {"4.2.5", {"BadnotAfterDateCACert"}, "InvalidCAnotAfterDateTest5EE", false},
        {"4.2.6", {"GoodCACert"}, "InvalidEEnotAfterDateTest6EE", false},
        {"4.2.7", {"GoodCACert"}, "Invalidpre2000UTCEEnotAfterDateTest7EE", false},
        {"4.2.8", {"GoodCACert"}, "ValidGeneralizedTimenotAfterDateTest8EE", true},
        {"4.3.1", {"GoodCACert"}, "InvalidNameChainingTest1EE", false},
        {"4.3.2", {"NameOrderingCACert"}, "InvalidNameChainingOrderTest2EE", false},
        {"4.3.3", {"GoodCACert"}, "ValidNameChainingWhitespaceTest3EE", true},
        {"4.3.4", {"GoodCACert"}, "ValidNameChainingWhitespaceTest4EE", true},
        {"4.3.5", {"GoodCACert"}, "ValidNameChainingCapitalizationTest5EE", true},
        {"4.3.6", {"UIDCACert"}, "ValidNameUIDsTest6EE", true},
        {"4.3.7", {"RFC3280MandatoryAttributeTypesCACert"}, "ValidRFC3280MandatoryAttributeTypesTest7EE", true},
        {"4.3.8", {"RFC3280OptionalAttributeTypesCACert"}, "ValidRFC3280OptionalAttributeTypesTest8EE", true},
        {"4.3.9", {"UTF8StringEncodedNamesCACert"}, "ValidUTF8StringEncodedNamesTest9EE", true},
        {"4.3.10", {"RolloverfromPrintableStringtoUTF8StringCACert"},
         "ValidRolloverfromPrintableStringtoUTF8StringTest10EE", true},
        {"4.3.11", {"UTF8StringCaseInsensitiveMatchCACert"}, "ValidUTF8StringCaseInsensitiveMatchTest11EE", true},
        {"4.6.1", {"MissingbasicConstraintsCACert"}, "InvalidMissingbasicConstraintsTest1EE", false},
        {"4.6.2", {"basicConstraintsCriticalcAFalseCACert"}, "InvalidcAFalseTest2EE", false},
        {"4.6.3", {"basicConstraintsNotCriticalcAFalseCACert"}, "InvalidcAFalseTest3EE", false},
        {"4.6.4", {"basicConstraintsNotCriticalCACert"}, "ValidbasicConstraintsNotCriticalTest4EE", true},
        {"4.6.5", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"}, "InvalidpathLenConstraintTest5EE", false},
        {"4.6.6", {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"}, "InvalidpathLenConstraintTest6EE", false},
        {"4.6.7", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest7EE", true},
        {"4.6.8", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest8EE", true},
        {"4.6.9", {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
         "InvalidpathLenConstraintTest9EE", false},
        {"4.6.10", {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
         "InvalidpathLenConstraintTest10EE", false},
        {"4.6.11",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert"},
         "InvalidpathLenConstraintTest11EE", false},
        {"4.6.12",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert"},
         "InvalidpathLenConstraintTest12EE", false},
        {"4.6.13",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert"},
         "ValidpathLenConstraintTest13EE", true},
        {"4.6.14",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert"},
         "ValidpathLenConstraintTest14EE", true},
        {"4.6.15", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert"},
         "ValidSelfIssuedpathLenConstraintTest15EE", true},
        {"4.6.16", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "pathLenConstraint0subCA2Cert"},
         "InvalidSelfIssuedpathLenConstraintTest16EE", false},
        {"4.6.17",
         {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert",
          "pathLenConstraint1SelfIssuedsubCACert"},
         "ValidSelfIssuedpathLenConstraintTest17EE", true},
    };
    setRoots({readAll(dir + "TrustAnchorRootCertificate.crt")});
    for (const PkitsCase& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> cas;
        for (const char* n : c.cas) cas.push_back(readAll(dir + n + ".crt"));
        CertRef leaf(loadFile(dir + c.leaf + ".crt"));
        ASSERT_TRUE(leaf);
        std::string why;
        EXPECT_EQ(verifyChain(leaf.cert, cas, nullptr, &why), c.valid) << why;
    }
}

// Several threads look roots up, replace the trusted set and read the
// system bundle at once (ThreadSanitizer runs this suite).
TEST(X509RootsThreads, ConcurrentLookupsAndReplacement)
{
    const std::vector<std::string> roots = pemDers(certPath("chain/ok/roots.pem"));
    CertRef root(loadFile(certPath("chain/ok/roots.pem")));
    CertRef leaf(loadFile(certPath("chain/ok/leaf.pem")));
    const std::vector<std::string> untrusted = pemDers(certPath("chain/ok/untrusted.pem"));
    std::vector<std::thread> threads;
    std::atomic<int> verified(0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            LogNull log;
            for (int i = 0; i < 20; ++i) {
                if (t == 0) setRoots(i % 2 ? std::vector<std::string>() : roots);
                TrustedRoots::isTrustedRootCert(*root.x(), log);
                SysTrustedRoots::checkLoadSystemCaCerts(log);
                if (verifyChain(leaf.cert, untrusted)) ++verified;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    setRoots(roots);
    EXPECT_TRUE(verifyChain(leaf.cert, untrusted));
    setRoots({});
    EXPECT_GT(verified.load(), 0);
}

// A root found past the sixth place of the walk moves to the front; one
// found within the first six stays.
TEST(X509Roots, LookupMovesFarRootsToTheFront)
{
    const char* labels[] = {"rsa_sha1", "rsa_sha256", "rsa_sha384", "rsa_sha512", "ec_p256",
                            "ec_p384",  "ec_p521",    "ec_p256_sha1", "dsa_sha256", "ed25519"};
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    for (const char* l : labels) {
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_subjectDn.appendUtf8(l);
        CertRef c(loadFile(certPath(std::string("sig/") + l + ".pem")));
        ASSERT_TRUE(c) << l;
        c.x()->getCertDer(u->m_certDer);
        roots.appendObject(u);
    }
    LogNull log;
    ASSERT_TRUE(TrustedRoots::setTrustedRoots(roots, log));
    auto at = [](int i) {
        XString dn;
        TrustedRoots::rootDnAt(i, dn);
        return std::string(dn.getUtf8());
    };
    DataBuffer der;
    ASSERT_TRUE(TrustedRoots::isTrustedRoot("ec_p384", der, log));  // place 5
    EXPECT_FALSE(der.empty());
    EXPECT_EQ(at(5), "ec_p384");
    EXPECT_EQ(at(0), "rsa_sha1");
    ASSERT_TRUE(TrustedRoots::isTrustedRoot("ec_p521", der, log));  // place 6
    EXPECT_EQ(at(0), "ec_p521");
    EXPECT_EQ(at(1), "rsa_sha1");
    EXPECT_EQ(at(6), "ec_p384");
    EXPECT_EQ(at(7), "ec_p256_sha1");
    // Moved roots are still found by key and certificate.
    CertRef moved(loadFile(certPath("sig/ec_p521.pem")));
    EXPECT_TRUE(TrustedRoots::isTrustedRootCert(*moved.x(), log));
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("absent", der, log));
    ExtPtrArray none;
    TrustedRoots::setTrustedRoots(none, log);
}
