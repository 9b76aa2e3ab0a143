// The socket component's TLS members through the C interface: its settings
// as openssl s_server sees them, session reuse, client certificates, and
// the component as a TLS server for openssl s_client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "../support/Utf16Text.h"
#include "TlsPeers.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTrustedRootsU.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;
using lvtest::U16;
using lvtest::utf8;

namespace {

// Owns one socket handle for a scope. With no argument it creates a fresh component; given a
// handle, such as an accepted connection or a clone, it takes that one over and disposes it at
// scope end. Copying is deleted because two owners would dispose the same handle twice. An accept
// can yield null, so tests check h before using such a Sock.
struct Sock {
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() { LvSocketU_DisposeW(h); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return utf8(LvSocketU_lastErrorTextW(h)); }
    // Takes any of the put functions that accept a single string. The converted text is a
    // temporary that lives only until the end of the call expression.
    void set(void (*put)(LvSocketU*, const uint16_t*), const std::string& value) { put(h, U16(value)); }
    LvSocketU* h;
};

// Same ownership as Sock, for certificates. The handles that the socket's Get...Cert calls return
// go straight into one of these, often a temporary, and are disposed with it.
struct Cert {
    explicit Cert(LvCertU* handle = LvCertU_CreateW()) : h(handle) {}
    ~Cert() { LvCertU_DisposeW(h); }
    Cert(const Cert&) = delete;
    Cert& operator=(const Cert&) = delete;
    // A null handle reads as "(none)", so a missing certificate shows up as a failed comparison
    // with readable text instead of needing a check at each use.
    std::string cn() const { return h ? utf8(LvCertU_subjectCNW(h)) : "(none)"; }
    LvCertU* h;
};

// Asks the -www server for its page over an established connection.
std::string page(Sock& s) {
    // The empty line after the request line completes an HTTP/1.0 request. The server answers with
    // a status page that tells the session state ("New," or "Reused,") and the protocol, then
    // closes the connection.
    if (!LvSocketU_SendStringW(s.h, U16("GET / HTTP/1.0\r\n\r\n"))) return "(send failed)";
    std::string got;
    // Reads until a receive returns null, which the server's close brings about. The limit of 200
    // parts ends the loop even if data keeps coming, and whatever has arrived by then is returned.
    for (int i = 0; i < 200; ++i) {
        const uint16_t* part = LvSocketU_receiveStringW(s.h);
        if (!part) break;
        got += utf8(part);
    }
    return got;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool connectTls(Sock& s, int port, const char* host = "127.0.0.1") {
    return LvSocketU_ConnectW(s.h, U16(host), port, 1, 5000);
}

// Shared setup for the tests here. The factory is registered once for the suite, while the test CA
// is made trusted again before each test, since one of the tests installs a root list of its own.
// A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its keys and
// certificates.
class SocketTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
    // Builds the command line of a status page server. cert is a base name: "srv" stands for
    // srv.pem and srv.key. PORT stays as a placeholder for Peer to fill in. args come after the
    // other options and before the input redirection, so a caller can also append an output
    // redirection there.
    static std::string sServer(const std::string& cert, const std::string& args) {
        const Pki& p = Pki::get();
        return "openssl s_server -accept 127.0.0.1:PORT -www -cert " + p.file(cert + ".pem") + " -key " +
               p.file(cert + ".key") + " " + args + " </dev/null";
    }
};

}  // namespace

