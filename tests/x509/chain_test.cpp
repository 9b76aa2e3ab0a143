// Chain building against openssl verify on generated paths, the Debian CA
// bundle, and the PKITS path validation cases (all but the revocation ones).
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <thread>

#include "X509TestUtil.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/LvSettings.h"
#include "x509/CertLoad.h"
#include "x509/ClsTrustedRoots.h"
#include "x509/PolicyTree.h"
#include "x509/TrustedRoots.h"

using namespace x509test;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Activates the given DER certificates as the trusted roots.
void setRoots(const std::vector<std::string>& ders) {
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

std::vector<std::string> pemDers(const std::string& path) {
    const std::string text = readAll(path);
    std::vector<std::string> ders;
    LogNull log;
    CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
    return ders;
}

// Builds and verifies the chain of leaf over a pool of the untrusted
// certificates; the chain's size is returned through length.
bool verifyChain(Certificate* leaf, const std::vector<std::string>& untrusted, int* length = nullptr,
                 std::string* why = nullptr, const PathPolicyInputs& inputs = PathPolicyInputs()) {
    PoolRef pool;
    pool->setPathPolicyInputs(inputs);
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
    void SetUp() override { LvSettings::m_trustSystemCaRoots = false; }
    void TearDown() override {
        LvSettings::m_trustSystemCaRoots = true;
        setRoots({});
    }
};

using X509Chain = SystemTrustOff;

}  // namespace

TEST_F(X509Chain, AgreesWithOpensslVerify) {
    const std::string dir = certPath("chain");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> cases;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') cases.push_back(e->d_name);
    closedir(d);
    ASSERT_GE(cases.size(), 67u);
    // Ours first for every case, then openssl over all of them in one run.
    struct Check {
        std::string name, strict;
        bool ours;
        std::string why;
    };
    std::vector<Check> checks;
    std::vector<std::string> commands;
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string base = dir + "/" + c + "/";
        const std::vector<std::string> roots = pemDers(base + "roots.pem");
        setRoots(roots);
        CertRef leaf(loadFile(base + "leaf.pem"));
        // A serial that the loader itself refuses is refused all the same.
        std::string why;
        const bool ours = leaf && verifyChain(leaf.cert, pemDers(base + "untrusted.pem"), nullptr, &why);
        // "strict", or "refuse"/"accept" with the RFC clause where openssl
        // is not the reference (see make_certs.py).
        const std::string expect = trimNl(readAll(base + "expect"));
        if (expect.compare(0, 7, "refuse ") == 0 || expect.compare(0, 7, "accept ") == 0) {
            EXPECT_EQ(ours, expect[0] == 'a') << expect << "\nours:\n" << why;
            continue;
        }
        // openssl refuses an empty CA file, so an empty root set is no CA at all.
        const std::string caArgs =
            roots.empty() ? "-no-CAfile -no-CApath -no-CAstore" : "-CAfile " + base + "roots.pem";
        for (const char* strict : {"", "-x509_strict"}) {
            if (expect == "strict" && !*strict) continue;
            // Policy checks on, with the default inputs: any policy, none
            // required.
            commands.push_back(std::string("openssl verify -policy_check -policy 2.5.29.32.0 ") + strict +
                               " -verify_depth 30 " + caArgs + " -untrusted " + base + "untrusted.pem " + base +
                               "leaf.pem 2>&1");
            checks.push_back({c, strict, ours, why});
        }
    }
    const std::vector<ToolResult> theirs = runTools(commands);
    ASSERT_EQ(theirs.size(), checks.size()) << "openssl did not answer";
    for (size_t i = 0; i < checks.size(); ++i) {
        const Check& k = checks[i];
        EXPECT_EQ(k.ours, theirs[i].status == 0)
            << k.name << " " << k.strict << "\nopenssl: " << theirs[i].out << "\nours:\n"
            << k.why;
    }
}

// Same-name issuers multiply the paths at every level; the search gives up
// with a logged reason instead of trying them all.
TEST_F(X509Chain, SearchStopsAtItsWorkBudget) {
    const std::string base = certPath("chain/build_work_bound/");
    setRoots(pemDers(base + "roots.pem"));
    CertRef leaf(loadFile(base + "leaf.pem"));
    ASSERT_TRUE(leaf);
    std::string why;
    EXPECT_FALSE(verifyChain(leaf.cert, pemDers(base + "untrusted.pem"), nullptr, &why));
    EXPECT_NE(why.find("too many candidate issuers"), std::string::npos) << why;
}

