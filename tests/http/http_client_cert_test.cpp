// The HTTP component's TLS members through its C functions and its C++
// wrapper: client certificates from each setter as openssl s_server,
// which refuses clients without one of the test CA, sees them;
// ReceivedCertReq; the server-certificate requirement; and LastJsonData
// after a request.
#include <gtest/gtest.h>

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

// Which setter a case takes, with a fixture named for it.
enum class Setter { None, PemText, PemFile, Pfx, CertObject };

// A setter, what it is given and, when it fails, why.
struct SetterCase {
    const char *what, *fixture, *password, *reason;
    Setter setter;
};

bool setClientCert(LvHttpU* h, Setter setter, const std::string& name, const char* password) {
    const Pki& p = Pki::get();
    switch (setter) {
        case Setter::None: return true;
        case Setter::PemText: return LvHttpU_SetSslClientCertPemW(h, U16(p.read(name)), U16(password));
        case Setter::PemFile: return LvHttpU_SetSslClientCertPemW(h, U16(p.file(name)), U16(password));
        case Setter::Pfx: return LvHttpU_SetSslClientCertPfxW(h, U16(p.file(name)), U16(password));
        case Setter::CertObject: {
            // No name: an empty certificate object.
            LvCertU* cert = LvCertU_CreateW();
            const bool ok = (name.empty() || LvCertU_LoadPfxFileW(cert, U16(p.file(name)), U16(password))) &&
                            LvHttpU_SetSslClientCertW(h, cert);
            LvCertU_DisposeW(cert);
            return ok;
        }
    }
    return false;
}

class HttpClientCert : public ::testing::Test {
protected:
    void SetUp() override {
        SChannelLumvek::registerFactory();
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
    // s_server asking for a client certificate of the test CA and failing
    // the handshake without one.
    static std::string verifyingServer() {
        const Pki& p = Pki::get();
        return "openssl s_server -accept 127.0.0.1:PORT -www -cert " + p.file("srv.pem") + " -key " +
               p.file("srv.key") + " -Verify 1 -verify_return_error -CAfile " + p.file("ca.pem") + " </dev/null";
    }
};

// s_server's page names the certificate the client presented. A setter
// that fails says why and leaves no certificate, also none set before it.
TEST_F(HttpClientCert, EachSetterPresentsTheCertificateOrSaysWhyNot) {
    ASSERT_TRUE(contains(Pki::get().read("client-enc.pem"), "ENCRYPTED PRIVATE KEY"));
    const SetterCase cases[] = {
        {"none", "", "", "", Setter::None},
        {"PEM text, encrypted key", "client-enc.pem", "pw", "", Setter::PemText},
        {"PEM file", "client-both.pem", "", "", Setter::PemFile},
        {"PFX", "client.pfx", "pw", "", Setter::Pfx},
        {"certificate object", "client.pfx", "pw", "", Setter::CertObject},
        {"PFX, wrong password", "client.pfx", "nope", "Failed to load the PFX (a wrong password or not a PFX).",
         Setter::Pfx},
        {"PEM, wrong password", "client-enc.pem", "nope", "Failed to load the PEM", Setter::PemText},
        {"PEM without a key", "client.pem", "", "no certificate with its key", Setter::PemFile},
        {"no PFX file", "absent.pfx", "pw", "absent.pfx", Setter::Pfx},
        {"empty certificate object", "", "", "No certificate.", Setter::CertObject},
    };
    Peer server(verifyingServer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Http http;
        const bool fails = *c.reason != '\0';
        if (fails) ASSERT_TRUE(setClientCert(http.h, Setter::Pfx, "client.pfx", "pw")) << http.log();
        EXPECT_EQ(setClientCert(http.h, c.setter, c.fixture, c.password), !fails) << http.log();
        if (c.setter != Setter::None) EXPECT_EQ(LvHttpU_getLastMethodSuccessW(http.h), !fails);
        if (fails) EXPECT_TRUE(contains(http.log(), c.reason)) << http.log();
        const bool presented = !fails && c.setter != Setter::None;
        const std::string page = http.get(server.port());
        EXPECT_EQ(contains(page, "Client certificate"), presented) << page << http.log();
        EXPECT_EQ(contains(page, "CN=client") || contains(page, "CN = client"), presented) << page;
        EXPECT_EQ(LvHttpU_getLastMethodSuccessW(http.h), presented);
    }
}

// ReceivedCertReq tells that the server asked for a certificate, at TLS 1.3
// and 1.2, whether or not one was sent; the refusal of a client without one
// is logged by the alert's name. A server that asks for none leaves it
// false.
TEST_F(HttpClientCert, ReceivedCertReqAndTheRefusal) {
    const Pki& p = Pki::get();
    const struct {
        const char *what, *flags, *alert;
    } cases[] = {
        {"TLS 1.3", "", "certificate required"},
        {"TLS 1.2", " -tls1_2", "handshake failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string command = verifyingServer();
        command.insert(command.find(" </dev/null"), c.flags);
        Peer server(command);
        Http without;
        EXPECT_EQ(without.get(server.port()), "");
        EXPECT_TRUE(LvHttpU_getReceivedCertReqW(without.h)) << without.log();
        EXPECT_TRUE(contains(without.log(), c.alert)) << without.log();
        Http with;
        ASSERT_TRUE(LvHttpU_SetSslClientCertPfxW(with.h, U16(p.file("client.pfx")), U16("pw"))) << with.log();
        EXPECT_NE(with.get(server.port()), "") << with.log();
        EXPECT_TRUE(LvHttpU_getReceivedCertReqW(with.h)) << with.log();
    }
    Peer plain("openssl s_server -accept 127.0.0.1:PORT -www -cert " + p.file("srv.pem") + " -key " +
               p.file("srv.key") + " </dev/null");
    Http http;
    ASSERT_TRUE(LvHttpU_SetSslClientCertPfxW(http.h, U16(p.file("client.pfx")), U16("pw"))) << http.log();
    EXPECT_NE(http.get(plain.port()), "") << http.log();
    EXPECT_FALSE(LvHttpU_getReceivedCertReqW(http.h));
}

// A null handle or certificate object fails the setter, as everywhere.
TEST_F(HttpClientCert, NullHandles) {
    const Pki& p = Pki::get();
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
        const char *name, *value;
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
