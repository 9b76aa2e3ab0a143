// The certificate pool's fall-back to the Windows system stores under wine:
// certificates openssl made are put into the current user's MY and CA
// stores, and a pool that was never given them finds them there, by serial
// and issuer, key identifier, e-mail address, issuer and thumbprint; the
// certificate component loads them by common name and thumbprint; the
// store's intended-usage and policy finds return library certificates.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "StoreTestPki.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/LvSettings.h"
#include "windows/certstore/CertFromWindows.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertificate.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/TrustedRoots.h"

namespace {

struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};

struct PoolRef {
    void operator()(SystemCerts* p) const { p->decRefCount(); }
};
using Pool = std::unique_ptr<SystemCerts, PoolRef>;

Pool newPool() {
    SystemCerts* p = SystemCerts::createNewRcObject();
    if (p) p->incRefCount();
    return Pool(p);
}

std::string derOf(Certificate* c) {
    if (!c) return "(none)";
    DataBuffer d;
    c->getX509()->getCertDer(d);
    return std::string((const char*)d.getData2(), d.getSize());
}

class SystemStoreSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failed = lvtest::makeStoreSearchPki(m_dir, m_run);
        ASSERT_EQ(failed, "");
        put("MY", "leaf");
        put("CA", "inter");
    }

    // Wine keeps deletions made through a system store in memory only
    // (measured): the registry store under it deletes for good.
    void TearDown() override {
        for (auto& placed : m_placed) {
            lvtest::RecordingLog log;
            auto reg = CertificateStore::openRegistryStore(
                false, ("Software/Microsoft/SystemCertificates/" + placed.first).c_str(), false, log);
            if (!reg) continue;
            if (auto kept = reg->findCertBySha1Thumbprint(thumbprint(placed.second).c_str(), log)) {
                EXPECT_TRUE(reg->removeCertificate(*kept, log)) << log.all();
            }
        }
    }

    void put(const std::string& store, const std::string& cert) {
        lvtest::RecordingLog log;
        const std::wstring wide(store.begin(), store.end());
        auto s = CertificateStore::openCertStore(false, wide.c_str(), false, log);
        ASSERT_TRUE(s) << log.all();
        auto ms = load(cert, log);
        ASSERT_TRUE(ms) << log.all();
        ASSERT_TRUE(s->addCertificateToMsStore(*ms, CERT_STORE_ADD_REPLACE_EXISTING, CERT_STORE_ADD_REPLACE_EXISTING,
                                               true, log))
            << log.all();
        m_placed.emplace_back(store, cert);
    }

    std::unique_ptr<MsCertificate> load(const std::string& name, LogBase& log) const {
        const std::string der = m_dir.read(name + ".der");
        return MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), (uint32_t)der.size(),
                                            log);
    }

    // A field of openssl's facts file, as lower-case hex without colons.
    std::string fact(const std::string& cert, const std::string& label) const {
        return lvtest::opensslFact(m_dir.read(cert + ".facts"), label);
    }
    std::string thumbprint(const std::string& cert) const { return fact(cert, "Fingerprint="); }

    std::string cn(const std::string& what) const { return "lvtest search " + what + " " + m_run; }

    TempDir m_dir;
    std::string m_run;
    std::vector<std::pair<std::string, std::string>> m_placed;
};

