// The server handshake against real clients on loopback (openssl s_client,
// curl, gnutls-cli) and against this library's own client.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../support/RecordingLog.h"
#include "TlsPeers.h"
#include "TlsTestSupport.h"
#include "keys/PublicKey.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsServerHandshake.h"
#include "tls/_clsTls.h"

using namespace tlstest;

namespace {

// Accepts one connection on 127.0.0.1, runs the server handshake, answers
// one request with "hello" and closes.
class OneShotServer {
public:
    // The cert argument is a base name: "srv" loads srv.der and srv.key.der. An empty protocol
    // leaves the version range of the settings at its default.
    OneShotServer(const std::string& cert, bool requestCert, const char* protocol = "", const char* ciphers = "") {
        m_config.m_allowedCiphers.setString(ciphers);
        m_config.m_chain.push_back(Pki::get().bytes(cert + ".der"));
        LogNull quiet;
        m_key.loadAnyDer(Pki::get().bytes(cert + ".key.der"), quiet);
        // Points into this same object, so the server must stay where it was built. The destructor
        // joins the thread before the members go, which keeps the key alive while serve() uses it.
        m_config.m_key = &m_key;
        m_config.m_requestClientCert = m_config.m_requireClientCert = requestCert;
        if (*protocol) {
            XString code;
            code.appendUtf8(protocol);
            m_settings.put_SslProtocol(code);
        }
        // The listener is up before the constructor returns, so port() is valid at once and a
        // client may connect before the thread reaches accept. The thread starts last because
        // serve() reads the members set above.
        m_fd = listenLoopback(4, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // When a test returns early, serve() may still be waiting for a client. Shutting the listener
    // down wakes its poll, so the join does not have to sit out the 10 seconds.
    ~OneShotServer() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return m_port; }
    // Call this before reading the results below: serve() writes them from its own thread without
    // a lock, and the join is what makes them complete and visible. A second call does nothing, so
    // the destructor can follow it.
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

    // Results of the one connection. If no client comes they keep these values, so a missing
    // client shows as a failed handshake with reason 0.
    bool m_ok = false;
    unsigned m_reason = 0;
    std::string m_version, m_suite, m_request;
    size_t m_clientCerts = 0;
    lvtest::RecordingLog m_log;

private:
    void serve() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return;
        const int fd = accept(m_fd, nullptr, nullptr);
        if (fd < 0) return;
        LumvekSocket accepted(fd, AF_INET);
        accepted.setNonBlocking();
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        // The same settings object is passed for both settings parameters, and the negotiated
        // version and suite are read back from it below.
        m_ok = channel.acceptTls(accepted, m_config, m_settings, m_settings, 5000, sp, m_log);
        m_reason = sp.m_connectFailReason;
        // After a refusal only m_ok, m_reason and the log are filled in; the version, suite,
        // request and certificate count keep their initial values.
        if (!m_ok) return;
        m_version = m_settings.m_negotiatedVersion.getString();
        m_suite = m_settings.m_negotiatedSuite.getString();
        // On the server side this list, despite its name, holds the certificates that the client
        // sent.
        m_clientCerts = channel.engine().m_serverCertDers.size();
        DataBuffer got;
        // Reads up to the blank line that ends the request headers. All of the data is searched
        // again after each read, so a terminator split between two reads is still found. A failed
        // read ends the loop, and the test then sees an incomplete request.
        while (std::string((const char*)got.getData2(), got.getSize()).find("\r\n\r\n") == std::string::npos)
            if (!channel.receiveBytes(got, 5000, sp, m_log)) break;
        m_request.assign((const char*)got.getData2(), got.getSize());
        // The Content-Length matches the five bytes of "hello", so an HTTP client such as curl
        // knows where the body ends.
        const char* reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        unsigned sent = 0;
        channel.sendBytes((const unsigned char*)reply, unsigned(strlen(reply)), 5000, sent, m_log, sp);
        channel.closeChannel(true, false, 300, m_log);
    }