TEST_F(SocketTls, SettingsReachTheHandshake) {
    // Computes the pin the way a pin set expects it: the SHA-256 of the DER encoded public key,
    // not of the whole certificate, in base64. The final tr removes the newline, so the text can
    // be embedded in a setting.
    const std::string pin = runTool("openssl x509 -in " + Pki::get().file("srv.pem") +
                                    " -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256 "
                                    "-binary | base64 | tr -d '\\n'")
                                .out;
    // One row per handshake. An empty protocol, cipher or pin string leaves that setting untouched
    // on the fresh socket. version and suite are looked at only in rows that expect success.
    struct Case {
        const char* what;
        const char* cert;
        const char* serverArgs;
        const char* protocol;
        const char* ciphers;
        // A std::string, unlike its neighbours, because one row joins it at run time from the
        // computed pin.
        std::string pins;
        bool verify;
        bool ok;
        const char* version;  // TlsVersion after the connect
        const char* suite;    // TlsCipherSuite, "" for any
    } cases[] = {
        {"defaults", "srv", "", "", "", "", true, true, "TLS 1.3", ""},
        {"TLS 1.2 asked", "srv", "", "TLS 1.2", "", "", true, true, "TLS 1.2", ""},
        {"TLS 1.3 demanded of a 1.2 server", "srv", "-tls1_2", "TLS 1.3", "", "", true, false, "", ""},
        {"one suite allowed", "srv", "-tls1_2", "", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "", true, true, "TLS 1.2",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"right pin", "srv", "", "", "", "sha256, base64, " + pin, true, true, "TLS 1.3", ""},
        {"wrong pin", "srv", "", "", "", "sha256, base64, AAAA", true, false, "", ""},
        {"wrong name, verified", "wrong", "", "", "", "", true, false, "", ""},
        {"wrong name, verification off", "wrong", "", "", "", "", false, true, "TLS 1.3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Certificate and arguments differ from row to row, so each row starts a server of its
        // own, which lasts until the end of the iteration.
        Peer server(sServer(c.cert, c.serverArgs));
        Sock s;
        if (*c.protocol) s.set(LvSocketU_putSslProtocolW, c.protocol);
        if (*c.ciphers) s.set(LvSocketU_putSslAllowedCiphersW, c.ciphers);
        if (!c.pins.empty()) s.set(LvSocketU_putTlsPinSetW, c.pins);
        LvSocketU_putRequireSslCertVerifyW(s.h, c.verify);
        const bool ok = connectTls(s, server.port());
        EXPECT_EQ(ok, c.ok) << s.log();
        // A refused connect has no version, suite or page to compare, and EXPECT above has already
        // recorded a result that differs from the row. The loop goes on to the next row either
        // way.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(utf8(LvSocketU_tlsVersionW(s.h)), c.version);
        if (*c.suite) {
            EXPECT_EQ(utf8(LvSocketU_tlsCipherSuiteW(s.h)), c.suite);
        }
        // Index 6 of a text like "TLS 1.3" is its last digit, here '3', which turns the
        // component's spelling into OpenSSL's "TLSv1.3".
        EXPECT_NE(page(s).find(std::string("TLSv1.") + (c.version[6])), std::string::npos);
    }
}

TEST_F(SocketTls, SniReachesTheServer) {
    const Pki& p = Pki::get();
    // Asked for other.test, the server answers with its second certificate,
    // whose CN is 127.0.0.1.
    Peer server(
        sServer("srv", "-servername other.test -cert2 " + p.file("wrong.pem") + " -key2 " + p.file("wrong.key")));
    // Both rounds use the same server, so the name sent is the only difference between them.
    // Without the setting the server falls back to its first certificate, whose CN is localhost.
    for (bool sni : {true, false}) {
        Sock s;
        if (sni) s.set(LvSocketU_putSniHostnameW, "other.test");
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        Cert peer(LvSocketU_GetSslServerCertW(s.h));
        EXPECT_EQ(peer.cn(), sni ? "127.0.0.1" : "localhost");
    }
}

TEST_F(SocketTls, AlpnReachesTheServer) {
    // A list goes out as the ProtocolNameList it is; the server picks.
    for (const char* alpn : {"h2", "x-unknown, h2", "h2,http/1.1"}) {
        // The server's own list is "zz,h2". None of the client lists contains zz, so h2 is the one
        // protocol both sides share in each combination. The list with a blank after the comma
        // also needs that blank dropped for h2 to match.
        for (const char* version : {"-tls1_3", "-tls1_2"}) {
            SCOPED_TRACE(std::string(alpn) + " " + version);
            // Declared before the server, so the directory outlives the process that writes its
            // output there.
            TempDir dir;
            // Unbuffered, so that what the server printed is in the file at once.
            Peer server("stdbuf -o0 " + sServer("srv", std::string("-alpn zz,h2 ") + version + " >" +
                                                           dir.file("server.txt") + " 2>&1"));
            // A fresh socket for each combination, so no earlier ALPN setting carries over.
            Sock s;
            s.set(LvSocketU_putAlpnProtocolW, alpn);
            ASSERT_TRUE(connectTls(s, server.port())) << s.log();
            EXPECT_NE(page(s).find(version[5] == '3' ? "TLSv1.3" : "TLSv1.2"), std::string::npos);
            EXPECT_NE(dir.read("server.txt").find("ALPN protocols selected: h2"), std::string::npos)
                << dir.read("server.txt");
        }
    }
}

TEST_F(SocketTls, ReusesTheSessionWithTheSameHost) {
    Peer server(sServer("srv", "-tls1_2"));
    // One socket serves all three rounds, and their order matters: the first stores a session, the
    // second resumes it, and the third reaches the same server under another name. A session
    // belongs to the host name it was made with, so the third has to start with a full handshake.
    Sock s;
    const struct {
        const char* host;
        const char* mark;
    } rounds[] = {{"127.0.0.1", "New,"}, {"127.0.0.1", "Reused,"}, {"localhost", "New,"}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.host);
        ASSERT_TRUE(connectTls(s, server.port(), r.host)) << s.log();
        EXPECT_NE(page(s).find(r.mark), std::string::npos);
        // The connection is closed before the next round dials again on the same component.
        LvSocketU_CloseW(s.h, 300);
    }
}

TEST_F(SocketTls, ResumesFromSessionTickets) {
    // Without a session cache the server can resume only from a ticket:
    // "TlsSessionTicket" asks for one and offers it at the next connect.
    for (bool tickets : {true, false}) {
        SCOPED_TRACE(tickets ? "TlsSessionTicket" : "no option");
        Peer server(sServer("srv", "-tls1_2 -no_cache"));
        Sock s;
        if (tickets) s.set(LvSocketU_putUncommonOptionsW, "TlsSessionTicket");
        // The marks expected from three connects in a row: New, Reused, Reused with the option,
        // and New each time without it. The third connect shows that resuming once does not use up
        // the ability to resume.
        for (const char* mark : {"New,", tickets ? "Reused," : "New,", tickets ? "Reused," : "New,"}) {
            ASSERT_TRUE(connectTls(s, server.port())) << s.log();
            const std::string got = page(s);
            EXPECT_NE(got.find(mark), std::string::npos) << mark << "\n" << got << s.log();
            EXPECT_NE(got.find("TLSv1.2"), std::string::npos);
            LvSocketU_CloseW(s.h, 300);
        }
    }
}