TEST_F(SystemStoreSearchTest, PoolLookupsFallBackToTheUsersStores) {
    const std::string leafDer = m_dir.read("leaf.der"), interDer = m_dir.read("inter.der");
    lvtest::RecordingLog log;
    {
        Pool pool = newPool();
        Certificate* c = pool->findCertificate("5102", cn("inter").c_str(), nullptr, log);
        ASSERT_TRUE(c) << log.all();
        EXPECT_EQ(derOf(c), leafDer);
        // The pool's copy keeps its link to the store's context.
        ASSERT_TRUE(msCertOf(*c));
        EXPECT_STREQ(msCertOf(*c)->subjectDN().getString(),
                     ("O=\"Lumvek Search\", CN=" + cn("leaf") + ", E=search" + m_run + "@example.com").c_str());
        EXPECT_EQ(pool->numCerts(), 1);
        // Found again in memory, not added twice.
        EXPECT_EQ(pool->findCertificate("5102", cn("inter").c_str(), nullptr, log), c);
        EXPECT_EQ(pool->numCerts(), 1);
    }
    {
        // By the issuer's DN (in Windows' text form) when no common name
        // is given.
        Pool pool = newPool();
        const std::string dn = "O=\"Lumvek Search\", CN=" + cn("inter");
        EXPECT_EQ(derOf(pool->findCertificate("5102", "", dn.c_str(), log)), leafDer) << log.all();
    }
    {
        Pool pool = newPool();
        DataBuffer ski;
        ski.appendEncoded(fact("inter", "Subject Key Identifier:").c_str(), "hex");
        StringBuffer b64;
        ski.encodeDB("base64", b64);
        EXPECT_EQ(derOf(pool->findBySubjectKeyId(b64.getString(), log)), interDer) << log.all();
        const std::string address = "Search" + m_run + "@Example.com";
        EXPECT_EQ(derOf(pool->findByEmailAddr(address.c_str(), log)), leafDer) << log.all();
    }
    {
        // What no store holds stays unfound: another serial, another issuer.
        Pool pool = newPool();
        EXPECT_FALSE(pool->findCertificate("5103", cn("inter").c_str(), nullptr, log));
        EXPECT_FALSE(pool->findCertificate("5102", cn("root").c_str(), nullptr, log));
        EXPECT_EQ(pool->numCerts(), 0);
    }
}

TEST_F(SystemStoreSearchTest, SubjectLookupsFallBackToTheStores) {
    lvtest::RecordingLog log;
    const std::string leafDer = m_dir.read("leaf.der"), interDer = m_dir.read("inter.der");
    struct Case {
        const char* part;
        std::string value;
        const char* cert;  // null: none
    } const cases[] = {
        {"CN", cn("leaf"), "leaf"},
        // An OID is searched by the name Windows writes for it.
        {"2.5.4.3", cn("leaf"), "leaf"},
        {"E", "SEARCH" + m_run + "@example.com", "leaf"},
        // Only people's stores are searched: the intermediate is in CA.
        {"CN", cn("inter"), nullptr},
        {"CN", cn("nobody"), nullptr},
    };
    for (const Case& c : cases) {
        Pool pool = newPool();
        Certificate* found = pool->findBySubjectOid(c.part, c.value.c_str(), true, log);
        EXPECT_EQ(derOf(found), c.cert ? m_dir.read(std::string(c.cert) + ".der") : "(none)") << c.part << log.all();
        EXPECT_EQ(pool->numCerts(), c.cert ? 1 : 0);
    }
    std::unique_ptr<ClsCert, Release> cert(ClsCert::createNewCls());
    ASSERT_TRUE(cert);
    XString oid, value, sub;
    oid.appendUtf8("2.5.4.3");
    value.appendUtf8(cn("leaf").c_str());
    ASSERT_TRUE(cert->LoadBySubjectOid(oid, value));
    cert->get_SubjectCN(sub);
    EXPECT_STREQ(sub.getUtf8(), cn("leaf").c_str());

    // By the DN: the pool's own form, and Windows' form with tags.
    std::string noTags;
    {
        Certificate* parsed =
            Certificate::createFromDer2((const unsigned char*)interDer.data(), (uint32_t)interDer.size(), nullptr, log);
        ASSERT_TRUE(parsed);
        parsed->incRefCount();
        XString dn;
        parsed->getSubjectDN_noTags(dn, log);
        noTags = dn.getUtf8();
        parsed->decRefCount();
    }
    const std::string withTags = "O=\"Lumvek Search\", CN=" + cn("inter");
    {
        Pool pool = newPool();
        EXPECT_EQ(derOf(pool->findBySubjectDN2(noTags.c_str(), withTags.c_str(), log)), interDer) << log.all();
        EXPECT_EQ(pool->numCerts(), 1);
        // Found in the pool the next time.
        EXPECT_EQ(derOf(pool->findBySubjectDN2(noTags.c_str(), "", log)), interDer);
        EXPECT_EQ(pool->numCerts(), 1);
    }
    {
        Pool pool = newPool();
        const std::string other = "O=\"Lumvek Search\", CN=" + cn("nobody");
        EXPECT_FALSE(pool->findBySubjectDN2("nobody", other.c_str(), log));
        EXPECT_FALSE(pool->findBySubjectDN2("", withTags.c_str(), log));
    }
    struct Restore {
        ~Restore() { LvSettings::m_autoSearchWinCertStores = true; }
    } restore;
    LvSettings::m_autoSearchWinCertStores = false;
    Pool pool = newPool();
    EXPECT_FALSE(pool->findBySubjectDN2(noTags.c_str(), withTags.c_str(), log));
    EXPECT_FALSE(pool->findBySubjectOid("CN", cn("leaf").c_str(), true, log));
}

