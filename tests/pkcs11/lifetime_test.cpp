// The token component and the certificates it hands out, across threads
// and past the component's life: one lock order between a certificate
// component and the token component, and no reference cycle through the
// certificates the component has linked to its session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../support/LeakCheck.h"
#include "TokenFixture.h"
#include "crypto/Hash.h"
#include "pubkey/EccKey.h"
#include "x509/ClsCert.h"

using namespace tokentest;

namespace {

// Whether openssl verifies sig, a SHA-256 signature of data, with the public
// key of the token's certificate file certFile.
bool verifiesWithOpenssl(const char* certFile, const std::string& data, const std::string& sig) {
    const TempDir& d = token().dir;
    d.write("tdata", data);
    d.write("tsig", sig);
    const ToolResult pub =
        runTool("openssl x509 -in " + d.file(certFile) + " -pubkey -noout > " + d.file("tpub.pem") + " 2>&1");
    const ToolResult v = runTool("openssl dgst -sha256 -verify " + d.file("tpub.pem") + " -signature " +
                                 d.file("tsig") + " " + d.file("tdata") + " 2>&1");
    EXPECT_EQ(pub.status, 0) << pub.out;
    EXPECT_NE(v.out.find("Verified OK"), std::string::npos) << v.out;
    return pub.status == 0 && v.out.find("Verified OK") != std::string::npos;
}

}  // namespace