TEST_F(SocketTls, SendsClientCertificates) {
    const Pki& p = Pki::get();
    // The capital -Verify makes the server insist on a client certificate, where -verify would
    // only ask for one. The CA file is what it checks that certificate against.
    Peer server(sServer("srv", "-Verify 1 -CAfile " + p.file("ca.pem")));
    struct Case {
        const char* what;
        bool pfx;
        const char* password;
        bool installed;
    } cases[] = {
        {"PFX", true, "pw", true},
        {"PEM file", false, "", true},
        {"PFX, wrong password", true, "nope", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sock s;
        // A failed install also drops a certificate installed before.
        ASSERT_TRUE(LvSocketU_SetSslClientCertPfxW(s.h, U16(p.file("client.pfx")), U16("pw"))) << s.log();
        const bool installed =
            c.pfx ? LvSocketU_SetSslClientCertPfxW(s.h, U16(p.file("client.pfx")), U16(c.password))
                  : LvSocketU_SetSslClientCertPemW(s.h, U16(p.file("client-both.pem")), U16(c.password));
        EXPECT_EQ(installed, c.installed) << s.log();
        // Without a certificate a TLS 1.3 connect completes on our side and
        // the server's refusal comes with the first read.
        const std::string got = connectTls(s, server.port()) ? page(s) : "";
        // The server sets no version, yet TLSv1.2 is expected: a client certificate keeps this
        // client at that version.
        EXPECT_EQ(got.find("TLSv1.2") != std::string::npos, c.installed) << s.log();
    }
}

namespace {

// One connection accepted by listener while the shell command (an openssl
// s_client) runs: what each side saw.
struct Served {
    bool accepted = false;
    std::string received, clientCn, myCn, version;
    // Starts at -1, so a count that was never asked for differs from a connection on which the
    // client sent no certificates.
    int numClientCerts = -1;
    std::string clientOutput;
};

// Accepting blocks until a client has come, so it runs on its own thread while the caller's thread
// runs the client to its end. The listener must already be listening. The two threads write
// different members of r, and the join comes before anyone reads the result.
Served serveOnce(Sock& listener, const std::string& clientCommand) {
    Served r;
    std::thread serve([&] {
        Sock conn(LvSocketU_AcceptNextConnectionW(listener.h, 8000));
        r.accepted = conn.h != nullptr;
        // Null means that no client came in time or that the handshake was refused. The other
        // members then keep their initial values, and the reason has to be read from the listener.
        if (!r.accepted) return;
        // Reading the client's line first proves that application data gets through before the
        // certificates are queried and the reply goes out.
        r.received = utf8(LvSocketU_receiveToCRLFW(conn.h));
        r.numClientCerts = LvSocketU_getNumReceivedClientCertsW(conn.h);
        // Index 0 is the client's own certificate; those of its issuers follow. The temporary Cert
        // disposes the handle once cn has copied out the name.
        r.clientCn = Cert(LvSocketU_GetReceivedClientCertW(conn.h, 0)).cn();
        r.myCn = Cert(LvSocketU_GetMyCertW(conn.h)).cn();
        r.version = utf8(LvSocketU_tlsVersionW(conn.h));
        LvSocketU_SendStringW(conn.h, U16("pong\r\n"));
        // This close is what ends the client, which ignores the end of its own input. Without it
        // runTool would wait until the client's time limit.
        LvSocketU_CloseW(conn.h, 300);
    });
    r.clientOutput = runTool(clientCommand + " 2>&1").out;
    serve.join();
    return r;
}

// The steps depend on each other and stop at the first failure: the key pair is loaded, then given
// to the listener, and only then does the listener bind. Port 0 lets the system pick a free port,
// which callers read back with getListenPort. Acceptable client CAs are added before this call.
bool listenWith(Sock& listener, const std::string& pfx) {
    Cert cert;
    return LvCertU_LoadPfxFileW(cert.h, U16(Pki::get().file(pfx)), U16("pw")) &&
           LvSocketU_InitSslServerW(listener.h, cert.h) && LvSocketU_BindAndListenW(listener.h, 0, 4);
}

// The client sends one line and its input ends there. -ign_eof keeps it connected so that the
// reply is still printed, timeout stops it after 10 seconds, and -verify_return_error makes it
// give up if the server certificate does not verify. s_client comes last in the pipeline, so
// options appended by callers go to it.
std::string sClient(int port) {
    return "printf 'ping\\r\\n' | timeout 10 openssl s_client -ign_eof -verify_return_error -CAfile " +
           Pki::get().file("ca.pem") + " -servername localhost -connect 127.0.0.1:" + std::to_string(port);
}

}  // namespace

TEST_F(SocketTls, ServesOpenSslClients) {
    const Pki& p = Pki::get();
    Sock listener;
    // Naming a CA makes the server request a client certificate and refuse clients that send none,
    // as the second round below shows.
    ASSERT_TRUE(LvSocketU_AddSslAcceptableClientCaDnW(listener.h, U16("CN=Lv-Test-CA")));
    ASSERT_TRUE(listenWith(listener, "srv.pfx")) << listener.log();
    const std::string client = sClient(LvSocketU_getListenPortW(listener.h));
    for (bool withCert : {true, false}) {
        SCOPED_TRACE(withCert ? "client certificate" : "no client certificate");
        const Served r = serveOnce(
            listener, client + (withCert ? " -cert " + p.file("client.pem") + " -key " + p.file("client.key") : ""));
        EXPECT_EQ(r.accepted, withCert) << listener.log() << r.clientOutput;
        // With no accepted connection there is nothing further to compare, since the members of r
        // were never filled in.
        if (!withCert) continue;
        EXPECT_NE(r.clientOutput.find("pong"), std::string::npos) << r.clientOutput;
        const size_t names = r.clientOutput.find("Acceptable client certificate CA names");
        ASSERT_NE(names, std::string::npos) << r.clientOutput;
        // The search starts at the heading of the CA list. The same name also appears earlier in
        // the output, as the issuer of the server's certificate, and must not count.
        EXPECT_NE(r.clientOutput.find("Lv-Test-CA", names), std::string::npos) << r.clientOutput;
        EXPECT_EQ(r.received, "ping\r\n");
        // openssl sends the client's chain as far as its CA file reaches.
        EXPECT_GE(r.numClientCerts, 1);
        EXPECT_EQ(r.clientCn, "client");
        EXPECT_EQ(r.myCn, "localhost");
        // The client command names no version, so TLS 1.2 is the outcome of the component's side
        // of the negotiation.
        EXPECT_EQ(r.version, "TLS 1.2");
    }
}

TEST_F(SocketTls, RefusesClientsOfOtherCas) {
    // The client's chain reaches a trusted root, but not one of the CAs
    // this server named.
    const Pki& p = Pki::get();
    Sock listener;
    ASSERT_TRUE(LvSocketU_AddSslAcceptableClientCaDnW(listener.h, U16("CN=Another CA")));
    ASSERT_TRUE(listenWith(listener, "srv.pfx")) << listener.log();
    // The client presents the same certificate that ServesOpenSslClients accepts. Only the CA
    // named by the listener differs.
    const Served r = serveOnce(listener, sClient(LvSocketU_getListenPortW(listener.h)) + " -cert " +
                                             p.file("client.pem") + " -key " + p.file("client.key"));
    EXPECT_FALSE(r.accepted);
    // No connection object exists after a refusal, so the reason is found on the listener.
    EXPECT_NE(listener.log().find("does not match any acceptable CA DN"), std::string::npos) << listener.log();
}

TEST_F(SocketTls, ServerResumesItsOwnSessions) {
    TempDir dir;
    const std::string session = dir.file("session.pem");
    // Two listeners with different certificates in one process, so that a session made with one
    // can be offered to the other.
    Sock rsa, ec;
    ASSERT_TRUE(listenWith(rsa, "srv.pfx")) << rsa.log();
    ASSERT_TRUE(listenWith(ec, "ec.pfx")) << ec.log();
    // The first round writes the client's session to a file and the next two offer that file, so
    // the order is fixed. sessionArg ends in a blank because the file name is appended directly to
    // it.
    const struct {
        const char* what;
        Sock* server;
        const char* sessionArg;
        const char* mark;
    } rounds[] = {
        {"first", &rsa, " -sess_out ", "New,"},
        {"again", &rsa, " -sess_in ", "Reused,"},
        // Another server certificate: the session is not taken over.
        {"other server", &ec, " -sess_in ", "New,"},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        const Served s = serveOnce(*r.server, sClient(LvSocketU_getListenPortW(r.server->h)) + r.sessionArg + session);
        // Fatal, because the later rounds need the session file that an accepted first round
        // leaves behind.
        ASSERT_TRUE(s.accepted) << r.server->log() << s.clientOutput;
        EXPECT_NE(s.clientOutput.find(std::string(r.mark) + " TLSv1.2"), std::string::npos) << s.clientOutput;
        EXPECT_NE(s.clientOutput.find("pong"), std::string::npos);
    }
}

TEST_F(SocketTls, CertificateMembersFailWithoutAConnection) {
    Sock s;
    EXPECT_EQ(LvSocketU_GetSslServerCertW(s.h), nullptr);
    EXPECT_NE(s.log().find("No socket, must call InitSslServer first."), std::string::npos) << s.log();
    EXPECT_EQ(LvSocketU_GetMyCertW(s.h), nullptr);
    EXPECT_EQ(LvSocketU_getNumReceivedClientCertsW(s.h), 0);
    // Nothing has been loaded into this one, so it holds neither a certificate nor a key.
    Cert empty;
    EXPECT_FALSE(LvSocketU_InitSslServerW(s.h, empty.h));
    Cert noKey;
    // The PEM file loads as a certificate but brings no private key, without which a server cannot
    // prove its identity.
    ASSERT_TRUE(LvCertU_LoadFromFileW(noKey.h, U16(Pki::get().file("srv.pem"))));
    EXPECT_FALSE(LvSocketU_InitSslServerW(s.h, noKey.h));
    EXPECT_NE(s.log().find("No private key."), std::string::npos) << s.log();
}

TEST_F(SocketTls, FollowsTheServersKeyUpdates) {
    const Pki& p = Pki::get();
    TempDir dir;
    const std::string fifo = dir.file("commands");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The server reads its console commands from the fifo: "k" updates its
    // keys, "K" also asks the client to update its own.
    Peer server("stdbuf -o0 openssl s_server -accept 127.0.0.1:PORT -tls1_3 -cert " + p.file("srv.pem") + " -key " +
                    p.file("srv.key") + " <" + fifo + " >" + dir.file("server.txt") + " 2>&1",
                false);
    // Opening a fifo for writing blocks until a reader has it open, and the shell in turn cannot
    // start openssl before a writer appears. So Peer is told not to wait for the port, and the
    // port is polled only after this open, for up to about 5 seconds (100 times 50 ms).
    const int commands = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(commands, 0);
    for (int i = 0; i < 100 && !canConnect(server.port()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Sock s;
    ASSERT_TRUE(connectTls(s, server.port())) << s.log();
    EXPECT_EQ(utf8(LvSocketU_tlsVersionW(s.h)), "TLS 1.3");
    for (const char* line : {"k\n", "K\n", "hello\r\n"}) {
        // The pause before each line gives the server time to finish the handshake and to take
        // each command as a separate read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(write(commands, line, strlen(line)), ssize_t(strlen(line)));
    }
    // The text was sealed after two updates of the server's keys, so this one receive has to
    // follow both before it can decrypt the line. It also answers the request that "K" carried.
    EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(s.h)), "hello\r\n") << s.log();
    // Our answer to "K" moved our keys on: the server decrypts this only
    // with the updated ones.
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("world\r\n"))) << s.log();
    std::string seen;
    // The server prints the line some time after our send returns, so its output file is read
    // again until the word shows up or about 5 seconds have passed.
    for (int i = 0; i < 100 && seen.find("world") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = dir.read("server.txt");
    }
    EXPECT_NE(seen.find("world"), std::string::npos) << seen;
    close(commands);
}

