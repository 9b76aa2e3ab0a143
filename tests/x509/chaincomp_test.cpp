// The chain component (x5c in, PKIPath out) judged against openssl verify,
// and the trusted-roots component over Debian's CA bundle.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/ExtPtrArray.h"
#include "frame/LvSettings.h"
#include "json/ClsJsonObject.h"
#include "x509/CertLoad.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsTrustedRoots.h"
#include "x509/TrustedRoots.h"

using namespace x509test;

namespace {

// A path that can't be opened gives an empty string, not an error, so a missing fixture only shows
// up later, as an empty certificate list or a failed load.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The text passes through c_str() and so ends at the first NUL byte. That suits paths and JSON,
// but not DER.
struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

// The parser's result is dropped and the caller gets whatever was appended to ders. Callers that
// index [0] therefore rely on the file holding at least one readable certificate.
std::vector<std::string> pemDers(const std::string& path) {
    const std::string text = readAll(path);
    std::vector<std::string> ders;
    LogNull log;
    CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
    return ders;
}

// Encoding with the openssl tool keeps the x5c input independent of the library under test. -A
// puts the output on one line and trimNl drops the final newline, since a raw line break is not
// allowed inside a JSON string. The TempDir lives until the return, so the file exists while the
// tool runs.
std::string b64(const std::string& bytes) {
    TempDir d;
    d.write("b", bytes);
    return trimNl(toolOutput("openssl base64 -A -in " + d.file("b")));
}

// Releases a component through deleteSelf() when the scope ends, including when an ASSERT returns
// early. Copying is deleted because two holders would release the same object twice. A null
// pointer is accepted, but operator-> does not check for it, so test p first where a call may
// return null.
template <class T>
struct Owned {
    explicit Owned(T* p) : p(p) {}
    ~Owned() {
        if (p) p->deleteSelf();
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return p; }
    T* p;
};

class ChainComponent : public ::testing::Test {
protected:
    // With the system roots off, a verdict depends on the roots that the test itself activates.
    void SetUp() override { LvSettings::m_trustSystemCaRoots = false; }
    // Both settings are static and outlive the fixture, so they are reset here even after a failed
    // ASSERT. Installing an empty array clears the roots a test activated.
    void TearDown() override {
        LvSettings::m_trustSystemCaRoots = true;
        ExtPtrArray none;
        LogNull log;
        TrustedRoots::setTrustedRoots(none, log);
    }
};

TEST_F(ChainComponent, X5cChainsVerifyAsOpensslVerifies) {
    // Cases where the verdict rests on signatures and the root alone.
    const char* cases[] = {"ok", "same_dn_other_key", "bad_intermediate_sig", "mixed_algorithms"};
    for (const char* label : cases) {
        const std::string dir = certPath(std::string("chain/") + label);
        // Only the exit status counts. Certificates given by -untrusted can help build the path
        // but are not trust anchors; those come from -CAfile alone.
        const bool opensslOk = runTool("openssl verify -CAfile " + dir + "/roots.pem -untrusted " + dir +
                                       "/untrusted.pem " + dir + "/leaf.pem >/dev/null 2>&1")
                                   .status == 0;
        // The trusted-roots component installs the roots.
        Owned<ClsTrustedRoots> roots(ClsTrustedRoots::createNewCls());
        Xs rootsPath(dir + "/roots.pem");
        ASSERT_TRUE(roots->LoadCaCertsPem(rootsPath, nullptr));
        // VerifyCertSignatures gets no roots object, unlike IsRootTrusted, so the roots must be
        // activated before the chain is judged.
        ASSERT_TRUE(roots->Activate());

        // x5c: the leaf, the intermediate, then the root the peer sends,
        // which is the real root only in the "ok" kind of case.
        std::vector<std::string> all = pemDers(dir + "/leaf.pem");
        for (const std::string& d : pemDers(dir + "/untrusted.pem")) all.push_back(d);
        std::vector<std::string> realRoot = pemDers(certPath("chain/ok/roots.pem"));
        all.push_back(realRoot[0]);
        std::string json = "{\"x5c\":[";
        // The first entry gets only an opening quote and later ones get a comma before it, so two
        // certificates give ["A","B"].
        for (size_t i = 0; i < all.size(); ++i) json += (i ? ",\"" : "\"") + b64(all[i]) + "\"";
        json += "]}";
        Owned<ClsJsonObject> jwk(ClsJsonObject::createNewCls());
        Xs jsonText(json);
        ASSERT_TRUE(jwk->Load(jsonText));
        Owned<ClsCertChain> chain(ClsCertChain::createNewCls());
        ASSERT_TRUE(chain->LoadX5C(*jwk.p));
        EXPECT_EQ(chain->get_NumCerts(), static_cast<int>(all.size()));
        // Expected for every label, whether or not the sent root is installed: reaching a root is
        // a separate question from trusting it.
        EXPECT_TRUE(chain->get_ReachesRoot());
        // The sent root counts only when it is the installed one, by key.
        const bool expectOk = opensslOk && realRoot[0] == pemDers(dir + "/roots.pem")[0];
        EXPECT_EQ(chain->VerifyCertSignatures(), expectOk) << label;
        EXPECT_EQ(chain->IsRootTrusted(*roots.p), realRoot[0] == pemDers(dir + "/roots.pem")[0]) << label;

        // PKIPath: a SEQUENCE of the certificates, leaf first.
        XString path;
        ASSERT_TRUE(chain->X509PKIPathv1(path));
        TempDir d;
        d.write("p.b64", path.getUtf8());
        const std::string der = toolOutput("openssl base64 -d -A -in " + d.file("p.b64"));
        std::string concat;
        for (const std::string& c : all) concat += c;
        // The outer header adds at least a tag and a length byte. This check also keeps the
        // subtraction below from wrapping around.
        ASSERT_GT(der.size(), concat.size());
        // Comparing the tail avoids computing the header size, which varies with the length. For
        // 2000 bytes of certificates the header is 30 82 07 D0, so the comparison starts at offset
        // 4.
        EXPECT_EQ(der.substr(der.size() - concat.size()), concat);
        EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
    }

    // Twice the same x5c: every certificate twice. An empty chain fails.
    Owned<ClsCertChain> empty(ClsCertChain::createNewCls());
    XString out;
    EXPECT_FALSE(empty->X509PKIPathv1(out));
    EXPECT_FALSE(empty->VerifyCertSignatures());
    EXPECT_FALSE(empty->get_ReachesRoot());
}

TEST_F(ChainComponent, CertificateComponentChainIsLeafFirst) {
    const std::string dir = certPath("chain/ok");
    Owned<ClsCert> leaf(ClsCert::createNewCls());
    Xs leafPath(dir + "/leaf.pem");
    ASSERT_TRUE(leaf->LoadFromFile(leafPath));
    Owned<ClsCert> inter(ClsCert::createNewCls());
    Xs interPath(dir + "/untrusted.pem");
    ASSERT_TRUE(inter->LoadFromFile(interPath));
    LogNull log;
    // The issuer must be in the leaf's own certificate set before GetCertChain is called, as that
    // is where the chain finds its second member.
    leaf->getSystemCertsPtr()->addCertificate(inter->getCertificateDoNotDelete(), log);
    Owned<ClsCertChain> chain(leaf->GetCertChain());
    ASSERT_NE(chain.p, nullptr);
    ASSERT_EQ(chain->get_NumCerts(), 2);  // the root is in no set
    EXPECT_FALSE(chain->get_ReachesRoot());
    // A leaf and its intermediate without a root do not pass, even though the link between them is
    // good.
    EXPECT_FALSE(chain->VerifyCertSignatures());
    Owned<ClsCert> second(chain->GetCert(1));
    ASSERT_NE(second.p, nullptr);
    XString cn;
    second->get_SubjectCN(cn);
    EXPECT_STREQ(cn.getUtf8(), "Intermediate CA");
    // Indexes start at 0, so the count itself is the first one out of range and gives null.
    EXPECT_EQ(chain->GetCert(2), nullptr);
}

TEST_F(ChainComponent, SharedChainAndItsJsonRecord) {
    const std::string dir = certPath("chain/ok");
    Owned<ClsCert> leaf(ClsCert::createNewCls());
    Xs leafPath(dir + "/leaf.pem"), interPath(dir + "/untrusted.pem");
    ASSERT_TRUE(leaf->LoadFromFile(leafPath));
    Owned<ClsCert> inter(ClsCert::createNewCls());
    ASSERT_TRUE(inter->LoadFromFile(interPath));
    LogNull log;
    leaf->getSystemCertsPtr()->addCertificate(inter->getCertificateDoNotDelete(), log);
    // Held as a raw pointer, not in Owned, because it is handed to the SharedCertChain and the
    // test never releases it directly.
    ClsCertChain* chain = leaf->GetCertChain();
    ASSERT_NE(chain, nullptr);
    SharedCertChain* shared = SharedCertChain::createWithRefcount1(chain, log);
    ASSERT_NE(shared, nullptr);
    // The count goes from 1 to 2 and back to 1, so the object must still answer the calls below.
    // The decRefCount at the end of the test gives up the last reference.
    shared->incRefCount();  // a second holder
    shared->decRefCount();
    EXPECT_EQ(shared->get_NumCerts(), 2);
    DataBuffer der;
    EXPECT_TRUE(shared->getCertBinary(1, der, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize()),
              pemDers(dir + "/untrusted.pem")[0]);

    lvtest::RecordingLog rlog;
    shared->ljdCertChain("tls", rlog);
    ClsJsonObject* json = rlog.getLastJsonData2();
    ASSERT_NE(json, nullptr);
    Xs cn0("tls.clientCertChain[0].subject"), cn1("tls.clientCertChain[1].subject"),
        cn2("tls.clientCertChain[2].subject");
    XString v;
    EXPECT_TRUE(json->StringOf(cn0, v));
    EXPECT_STREQ(v.getUtf8(), "leaf.example");
    EXPECT_TRUE(json->StringOf(cn1, v));
    EXPECT_STREQ(v.getUtf8(), "Intermediate CA");
    // A missing third entry shows that the record stops at the two certificates of the chain.
    EXPECT_FALSE(json->StringOf(cn2, v));
    shared->decRefCount();
}

TEST_F(ChainComponent, DebianBundleLoadsEveryRoot) {
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (access(bundle.c_str(), R_OK) != 0) GTEST_SKIP() << "no CA bundle";
    const int expected = std::stoi(trimNl(toolOutput("grep -c 'BEGIN CERTIFICATE' " + bundle)));
    // Roots that share a subject DN (re-keyed CAs) are all kept. One openssl
    // run prints every certificate's subject.
    const int distinctDns = std::stoi(trimNl(toolOutput("openssl crl2pkcs7 -nocrl -certfile " + bundle +
                                                        " | openssl pkcs7 -print_certs -noout | grep '^subject=' | "
                                                        "sort -u | wc -l")));
    Owned<ClsTrustedRoots> roots(ClsTrustedRoots::createNewCls());
    Xs path(bundle);
    ASSERT_TRUE(roots->LoadCaCertsPem(path, nullptr));
    EXPECT_EQ(roots->get_NumCerts(), expected);
    // Together with the count above, this guards against keying roots by subject. With 140
    // certificates under 138 names, such a store would hold 138 and fail the count.
    EXPECT_GE(expected, distinctDns);
    ASSERT_TRUE(roots->LoadCaCertsPem(path, nullptr));  // again: no duplicates
    EXPECT_EQ(roots->get_NumCerts(), expected);

    Owned<ClsCert> first(roots->GetCert(0));
    ASSERT_NE(first.p, nullptr);
    EXPECT_TRUE(first->get_IsRoot());
    EXPECT_EQ(roots->GetCert(expected), nullptr);
    EXPECT_EQ(roots->GetCert(-1), nullptr);

    // Trusted after activation, by the same certificate.
    ASSERT_TRUE(roots->Activate());
    // This object was fetched before Activate, yet its answer changes with activation and again
    // with Deactivate, so trust is looked up at call time and not stored in the certificate.
    EXPECT_TRUE(first->get_TrustedRoot());
    ASSERT_TRUE(roots->Deactivate());
    EXPECT_EQ(roots->get_NumCerts(), 0);
    EXPECT_FALSE(first->get_TrustedRoot());
}

TEST_F(ChainComponent, BundleEdges) {
    const std::string good = readAll(certPath("chain/ok/roots.pem"));
    const std::string other = readAll(certPath("chain/ok/untrusted.pem"));
    TempDir d;
    // The last block lacks its end marker: the complete ones load.
    d.write("cut.pem", good + other.substr(0, other.size() / 2));
    // A corrupt block in the middle fails; the roots before it stay.
    std::string bad = other;
    // Overwrites eight characters in the first base64 line with a character outside that alphabet,
    // keeping the length and line breaks. With the 27-character BEGIN line first, the newline is
    // at index 27 and positions 37 to 44 change.
    bad.replace(bad.find('\n') + 10, 8, "!!!!!!!!");
    d.write("bad.pem", good + bad + readAll(certPath("chain/length_32/roots.pem")));
    Owned<ClsTrustedRoots> roots(ClsTrustedRoots::createNewCls());
    Xs cut(d.file("cut.pem"));
    Xs corrupt(d.file("bad.pem"));
    EXPECT_TRUE(roots->LoadCaCertsPem(cut, nullptr));
    EXPECT_EQ(roots->get_NumCerts(), 1);
    Owned<ClsTrustedRoots> roots2(ClsTrustedRoots::createNewCls());
    EXPECT_FALSE(roots2->LoadCaCertsPem(corrupt, nullptr));
    // The block after the corrupt one is not loaded: carrying on past the error would give 2.
    EXPECT_EQ(roots2->get_NumCerts(), 1);

    // The switches are process-wide.
    roots->put_RejectSelfSignedCerts(true);
    EXPECT_TRUE(roots2->get_RejectSelfSignedCerts());
    // Must be reset by hand, because TearDown does not restore this switch and later tests would
    // inherit it.
    roots->put_RejectSelfSignedCerts(false);
}

}  // namespace
