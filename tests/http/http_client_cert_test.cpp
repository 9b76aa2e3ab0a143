// The HTTP component's TLS members through its C functions and its C++
// wrapper: client certificates from each setter as openssl s_server,
// which refuses clients without one of the test CA, sees them; the
// server-certificate requirement; and LastJsonData after a request.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvHttpU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvHttpU.h"
#include "lumvek/LvJsonObjectU.h"
#include "tls/SChannelLumvek.h"

namespace {

using lvtest::U16;
using lvtest::utf8;
using tlstest::Peer;
using tlstest::Pki;

struct Http {
    LvHttpU* h = LvHttpU_CreateW();
    Http() { LvHttpU_putReadTimeoutW(h, 20); }
    ~Http() { LvHttpU_DisposeW(h); }
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;
    std::string log() const { return utf8(LvHttpU_lastErrorTextW(h)); }
    // The page of a GET; empty when the request failed.
    std::string get(int port) const {
        const uint16_t* page = LvHttpU_quickGetStrW(h, U16("https://127.0.0.1:" + std::to_string(port) + "/"));
        return page ? utf8(page) : "";
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HttpClientCert : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SChannelLumvek::registerFactory();
        const Pki& p = Pki::get();
        if (!p.ok()) return;
        // The client certificate with its chain in a PFX, and with its key
        // beside it in PEM, once in the clear and once encrypted.
        const std::string d = "cd '" + p.file("") + "' && ";
        made = runTool(d +
                       "openssl pkcs12 -export -in client.pem -inkey client.key -certfile ca.pem -out "
                       "client.pfx -passout pass:pw && cat client.pem client.key > client-both.pem && "
                       "openssl pkcs8 -topk8 -in client.key -passout pass:pw -out client-enc.key && "
                       "cat client.pem client-enc.key > client-enc.pem")
                   .status == 0;
    }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        ASSERT_TRUE(made);
        Pki::get().trustCa();
    }
    // s_server asking for a client certificate of the test CA and failing
    // the handshake without one.
    static std::string verifyingServer() {
        const Pki& p = Pki::get();
        return "openssl s_server -accept 127.0.0.1:PORT -www -cert " + p.file("srv.pem") + " -key " +
               p.file("srv.key") + " -Verify 1 -verify_return_error -CAfile " + p.file("ca.pem") + " </dev/null";
    }
    static bool made;
};

bool HttpClientCert::made = false;

// s_server's page names the certificate the client presented.
TEST_F(HttpClientCert, EachSetterPresentsTheCertificate) {
    const Pki& p = Pki::get();
    const std::string pemText = p.read("client-enc.pem");
    ASSERT_TRUE(contains(pemText, "ENCRYPTED PRIVATE KEY")) << pemText;
    struct Case {
        const char* what;
        std::function<bool(LvHttpU*)> set;  // null for none
    } cases[] = {
        {"none", nullptr},
        {"PEM text, encrypted key",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPemW(h, U16(pemText), U16("pw")); }},
        {"PEM file",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPemW(h, U16(p.file("client-both.pem")), U16("")); }},
        {"PFX", [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPfxW(h, U16(p.file("client.pfx")), U16("pw")); }},
        {"certificate object",
         [&](LvHttpU* h) {
             LvCertU* cert = LvCertU_CreateW();
             const bool ok =
                 LvCertU_LoadPfxFileW(cert, U16(p.file("client.pfx")), U16("pw")) && LvHttpU_SetSslClientCertW(h, cert);
             LvCertU_DisposeW(cert);
             return ok;
         }},
    };
    Peer server(verifyingServer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Http http;
        if (c.set) {
            ASSERT_TRUE(c.set(http.h)) << http.log();
            EXPECT_TRUE(LvHttpU_getLastMethodSuccessW(http.h));
        }
        const std::string page = http.get(server.port());
        EXPECT_EQ(contains(page, "Client certificate"), c.set != nullptr) << page << http.log();
        EXPECT_EQ(contains(page, "CN=client") || contains(page, "CN = client"), c.set != nullptr) << page;
        EXPECT_EQ(LvHttpU_getLastMethodSuccessW(http.h), c.set != nullptr);
    }
}