TEST_F(SocketTls, ConvertsBackToTheClear) {
    const Pki& p = Pki::get();
    TempDir dir;
    // python3's ssl module ends TLS with unwrap(): close_notify both ways,
    // then the same TCP connection in the clear.
    dir.write("server.py",
              "import socket, ssl, sys\n"
              "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
              "ctx.load_cert_chain(sys.argv[2], sys.argv[3])\n"
              "ls = socket.socket()\n"
              "ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
              "ls.bind(('127.0.0.1', int(sys.argv[1])))\n"
              "ls.listen(1)\n"
              "open(sys.argv[4], 'w').close()\n"
              "ls.settimeout(10)\n"
              "c, _ = ls.accept()\n"
              "c.settimeout(10)\n"
              "def line(s):\n"
              "    d = b''\n"
              "    while not d.endswith(b'\\r\\n'):\n"
              "        part = s.recv(100)\n"
              "        if not part: sys.exit(3)\n"
              "        d += part\n"
              "    return d\n"
              "t = ctx.wrap_socket(c, server_side=True)\n"
              "t.sendall(b'tls ' + line(t))\n"
              "plain = t.unwrap()\n"
              "plain.sendall(b'clear ' + line(plain))\n"
              "plain.close()\n");
    // The script's arguments in order: port, certificate, key, and the file it creates once it is
    // listening.
    Peer server("python3 " + dir.file("server.py") + " PORT " + p.file("srv.pem") + " " + p.file("srv.key") + " " +
                    dir.file("ready"),
                false);
    // Waits for the script's file and does not probe the port: the script accepts a single
    // connection, and a probe would use it up.
    for (int i = 0; i < 100 && !fileExists(dir.file("ready")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Sock s;
    ASSERT_TRUE(connectTls(s, server.port())) << s.log();
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("one\r\n")));
    EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(s.h)), "tls one\r\n") << s.log();
    // Has to come before the next send. The script is inside unwrap() at this point, waiting for
    // our close_notify, and reads the following line without TLS.
    ASSERT_TRUE(LvSocketU_ConvertFromSslW(s.h)) << s.log();
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("two\r\n")));
    // The prefixes come from the script: "tls " for the line read through TLS, "clear " for the
    // one read from the bare socket.
    EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(s.h)), "clear two\r\n") << s.log();
    // Zero means the script ran to its end. It exits with 3 if the connection ends in the middle
    // of a line, and an uncaught exception gives a nonzero status too.
    EXPECT_EQ(server.wait(), 0);
}

