// TLS client certificates whose private key Windows keeps: the fixture's
// certificate, its key in a legacy container of the user's, presented to
// openssl s_server, which asks for a certificate of the fixture's CA and
// names the one it got on its page. The key that will not leave Windows
// signs the CertificateVerify there; an exportable one comes out and signs
// in memory as before.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "../tls/TlsPeers.h"
#include "LegacyKeyCertTest.h"
#include "net/ClsSocket.h"
#include "tls/_clsTls.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"

namespace {

struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};

const char kSubject[] = "CN=lvtest decrypt recipient";

std::string utf8Log(ClsBase& c) {
    XString text;
    c.get_LastErrorText(text);
    return text.getUtf8();
}

class WindowsKeyTlsTest : public LegacyKeyCertTest {
protected:
    void SetUp() override {
        LegacyKeyCertTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(runTool("cd " + dir.path() +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout srv.key -out srv.pem"
                          " -subj /CN=localhost -days 2 2>&1")
                      .status,
                  0);
        comp.reset(ClsCert::createNewCls());
        const std::string der = dir.read("rcpt.der");
        // Made from bytes: the key is found through the user's store.
        Certificate* cert = Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(der.data()),
                                                           static_cast<uint32_t>(der.size()), nullptr, log);
        ASSERT_TRUE(comp && cert);
        cert->incRefCount();
        const bool injected = comp->injectCert(cert, log);
        cert->decRefCount();
        ASSERT_TRUE(injected) << log.all();
    }

    // s_server at one TLS version ("-tls1_2"), asking for a client
    // certificate of the fixture's CA.
    std::unique_ptr<tlstest::Peer> server(const char* version) {
        return std::unique_ptr<tlstest::Peer>(
            new tlstest::Peer("openssl s_server -accept 127.0.0.1:PORT -www -quiet " + std::string(version) +
                              " -cert " + dir.file("srv.pem") + " -key " + dir.file("srv.key") +
                              " -Verify 1 -verify_return_error -CAfile " + dir.file("ca.pem")));
    }

    // The page of a request through the settings the HTTP, mail and FTP
    // components hand the TLS engine, with comp as the client certificate.
    std::string fetchWithSettings(int port, lvtest::RecordingLog& handshake, const char* protocol = "default") {
        TlsSettings settings;
        settings.put_RequireSslCertVerify(false);  // the server's throwaway certificate
        XString version;
        version.appendUtf8(protocol);
        settings.put_SslProtocol(version);
        if (!settings.SetSslClientCert(*comp)) return "not installed: " + utf8Log(settings);
        unsigned reason = 0;
        return tlstest::fetch(port, settings, reason, handshake);
    }

    std::unique_ptr<ClsCert, Release> comp;
};

class KeptKeyTlsTest : public WindowsKeyTlsTest {
protected:
    KeptKeyTlsTest() { exportable = false; }
};

TEST_F(KeptKeyTlsTest, Tls12CertificateVerifySignedInWindows) {
    auto peer = server("-tls1_2");
    lvtest::RecordingLog handshake;
    const std::string page = fetchWithSettings(peer->port(), handshake);
    EXPECT_NE(page.find(kSubject), std::string::npos) << page << handshake.all();
    EXPECT_NE(page.find("TLSv1.2"), std::string::npos) << page;
    EXPECT_NE(handshake.all().find("certVerify_cng_capi"), std::string::npos) << handshake.all();
    // wine keeps no CNG key for a certificate: a legacy container's key
    // signs through CryptoAPI.
    EXPECT_NE(handshake.all().find("Signed CertificateVerify using MS CryptoAPI."), std::string::npos)
        << handshake.all();
    // The key stayed in Windows.
    Certificate* cert = comp->getCertificateDoNotDelete();
    DataBuffer der;
    EXPECT_FALSE(cert->getPrivateKeyAsDER_noCryptoAPI(der, log));
    EXPECT_TRUE(cert->tokenSession());
}

// TLS 1.1 signs the MD5 and SHA-1 pair, which a legacy container's key
// signs as CryptoAPI's SSL3 hash (openssl allows TLS 1.1 at security level
// 0 only).
TEST_F(KeptKeyTlsTest, Tls11CertificateVerifySignedByCryptoApi) {
    auto peer = server("-tls1_1 -cipher DEFAULT:@SECLEVEL=0");
    lvtest::RecordingLog handshake;
    const std::string page = fetchWithSettings(peer->port(), handshake, "TLS 1.1");
    EXPECT_NE(page.find(kSubject), std::string::npos) << page << handshake.all();
    EXPECT_NE(page.find("TLSv1.1"), std::string::npos) << page;
    EXPECT_NE(handshake.all().find("msCalcSslCertVerify"), std::string::npos) << handshake.all();
    EXPECT_NE(handshake.all().find("Signed CertificateVerify using MS CryptoAPI."), std::string::npos)
        << handshake.all();
}