TEST_F(SystemStoreSearchTest, AutomaticSearchOffLeavesOnlyTheIssuerSearch) {
    struct Restore {
        ~Restore() { LvSettings::m_autoSearchWinCertStores = true; }
    } restore;
    LvSettings::m_autoSearchWinCertStores = false;
    lvtest::RecordingLog log;
    Pool pool = newPool();
    EXPECT_FALSE(pool->findCertificate("5102", cn("inter").c_str(), nullptr, log));
    EXPECT_EQ(pool->numCerts(), 0);
    // The issuer of a certificate the pool holds still comes from Windows.
    const std::string leafDer = m_dir.read("leaf.der");
    DataBuffer der;
    der.append(leafDer.data(), (uint32_t)leafDer.size());
    ASSERT_TRUE(pool->addCertDer(der, log)) << log.all();
    Certificate* leaf = pool->certAt(0);
    ASSERT_TRUE(leaf);
    Certificate* issuer = pool->sysCertsFindIssuer(*leaf, true, log);
    EXPECT_EQ(derOf(issuer), m_dir.read("inter.der")) << log.all();
    ASSERT_TRUE(issuer && leaf->verifyCertSignature(issuer, log));
    // The root is in no store: the chain ends at the intermediate.
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedRoot = true;
    EXPECT_TRUE(pool->buildCertChain(*leaf, true, false, chain, reachedRoot, log));
    EXPECT_FALSE(reachedRoot);
    EXPECT_EQ(chain.getSize(), 2);
}

TEST_F(SystemStoreSearchTest, CertificateComponentLoadsByNameAndThumbprint) {
    std::unique_ptr<ClsCert, Release> cert(ClsCert::createNewCls());
    ASSERT_TRUE(cert);
    XString name, sub, text, enc;
    name.appendUtf8(cn("leaf").c_str());
    ASSERT_TRUE(cert->LoadByCommonName(name));
    cert->get_SubjectCN(sub);
    EXPECT_STREQ(sub.getUtf8(), cn("leaf").c_str());
    // The leaf names no CRL or responder: Windows cannot tell, and neither
    // answer passes that off as "not revoked".
    EXPECT_EQ(cert->CheckRevoked(), -1);
    EXPECT_FALSE(cert->get_Revoked());
    XString why;
    cert->get_LastErrorText(why);
    EXPECT_NE(std::string(why.getUtf8()).find("Revocation status not determined."), std::string::npos) << why.getUtf8();

    struct Case {
        std::string hash;
        const char* encoding;
        bool found;
        const char* error;
    } const cases[] = {
        {thumbprint("inter"), "hex", true, nullptr},
        {thumbprint("root"), "hex", false, "Failed to find certificate."},  // in no store
        {"00112233", "hex", false, "Hash must be 16 bytes (md5) or 20 bytes (sha1)"},
    };
    for (const Case& c : cases) {
        text.clear();
        text.appendUtf8(c.hash.c_str());
        enc.clear();
        enc.appendUtf8(c.encoding);
        EXPECT_EQ(cert->LoadByThumbprint(text, enc), c.found) << c.hash;
        XString errors;
        cert->get_LastErrorText(errors);
        if (c.found) {
            cert->get_SubjectCN(sub);
            EXPECT_STREQ(sub.getUtf8(), cn("inter").c_str());
        } else {
            EXPECT_NE(std::string(errors.getUtf8()).find(c.error), std::string::npos) << errors.getUtf8();
        }
    }
    name.clear();
    name.appendUtf8(cn("nobody").c_str());
    EXPECT_FALSE(cert->LoadByCommonName(name));
}

