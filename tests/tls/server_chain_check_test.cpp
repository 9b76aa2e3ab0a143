// The TLS client's checks of a server's chain, on chains made by the test,
// beside openssl verify at security level 2 for the purpose sslserver.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>

#include "../support/RecordingLog.h"
#include "ChainTestRoots.h"
#include "../x509/X509TestUtil.h"
#include "core/RcRef.h"
#include "frame/LvSettings.h"
#include "tls/TlsServerCertCheck.h"
#include "x509/CertProfile.h"
#include "x509/LumvekX509.h"

namespace {

// A path that cannot be opened gives an empty string, not an error. The chain test relies on this:
// a case without an "expect" file reads as empty and is judged by openssl instead.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<DataBuffer> pemDers(const std::string& path) {
    const std::string text = readAll(path);
    return tlstest::pemDers(text.data(), text.size());
}

}  // namespace

TEST(TlsServerChain, KeysAndLeafAgainstOpenssl) {
    // A static setting shared by the whole process, as is the root list, so the end of the test
    // puts both back for the tests that follow.
    LvSettings::m_trustSystemCaRoots = false;
    const std::string dir = x509test::certPath("tls");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> cases;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') cases.push_back(e->d_name);
    closedir(d);
    // Without this floor an empty folder would leave the loop with nothing to do and the test
    // would pass.
    ASSERT_GE(cases.size(), 12u);
    // The reason each refusal must log.
    const std::map<std::string, std::string> reasons = {
        {"leaf_rsa_1024", "RSA key size is too small."},
        {"leaf_p192", "curve under 224 bits"},
        {"leaf_dsa", "DSA key"},
        {"leaf_is_ca", "CA certificate as its own certificate"},
        {"root_critical_ski", "key identifier extension critical"},
        {"wildcard_over_public_suffix", "covers a public suffix"},
        {"cn_spells_address_another_way", "spells a subjectAltName entry another way"},
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::string base = dir + "/" + c + "/";
        ASSERT_TRUE(tlstest::setRoots(pemDers(base + "roots.pem")));
        // The leaf goes first and the untrusted certificates follow, so a size above 1 later means
        // that untrusted.pem held at least one.
        std::vector<DataBuffer> ders = pemDers(base + "leaf.pem");
        for (DataBuffer& u : pemDers(base + "untrusted.pem")) ders.push_back(u);
        lvtest::RecordingLog log;
        const bool ours = TlsCertCheck::verifyChain(ders, false, log);
        const auto reason = reasons.find(c);
        // The map is the full list of refusals: a case that is not in it must be accepted. For
        // leaf_p192 the lookup succeeds, so ours must be false and the log must contain "curve
        // under 224 bits".
        EXPECT_EQ(ours, reason == reasons.end()) << log.all();
        if (reason != reasons.end()) {
            EXPECT_NE(log.all().find(reason->second), std::string::npos) << log.all();
        }
        // "refuse" with the reason where openssl at this level accepts.
        const std::string expect = x509test::trimNl(readAll(base + "expect"));
        // Only the first letter counts: 'a' wants acceptance and anything else, such as "refuse",
        // wants a refusal. Such a case never reaches openssl, whose verdict would differ.
        if (!expect.empty()) {
            EXPECT_EQ(ours, expect[0] == 'a') << expect << "\n" << log.all();
            continue;
        }
        const std::string untrusted = ders.size() > 1 ? " -untrusted " + base + "untrusted.pem" : "";
        const ToolResult r = runTool("openssl verify -x509_strict -auth_level 2 -purpose sslserver -CAfile " + base +
                                     "roots.pem" + untrusted + " " + base + "leaf.pem 2>&1");
        // The verdicts must match both ways, so being stricter than openssl fails here as much as
        // being laxer.
        EXPECT_EQ(ours, r.status == 0) << "openssl: " << r.out << "\nours:\n" << log.all();
    }
    ASSERT_TRUE(tlstest::setRoots({}));
    LvSettings::m_trustSystemCaRoots = true;
}

// Every root Debian's ca-certificates carries meets the anchor profile: a
// rule that one of them breaks would refuse the servers that chain to it.
TEST(TlsServerChain, SystemRootsMeetTheAnchorProfile) {
    const std::vector<DataBuffer> roots = pemDers("/etc/ssl/certs/ca-certificates.crt");
    if (roots.empty()) GTEST_SKIP() << "No /etc/ssl/certs/ca-certificates.crt (Debian's ca-certificates)";
    // Guards against a bundle that was read only in part, which would check few roots and still
    // pass.
    ASSERT_GE(roots.size(), 100u);
    for (const DataBuffer& der : roots) {
        RcRef<LumvekX509> root = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
        // Loading logs to a null log, so the recording log below holds only what the anchor check
        // says.
        LogNull quiet;
        ASSERT_TRUE(root && root->loadX509Der(der, quiet));
        lvtest::RecordingLog log;
        EXPECT_TRUE(CertProfile::checkAnchor(*root, log)) << log.all();
    }
}