    TlsServerConfig m_config;
    _lvPublicKey m_key;
    TlsSettings m_settings;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

class ServerHandshake : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // certificates. The CA is trusted here for the tests in which this library is the one that
    // checks a certificate.
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
};

}  // namespace

TEST_F(ServerHandshake, AnswersRealClients) {
    const Pki& p = Pki::get();
    // PORT is a placeholder, filled in for each case because the number is known only once that
    // case's server listens. The doubled backslashes leave \r\n for the shell's printf to turn
    // into line ends. With -verify_return_error a chain that openssl does not accept ends the
    // connection, so "hello" also shows that it accepted ours.
    const std::string sClient =
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 10 openssl s_client -quiet -connect "
        "127.0.0.1:PORT -verify_return_error -CAfile " +
        p.file("ca.pem");
    const std::string gnutlsCli = "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 10 gnutls-cli --x509cafile " +
                                  p.file("ca.pem") + " -p PORT 127.0.0.1";
    // The defaults let a row stop after the suite and still expect TLS 1.2 from a server with
    // default settings. In the first row the list starts with an ECDSA suite, which the RSA
    // certificate "srv" cannot serve, so the choice falls to "AES256" and gives
    // TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384. An empty suite, as in the gnutls-cli row, leaves the
    // choice unchecked.
    struct Case {
        const char* cert;
        std::string client;
        const char* suite;
        const char* protocol = "";
        const char* version = "TLS 1.2";
        const char* allowed = "";
        // A DHE row: the client it runs with where openssl has no DHE
        // (some builds leave it out).
        std::string dheByGnutls = "";
    } cases[] = {
        // The settings' cipher list: the first item the client can use.
        {"srv", sClient + " -tls1_2", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "", "TLS 1.2",
         "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, AES256"},
        // The top of the configured range holds against a newer client.
        {"srv", sClient + " -cipher DEFAULT@SECLEVEL=0", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "TLS 1.1 or lower",
         "TLS 1.1"},
        // A TLS 1.3 client gets TLS 1.2.
        {"srv", sClient, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"srv", sClient + " -tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384 -groups P-256",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"srv", sClient + " -tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "",
         "TLS 1.2", "", gnutlsCli + " --priority " + kGnutlsDhe},
        {"srv", sClient + " -tls1_2 -cipher AES128-SHA256", "TLS_RSA_WITH_AES_128_CBC_SHA256"},
        {"srv", sClient + " -tls1_2 -sigalgs RSA+SHA256", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"ec", sClient + " -tls1_2", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
        {"srv", "timeout 10 curl -s --cacert " + p.file("ca.pem") + " https://127.0.0.1:PORT/",
         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"srv", gnutlsCli, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        std::string cmd = c.client;
        // dhePeer() is asked only for a row that has a gnutls command. If neither tool can do DHE
        // the row is skipped, and this happens before a server is started that nobody would
        // connect to.
        const DhePeer dhe = c.dheByGnutls.empty() ? DhePeer::Openssl : dhePeer();
        if (dhe == DhePeer::None) continue;
        if (dhe == DhePeer::Gnutls) cmd = c.dheByGnutls;
        OneShotServer server(c.cert, false, c.protocol, c.allowed);
        cmd.replace(cmd.find("PORT"), 4, std::to_string(server.port()));
        // Blocks until the client exits. Its error output is merged in, so a failed check on
        // "hello" also prints the client's own complaint.
        const ToolResult r = runTool(cmd + " 2>&1");
        server.join();
        EXPECT_TRUE(server.m_ok) << server.m_log.all();
        EXPECT_NE(r.out.find("hello"), std::string::npos) << r.out;
        EXPECT_EQ(server.m_version, c.version);
        if (*c.suite) {
            EXPECT_EQ(server.m_suite, c.suite);
        }
        // Stops before the minor version because curl sends HTTP/1.1 while the printf commands
        // send HTTP/1.0.
        EXPECT_NE(server.m_request.find("GET / HTTP/1."), std::string::npos);
    }
}

TEST_F(ServerHandshake, ChecksRequestedClientCertificates) {
    const Pki& p = Pki::get();
    const std::string base =
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 10 openssl s_client -quiet -connect "
        "127.0.0.1:PORT -CAfile " +
        p.file("ca.pem");
    // The last row's certificate comes from the same set of test files but is made for a server.
    // It shows that the purpose of a certificate is checked as well as its presence.
    struct Case {
        std::string args;
        bool ok;
    } cases[] = {
        {" -cert " + p.file("client.pem") + " -key " + p.file("client.key"), true},
        {"", false},                                                            // no certificate
        {" -cert " + p.file("srv.pem") + " -key " + p.file("srv.key"), false},  // not for client authentication
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        OneShotServer server("srv", true);
        std::string cmd = base + c.args;
        cmd.replace(cmd.find("PORT"), 4, std::to_string(server.port()));
        const ToolResult r = runTool(cmd + " 2>&1");
        server.join();
        EXPECT_EQ(server.m_ok, c.ok) << server.m_log.all() << r.out;
        // Checked from the client's side too: the reply must arrive exactly when the handshake was
        // meant to succeed.
        EXPECT_EQ(r.out.find("hello") != std::string::npos, c.ok);
        if (c.ok) {
            // At least one and not exactly one, since it is up to openssl whether it sends more
            // than the leaf.
            EXPECT_GE(server.m_clientCerts, 1u);
        } else {
            // A missing certificate and an unsuitable one give the same number.
            EXPECT_EQ(server.m_reason, unsigned(kSvrFailClientCert));
        }
    }
}

TEST_F(ServerHandshake, RefusesVersionsAndFallbacks) {
    const std::string base = "printf x | timeout 10 openssl s_client -quiet -connect 127.0.0.1:PORT ";
    // In the second row the range "TLS 1.0 or higher" admits TLS 1.1, so only the fallback signal
    // can cause the refusal. Both rows lower openssl's security level to 0 because recent builds
    // do not use TLS 1.1 above it, and the hello would never reach our check.
    struct Case {
        const char* protocol;
        const char* args;
        const char* error;
    } cases[] = {
        // TLS 1.1 against the default minimum of TLS 1.2.
        {"", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", "higher TLS version"},
        // RFC 7507: a fallback to TLS 1.1 from a client that could do more.
        {"TLS 1.0 or higher", "-tls1_1 -fallback_scsv -cipher DEFAULT@SECLEVEL=0", "fell back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        OneShotServer server("srv", false, c.protocol);
        std::string cmd = base + c.args;
        cmd.replace(cmd.find("PORT"), 4, std::to_string(server.port()));
        // The client's output is ignored: it would only show that the connection failed, while the
        // server's number and log tell why.
        runTool(cmd + " 2>&1");
        server.join();
        EXPECT_FALSE(server.m_ok);
        EXPECT_EQ(server.m_reason, unsigned(kSvrFailVersion)) << server.m_log.all();
        // Both refusals share one number, so the logged text is what tells a version that is too
        // low from a detected fallback.
        EXPECT_TRUE(server.m_log.hasError(c.error)) << server.m_log.all();
    }
}

TEST_F(ServerHandshake, TalksToOwnClient) {
    for (const char* cert : {"srv", "ec"}) {
        SCOPED_TRACE(cert);
        OneShotServer server(cert, false);
        LumvekSocket socket;
        SChannelLumvek client;
        TlsSettings settings;
        SocketParams sp(nullptr);
        lvtest::RecordingLog log;
        ASSERT_TRUE(connectImplicit(client, socket, StringBuffer("127.0.0.1"), server.port(), settings, 5000, sp, log))
            << log.all() << server.m_log.all();
        // Holds because SetUp made the test's CA trusted; the server's certificate is really
        // checked, not merely received.
        EXPECT_TRUE(client.peerCertVerified());
        unsigned sent = 0;
        const char* get = "GET / HTTP/1.0\r\n\r\n";
        // 18 is the length of the request: 14 characters in "GET / HTTP/1.0" and four for the two
        // line ends.
        ASSERT_TRUE(client.sendBytes((const unsigned char*)get, 18, 5000, sent, log, sp));
        DataBuffer got;
        // The server closes after its reply, which makes receiveBytes fail and ends the loop.
        // Until then got collects the answer.
        while (client.receiveBytes(got, 5000, sp, log)) {}
        client.closeChannel(true, false, 300, log);
        server.join();
        EXPECT_NE(std::string((const char*)got.getData2(), got.getSize()).find("hello"), std::string::npos);
        EXPECT_STREQ(settings.m_negotiatedVersion.getString(), "TLS 1.2");
    }
}

TEST_F(ServerHandshake, ReceivesTheClientsChainOrItsLeaf) {
    for (bool leafOnly : {false, true}) {
        SCOPED_TRACE(leafOnly ? "NoTlsClientCertChain" : "whole chain");
        OneShotServer server("srv", true);
        LumvekSocket socket;
        SChannelLumvek client;
        TlsSettings settings;
        lvtest::RecordingLog log;
        std::vector<DataBuffer> chain;
        // Leaf first, then its issuer. The server should therefore count two certificates, or one
        // when the option limits the client to its leaf.
        chain.push_back(Pki::get().bytes("client.der"));
        chain.push_back(Pki::get().bytes("ca.der"));
        ASSERT_TRUE(settings.setClientCertificate(chain, Pki::get().bytes("client.key.der"), log)) << log.all();
        // The option travels with the log object, so it must be set before connecting. The log is
        // new in each round, which keeps the option out of the other one.
        if (leafOnly) log.m_uncommonOptions.append("NoTlsClientCertChain");
        SocketParams sp(nullptr);
        ASSERT_TRUE(connectImplicit(client, socket, StringBuffer("127.0.0.1"), server.port(), settings, 5000, sp, log))
            << log.all() << server.m_log.all();
        unsigned sent = 0;
        ASSERT_TRUE(client.sendBytes((const unsigned char*)"GET / HTTP/1.0\r\n\r\n", 18, 5000, sent, log, sp));
        DataBuffer got;
        while (client.receiveBytes(got, 5000, sp, log)) {}
        client.closeChannel(true, false, 300, log);
        server.join();
        EXPECT_TRUE(server.m_ok) << server.m_log.all();
        EXPECT_EQ(server.m_clientCerts, leafOnly ? 1u : 2u);
    }
}

TEST_F(ServerHandshake, AcceptsThroughTheConnectionObject) {
    // The code below works through Socket2 and does not name SChannelLumvek, so the TLS
    // implementation is registered before the first socket is made.
    SChannelLumvek::registerFactory();
    const Pki& p = Pki::get();
    TlsSettings settings;
    settings.m_clientIpAddress.setString("127.0.0.1");
    lvtest::RecordingLog log;
    std::vector<DataBuffer> chain(1, Pki::get().bytes("srv.der"));
    ASSERT_TRUE(settings.setServerCertificate(chain, Pki::get().bytes("srv.key.der"), log)) << log.all();
    Socket2Ref listener(Socket2Ref::createWithRef());
    SocketParams sp(nullptr);
    // Starts at 0 and is filled in by bindAndListen with the port that curl is then given.
    int port = 0;
    ASSERT_TRUE(listener->bindAndListen(settings, port, 4, sp, log)) << log.all();
    ToolResult client;
    // curl needs its own thread because the accept below blocks this one. From here to the join
    // there must be no ASSERT: it would return early, and destroying a thread that can still be
    // joined ends the whole process. That is why a null conn is handled with an if and served is
    // checked only after the join.
    std::thread curl([&] {
        client = runTool("timeout 10 curl -s --cacert " + p.file("ca.pem") +
                         " https://127.0.0.1:" + std::to_string(port) + "/ 2>&1");
    });
    Socket2Ref conn(listener->acceptNextConnectionHB(true, settings, false, 5000, sp, log));
    bool served = false;
    if (conn) {
        StringBuffer end("\r\n\r\n"), request;
        served = conn->receiveUntilMatchSb(end, request, 5000, sp, log);
        unsigned sent = 0;
        conn->s2_SendString(StringBuffer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"), 0x4000, 5000, sent, log,
                            sp);
        conn->sockClose(true, true, 300, log, nullptr, false);
    }
    curl.join();
    EXPECT_TRUE(served) << log.all();
    // With -s curl prints only the body, so the output must equal "hello" exactly. An error
    // message would show up here as well.
    EXPECT_EQ(client.out, "hello");
    EXPECT_STREQ(settings.m_negotiatedVersion.getString(), "TLS 1.2");
}

TEST_F(ServerHandshake, RenegotiationMustCarryTheClientsVerifyData) {
    TlsServerConfig config;
    config.m_chain.push_back(Pki::get().bytes("srv.der"));
    _lvPublicKey key;
    lvtest::RecordingLog log;
    ASSERT_TRUE(key.loadAnyDer(Pki::get().bytes("srv.key.der"), log));
    config.m_key = &key;
    // The engine is put by hand into the state that follows a finished TLS 1.2 handshake (version
    // 3.3), so no connection is needed. The two verify data values are 12 bytes each, the length
    // of a TLS 1.2 Finished, and differ so that a mix-up of the two sides is noticed.
    TlsProtocol engine;
    engine.m_majorVersion = 3;
    engine.m_minorVersion = 3;
    engine.m_handshakeComplete = true;
    const DataBuffer clientVerify = hexBytes("0102030405060708090a0b0c");
    const DataBuffer serverVerify = hexBytes("a1a2a3a4a5a6a7a8a9aaabac");
    engine.saveSecureRenegInfo(clientVerify, serverVerify, true);
    TlsServerHandshake hs(engine, config, true);
    // On a renegotiation the extension must hold the client's verify data from the previous
    // handshake. The signalling suite belongs to an initial handshake only, so it is refused even
    // beside the right data, as the third row shows.
    struct Case {
        const char* what;
        bool hasInfo;
        std::string info;
        bool scsv;
        bool ok;
    } cases[] = {
        {"the client's verify data", true, hexOf(clientVerify), false, true},
        {"the signalling suite instead", false, "", true, false},
        {"both", true, hexOf(clientVerify), true, false},
        {"empty, as on an initial handshake", true, "", false, false},
        {"the server's verify data", true, hexOf(serverVerify), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsClientHelloInfo ch;
        ch.m_major = 3;
        ch.m_minor = 3;
        // 00ff is the signalling suite and c02f an ordinary ECDHE-RSA suite. Together with the
        // group and signature algorithm below, c02f gives the server something it can choose, so a
        // refusal can only come from the renegotiation data.
        ch.m_suites.append(hexBytes(c.scsv ? "c02f00ff" : "c02f"));
        ch.m_compression.appendChar(0);
        ch.m_groups.append(hexBytes("0017"));
        ch.m_sigAlgs.append(hexBytes("0401"));
        ch.m_hasSigAlgs = true;
        // Presence is kept apart from content: the second row has no extension at all, while the
        // fourth has one that is empty. Both must be refused.
        ch.m_hasRenegotiationInfo = c.hasInfo;
        ch.m_renegotiationInfo.append(hexBytes(c.info));
        int alert = 0;
        EXPECT_EQ(hs.choose(ch, alert, log), c.ok) << log.all();
    }
}