TEST_F(SystemStoreSearchTest, IntendedUsageAndPolicyFinds) {
    lvtest::RecordingLog log;
    auto store = CertificateStore::createMemoryStore(log);
    ASSERT_TRUE(store);
    for (const char* name : {"root", "leaf", "mail"}) {
        auto ms = load(name, log);
        ASSERT_TRUE(ms && store->addCertificateToMsStore(*ms, CERT_STORE_ADD_ALWAYS, CERT_STORE_ADD_ALWAYS, false, log))
            << log.all();
    }
    struct Case {
        const char* keywords;
        const char* cert;  // null: none
    } const cases[] = {
        {"SecureEmail", "mail"},
        {"codeSigning,clientAuthentication", "leaf"},
        {"crlSigning", "root"},
        {"keyencipherment", "mail"},
        // The leaf's client usage is an extended one: no key-usage word matches it.
        {"codesigning timestamping nonrepudiation", nullptr},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog one;
        Certificate* found = store->findCertForIntendedUsage(c.keywords, one);
        EXPECT_EQ(derOf(found), c.cert ? m_dir.read(std::string(c.cert) + ".der") : "(none)") << c.keywords;
        if (found) {
            EXPECT_TRUE(msCertOf(*found));
            found->decRefCount();
        } else {
            EXPECT_TRUE(one.hasError("No certs with the desired intended usage found.")) << one.all();
        }
    }
    struct PolicyCase {
        const char* oid;
        bool found;
    } const policies[] = {{" 1.3.6.1.4.1.55555.7.1 ", true}, {"1.3.6.1.4.1.55555.7", false}, {"2.5.29.32.0", false}};
    for (const PolicyCase& c : policies) {
        lvtest::RecordingLog one;
        Certificate* found = store->findCertByPolicyOid(c.oid, one);
        EXPECT_EQ(derOf(found), c.found ? m_dir.read("leaf.der") : "(none)") << c.oid;
        if (found) found->decRefCount();
        if (!c.found) {
            EXPECT_TRUE(one.hasError("No certs with the desired policy OID found.")) << one.all();
        }
    }
}

TEST_F(SystemStoreSearchTest, MadeFromAWindowsCertificateOrLinked) {
    lvtest::RecordingLog log;
    // A certificate the stores hold is linked to their copy, one they do
    // not hold to a context of its own.
    const std::string leafDer = m_dir.read("leaf.der"), rootDer = m_dir.read("root.der");
    for (const std::string* der : {&leafDer, &rootDer}) {
        Certificate* c =
            Certificate::createFromDer2((const unsigned char*)der->data(), (uint32_t)der->size(), nullptr, log);
        ASSERT_TRUE(c);
        c->incRefCount();
        EXPECT_FALSE(msCertOf(*c));
        ASSERT_TRUE(buildMsCertContext(*c, log)) << log.all();
        ASSERT_TRUE(msCertOf(*c));
        DataBuffer linked;
        ASSERT_TRUE(msCertOf(*c)->getCertDer(linked, log));
        EXPECT_EQ(std::string((const char*)linked.getData2(), linked.getSize()), *der);
        c->decRefCount();
    }
    // Bytes Windows cannot take make no certificate.
    auto bad = std::make_unique<MsCertificate>();
    lvtest::RecordingLog none;
    EXPECT_FALSE(createFromMsCert(nullptr, true, none));
    EXPECT_FALSE(createFromMsCert(std::move(bad), true, none));
}