// The socket component keeps its client certificate apart from the TLS
// settings and hands the engine the linked leaf with each connection.
TEST_F(KeptKeyTlsTest, SocketComponentPresentsTheKeptKey) {
    auto peer = server("-tls1_2");
    std::unique_ptr<ClsSocket, Release> sock(ClsSocket::createNewCls());
    ASSERT_TRUE(sock);
    ASSERT_TRUE(sock->SetSslClientCert(*comp)) << utf8Log(*sock);
    sock->put_RequireSslCertVerify(false);
    XString host, request, page;
    host.appendUtf8("127.0.0.1");
    request.appendUtf8("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(sock->Connect(host, peer->port(), true, 5000, nullptr)) << utf8Log(*sock);
    ASSERT_TRUE(sock->SendString(request, nullptr)) << utf8Log(*sock);
    for (XString part; sock->ReceiveString(nullptr, part); part.clear()) page.appendX(part);
    EXPECT_NE(std::string(page.getUtf8()).find(kSubject), std::string::npos) << page.getUtf8() << utf8Log(*sock);
}

// A TLS server whose certificate's key Windows keeps signs its
// ServerKeyExchange there; openssl s_client checks the certificate and the
// signature.
TEST_F(KeptKeyTlsTest, SocketServerSignsInWindows) {
    std::unique_ptr<ClsSocket, Release> listener(ClsSocket::createNewCls());
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->InitSslServer(*comp)) << utf8Log(*listener);
    ASSERT_TRUE(listener->BindAndListen(0, 4, nullptr)) << utf8Log(*listener);
    std::string received, serverLog;
    std::thread serve([&] {
        std::unique_ptr<ClsSocket, Release> conn(listener->AcceptNextConnection(8000, nullptr));
        if (!conn) return;
        XString line, pong;
        if (conn->ReceiveToCRLF(nullptr, line)) received = line.getUtf8();
        pong.appendUtf8("pong\r\n");
        conn->SendString(pong, nullptr);
        serverLog = utf8Log(*conn);
        conn->Close(300, nullptr);
    });
    const ToolResult client = runTool(
        "printf 'ping\\r\\n' | timeout 10 openssl s_client -tls1_2 -ign_eof"
        " -verify_return_error -CAfile " +
        dir.file("ca.pem") + " -connect 127.0.0.1:" + std::to_string(listener->get_ListenPort()) + " 2>&1");
    serve.join();
    EXPECT_EQ(received, "ping\r\n") << utf8Log(*listener) << client.out;
    EXPECT_NE(client.out.find("pong"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("Verify return code: 0 (ok)"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("subject=CN = lvtest decrypt recipient"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("Peer signature type: RSA"), std::string::npos) << client.out;
}

// TLS 1.3 signs with RSA-PSS only, which CryptoAPI cannot make: the
// handshake fails, saying so, and no signature of another scheme is sent.
// (At TLS 1.2 the server above chose PKCS#1 v1.5 for the same reason.)
TEST_F(KeptKeyTlsTest, Tls13NeedsPssThatCryptoApiLacks) {
    auto peer = server("-tls1_3");
    lvtest::RecordingLog handshake;
    const std::string page = fetchWithSettings(peer->port(), handshake);
    if (page.find(kSubject) != std::string::npos) {
        EXPECT_NE(handshake.all().find("Signed CertificateVerify using MS CNG."), std::string::npos) << handshake.all();
        return;
    }
    EXPECT_TRUE(handshake.hasError("The token cannot make the RSA-PSS signature that TLS 1.3 asks of an RSA key."))
        << page << handshake.all();
    GTEST_SKIP() << "wine keeps no CNG key for a certificate (CRYPT_E_NO_KEY_PROPERTY, measured) and its "
                    "CryptoAPI providers make no RSA-PSS signature, which TLS 1.3 asks of an RSA key";
}

class ExportableKeyTlsTest : public WindowsKeyTlsTest {};

TEST_F(ExportableKeyTlsTest, KeyComesOutAndSignsInMemory) {
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        auto peer = server(version);
        lvtest::RecordingLog handshake;
        const std::string page = fetchWithSettings(peer->port(), handshake);
        EXPECT_NE(page.find(kSubject), std::string::npos) << page << handshake.all();
        EXPECT_EQ(handshake.all().find("certVerify_cng_capi"), std::string::npos) << handshake.all();
        EXPECT_EQ(handshake.all().find("certVerify_pkcs11"), std::string::npos) << handshake.all();
    }
    DataBuffer der;
    EXPECT_TRUE(comp->getCertificateDoNotDelete()->getPrivateKeyAsDER_noCryptoAPI(der, log));
}

}  // namespace

#endif