namespace {

// An openssl s_server or s_client driven through its console: the lines
// said go to its standard input, its output is kept in a file.
class ConsolePeer {
public:
    // command: the tool and its arguments; listens: wait for PORT to accept.
    ConsolePeer(const std::string& command, bool listens)
        : m_fifo(m_dir.file("console")), m_out(m_dir.file("out.txt")), m_ready(mkfifo(m_fifo.c_str(), 0600) == 0),
          m_peer("stdbuf -o0 " + command + " <" + m_fifo + " >" + m_out + " 2>&1", false) {
        // Blocks until the shell has opened the reading end, which lets the tool start. That is
        // why the peer is created without waiting for its port, and why the wait for the port
        // follows here.
        if (m_ready) m_console = open(m_fifo.c_str(), O_WRONLY);
        for (int i = 0; listens && i < 100 && !canConnect(m_peer.port()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Runs before the members are destroyed, so the tool sees the end of its input before m_peer
    // goes away.
    ~ConsolePeer() {
        if (m_console >= 0) close(m_console);
    }
    // To be asserted right after construction, since gtest's ASSERT macros cannot be used in a
    // constructor. False means that the fifo could not be made or opened.
    bool ready() const { return m_console >= 0; }
    int port() const { return m_peer.port(); }
    // One console line; the pause keeps lines apart, since a command is
    // recognised only as a read of its own.
    void say(const std::string& line) {
        // A fatal failure here leaves only say, not the test that called it.
        ASSERT_EQ(write(m_console, line.data(), line.size()), ssize_t(line.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string output() const { return m_dir.read("out.txt"); }
    // The output once it holds text (at most 5 s).
    std::string waitFor(const std::string& text) const {
        std::string seen = output();
        for (int i = 0; i < 100 && seen.find(text) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = output();
        }
        // After a timeout this is the output without the text, so a caller that depends on the
        // text still has to search for it.
        return seen;
    }

private:
    // The order of the members matters. They are initialised from top to bottom, so the fifo
    // exists before the command that reads it starts, and destroyed from bottom to top, so the
    // directory outlasts the process using it.
    TempDir m_dir;
    std::string m_fifo, m_out;
    bool m_ready;
    Peer m_peer;
    int m_console = -1;
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count as well: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Unlike sServer, this server has no -www and no input redirection, so it passes lines between its
// console and the connection. -msg prints each protocol message, which lets tests count
// ClientHello and KeyUpdate.
std::string sServerConsole(const std::string& args) {
    const Pki& p = Pki::get();
    return "openssl s_server -accept 127.0.0.1:PORT -msg -cert " + p.file("srv.pem") + " -key " + p.file("srv.key") +
           " " + args;
}

}  // namespace

TEST_F(SocketTls, RenegotiatesWithAnOpenSslServer) {
    // "ours": TlsRenegotiate from this side; "theirs": the server's "r"
    // console command sends a HelloRequest that a receive answers.
    for (bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "client starts" : "server starts");
        // The option lets a client start the renegotiation, which the first round needs.
        // ServerConsole options otherwise fix the version at TLS 1.2, since TLS 1.3 has no
        // renegotiation.
        ConsolePeer server(sServerConsole("-tls1_2 -client_renegotiation"), true);
        ASSERT_TRUE(server.ready());
        Sock s;
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("one\r\n")));
        if (ours) {
            ASSERT_TRUE(LvSocketU_TlsRenegotiateW(s.h)) << s.log();
        } else {
            // Seeing our line in the output shows that the handshake is over and the server is
            // passing data before it gets its command.
            server.waitFor("one");
            server.say("r\n");
            server.say("two\r\n");
            // A single receive has to answer the HelloRequest, carry out the whole new handshake
            // and then return the line that follows it.
            EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(s.h)), "two\r\n") << s.log();
        }
        // Data goes on under the new keys, both ways.
        ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("three\r\n")));
        const std::string seen = server.waitFor("three");
        // One ClientHello from the connect and one from the renegotiation. Having waited for
        // "three", which was sent afterwards, means the second one is already in the output.
        EXPECT_EQ(count(seen, "ClientHello"), 2u) << seen;
        server.say("four\r\n");
        EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(s.h)), "four\r\n") << s.log();
    }
}