// Run by CertTrust.ChainTrustedOnlyWithoutAnyErrorBit (certificate_store_test.cpp)
// in its mount namespace, where the host's roots, which wine's ROOT store
// shows, include the test CA of cert_trust_pki.sh.
TEST(CertTrust, SystemRootsMatchTheWholeCertificate) {
    const char* inside = getenv("LV_CERT_TRUST_DIR");
    if (!inside) GTEST_SKIP() << "runs inside CertTrust.ChainTrustedOnlyWithoutAnyErrorBit's mount namespace";
    const std::string dir = inside;
    auto read = [&](const std::string& name) {
        std::ifstream f(dir + "/" + name + ".der", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    PlatformCertStores* stores = PlatformCertStores::get();
    ASSERT_TRUE(stores);
    struct Case {
        const char* cert;
        bool root;
    } const cases[] = {
        {"ca", true},
        // The CA's name and key identifier on another key.
        {"twin", false},
        {"stranger", false},
        {"good", false},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        const std::string der = read(c.cert);
        ASSERT_FALSE(der.empty()) << c.cert;
        DataBuffer d;
        d.append(der.data(), (uint32_t)der.size());
        EXPECT_EQ(stores->isInTrustedRootStore(d, log), c.root) << c.cert << log.all();
    }

    // Chains through the pool: the bundle is kept out, so that the root can
    // come only from the ROOT store.
    SysTrustedRoots::setBundlePath((dir + "/no-bundle.crt").c_str());
    struct Chain {
        std::vector<const char*> pool;  // the leaf first
        bool reached;
    } const chains[] = {
        {{"good"}, true},
        // The twin verifies its leaf but is no root Windows trusts; its
        // look-alike in the ROOT store did not sign the leaf.
        {{"twinleaf", "twin"}, false},
        {{"twinleaf"}, false},
    };
    for (const Chain& c : chains) {
        lvtest::RecordingLog log;
        Pool pool = newPool();
        for (const char* name : c.pool) {
            const std::string der = read(name);
            DataBuffer d;
            d.append(der.data(), (uint32_t)der.size());
            ASSERT_TRUE(pool->addCertDer(d, log)) << name;
        }
        Certificate* leaf = pool->certAt(0);
        ASSERT_TRUE(leaf);
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = !c.reached;
        pool->buildCertChain(*leaf, true, false, chain, reached, log);
        EXPECT_EQ(reached, c.reached) << c.pool[0] << " " << c.pool.size() << log.all();
        if (c.reached) {
            ASSERT_EQ(chain.getSize(), 2);
            EXPECT_EQ(derOf(CertificateHolder::getNthCert(chain, 1)), read("ca"));
        }
    }
    SysTrustedRoots::setBundlePath(nullptr);

    // The certificate component asks the chain engine first: trusted only
    // without any error, the library's own chain deciding otherwise.
    struct Trust {
        const char* cert;
        bool bySystem;
    } const trust[] = {{"good", true}, {"expired", false}, {"twinleaf", false}};
    for (const Trust& t : trust) {
        std::unique_ptr<ClsCert, Release> c(ClsCert::createNewCls());
        XString path;
        path.appendUtf8((dir + "/" + t.cert + ".der").c_str());
        ASSERT_TRUE(c->LoadFromFile(path)) << t.cert;
        EXPECT_EQ(c->get_TrustedRoot(), t.bySystem) << t.cert;
        XString log;
        c->get_LastErrorText(log);
        const std::string text = log.getUtf8();
        EXPECT_NE(text.find(t.bySystem ? "bTrustedRoot1: True" : "bTrustedRoot1: False"), std::string::npos)
            << t.cert << text;
    }
}

}  // namespace
#endif