// One thread hands a token certificate to a certificate component while the
// other clears that component, which closes the session it holds on the
// same token component. With the locks taken in opposite orders the two
// threads stop for good within a few hundred rounds.
TEST(Pkcs11Lifetime, FindCertAgainstClearCertOnOnePairDoesNotDeadlock) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(false);
    const int slot = lumvekSlot(*p11);
    Owned<ClsCert> cert = make<ClsCert>();
    std::atomic<bool> stop{false};
    std::atomic<int> found{0}, cleared{0};

    auto finder = std::async(std::launch::async, [&] {
        XString part, value;
        part.setFromUtf8("CN");
        value.setFromUtf8("Token RSA");
        while (!stop)
            if (p11->FindCert(part, value, *cert)) ++found;
    });
    auto clearer = std::async(std::launch::async, [&] {
        LogNull quiet;
        while (!stop) {
            p11->OpenSession(slot, false);  // fails while one is open
            cert->holdTokenSession(p11.get());
            cert->clearCert(quiet);
            ++cleared;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    const auto limit = std::chrono::seconds(20);
    if (finder.wait_for(limit) != std::future_status::ready || clearer.wait_for(limit) != std::future_status::ready) {
        // The threads cannot be joined; leaving now is the only way to report.
        fprintf(stderr, "FindCert and clearCert deadlocked (%d finds, %d clears)\n", found.load(), cleared.load());
        fflush(stderr);
        _Exit(1);
    }
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(cleared.load(), 0);
}

// The application disposes the component with its session open while it
// still holds a certificate linked to it: the component goes, the
// certificate is unlinked, and a signer that took the session before fails
// with a clear message instead of reaching a freed component.
TEST(Pkcs11Lifetime, DisposedComponentLeavesNoCycleAndLinkedCertsFailCleanly) {
    REQUIRE_TOKEN();
    Owned<ClsCert> cert;
    TokenKeySession* taken = nullptr;
    {
        Owned<ClsPkcs11> p11 = openToken(true);
        ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
        // A second read of the token unlinks the certificates of the first.
        Owned<ClsCert> earlier = tokenCert(*p11, "Token RSA");
        ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
        EXPECT_EQ(earlier->getCertificateDoNotDelete()->tokenSession(), nullptr);
        cert = tokenCert(*p11, "Token EC");
        ASSERT_TRUE(cert->HasPrivateKey());
        ASSERT_TRUE(p11->hasOpenSession());
        taken = cert->getCertificateDoNotDelete()->tokenSession();
        ASSERT_NE(taken, nullptr);
        taken->addSessionRef();
    }
    Certificate* c = cert->getCertificateDoNotDelete();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tokenSession(), nullptr);
    EXPECT_FALSE(cert->HasPrivateKey());

    DataBuffer digest, sig;
    _lvHash::doHash("abc", 3, _lvHash::kSha256, digest);
    struct Case {
        bool throughTakenSession;
        const char* error;
    };
    for (const Case& k :
         {Case{false, "No PKCS11 session!"},
          Case{true, "The PKCS11 object that held the session of this certificate's key was disposed."}}) {
        LogBase& log = cert->getLogBase();
        log.ClearLog();
        const bool signed_ =
            k.throughTakenSession
                ? taken->tokenSign(1, TokenKeySession::kKeyEc, 64, false, 0, false, _lvHash::kSha256, digest, sig, log)
                : c->signWithTokenKey(false, false, _lvHash::kSha256, digest, sig, log);
        EXPECT_FALSE(signed_);
        StringBuffer text;
        log.getText(text);
        EXPECT_TRUE(text.containsSubstring(k.error)) << text.getString();
        EXPECT_EQ(sig.getSize(), 0u);
    }
    taken->releaseSessionRef();
    cert.reset();
    EXPECT_FALSE(leaksFound());
}

// Two signers sign through certificates of the token while a third thread
// reads the token's certificates again, logs out and logs in: one operation
// runs on the session at a time, a login gives the keys their new handles,
// and every signature made is whole and verifies with openssl.
TEST(Pkcs11Threads, LinkSignersAndComponentMethodsShareTheSession) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(true);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    struct Signer {
        const char* cn;
        const char* certFile;
        std::vector<std::string> sigs;
        std::atomic<int> made{0};
    };
    Signer signers[] = {{"Token RSA", "rsa.pem", {}, {0}}, {"Token EC", "ec.pem", {}, {0}}};
    const std::string data = "signed beside FindAllCerts, Logout and Login";
    DataBuffer digest;
    _lvHash::doHash(data.data(), static_cast<unsigned>(data.size()), _lvHash::kSha256, digest);

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Signer& s : signers) {
        threads.emplace_back([&, sp = &s] {
            LogNull quiet;
            XString part, value;
            part.setFromUtf8("CN");
            value.setFromUtf8(sp->cn);
            while (!stop) {
                // A fresh certificate each time: reading the certificates
                // again unlinks the ones handed out before.
                Owned<ClsCert> cert = make<ClsCert>();
                if (!p11->FindCert(part, value, *cert)) continue;
                Certificate* c = cert->getCertificateDoNotDelete();
                DataBuffer sig;
                if (!c || !c->signWithTokenKey(false, true, _lvHash::kSha256, digest, sig, quiet)) continue;
                ++sp->made;
                if (sp->sigs.size() < 10)
                    sp->sigs.emplace_back(reinterpret_cast<const char*>(sig.getData2()), sig.getSize());
            }
        });
    }
    std::atomic<int> rounds{0};
    threads.emplace_back([&] {
        XString pin;
        pin.setFromUtf8("1234");
        while (!stop) {
            p11->FindAllCerts();
            p11->Logout();
            p11->Login(1, pin);
            ++rounds;
            // A logged-in spell for the signers: without it this loop can
            // hold the session so steadily (under ThreadSanitizer) that a
            // signer never finds the token logged in.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Until each signer has signed a few times after a login, within a bound.
    for (int i = 0; i < 600 && !(rounds > 3 && signers[0].made > 3 && signers[1].made > 3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_GT(rounds, 3);

    for (Signer& s : signers) {
        SCOPED_TRACE(s.cn);
        EXPECT_GT(s.made, 0);
        for (const std::string& sig : s.sigs) verifiesWithOpenssl(s.certFile, data, sig);
    }
}

// A certificate the application holds across a logout and a login: logged
// out it has no key handle and cannot sign; the login gives it the handle
// the token gives the key now, and its signature verifies.
TEST(Pkcs11Lifetime, ALoginGivesHeldCertificatesTheKeysHandleAgain) {
    REQUIRE_TOKEN();
    Owned<ClsPkcs11> p11 = openToken(true);
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    Owned<ClsCert> cert = tokenCert(*p11, "Token RSA");
    Certificate* c = cert->getCertificateDoNotDelete();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->tokenKeyHandle(), 0u);
    const std::string data = "signed after a second login";
    DataBuffer digest, sig;
    _lvHash::doHash(data.data(), static_cast<unsigned>(data.size()), _lvHash::kSha256, digest);

    ASSERT_TRUE(p11->Logout()) << lastError(*p11);
    EXPECT_EQ(c->tokenKeyHandle(), 0u);
    EXPECT_FALSE(cert->HasPrivateKey());
    LogBase& log = cert->getLogBase();
    log.ClearLog();
    EXPECT_FALSE(c->signWithTokenKey(false, true, _lvHash::kSha256, digest, sig, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("No PKCS11 private key handle!")) << text.getString();

    XString pin;
    pin.setFromUtf8("1234");
    ASSERT_TRUE(p11->Login(1, pin)) << lastError(*p11);
    EXPECT_NE(c->tokenKeyHandle(), 0u);
    sig.clear();
    log.ClearLog();
    const bool signedAgain = c->signWithTokenKey(false, true, _lvHash::kSha256, digest, sig, log);
    log.getText(text);
    ASSERT_TRUE(signedAgain) << text.getString();
    verifiesWithOpenssl("rsa.pem", data, std::string(reinterpret_cast<const char*>(sig.getData2()), sig.getSize()));
}
