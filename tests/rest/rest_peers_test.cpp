// The REST component against real servers from Debian on loopback: nginx
// (keep-alive, gzip sent chunked, "Connection: close" and the reconnect
// after it), lighttpd (slow CGI output sent in chunks), openssl s_server and
// gnutls-serv (TLS, a reconnect after its close that resumes the session) and tinyproxy
// through a borrowed socket component (the absolute request form). Bodies
// are compared with what curl receives. Decompression bombs (nginx's
// gzip_static, a python3 server for deflate) stay within the memory limit.
#include <gtest/gtest.h>

#include <string>

#include "../httpengine/CodingBombs.h"
#include "../httpengine/GnutlsHttp.h"
#include "../httpengine/NginxConfig.h"
#include "../net/NetPeer.h"
#include "../support/DecodeLimit.h"
#include "../support/RecordingLog.h"
#include "../tls/TlsPeers.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/ClsSocket.h"
#include "net/SocketParams.h"
#include "rest/ClsRest.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;

namespace {

std::string curl(const std::string& args) { return toolOutput("curl -s " + args + " 2>/dev/null"); }

struct Rest {
    ClsRest* rest = ClsRest::createNewCls();
    lvtest::RecordingLog log;
    SocketParams sp{nullptr};

    Rest() { rest->put_IdleTimeoutMs(20000); }
    ~Rest() { rest->decRefCount(); }
    bool connect(const char* host, int port, bool tls) {
        XString h;
        h.setFromUtf8(host);
        return rest->restConnect(h, port, tls, true, nullptr, log);
    }
    void header(const char* name, const char* value) { rest->addHeader(name, value, false, log); }
    // One body-less request; the body, or "(failed)".
    std::string get(const char* path, int expectStatus = 200) {
        rest->m_omit.setAll(true);
        if (!rest->sendReqHeader2("GET", path, "", sp, 0, false, log)) return "(failed)";
        if (rest->readResponseHeader(sp, log) != expectStatus) return "(failed)";
        DataBuffer b;
        if (!rest->readResponseBody(b, nullptr, sp, log)) return "(failed)";
        return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
    }
    std::string field(const char* name) {
        StringBuffer v;
        rest->responseHdrByName(name, v, log);
        return v.getString();
    }
};

class RestPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
};