TEST_F(SocketTls, RefusedRenegotiationsLeaveTheConnectionUp) {
    struct Case {
        const char* what;
        const char* serverArgs;
        const char* error;
    } cases[] = {
        {"TLS 1.3", "-tls1_3", "TLS 1.3 has no renegotiation"},
        // OpenSSL 3 servers decline client renegotiation unless allowed.
        {"declined", "-tls1_2", "The peer refused to renegotiate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsolePeer server(sServerConsole(c.serverArgs), true);
        ASSERT_TRUE(server.ready());
        Sock s;
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        EXPECT_FALSE(LvSocketU_TlsRenegotiateW(s.h));
        EXPECT_NE(s.log().find(c.error), std::string::npos) << s.log();
        // The refusal must not cost the connection: the same socket still sends, and the server
        // still decrypts what it gets.
        ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("still\r\n"))) << s.log();
        EXPECT_NE(server.waitFor("still").find("still"), std::string::npos);
    }
    // A socket that was never connected has nothing to renegotiate and reports failure as well.
    Sock plain;
    EXPECT_FALSE(LvSocketU_TlsRenegotiateW(plain.h));
}

TEST_F(SocketTls, RenegotiatesWithAnOpenSslClient) {
    const Pki& p = Pki::get();
    Sock listener;
    ASSERT_TRUE(listenWith(listener, "srv.pfx")) << listener.log();
    // "ours": TlsRenegotiate on the accepted connection (a HelloRequest);
    // "theirs": s_client's "R" console command.
    for (bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "server starts" : "client starts");
        // The last argument is false because a client opens no port to wait for. Its TCP connect
        // is completed by the listening socket, so it can start before the accept below is called.
        ConsolePeer client(
            "openssl s_client -tls1_2 -msg -verify_return_error -CAfile " + p.file("ca.pem") +
                " -servername localhost -connect 127.0.0.1:" + std::to_string(LvSocketU_getListenPortW(listener.h)),
            false);
        ASSERT_TRUE(client.ready());
        Sock conn(LvSocketU_AcceptNextConnectionW(listener.h, 8000));
        ASSERT_NE(conn.h, nullptr) << listener.log();
        client.say("one\r\n");
        EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(conn.h)), "one\r\n") << conn.log();
        if (ours) {
            ASSERT_TRUE(LvSocketU_TlsRenegotiateW(conn.h)) << conn.log();
        } else {
            client.say("R\n");
            client.say("two\r\n");
            // Here the receive meets the client's new ClientHello first and has to finish that
            // handshake as the server before it can return the line.
            EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(conn.h)), "two\r\n") << conn.log();
        }
        ASSERT_TRUE(LvSocketU_SendStringW(conn.h, U16("three\r\n")));
        const std::string seen = client.waitFor("three");
        EXPECT_EQ(count(seen, "ClientHello"), 2u) << seen;
        client.say("four\r\n");
        EXPECT_EQ(utf8(LvSocketU_receiveToCRLFW(conn.h)), "four\r\n") << conn.log();
    }
}