TEST_F(X509Chain, ChainShapesAndRootSources) {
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
    // A pool asked by that DN takes the root in and finds it there after.
    PoolRef byDn;
    Certificate* found = byDn->findBySubjectDN2(rootDn.getUtf8(), "", log);
    ASSERT_TRUE(found);
    DataBuffer foundDer;
    found->getX509()->getCertDer(foundDer);
    EXPECT_TRUE(foundDer.equals(expectedDer));
    EXPECT_EQ(byDn->findBySubjectDN2(rootDn.getUtf8(), "", log), found);
    EXPECT_EQ(byDn->numCerts(), 1);
    EXPECT_FALSE(byDn->findBySubjectDN2("Other, Name", "", log));
    EXPECT_FALSE(byDn->findBySubjectDN2("", "", log));
    // Verifying a self-signed root directly: trusted only while listed.
    EXPECT_TRUE(root->verifyCertSignature(nullptr, log));
    setRoots({});
    EXPECT_FALSE(root->verifyCertSignature(nullptr, log));
    EXPECT_FALSE(leaf->verifyCertSignature(nullptr, log));
}

TEST(X509Roots, DebianBundleRootsSelfVerify) {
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

TEST(X509Roots, SystemBundleSettingAndRetry) {
    LogNull log;
    CertRef c(loadFile(certPath("chain/ok/roots.pem")));
    SysTrustedRoots::setBundlePath("/nonexistent/bundle.pem");
    SysTrustedRoots::checkLoadSystemCaCerts(log);
    EXPECT_FALSE(SysTrustedRoots::alreadyLoaded());  // tried again next time
    LvSettings::m_trustSystemCaRoots = false;
    SysTrustedRoots::setBundlePath(certPath("chain/ok/roots.pem").c_str());
    EXPECT_FALSE(SysTrustedRoots::isSystemRootCert(*c.x(), log));
    EXPECT_FALSE(SysTrustedRoots::alreadyLoaded());  // never read while off
    LvSettings::m_trustSystemCaRoots = true;
    LvSettings::m_autoSearchWinCertStores = false;  // either setting keeps it unread
    EXPECT_FALSE(SysTrustedRoots::isSystemRootCert(*c.x(), log));
    EXPECT_FALSE(SysTrustedRoots::alreadyLoaded());
    LvSettings::m_autoSearchWinCertStores = true;
    EXPECT_TRUE(SysTrustedRoots::isSystemRootCert(*c.x(), log));
    EXPECT_TRUE(SysTrustedRoots::alreadyLoaded());
    SysTrustedRoots::setBundlePath(nullptr);
    // The trusted-roots component sets the same process-wide values.
    ClsTrustedRoots* roots = ClsTrustedRoots::createNewCls();
    ASSERT_TRUE(roots);
    roots->put_TrustSystemCaRoots(false);
    roots->put_RejectSelfSignedCerts(true);
    EXPECT_FALSE(LvSettings::m_trustSystemCaRoots);
    EXPECT_TRUE(LvSettings::m_rejectSelfSignedCerts);
    roots->put_TrustSystemCaRoots(true);
    roots->put_RejectSelfSignedCerts(false);
    roots->deleteSelf();
}

namespace {

struct PkitsCase {
    const char* id;
    std::vector<const char*> cas;  // intermediates, leaf excluded
    const char* leaf;
    bool valid;
    PathPolicyInputs inputs = PathPolicyInputs();
};

const char* const kPkitsDir = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";

void runPkits(const std::vector<PkitsCase>& cases) {
    const std::string dir = kPkitsDir;
    setRoots({readAll(dir + "TrustAnchorRootCertificate.crt")});
    for (const PkitsCase& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> cas;
        for (const char* n : c.cas) cas.push_back(readAll(dir + n + ".crt"));
        CertRef leaf(loadFile(dir + c.leaf + ".crt"));
        ASSERT_TRUE(leaf);
        std::string why;
        // The suite's certificates are valid from 2010 to 2030.
        PathPolicyInputs inputs = c.inputs;
        inputs.validationTime = 1577836800;  // 2020-01-01
        EXPECT_EQ(verifyChain(leaf.cert, cas, nullptr, &why, inputs), c.valid) << why;
    }
}

}  // namespace

TEST_F(X509Chain, Pkits) {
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
        {"4.3.10",
         {"RolloverfromPrintableStringtoUTF8StringCACert"},
         "ValidRolloverfromPrintableStringtoUTF8StringTest10EE",
         true},
        {"4.3.11", {"UTF8StringCaseInsensitiveMatchCACert"}, "ValidUTF8StringCaseInsensitiveMatchTest11EE", true},
        {"4.6.1", {"MissingbasicConstraintsCACert"}, "InvalidMissingbasicConstraintsTest1EE", false},
        {"4.6.2", {"basicConstraintsCriticalcAFalseCACert"}, "InvalidcAFalseTest2EE", false},
        {"4.6.3", {"basicConstraintsNotCriticalcAFalseCACert"}, "InvalidcAFalseTest3EE", false},
        // Valid for path processing alone, refused by the profile: a CA's
        // basicConstraints must be critical (RFC 5280 4.2.1.9), as openssl
        // -x509_strict also says.
        {"4.6.4", {"basicConstraintsNotCriticalCACert"}, "ValidbasicConstraintsNotCriticalTest4EE", false},
        {"4.6.5",
         {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"},
         "InvalidpathLenConstraintTest5EE",
         false},
        {"4.6.6",
         {"pathLenConstraint0CACert", "pathLenConstraint0subCACert"},
         "InvalidpathLenConstraintTest6EE",
         false},
        {"4.6.7", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest7EE", true},
        {"4.6.8", {"pathLenConstraint0CACert"}, "ValidpathLenConstraintTest8EE", true},
        {"4.6.9",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
         "InvalidpathLenConstraintTest9EE",
         false},
        {"4.6.10",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert", "pathLenConstraint6subsubCA00Cert"},
         "InvalidpathLenConstraintTest10EE",
         false},
        {"4.6.11",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert"},
         "InvalidpathLenConstraintTest11EE",
         false},
        {"4.6.12",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert", "pathLenConstraint6subsubCA11Cert",
          "pathLenConstraint6subsubsubCA11XCert"},
         "InvalidpathLenConstraintTest12EE",
         false},
        {"4.6.13",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert"},
         "ValidpathLenConstraintTest13EE",
         true},
        {"4.6.14",
         {"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert", "pathLenConstraint6subsubCA41Cert",
          "pathLenConstraint6subsubsubCA41XCert"},
         "ValidpathLenConstraintTest14EE",
         true},
        {"4.6.15",
         {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert"},
         "ValidSelfIssuedpathLenConstraintTest15EE",
         true},
        {"4.6.16",
         {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "pathLenConstraint0subCA2Cert"},
         "InvalidSelfIssuedpathLenConstraintTest16EE",
         false},
        {"4.6.17",
         {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert",
          "pathLenConstraint1SelfIssuedsubCACert"},
         "ValidSelfIssuedpathLenConstraintTest17EE",
         true},
        {"4.1.5", {"DSACACert", "DSAParametersInheritedCACert"}, "ValidDSAParameterInheritanceTest5EE", true},
        // Revocation is not checked while building; these paths are valid
        // apart from it.
        {"4.4.10", {"NoissuingDistributionPointCACert"}, "ValidNoissuingDistributionPointTest10EE", true},
        {"4.4.14", {"NegativeSerialNumberCACert"}, "ValidNegativeSerialNumberTest14EE", true},
        {"4.4.16", {"LongSerialNumberCACert"}, "ValidLongSerialNumberTest16EE", true},
        {"4.5.1",
         {"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert"},
         "ValidBasicSelfIssuedOldWithNewTest1EE",
         true},
        {"4.5.3",
         {"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"},
         "ValidBasicSelfIssuedNewWithOldTest3EE",
         true},
        {"4.5.4", {"BasicSelfIssuedOldKeyCACert"}, "ValidBasicSelfIssuedNewWithOldTest4EE", true},
        {"4.5.6", {"BasicSelfIssuedCRLSigningKeyCACert"}, "ValidBasicSelfIssuedCRLSigningKeyTest6EE", true},
        {"4.5.8",
         {"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"},
         "InvalidBasicSelfIssuedCRLSigningKeyTest8EE",
         false},
        {"4.7.1", {"keyUsageCriticalkeyCertSignFalseCACert"}, "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", false},
        {"4.7.2",
         {"keyUsageNotCriticalkeyCertSignFalseCACert"},
         "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE",
         false},
        {"4.7.3", {"keyUsageNotCriticalCACert"}, "ValidkeyUsageNotCriticalTest3EE", true},
    };
    runPkits(cases);
}

namespace {

// The PKITS test policies and the settings its cases run under.
std::string testPolicy(int n) { return "2.16.840.1.101.3.2.1.48." + std::to_string(n); }

PathPolicyInputs settings(std::vector<int> policies, bool explicitPolicy = false, bool inhibitMapping = false,
                          bool inhibitAny = false) {
    PathPolicyInputs in;
    if (!policies.empty()) in.initialPolicies.clear();
    for (int p : policies) in.initialPolicies.push_back(testPolicy(p));
    in.requireExplicitPolicy = explicitPolicy;
    in.inhibitPolicyMapping = inhibitMapping;
    in.inhibitAnyPolicy = inhibitAny;
    return in;
}

const PathPolicyInputs kDefault;
const PathPolicyInputs kExplicit = settings({}, true);

}  // namespace

TEST_F(X509Chain, PkitsCertificatePolicies) {
    const std::vector<const char*> p1234 = {"PoliciesP1234CACert", "PoliciesP1234subCAP123Cert",
                                            "PoliciesP1234subsubCAP123P12Cert"};
    const std::vector<PkitsCase> cases = {
        {"4.8.1 default", {"GoodCACert"}, "ValidCertificatePathTest1EE", true, kDefault},
        {"4.8.1 explicit", {"GoodCACert"}, "ValidCertificatePathTest1EE", true, kExplicit},
        {"4.8.1 policy 1", {"GoodCACert"}, "ValidCertificatePathTest1EE", true, settings({1}, true)},
        {"4.8.1 policy 2", {"GoodCACert"}, "ValidCertificatePathTest1EE", false, settings({2}, true)},
        {"4.8.2 default", {"NoPoliciesCACert"}, "AllCertificatesNoPoliciesTest2EE", true, kDefault},
        {"4.8.2 explicit", {"NoPoliciesCACert"}, "AllCertificatesNoPoliciesTest2EE", false, kExplicit},
        {"4.8.3 default", {"GoodCACert", "PoliciesP2subCACert"}, "DifferentPoliciesTest3EE", true, kDefault},
        {"4.8.3 explicit", {"GoodCACert", "PoliciesP2subCACert"}, "DifferentPoliciesTest3EE", false, kExplicit},
        {"4.8.3 policies 1 2",
         {"GoodCACert", "PoliciesP2subCACert"},
         "DifferentPoliciesTest3EE",
         false,
         settings({1, 2}, true)},
        {"4.8.4", {"GoodCACert", "GoodsubCACert"}, "DifferentPoliciesTest4EE", false},
        {"4.8.5", {"GoodCACert", "PoliciesP2subCA2Cert"}, "DifferentPoliciesTest5EE", false},
        {"4.8.6 default", p1234, "OverlappingPoliciesTest6EE", true},
        {"4.8.6 policy 1", p1234, "OverlappingPoliciesTest6EE", true, settings({1})},
        {"4.8.6 policy 2", p1234, "OverlappingPoliciesTest6EE", false, settings({2})},
        {"4.8.7",
         {"PoliciesP123CACert", "PoliciesP123subCAP12Cert", "PoliciesP123subsubCAP12P1Cert"},
         "DifferentPoliciesTest7EE",
         false},
        {"4.8.8",
         {"PoliciesP12CACert", "PoliciesP12subCAP1Cert", "PoliciesP12subsubCAP1P2Cert"},
         "DifferentPoliciesTest8EE",
         false},
        {"4.8.9",
         {"PoliciesP123CACert", "PoliciesP123subCAP12Cert", "PoliciesP123subsubCAP12P2Cert",
          "PoliciesP123subsubsubCAP12P2P1Cert"},
         "DifferentPoliciesTest9EE",
         false},
        {"4.8.10 default", {"PoliciesP12CACert"}, "AllCertificatesSamePoliciesTest10EE", true},
        {"4.8.10 policy 1", {"PoliciesP12CACert"}, "AllCertificatesSamePoliciesTest10EE", true, settings({1})},
        {"4.8.10 policy 2", {"PoliciesP12CACert"}, "AllCertificatesSamePoliciesTest10EE", true, settings({2})},
        {"4.8.11 default", {"anyPolicyCACert"}, "AllCertificatesanyPolicyTest11EE", true},
        {"4.8.11 policy 1", {"anyPolicyCACert"}, "AllCertificatesanyPolicyTest11EE", true, settings({1})},
        {"4.8.12", {"PoliciesP3CACert"}, "DifferentPoliciesTest12EE", false},
        {"4.8.13 policy 1", {"PoliciesP123CACert"}, "AllCertificatesSamePoliciesTest13EE", true, settings({1})},
        {"4.8.13 policy 2", {"PoliciesP123CACert"}, "AllCertificatesSamePoliciesTest13EE", true, settings({2})},
        {"4.8.13 policy 3", {"PoliciesP123CACert"}, "AllCertificatesSamePoliciesTest13EE", true, settings({3})},
        {"4.8.14 policy 1", {"anyPolicyCACert"}, "AnyPolicyTest14EE", true, settings({1})},
        {"4.8.14 policy 2", {"anyPolicyCACert"}, "AnyPolicyTest14EE", false, settings({2})},
        {"4.8.15", {}, "UserNoticeQualifierTest15EE", true},
        {"4.8.16", {"GoodCACert"}, "UserNoticeQualifierTest16EE", true},
        {"4.8.16 policy 2", {"GoodCACert"}, "UserNoticeQualifierTest16EE", false, settings({2}, true)},
        {"4.8.17", {"GoodCACert"}, "UserNoticeQualifierTest17EE", true},
        {"4.8.18 policy 1", {"PoliciesP12CACert"}, "UserNoticeQualifierTest18EE", true, settings({1})},
        {"4.8.18 policy 2", {"PoliciesP12CACert"}, "UserNoticeQualifierTest18EE", true, settings({2})},
        {"4.8.19", {}, "UserNoticeQualifierTest19EE", true},
        {"4.8.20", {"GoodCACert"}, "CPSPointerQualifierTest20EE", true, kExplicit},
    };
    runPkits(cases);
}

TEST_F(X509Chain, PkitsPolicyConstraintsAndMappings) {
    auto chain = [](const char* base, std::vector<const char*> subs) {
        std::vector<const char*> v = {base};
        v.insert(v.end(), subs.begin(), subs.end());
        return v;
    };
    const std::vector<const char*> re10 = chain(
        "requireExplicitPolicy10CACert", {"requireExplicitPolicy10subCACert", "requireExplicitPolicy10subsubCACert",
                                          "requireExplicitPolicy10subsubsubCACert"});
    const std::vector<const char*> re5 =
        chain("requireExplicitPolicy5CACert", {"requireExplicitPolicy5subCACert", "requireExplicitPolicy5subsubCACert",
                                               "requireExplicitPolicy5subsubsubCACert"});
    const std::vector<const char*> re4 =
        chain("requireExplicitPolicy4CACert", {"requireExplicitPolicy4subCACert", "requireExplicitPolicy4subsubCACert",
                                               "requireExplicitPolicy4subsubsubCACert"});
    const std::vector<const char*> re0 =
        chain("requireExplicitPolicy0CACert", {"requireExplicitPolicy0subCACert", "requireExplicitPolicy0subsubCACert",
                                               "requireExplicitPolicy0subsubsubCACert"});
    const std::vector<const char*> re7 =
        chain("requireExplicitPolicy7CACert",
              {"requireExplicitPolicy7subCARE2Cert", "requireExplicitPolicy7subsubCARE2RE4Cert",
               "requireExplicitPolicy7subsubsubCARE2RE4Cert"});
    const std::vector<const char*> re2 = {"requireExplicitPolicy2CACert", "requireExplicitPolicy2SelfIssuedCACert"};
    const std::vector<const char*> re2sub = chain(re2[0], {re2[1], "requireExplicitPolicy2subCACert"});
    const std::vector<const char*> re2subSelf =
        chain(re2[0], {re2[1], "requireExplicitPolicy2subCACert", "requireExplicitPolicy2SelfIssuedsubCACert"});
    const std::vector<const char*> p12to3 = {"P12Mapping1to3CACert", "P12Mapping1to3subCACert",
                                             "P12Mapping1to3subsubCACert"};
    const std::vector<const char*> p1to234 = {"P1Mapping1to234CACert", "P1Mapping1to234subCACert"};
    const std::vector<const char*> anyMap = {"GoodCACert", "GoodsubCAPanyPolicyMapping1to2CACert"};
    const std::vector<PkitsCase> cases = {
        {"4.9.1", re10, "ValidrequireExplicitPolicyTest1EE", true},
        {"4.9.2", re5, "ValidrequireExplicitPolicyTest2EE", true},
        {"4.9.3", re4, "InvalidrequireExplicitPolicyTest3EE", false},
        {"4.9.4", re0, "ValidrequireExplicitPolicyTest4EE", true},
        {"4.9.5", re7, "InvalidrequireExplicitPolicyTest5EE", false},
        {"4.9.6", re2, "ValidSelfIssuedrequireExplicitPolicyTest6EE", true},
        {"4.9.7", re2sub, "InvalidSelfIssuedrequireExplicitPolicyTest7EE", false},
        {"4.9.8", re2subSelf, "InvalidSelfIssuedrequireExplicitPolicyTest8EE", false},
        {"4.10.1 policy 1", {"Mapping1to2CACert"}, "ValidPolicyMappingTest1EE", true, settings({1})},
        {"4.10.1 policy 2", {"Mapping1to2CACert"}, "ValidPolicyMappingTest1EE", false, settings({2})},
        {"4.10.1 no mapping", {"Mapping1to2CACert"}, "ValidPolicyMappingTest1EE", false, settings({}, false, true)},
        {"4.10.2 default", {"Mapping1to2CACert"}, "InvalidPolicyMappingTest2EE", false},
        {"4.10.2 no mapping", {"Mapping1to2CACert"}, "InvalidPolicyMappingTest2EE", false, settings({}, false, true)},
        {"4.10.3 policy 1", p12to3, "ValidPolicyMappingTest3EE", false, settings({1})},
        {"4.10.3 policy 2", p12to3, "ValidPolicyMappingTest3EE", true, settings({2})},
        {"4.10.4", p12to3, "InvalidPolicyMappingTest4EE", false},
        {"4.10.5 policy 1", p1to234, "ValidPolicyMappingTest5EE", true, settings({1})},
        {"4.10.5 policy 6", p1to234, "ValidPolicyMappingTest5EE", false, settings({6})},
        {"4.10.6 policy 1", p1to234, "ValidPolicyMappingTest6EE", true, settings({1})},
        {"4.10.6 policy 6", p1to234, "ValidPolicyMappingTest6EE", false, settings({6})},
        {"4.10.7", {"MappingFromanyPolicyCACert"}, "InvalidMappingFromanyPolicyTest7EE", false},
        {"4.10.8", {"MappingToanyPolicyCACert"}, "InvalidMappingToanyPolicyTest8EE", false},
        {"4.10.9", {"PanyPolicyMapping1to2CACert"}, "ValidPolicyMappingTest9EE", true},
        {"4.10.10", anyMap, "InvalidPolicyMappingTest10EE", false},
        {"4.10.11", anyMap, "ValidPolicyMappingTest11EE", true},
        {"4.10.12 policy 1", {"P12Mapping1to3CACert"}, "ValidPolicyMappingTest12EE", true, settings({1})},
        {"4.10.12 policy 2", {"P12Mapping1to3CACert"}, "ValidPolicyMappingTest12EE", true, settings({2})},
        {"4.10.13", {"P1anyPolicyMapping1to2CACert"}, "ValidPolicyMappingTest13EE", true},
        {"4.10.14", {"P1anyPolicyMapping1to2CACert"}, "ValidPolicyMappingTest14EE", true},
    };
    runPkits(cases);
}

TEST_F(X509Chain, PkitsInhibitMappingAndAnyPolicy) {
    const std::vector<const char*> ipm12 = {"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCACert"};
    const std::vector<const char*> ipm12sub = {"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCACert",
                                               "inhibitPolicyMapping1P12subsubCACert"};
    const std::vector<const char*> ipm1self = {
        "inhibitPolicyMapping1P1CACert", "inhibitPolicyMapping1P1SelfIssuedCACert", "inhibitPolicyMapping1P1subCACert"};
    std::vector<const char*> ipm1subsub = ipm1self, ipm1subSelf = ipm1self;
    ipm1subsub.push_back("inhibitPolicyMapping1P1subsubCACert");
    ipm1subSelf.push_back("inhibitPolicyMapping1P1SelfIssuedsubCACert");
    const std::vector<const char*> iap1self = {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1SelfIssuedCACert",
                                               "inhibitAnyPolicy1subCA2Cert"};
    std::vector<const char*> iap1subsub = iap1self, iap1subSelf = iap1self;
    iap1subsub.push_back("inhibitAnyPolicy1subsubCA2Cert");
    iap1subSelf.push_back("inhibitAnyPolicy1SelfIssuedsubCA2Cert");
    const std::vector<const char*> iap1 = {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCA1Cert"};
    const std::vector<PkitsCase> cases = {
        {"4.11.1",
         {"inhibitPolicyMapping0CACert", "inhibitPolicyMapping0subCACert"},
         "InvalidinhibitPolicyMappingTest1EE",
         false},
        {"4.11.2", ipm12, "ValidinhibitPolicyMappingTest2EE", true},
        {"4.11.3", ipm12sub, "InvalidinhibitPolicyMappingTest3EE", false},
        {"4.11.4", ipm12sub, "ValidinhibitPolicyMappingTest4EE", true},
        {"4.11.5",
         {"inhibitPolicyMapping5CACert", "inhibitPolicyMapping5subCACert", "inhibitPolicyMapping5subsubCACert",
          "inhibitPolicyMapping5subsubsubCACert"},
         "InvalidinhibitPolicyMappingTest5EE",
         false},
        {"4.11.6",
         {"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCAIPM5Cert",
          "inhibitPolicyMapping1P12subsubCAIPM5Cert"},
         "InvalidinhibitPolicyMappingTest6EE",
         false},
        {"4.11.7", ipm1self, "ValidSelfIssuedinhibitPolicyMappingTest7EE", true},
        {"4.11.8", ipm1subsub, "InvalidSelfIssuedinhibitPolicyMappingTest8EE", false},
        {"4.11.9", ipm1subsub, "InvalidSelfIssuedinhibitPolicyMappingTest9EE", false},
        {"4.11.10", ipm1subSelf, "InvalidSelfIssuedinhibitPolicyMappingTest10EE", false},
        {"4.11.11", ipm1subSelf, "InvalidSelfIssuedinhibitPolicyMappingTest11EE", false},
        {"4.12.1", {"inhibitAnyPolicy0CACert"}, "InvalidinhibitAnyPolicyTest1EE", false},
        {"4.12.2", {"inhibitAnyPolicy0CACert"}, "ValidinhibitAnyPolicyTest2EE", true},
        {"4.12.3 default", iap1, "inhibitAnyPolicyTest3EE", true},
        {"4.12.3 no anyPolicy", iap1, "inhibitAnyPolicyTest3EE", false, settings({}, false, false, true)},
        {"4.12.4", iap1, "InvalidinhibitAnyPolicyTest4EE", false},
        {"4.12.5",
         {"inhibitAnyPolicy5CACert", "inhibitAnyPolicy5subCACert", "inhibitAnyPolicy5subsubCACert"},
         "InvalidinhibitAnyPolicyTest5EE",
         false},
        {"4.12.6",
         {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCAIAP5Cert"},
         "InvalidinhibitAnyPolicyTest6EE",
         false},
        {"4.12.7", iap1self, "ValidSelfIssuedinhibitAnyPolicyTest7EE", true},
        {"4.12.8", iap1subsub, "InvalidSelfIssuedinhibitAnyPolicyTest8EE", false},
        {"4.12.9", iap1subSelf, "ValidSelfIssuedinhibitAnyPolicyTest9EE", true},
        {"4.12.10", iap1self, "InvalidSelfIssuedinhibitAnyPolicyTest10EE", false},
    };
    runPkits(cases);
}

TEST_F(X509Chain, PkitsNameConstraints) {
    struct Row {
        int test;
        std::vector<const char*> cas;
        const char* kind;
        bool valid;
    };
    const std::vector<Row> rows = {
        {1, {"nameConstraintsDN1CACert"}, "DN", true},
        {2, {"nameConstraintsDN1CACert"}, "DN", false},
        {3, {"nameConstraintsDN1CACert"}, "DN", false},
        {4, {"nameConstraintsDN1CACert"}, "DN", true},
        {5, {"nameConstraintsDN2CACert"}, "DN", true},
        {6, {"nameConstraintsDN3CACert"}, "DN", true},
        {7, {"nameConstraintsDN3CACert"}, "DN", false},
        {8, {"nameConstraintsDN4CACert"}, "DN", false},
        {9, {"nameConstraintsDN4CACert"}, "DN", false},
        {10, {"nameConstraintsDN5CACert"}, "DN", false},
        {11, {"nameConstraintsDN5CACert"}, "DN", true},
        {12, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA1Cert"}, "DN", false},
        {13, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert"}, "DN", false},
        {14, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert"}, "DN", true},
        {15, {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert"}, "DN", false},
        {16, {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert"}, "DN", false},
        {17, {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert"}, "DN", false},
        {18, {"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert"}, "DN", true},
        {19, {"nameConstraintsDN1CACert", "nameConstraintsDN1SelfIssuedCACert"}, "DN", true},
        {20, {"nameConstraintsDN1CACert"}, "DN", false},
        {21, {"nameConstraintsRFC822CA1Cert"}, "RFC822", true},
        {22, {"nameConstraintsRFC822CA1Cert"}, "RFC822", false},
        {23, {"nameConstraintsRFC822CA2Cert"}, "RFC822", true},
        {24, {"nameConstraintsRFC822CA2Cert"}, "RFC822", false},
        {25, {"nameConstraintsRFC822CA3Cert"}, "RFC822", true},
        {26, {"nameConstraintsRFC822CA3Cert"}, "RFC822", false},
        {27, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"}, "DNandRFC822", true},
        {28, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"}, "DNandRFC822", false},
        {29, {"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"}, "DNandRFC822", false},
        {30, {"nameConstraintsDNS1CACert"}, "DNS", true},
        {31, {"nameConstraintsDNS1CACert"}, "DNS", false},
        {32, {"nameConstraintsDNS2CACert"}, "DNS", true},
        {33, {"nameConstraintsDNS2CACert"}, "DNS", false},
        {34, {"nameConstraintsURI1CACert"}, "URI", true},
        {35, {"nameConstraintsURI1CACert"}, "URI", false},
        {36, {"nameConstraintsURI2CACert"}, "URI", true},
        {37, {"nameConstraintsURI2CACert"}, "URI", false},
        {38, {"nameConstraintsDNS1CACert"}, "DNS", false},
    };
    std::vector<std::string> ids, leaves;
    for (const Row& r : rows) {
        ids.push_back("4.13." + std::to_string(r.test));
        leaves.push_back(std::string(r.valid ? "Valid" : "Invalid") + r.kind + "nameConstraintsTest" +
                         std::to_string(r.test) + "EE");
    }
    std::vector<PkitsCase> cases;
    for (size_t i = 0; i < rows.size(); ++i)
        cases.push_back({ids[i].c_str(), rows[i].cas, leaves[i].c_str(), rows[i].valid});
    runPkits(cases);
}

// Several threads look roots up, replace the trusted set and read the
// system bundle at once (ThreadSanitizer runs this suite).
TEST(X509RootsThreads, ConcurrentLookupsAndReplacement) {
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
TEST(X509Roots, LookupMovesFarRootsToTheFront) {
    const char* labels[] = {"rsa_sha1", "rsa_sha256", "rsa_sha384",   "rsa_sha512", "ec_p256",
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