TEST_F(RestPeers, NginxKeepAliveGzipAndConnectionClose) {
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    ASSERT_TRUE(dir.write("root/t.txt", text));
    const std::string bin = runPython("import os,sys; sys.stdout.buffer.write(os.urandom(300007))");
    ASSERT_TRUE(dir.write("root/b.bin", bin));
    dir.write("n.conf", nginxConfig(dir,
                                    "    listen 127.0.0.1:LISTEN_AT;\n    gzip on; gzip_types text/plain; "
                                    "gzip_min_length 1;\n"));
    Peer server(nginxCommand(dir));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    Rest r;
    ASSERT_TRUE(r.connect("127.0.0.1", server.port(), false)) << r.log.all();
    r.header("Accept-Encoding", "gzip");
    EXPECT_TRUE(r.get("/t.txt") == text) << dir.read("stderr") << r.log.all();
    EXPECT_EQ(r.field("Content-Encoding"), "gzip");
    EXPECT_EQ(r.field("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(text == curl("--compressed " + base + "/t.txt"));
    const std::string conn = r.field("X-Conn");
    EXPECT_TRUE(r.get("/b.bin") == bin);
    EXPECT_TRUE(r.rest->m_connectionReused);
    EXPECT_EQ(r.field("X-Conn"), conn);
    EXPECT_TRUE(bin == curl(base + "/b.bin"));

    // The server closes after answering; the next request reconnects.
    r.header("Connection", "close");
    EXPECT_TRUE(r.get("/b.bin") == bin);
    EXPECT_EQ(r.field("Connection"), "close");
    r.header("Connection", "");
    EXPECT_EQ(r.get("/missing", 404).empty(), false);
    EXPECT_FALSE(r.rest->m_connectionReused);
    EXPECT_NE(r.field("X-Conn"), conn);
}

TEST_F(RestPeers, DecodedBodiesStayWithinTheMemoryLimit) {
    constexpr unsigned kLimit = 1 << 20;
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    codingbombs::writeGzipBomb(dir.file("root/bomb.txt.gz"), size_t(256) << 20);
    codingbombs::writeGzipBomb(dir.file("root/fits.txt.gz"), kLimit);
    dir.write("n.conf", nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT;\n    gzip_static on;\n"));
    Peer nginx(nginxCommand(dir));
    codingbombs::BombServer bombs;
    lvtest::DecodeLimit limit(kLimit);

    const uint64_t before = codingbombs::peakResidentBytes();
    Rest r;
    ASSERT_TRUE(r.connect("127.0.0.1", nginx.port(), false)) << r.log.all();
    r.header("Accept-Encoding", "gzip");
    EXPECT_EQ(r.get("/bomb.txt"), "(failed)");
    EXPECT_TRUE(r.log.hasError("The decompressed response body passes its size limit.")) << r.log.all();
    // The whole compressed body was read: the connection carries the next.
    EXPECT_TRUE(r.get("/fits.txt") == std::string(kLimit, '\0')) << r.log.all();
    EXPECT_TRUE(r.rest->m_connectionReused);
    for (const char* path : {"/deflate/268435456", "/chunked/deflate/268435456", "/chunked/gzip/268435456"}) {
        SCOPED_TRACE(path);
        Rest b;
        ASSERT_TRUE(b.connect("127.0.0.1", bombs.port(), false)) << b.log.all();
        EXPECT_EQ(b.get(path), "(failed)");
        EXPECT_TRUE(b.log.hasError("The decompressed response body passes its size limit.")) << b.log.all();
    }
    EXPECT_LT(codingbombs::peakResidentBytes() - before, uint64_t(128) << 20);
    Rest fits;
    ASSERT_TRUE(fits.connect("127.0.0.1", bombs.port(), false));
    EXPECT_EQ(fits.get("/deflate/1048576").size(), size_t(kLimit)) << fits.log.all();
}

TEST_F(RestPeers, LighttpdSlowCgiOutputComesInChunks) {
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    dir.write("root/slow.sh",
              "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\necho first\nsleep 0.3\necho second\n");
    runTool("chmod 755 " + dir.file("root/slow.sh"));
    const int port = lvtest::freeLoopbackPort();
    dir.write("l.conf", "server.document-root = \"" + dir.file("root") + "\"\nserver.port = " + std::to_string(port) +
                            "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.file("err.log") +
                            "\"\nserver.stream-response-body = 2\nserver.modules = (\"mod_cgi\")\n"
                            "cgi.assign = (\".sh\" => \"\")\n");
    BackgroundProcess server("exec /usr/sbin/lighttpd -D -f " + dir.file("l.conf"));
    for (int i = 0; i < 200 && !canConnect(port); ++i) usleep(50000);
    ASSERT_TRUE(canConnect(port)) << dir.read("err.log");

    Rest r;
    ASSERT_TRUE(r.connect("127.0.0.1", port, false));
    const std::string body = r.get("/slow.sh");
    EXPECT_EQ(body, "first\nsecond\n") << r.log.all();
    EXPECT_EQ(r.field("Transfer-Encoding"), "chunked");
    EXPECT_EQ(body, curl("http://127.0.0.1:" + std::to_string(port) + "/slow.sh"));
}

// s_server -www answers once per connection (until its close) and tells
// whether the session was resumed; the reconnect offers the saved session.
// (The TLS engine keeps no TLS 1.3 tickets yet, so TLS 1.2 is asked for.)
TEST_F(RestPeers, TlsReconnectAfterCloseResumesTheSession) {
    const Pki& p = Pki::get();
    Peer server("openssl s_server -accept 127.0.0.1:PORT -cert " + p.file("srv.pem") + " -key " + p.file("srv.key") +
                " -www -quiet -tls1_2");
    Rest r;
    ASSERT_TRUE(r.connect("localhost", server.port(), true)) << r.log.all();
    const std::string first = r.get("/");
    EXPECT_NE(first.find("New, TLSv1.2"), std::string::npos) << first << r.log.all();
    EXPECT_EQ(r.rest->getSocket2(r.log), nullptr);  // the body ended with the close
    const std::string second = r.get("/");
    EXPECT_FALSE(r.rest->m_connectionReused);
    EXPECT_NE(second.find("Reused, TLSv1.2"), std::string::npos) << second << r.log.all();
    XString line;
    r.rest->get_LastRequestStartLine(line);
    EXPECT_STREQ(line.getUtf8(), "GET / HTTP/1.1\r\n");
    XString header;
    r.rest->get_LastRequestHeader(header);
    EXPECT_EQ(std::string(header.getUtf8()), "Host: localhost:" + std::to_string(server.port()) + "\r\n");
}

// gnutls-serv closes after each answer; the reconnect offers the session.
TEST_F(RestPeers, GnutlsReconnectAfterCloseResumesTheSession) {
    const Pki& p = Pki::get();
    Peer server(gnutlsHttpCommand(p));
    Rest r;
    ASSERT_TRUE(r.connect("localhost", server.port(), true)) << r.log.all();
    const std::string first = r.get("/");
    EXPECT_NE(first.find("TLS1.2"), std::string::npos) << first << r.log.all();
    ASSERT_FALSE(gnutlsSessionId(first).empty()) << first;
    EXPECT_EQ(r.rest->getSocket2(r.log), nullptr);  // the body ended with the close
    const std::string second = r.get("/");
    EXPECT_FALSE(r.rest->m_connectionReused);
    EXPECT_EQ(gnutlsSessionId(second), gnutlsSessionId(first)) << second << r.log.all();
    Rest fresh;
    ASSERT_TRUE(fresh.connect("localhost", server.port(), true)) << fresh.log.all();
    EXPECT_NE(gnutlsSessionId(fresh.get("/")), gnutlsSessionId(first));
}

TEST_F(RestPeers, TinyproxyThroughABorrowedSocketComponent) {
    TempDir origin;
    origin.write("index.html", "through the proxy\n");
    BackgroundProcess web("exec /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory " + origin.path() +
                          " 0 >" + origin.file("out") + " 2>&1");
    std::string served;
    for (int i = 0; i < 200 && served.find("port ") == std::string::npos; ++i) {
        usleep(50000);
        served = origin.read("out");
    }
    ASSERT_NE(served.find("port "), std::string::npos) << served;
    const int webPort = std::stoi(served.substr(served.find("port ") + 5));

    TempDir dir = TempDir::inMemory();
    const int port = lvtest::freeLoopbackPort();
    dir.write("tp.conf", "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n");
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf") + " >" + dir.file("out") + " 2>&1");
    for (int i = 0; i < 200 && !canConnect(port); ++i) usleep(50000);
    ASSERT_TRUE(canConnect(port)) << dir.read("out");

    ClsSocket* socket = ClsSocket::createNewCls();
    XString proxyHost, host;
    proxyHost.setFromUtf8("127.0.0.1");
    host.setFromUtf8("127.0.0.1");
    socket->put_HttpProxyHostname(proxyHost);
    socket->put_HttpProxyPort(port);
    socket->put_HttpProxyForHttp(true);
    ASSERT_TRUE(socket->Connect(host, webPort, false, 20000, nullptr));
    Rest r;
    ASSERT_TRUE(r.rest->useConnection(*socket, false, r.log)) << r.log.all();
    // The connection was opened to the proxy: the request names the origin
    // the socket component was asked for, in its start line and Host field.
    const std::string body = r.get("/index.html");
    EXPECT_EQ(body, "through the proxy\n") << r.log.all() << dir.read("out");
    XString line;
    r.rest->get_LastRequestStartLine(line);
    EXPECT_EQ(std::string(line.getUtf8()),
              "GET http://127.0.0.1:" + std::to_string(webPort) + "/index.html HTTP/1.1\r\n");
    XString head;
    r.rest->get_LastRequestHeader(head);
    EXPECT_NE(std::string(head.getUtf8()).find("Host: 127.0.0.1:" + std::to_string(webPort) + "\r\n"),
              std::string::npos)
        << head.getUtf8();
    EXPECT_EQ(body, curl("-x http://127.0.0.1:" + std::to_string(port) +
                         " http://127.0.0.1:" + std::to_string(webPort) + "/index.html"));
    socket->decRefCount();
}

}  // namespace