TEST_F(SocketTls, ReportsTheCaNamesOfACertificateRequest) {
    const Pki& p = Pki::get();
    // A client certificate keeps this client at TLS 1.2; TLS 1.3 names the
    // CAs in an extension of the request.
    for (bool tls13 : {false, true}) {
        SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
        // The TLS 1.3 round connects without a certificate, so its server may only ask for one.
        // The TLS 1.2 round installs a certificate and can meet a server that insists.
        Peer server(sServer(
            "srv", std::string(tls13 ? "-tls1_3 -verify 1" : "-tls1_2 -Verify 1") + " -CAfile " + p.file("ca.pem")));
        Sock s;
        if (!tls13) {
            ASSERT_TRUE(LvSocketU_SetSslClientCertPemW(s.h, U16(p.file("client-both.pem")), U16(""))) << s.log();
        }
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        EXPECT_EQ(LvSocketU_getNumSslAcceptableClientCAsW(s.h), 1);
        EXPECT_EQ(utf8(LvSocketU_getSslAcceptableClientCaDnW(s.h, 0)), "CN=Lv-Test-CA") << s.log();
        // The server names one CA, so index 1 is just past the end and gives null.
        EXPECT_EQ(LvSocketU_getSslAcceptableClientCaDnW(s.h, 1), nullptr);
    }
}

TEST_F(SocketTls, AnswersKeyUpdatesWhileAnotherThreadSends) {
    ConsolePeer server(sServerConsole("-tls1_3"), true);
    ASSERT_TRUE(server.ready());
    Sock s;
    ASSERT_TRUE(connectTls(s, server.port())) << s.log();
    // stop and sent are used by this thread and the sender at once, hence the atomics. received
    // needs none, since it is read only after its thread has been joined.
    std::atomic<bool> stop(false);
    std::atomic<int> sent(0);
    std::thread sender([&] {
        // Records go out all the time while the other thread answers the
        // server's KeyUpdate: none may be cut or sealed out of order.
        while (!stop && sent < 5000) {
            if (!LvSocketU_SendStringW(s.h, U16("line " + std::to_string(sent.load()) + "\n"))) break;
            // Counted only after a successful send, so the lines numbered 0 to sent - 1 are the
            // ones that went out.
            ++sent;
        }
    });
    // The clone shares the connection, so the two threads use it at once.
    Sock clone(LvSocketU_CloneSocketW(s.h));
    ASSERT_NE(clone.h, nullptr);
    // The receiver starts waiting well before the server says anything, so it is given a longer
    // idle time.
    LvSocketU_putMaxReadIdleMsW(clone.h, 10000);
    std::string received;
    std::thread receiver([&] { received = utf8(LvSocketU_receiveToCRLFW(clone.h)); });
    // Waits until at least 200 lines are out, for at most about 5 seconds, so that the KeyUpdate
    // request arrives while the stream is running.
    for (int i = 0; i < 1000 && sent < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.say("K\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.say("done\r\n");
    // The receiver is joined first and the sender stopped only then, so lines keep flowing while
    // the KeyUpdate is being answered.
    receiver.join();
    stop = true;
    sender.join();
    EXPECT_EQ(received, "done\r\n") << clone.log();
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, U16("last\n"))) << s.log();
    const std::string seen = server.waitFor("last");
    // The server's request and our answer.
    EXPECT_GE(count(seen, ", KeyUpdate"), 2u) << seen.substr(seen.size() > 3000 ? seen.size() - 3000 : 0);
    // Every line arrived, in order, and the one after them all.
    size_t at = 0;
    for (int i = 0; i < sent && at != std::string::npos; ++i) {
        at = seen.find("line " + std::to_string(i) + "\n", at);
        EXPECT_NE(at, std::string::npos) << "line " << i;
    }
    EXPECT_NE(seen.find("last", at == std::string::npos ? 0 : at), std::string::npos);
}

TEST_F(SocketTls, UncommonOptionsSwitchTls13) {
    // Given both, enabling wins.
    Peer server(sServer("srv", ""));
    const struct {
        const char* options;
        const char* version;
    } rounds[] = {
        {"", "TLS 1.3"},
        {"DisableTls13", "TLS 1.2"},
        {"EnableTls13", "TLS 1.3"},
        {"DisableTls13,EnableTls13", "TLS 1.3"},
        {"disabletls13", "TLS 1.2"},
    };
    // One socket for all rounds, so each value has to replace the one before: "EnableTls13" comes
    // right after "DisableTls13" and must undo it. The last row shows that the case of the option
    // name does not matter.
    Sock s;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.options);
        s.set(LvSocketU_putUncommonOptionsW, r.options);
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        EXPECT_EQ(utf8(LvSocketU_tlsVersionW(s.h)), r.version);
        EXPECT_NE(page(s).find(std::string("TLSv1.") + r.version[6]), std::string::npos);
        LvSocketU_CloseW(s.h, 300);
    }
}

