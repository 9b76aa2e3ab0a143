// Verifiers on several threads at once over documents xmlsec1 signed: each
// thread's verdicts are xmlsec1's, for the signed files and for copies
// edited after signing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DsigPeer.h"

using namespace dsigtest;

namespace {

// Signs one RSA document and one ECDSA document with xmlsec1, pairs each with an edited copy, and
// confirms on the main thread that xmlsec1 gives the expected verdicts. Four threads then run our
// verifier over the same four cases for three rounds. The cases are only read after that, and each
// thread writes its own slot in failures, so the slots need no lock and are read after the joins.
TEST(XmlDsigVerifyThreads, VerdictsMatchXmlsec1OnEveryThread) {
    ASSERT_TRUE(pki().ok);
    Tmpl rsa;
    rsa.refs = reference("", transform(kEnveloped));
    Tmpl ec;
    ec.method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
    ec.refs = reference("#obj");
    ec.object = "<Object Id=\"obj\"><data xmlns=\"urn:x\">enveloped data</data></Object>";
    const std::string signedRsa =
        xmlsecSign("<?xml version=\"1.0\"?>\n<doc xmlns=\"urn:d\"><a>hello</a>" + signature(rsa) + "</doc>\n",
                   "--privkey-pem rsa.key,rsa.pem");
    const std::string signedEc = xmlsecSign(signature(ec), "--privkey-pem ec.key,ec.pem");
    ASSERT_NE(signedRsa, "");
    ASSERT_NE(signedEc, "");
    struct Case {
        std::string doc;
        std::string keys;
        bool expected;
    };
    const std::vector<Case> cases = {
        {signedRsa, "--trusted-pem ca.pem", true},
        {replaced(signedRsa, "hello", "hellO"), "--trusted-pem ca.pem", false},
        {signedEc, "--trusted-pem ec.pem", true},
        {replaced(signedEc, "enveloped data", "enveloped dat4"), "--trusted-pem ec.pem", false},
    };
    for (const Case& c : cases) ASSERT_EQ(xmlsecVerify(c.doc, c.keys), c.expected) << c.doc;

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kRounds; ++n)
                for (size_t k = 0; k < cases.size(); ++k) {
                    // The thread's index shifts the starting case: thread 0 goes 0, 1, 2, 3 and
                    // thread 1 goes 1, 2, 3, 0, so that different documents can be verified at the
                    // same moment.
                    const Verdict v = verify(cases[(k + i) % cases.size()].doc);
                    if (v.ok != cases[(k + i) % cases.size()].expected) failures[i] = v.log;
                }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << i;
}

}  // namespace