// A setter that fails says why and leaves no certificate, also none set
// before it.
TEST_F(HttpClientCert, FailedSettersLeaveNoCertificate) {
    const Pki& p = Pki::get();
    struct Case {
        const char* what;
        std::function<bool(LvHttpU*)> set;
        const char* reason;
    } cases[] = {
        {"PFX, wrong password",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPfxW(h, U16(p.file("client.pfx")), U16("nope")); },
         "Failed to load the PFX (a wrong password or not a PFX)."},
        {"PEM, wrong password",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPemW(h, U16(p.read("client-enc.pem")), U16("nope")); },
         "Failed to load the PEM"},
        {"PEM without a key",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPemW(h, U16(p.file("client.pem")), U16("")); },
         "no certificate with its key"},
        {"no PFX file",
         [&](LvHttpU* h) { return LvHttpU_SetSslClientCertPfxW(h, U16(p.file("absent.pfx")), U16("pw")); },
         "absent.pfx"},
        {"empty certificate object",
         [&](LvHttpU* h) {
             LvCertU* cert = LvCertU_CreateW();
             const bool ok = LvHttpU_SetSslClientCertW(h, cert);
             LvCertU_DisposeW(cert);
             return ok;
         },
         "No certificate."},
    };
    Peer server(verifyingServer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Http http;
        ASSERT_TRUE(LvHttpU_SetSslClientCertPfxW(http.h, U16(p.file("client.pfx")), U16("pw"))) << http.log();
        EXPECT_FALSE(c.set(http.h));
        EXPECT_FALSE(LvHttpU_getLastMethodSuccessW(http.h));
        EXPECT_TRUE(contains(http.log(), c.reason)) << http.log();
        EXPECT_EQ(http.get(server.port()), "") << http.log();
    }
    // The null handle and null object rules.
    EXPECT_FALSE(LvHttpU_SetSslClientCertPfxW(nullptr, U16(p.file("client.pfx")), U16("pw")));
    EXPECT_FALSE(LvHttpU_SetSslClientCertPemW(nullptr, U16(p.file("client-both.pem")), U16("")));
    Http http;
    EXPECT_FALSE(LvHttpU_SetSslClientCertW(http.h, nullptr));
    LvHttpU_SetSslCertRequirementW(nullptr, U16("SubjectCN"), U16("x"));
}

// A server certificate that does not meet the requirement fails the
// request after the handshake (reason 108); one that meets it does not.
// Set through the C++ wrapper.
TEST_F(HttpClientCert, ServerCertificateRequirement) {
    const Pki& p = Pki::get();
    const struct {
        const char* name;
        const char* value;
        bool met;
    } cases[] = {
        {"SubjectCN", "local*", true},
        {"IssuerCN", "Lv-Test-*", true},
        {"SubjectCN", "example.*", false},
        {"SAN", "*@example.com", false},  // the certificate has no e-mail entries
        {"", "", true},
    };
    Peer server(verifyingServer());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        LvHttpU http;
        http.put_ReadTimeout(20);
        ASSERT_TRUE(http.SetSslClientCertPem(U16(p.file("client-both.pem")), U16("")));
        http.put_LastMethodSuccess(false);
        http.SetSslCertRequirement(U16(c.name), U16(c.value));
        EXPECT_TRUE(http.get_LastMethodSuccess());
        const uint16_t* page = http.quickGetStr(U16("https://127.0.0.1:" + std::to_string(server.port()) + "/"));
        EXPECT_EQ(page != nullptr, c.met) << utf8(http.lastErrorText());
        if (!c.met) {
            EXPECT_EQ(http.get_ConnectFailReason(), 108);
            EXPECT_TRUE(contains(utf8(http.lastErrorText()), "did not have the user-specified requirement"));
        }
    }
}

// After a request LastJsonData holds what the handshake recorded.
TEST_F(HttpClientCert, LastJsonDataAfterARequest) {
    const Pki& p = Pki::get();
    EXPECT_EQ(LvHttpU_LastJsonDataW(nullptr), nullptr);
    Peer server(verifyingServer());
    Http http;
    ASSERT_TRUE(LvHttpU_SetSslClientCertPfxW(http.h, U16(p.file("client.pfx")), U16("pw"))) << http.log();
    ASSERT_NE(http.get(server.port()), "") << http.log();
    LvJsonObjectU* json = LvHttpU_LastJsonDataW(http.h);
    ASSERT_NE(json, nullptr);
    EXPECT_TRUE(LvHttpU_getLastMethodSuccessW(http.h));
    const std::string all = utf8(LvJsonObjectU_emitW(json));
    auto at = [&](const char* path) {
        const uint16_t* v = LvJsonObjectU_stringOfW(json, U16(path));
        return v ? utf8(v) : std::string("(none)");
    };
    EXPECT_EQ(at("tls.params.clientCertChain[0].subject"), "client") << all;
    EXPECT_EQ(at("tls.certificateRequest.acceptableCertAuthDNs[0]"), "CN=Lv-Test-CA") << all;
    LvJsonObjectU_DisposeW(json);

    LvHttpU wrapped;
    LvJsonObjectU* fresh = wrapped.LastJsonData();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(wrapped.get_LastMethodSuccess());
    delete fresh;
}

}  // namespace