TEST_F(SocketTls, RejectSelfSignedCertsRefusesALoneSelfSignedServer) {
    const Pki& p = Pki::get();
    TempDir dir;
    ASSERT_TRUE(runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("ss.key") + " -out " +
                        dir.file("ss.pem") +
                        " -days 30 -subj /CN=localhost -addext "
                        "subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null && openssl x509 -in " +
                        dir.file("ss.pem") + " -outform DER -out " + dir.file("ss.der"))
                    .status == 0);
    // The self-signed certificate is a trusted root too.
    ExtPtrArray roots;
    // The array takes over the certificate objects appended below and frees them with itself.
    roots.setOwnsObjects(true);
    // The test CA has to be in this list as well, or the CA-issued server would fail for lack of a
    // trusted root.
    for (const std::string& der : {p.read("ca.der"), dir.read("ss.der")}) {
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(der.data(), unsigned(der.size()));
        roots.appendObject(u);
    }
    LogNull quiet;
    TrustedRoots::setTrustedRoots(roots, quiet);
    Peer selfSigned("openssl s_server -accept 127.0.0.1:PORT -www -cert " + dir.file("ss.pem") + " -key " +
                    dir.file("ss.key") + " </dev/null");
    Peer caSigned(sServer("srv", ""));
    LvTrustedRootsU* trusted = LvTrustedRootsU_CreateW();
    // Only a self-signed server combined with the setting is refused. The last row shows that a
    // certificate issued by the CA still passes, although the CA's own root certificate is
    // self-signed.
    const struct {
        bool reject;
        bool selfSignedServer;
        bool ok;
    } cases[] = {{false, true, true}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reject ? "rejecting, " : "") + (c.selfSignedServer ? "self-signed" : "CA-issued"));
        // This object is never handed to the socket. The setting takes effect for the whole
        // process.
        LvTrustedRootsU_putRejectSelfSignedCertsW(trusted, c.reject);
        Sock s;
        LvSocketU_putRequireSslCertVerifyW(s.h, true);
        const bool ok = connectTls(s, (c.selfSignedServer ? selfSigned : caSigned).port());
        EXPECT_EQ(ok, c.ok) << s.log();
        const bool said = s.log().find(
                              "Rejecting self-signed TLS server certificate because "
                              "TrustedRoots.RejectSelfSigned is true.") != std::string::npos;
        EXPECT_EQ(said, !c.ok) << s.log();
        if (!c.ok) {
            EXPECT_EQ(LvSocketU_getConnectFailReasonW(s.h), 106);
        }
    }
    // Switched off again because it would otherwise stay on for the tests that run later in this
    // process.
    LvTrustedRootsU_putRejectSelfSignedCertsW(trusted, false);
    LvTrustedRootsU_DisposeW(trusted);
}

TEST_F(SocketTls, LastJsonDataTellsTheHandshake) {
    const Pki& p = Pki::get();
    const struct {
        const char* version;
        const char* serverArgs;
    } cases[] = {
        {"TLS 1.2", "-tls1_2 -client_sigalgs RSA+SHA256:ECDSA+SHA384:rsa_pss_rsae_sha512"},
        {"TLS 1.3", "-tls1_3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The lower-case -verify asks for a client certificate, which makes the server send the
        // certificate request that the JSON is to describe.
        Peer server(sServer("srv", std::string(c.serverArgs) + " -verify 1 -CAfile " + p.file("ca.pem")));
        Sock s;
        s.set(LvSocketU_putSniHostnameW, "lv.test");
        LvSocketU_putRequireSslCertVerifyW(s.h, false);
        // A client certificate alone would hold this client at TLS 1.2, and the second server
        // speaks only TLS 1.3. Naming the range explicitly lets the handshake reach either
        // version.
        s.set(LvSocketU_putSslProtocolW, "TLS 1.2 or higher");
        ASSERT_TRUE(LvSocketU_SetSslClientCertPfxW(s.h, U16(p.file("client.pfx")), U16("pw"))) << s.log();
        ASSERT_TRUE(connectTls(s, server.port())) << s.log();
        LvJsonObjectU* json = LvSocketU_LastJsonDataW(s.h);
        ASSERT_NE(json, nullptr);
        const std::string all = utf8(LvJsonObjectU_emitW(json));
        // Looks up one value by its path. A missing member reads as "(none)", so it fails the
        // comparison and the whole JSON is printed next to it.
        auto at = [&](const char* path) {
            const uint16_t* v = LvJsonObjectU_stringOfW(json, U16(path));
            return v ? utf8(v) : std::string("(none)");
        };
        EXPECT_EQ(at("tls.negotiatedTlsVersion"), c.version) << all;
        EXPECT_EQ(at("tls.params.allowConnectionOnlyIfServerChooses"), "TLS 1.2 or higher") << all;
        EXPECT_EQ(at("tls.params.sniHostname"), "lv.test") << all;
        EXPECT_EQ(at("tls.params.clientCertChain[0].subject"), "client") << all;
        EXPECT_EQ(at("tls.certificateRequest.acceptableCertAuthDNs[0]"), "CN=Lv-Test-CA") << all;
        if (c.version[6] == '2') {
            // The pairs in the order openssl sent them; the TLS 1.3 scheme
            // is its code point, hash byte 8 and signature byte 6.
            EXPECT_EQ(at("tls.certificateRequest.serverSupportedSigAlgs[0]"), "rsa,sha256") << all;
            EXPECT_EQ(at("tls.certificateRequest.serverSupportedSigAlgs[1]"), "ecdsa,sha384") << all;
            // Signature first, then hash, as in "rsa,sha256". The code point is 0x0806, with the
            // hash byte in front, so its bytes appear here as 6 and then 8.
            EXPECT_EQ(at("tls.certificateRequest.serverSupportedSigAlgs[2]"), "6,8") << all;
            EXPECT_EQ(at("tls.certificateRequest.allowedCertTypes[0]"), "RSA Sign") << all;
            EXPECT_NE(all.find("ECDSA Sign"), std::string::npos) << all;
        } else {
            EXPECT_EQ(all.find("serverSupportedSigAlgs"), std::string::npos) << all;
        }
        LvJsonObjectU_DisposeW(json);
        // The digit is made into a string first, because adding a char to a literal would move the
        // pointer and not append.
        EXPECT_NE(page(s).find("TLSv1." + std::string(1, c.version[6])), std::string::npos);
    }
}
