// Handshake signatures made on a token: the client's CertificateVerify
// checked by openssl s_server, which requires the certificate, and the
// server's ServerKeyExchange checked by openssl s_client. The token holds
// the keys of the test PKI's client and server certificates.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "../support/RecordingLog.h"
#include "../support/SoftToken.h"
#include "../support/Utf16Text.h"
#include "TlsPeers.h"
#include "json/ClsJsonObject.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPkcs11U.h"
#include "lumvek/LvString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsClientHandshake.h"
#include "tls/_clsTls.h"
#include "x509/ClsCert.h"

using namespace tlstest;
using U = lvtest::U16;

namespace {

struct TlsToken {
    TempDir dir;
    std::string log;
    bool ready = false;
};

const TlsToken& tlsToken() {
    static TlsToken t;
    static const bool made = [] {
        const Pki& p = Pki::get();
        std::vector<lvtest::SoftTokenObject> objects;
        const char* stems[] = {"client", "ecclient", "srv", "ec"};
        for (int i = 0; i < 4; ++i)
            objects.push_back({"0" + std::to_string(i + 1), stems[i], p.file(std::string(stems[i]) + ".key"),
                               p.file(std::string(stems[i]) + ".der")});
        t.ready = p.ok() && lvtest::makeSoftToken(t.dir, "lvtls", objects, t.log);
        return true;
    }();
    (void)made;
    return t;
}

std::string err(LvUtf16Base& w) {
    LvString s;
    w.LastErrorText(s);
    return s.getUtf8();
}

// A session on the token, logged in, with its certificates read.
bool openToken(LvPkcs11U& p11) {
    p11.put_SharedLibPath(U(lvtest::softTokenModule()));
    LvJsonObjectU json;
    if (!p11.Discover(true, json)) return false;
    ClsJsonObject& j = *static_cast<ClsJsonObject*>(json.getImpl());
    LogNull quiet;
    int slot = -1;
    for (int i = 0, n = j.sizeOfArray("slot", quiet); i < n && slot < 0; ++i) {
        StringBuffer label;
        const std::string at = "slot[" + std::to_string(i) + "].";
        if (j.sbOfPathUtf8((at + "token.label").c_str(), label, quiet) && label.equals("lvtls"))
            slot = j.intOf((at + "id").c_str(), quiet);
    }
    return slot >= 0 && p11.OpenSession(slot, false) && p11.Login(1, U("1234")) && p11.FindAllCerts();
}

// The token's copy of the PKI's certificate of that stem, linked to the
// session; found by thumbprint, since the two server certificates share
// their subject.
Certificate* tokenLeaf(LvPkcs11U& p11, LvCertU& holder, const std::string& stem) {
    std::string print = toolOutput("openssl x509 -noout -fingerprint -sha1 -in " + Pki::get().file(stem + ".pem"));
    print = print.substr(print.find('=') + 1);
    std::string hex;
    for (char ch : print)
        if (isxdigit(static_cast<unsigned char>(ch))) hex += ch;
    if (!p11.FindCert(U("thumbprint"), U(hex), holder)) return nullptr;
    Certificate* c = static_cast<ClsCert*>(holder.getImpl())->getCertificateDoNotDelete();
    return c && c->tokenKeyHandle() ? c : nullptr;
}

class TokenSigning : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        if (!lvtest::softTokenModule()) GTEST_SKIP() << "no token module for this architecture";
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        ASSERT_TRUE(tlsToken().ready) << tlsToken().log;
        Pki::get().trustCa();
        ASSERT_TRUE(openToken(m_p11)) << err(m_p11);
    }
    LvPkcs11U m_p11;
};

}  // namespace

TEST_F(TokenSigning, ClientCertificateVerifyIsMadeOnTheToken) {
    const Pki& p = Pki::get();
    struct Case {
        const char* version;  // s_server option
        const char* stem;     // also the subject CN
    } cases[] = {{"1_2", "client"}, {"1_2", "ecclient"}, {"1_3", "client"}, {"1_3", "ecclient"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.stem);
        LvCertU holder;
        Certificate* leaf = tokenLeaf(m_p11, holder, c.stem);
        ASSERT_NE(leaf, nullptr) << err(m_p11);
        TlsSettings settings;
        lvtest::RecordingLog log;
        ASSERT_TRUE(settings.setClientCertificate({p.bytes(std::string(c.stem) + ".der")}, *leaf, log)) << log.all();
        Peer server("openssl s_server -accept 127.0.0.1:PORT -www -quiet -cert " + p.file("srv.pem") + " -key " +
                    p.file("srv.key") + " -tls" + c.version + " -Verify 1 -verify_return_error -CAfile " +
                    p.file("ca.pem"));
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        EXPECT_NE(page.find(std::string("TLSv1.") + c.version[2]), std::string::npos) << reason << log.all();
        EXPECT_NE(page.find(std::string("Subject: CN=") + c.stem + "\n"), std::string::npos) << page;
        EXPECT_NE(log.all().find("certVerify_pkcs11"), std::string::npos) << "signed in memory?";
    }
}

TEST_F(TokenSigning, NoPkcs11KeepsATokenKeyFromSigning) {
    const Pki& p = Pki::get();
    LvCertU holder;
    Certificate* leaf = tokenLeaf(m_p11, holder, "client");
    ASSERT_NE(leaf, nullptr) << err(m_p11);
    TlsSettings settings;
    lvtest::RecordingLog log;
    ASSERT_TRUE(settings.setClientCertificate({p.bytes("client.der")}, *leaf, log)) << log.all();
    log.m_uncommonOptions.append("NoPkcs11");
    Peer server("openssl s_server -accept 127.0.0.1:PORT -www -quiet -cert " + p.file("srv.pem") + " -key " +
                p.file("srv.key") + " -tls1_2 -Verify 1 -verify_return_error -CAfile " + p.file("ca.pem"));
    unsigned reason = 0;
    EXPECT_EQ(fetch(server.port(), settings, reason, log), "");
    EXPECT_EQ(reason, unsigned(kFailSendCertVerify));
    EXPECT_NE(log.all().find("NoPkcs11 keeps the token from signing"), std::string::npos) << log.all();
}

TEST_F(TokenSigning, ServerKeyExchangeIsSignedOnTheToken) {
    const Pki& p = Pki::get();
    struct Case {
        const char* stem;
        const char* clientArgs;
        const char* protocol;  // the server's SslProtocol, "" for the default
    } cases[] = {
        {"srv", "-tls1_2", ""},                                              // RSA-PSS
        {"srv", "-tls1_2 -sigalgs RSA+SHA256", ""},                          // PKCS #1 v1.5 over a DigestInfo
        {"srv", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "TLS 1.0 or higher"},  // the MD5 and SHA-1 pair as it is
        {"ec", "-tls1_2", ""},                                               // ECDSA
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stem) + " " + c.clientArgs);
        LvCertU holder;
        Certificate* leaf = tokenLeaf(m_p11, holder, c.stem);
        ASSERT_NE(leaf, nullptr) << err(m_p11);
        TlsSettings settings;
        settings.m_clientIpAddress.setString("127.0.0.1");
        if (*c.protocol) {
            XString code;
            code.appendUtf8(c.protocol);
            settings.put_SslProtocol(code);
        }
        lvtest::RecordingLog log;
        ASSERT_TRUE(settings.setServerCertificate({p.bytes(std::string(c.stem) + ".der")}, *leaf, log)) << log.all();
        Socket2Ref listener(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        int port = 0;
        ASSERT_TRUE(listener->bindAndListen(settings, port, 4, sp, log)) << log.all();
        ToolResult client;
        std::thread peer([&] {
            client =
                runTool("printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 10 openssl s_client -quiet -connect 127.0.0.1:" +
                        std::to_string(port) + " -verify_return_error -CAfile " + p.file("ca.pem") + " " +
                        c.clientArgs + " 2>&1");
        });
        Socket2Ref conn(listener->acceptNextConnectionHB(true, settings, false, 5000, sp, log));
        if (conn) {
            StringBuffer end("\r\n\r\n"), request;
            conn->receiveUntilMatchSb(end, request, 5000, sp, log);
            unsigned sent = 0;
            conn->s2_SendString(StringBuffer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"), 0x4000, 5000, sent,
                                log, sp);
            conn->sockClose(true, true, 300, log, nullptr, false);
        }
        peer.join();
        EXPECT_NE(client.out.find("hello"), std::string::npos) << client.out << log.all();
        EXPECT_NE(log.all().find("certVerify_pkcs11"), std::string::npos) << "signed in memory?";
    }
}
