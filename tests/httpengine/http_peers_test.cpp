// The engine against real servers from Debian on loopback: nginx (keep-alive,
// gzip sent chunked, Range, client certificates), lighttpd (Digest MD5 and
// SHA-256, Basic, a redirect, cookies, chunked CGI output), openssl s_server
// and gnutls-serv (TLS sessions resumed across pooled connections),
// tinyproxy and squid (absolute URIs, CONNECT, 407, Basic and NTLM proxy
// logins). Bodies are compared with what curl receives.
#include <gtest/gtest.h>

#include <string>

#include "../net/NetPeer.h"
#include "../tls/TlsPeers.h"
#include "GnutlsHttp.h"
#include "HttpEngineFixture.h"
#include "NginxConfig.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;

namespace {

std::string curl(const std::string& args) { return toolOutput("curl -s " + args + " 2>/dev/null"); }

class HttpPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
};

TEST_F(HttpPeers, NginxKeepAliveGzipAndRanges) {
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    ASSERT_TRUE(dir.write("root/t.txt", text));
    const std::string bin = runPython("import os,sys; sys.stdout.buffer.write(os.urandom(200003))");
    ASSERT_TRUE(dir.write("root/b.bin", bin));
    dir.write("n.conf", nginxConfig(dir,
                                    "    listen 127.0.0.1:LISTEN_AT;\n    gzip on; gzip_types text/plain; "
                                    "gzip_min_length 1;\n"));
    Peer server(nginxCommand(dir));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    HttpEngine e;
    e.control.m_defaultHeaders.replaceMimeFieldUtf8("Accept-Encoding", "gzip", e.log);
    ASSERT_TRUE(e.get(base + "/t.txt")) << dir.read("stderr") << e.log.all();
    EXPECT_EQ(e.field("Content-Encoding"), "gzip");
    EXPECT_EQ(e.field("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(e.text() == text);
    EXPECT_TRUE(e.text() == curl("--compressed " + base + "/t.txt"));
    const std::string conn = e.field("X-Conn");
    ASSERT_TRUE(e.get(base + "/b.bin"));
    EXPECT_TRUE(e.text() == bin);
    EXPECT_EQ(e.field("X-Conn"), conn);  // the same kept-alive connection

    TempDir local;
    for (size_t have : {size_t(1000), size_t(0), bin.size()}) {
        ASSERT_TRUE(local.write("b.bin", bin.substr(0, have)));
        DataBuffer errorBody;
        const bool ok = e.download(base + "/b.bin", local.file("b.bin"), false, true, errorBody);
        EXPECT_TRUE(local.read("b.bin") == bin) << have << " status " << e.status() << "\n" << e.log.all();
        if (have == bin.size()) {
            EXPECT_EQ(e.status(), 416);  // nothing left to send: the file stays
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(e.status(), have ? 206 : 200) << e.log.all();
        }
    }
    EXPECT_NE(dir.read("access.log").find("\"GET /b.bin HTTP/1.1\" 206"), std::string::npos);
}

TEST_F(HttpPeers, NginxAsksForAClientCertificate) {
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    const Pki& p = Pki::get();
    dir.write("n.conf", nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT ssl;\n    ssl_certificate " +
                                             p.file("srv.pem") + ";\n    ssl_certificate_key " + p.file("srv.key") +
                                             ";\n    ssl_client_certificate " + p.file("ca.pem") +
                                             ";\n    ssl_verify_client on;\n"
                                             "    location = /who { return 200 \"$ssl_client_s_dn\"; }\n"));
    Peer server(nginxCommand(dir));
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/who";
    HttpEngine without;
    without.get(url);
    EXPECT_EQ(without.status(), 400);  // nginx: no required certificate was sent
    EXPECT_TRUE(without.certRequested);
    HttpEngine e;
    ASSERT_TRUE(useClientCert(e.tcp, "client", e.log));
    ASSERT_TRUE(e.get(url)) << dir.read("error.log") << e.log.all();
    EXPECT_EQ(e.status(), 200);
    EXPECT_EQ(e.text(), "CN=client");
    EXPECT_TRUE(e.certRequested);
    // A request on the kept-alive connection reports the request as well.
    const std::string conn = e.field("X-Conn");
    ASSERT_TRUE(e.get(url)) << e.log.all();
    EXPECT_EQ(e.field("X-Conn"), conn);
    EXPECT_TRUE(e.certRequested);
}

class Lighttpd {
public:
    Lighttpd() {
        runTool("mkdir -p " + m_dir.file("root/digest") + " " + m_dir.file("root/digest256") + " " +
                m_dir.file("root/secret"));
        m_dir.write("root/index.html", "the index\n");
        m_dir.write("root/digest/index.html", "md5 door\n");
        m_dir.write("root/digest256/index.html", "sha door\n");
        m_dir.write("root/secret/index.html", "basic door\n");
        // Slow output goes out in chunks; the cookie it gets is echoed.
        m_dir.write("root/slow.sh",
                    "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\nSet-Cookie: k=v%s; Path=/\\r\\n\\r\\n' "
                    "\"$QUERY_STRING\"\necho \"cookie=$HTTP_COOKIE\"\nsleep 0.3\necho part two\n");
        runTool("chmod 755 " + m_dir.file("root/slow.sh"));
        m_dir.write("users", "bob:Bob's pass\n");
        const std::string port = std::to_string(lvtest::freeLoopbackPort());
        m_dir.write("l.conf",
                    "server.document-root = \"" + m_dir.file("root") + "\"\nserver.port = " + port +
                        "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + m_dir.file("err.log") +
                        "\"\nserver.stream-response-body = 2\n"
                        "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_redirect\", \"mod_cgi\", "
                        "\"mod_deflate\")\nmimetype.assign = (\".html\" => \"text/html\", \".txt\" => "
                        "\"text/plain\")\nindex-file.names = (\"index.html\")\n"
                        "cgi.assign = (\".sh\" => \"\")\nurl.redirect = (\"^/old$\" => \"/index.html\")\n"
                        "deflate.mimetypes = (\"text/html\")\ndeflate.allowed-encodings = (\"gzip\")\n"
                        "deflate.min-compress-size = 1\n"
                        "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" +
                        m_dir.file("users") +
                        "\"\nauth.require = ( \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"R m\", "
                        "\"require\" => \"valid-user\", \"algorithm\" => \"MD5\"),\n \"/digest256/\" => "
                        "(\"method\" => \"digest\", \"realm\" => \"R s\", \"require\" => \"valid-user\", "
                        "\"algorithm\" => \"SHA-256\"),\n \"/secret/\" => (\"method\" => \"basic\", \"realm\" => "
                        "\"R b\", \"require\" => \"valid-user\") )\n");
        m_process.reset(new BackgroundProcess("exec /usr/sbin/lighttpd -D -f " + m_dir.file("l.conf")));
        m_base = "http://127.0.0.1:" + port;
        m_port = std::stoi(port);
        for (int i = 0; i < 200 && !canConnect(m_port); ++i) usleep(50000);
    }
    const std::string& base() const { return m_base; }
    int port() const { return m_port; }
    std::string errors() const { return m_dir.read("err.log"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    std::string m_base;
    int m_port = 0;
};

TEST_F(HttpPeers, LighttpdAuthenticationRedirectsCookiesAndChunks) {
    Lighttpd server;
    ASSERT_TRUE(canConnect(server.port())) << server.errors();
    HttpEngine e;
    e.control.m_login.setFromUtf8("bob");
    XString pw("Bob's pass");
    e.control.setPasswordX(pw, e.log);
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/digest/index.html", 200, "md5 door\n"},
        {"/digest256/index.html", 200, "sha door\n"},
        // Basic is not chosen on its own over plain HTTP.
        {"/secret/index.html", 401, nullptr},
    };
    for (const Case& c : cases) {
        for (bool full : {false, true}) {
            bool ok;
            if (full) {
                _lvHttpRequest req;
                req.setPathUtf8(c.path);
                ok = e.full(req, "127.0.0.1", server.port());
            } else {
                ok = e.get(server.base() + c.path);
            }
            EXPECT_EQ(ok, true) << c.path << e.log.all();
            EXPECT_EQ(e.status(), c.status) << c.path << (full ? " full" : " quick");
            if (c.body) {
                EXPECT_EQ(e.text(), c.body) << c.path;
            }
        }
    }
    EXPECT_TRUE(e.log.hasError("Cannot automatically choose non-secure Basic authentication"));
    // Explicit Basic goes up front.
    e.control.m_authMethod.setString("basic");
    ASSERT_TRUE(e.get(server.base() + "/secret/index.html"));
    EXPECT_EQ(e.text(), "basic door\n");
    e.control.m_authMethod.clear();

    HttpEngine r;
    r.control.m_defaultHeaders.replaceMimeFieldUtf8("Accept-Encoding", "gzip", r.log);
    ASSERT_TRUE(r.get(server.base() + "/old"));
    EXPECT_TRUE(r.result.m_wasRedirected);
    EXPECT_EQ(r.field("Content-Encoding"), "gzip");
    EXPECT_EQ(r.text(), "the index\n");
    EXPECT_EQ(r.text(), curl("-L --compressed " + server.base() + "/old"));

    HttpEngine c;
    c.control.m_cookieDir.setString("memory");
    ASSERT_TRUE(c.get(server.base() + "/slow.sh?1"));
    EXPECT_EQ(c.field("Transfer-Encoding"), "chunked");
    EXPECT_EQ(c.text(), "cookie=\npart two\n");
    ASSERT_TRUE(c.get(server.base() + "/slow.sh?2"));
    EXPECT_EQ(c.text(), "cookie=k=v1\npart two\n");
}

// s_server -www answers one request per connection and says whether the
// session was resumed: the second connection offers the first's session.
// (The TLS engine keeps no TLS 1.3 tickets yet, so TLS 1.2 is asked for.)
TEST_F(HttpPeers, TlsSessionsResumeAcrossPooledConnections) {
    const Pki& p = Pki::get();
    for (const char* version : {"-tls1_2"}) {
        SCOPED_TRACE(version);
        Peer server("openssl s_server -accept 127.0.0.1:PORT -cert " + p.file("srv.pem") + " -key " +
                    p.file("srv.key") + " -www -quiet " + version);
        const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
        HttpEngine e;
        ASSERT_TRUE(e.get(url)) << e.log.all();
        EXPECT_NE(e.text().find("New, TLSv1."), std::string::npos) << e.text();
        ASSERT_TRUE(e.get(url)) << e.log.all();
        EXPECT_NE(e.text().find("Reused, TLSv1."), std::string::npos) << e.text();
    }
}

// The two origins the proxy tests reach: lighttpd over plain HTTP (absolute
// URIs) and s_server over TLS (a CONNECT tunnel).
struct ProxyOrigins {
    Lighttpd web;
    Peer tls{"openssl s_server -accept 127.0.0.1:PORT -cert " + Pki::get().file("srv.pem") + " -key " +
             Pki::get().file("srv.key") + " -www -quiet"};
};

void useProxy(HttpEngine& e, int port, const char* method, const char* user, const char* password) {
    XString host("127.0.0.1"), m(method), u(user), pw(password);
    e.tcp.put_HttpProxyHostname(host);
    e.tcp.put_HttpProxyPort(port);
    e.tcp.put_HttpProxyForHttp(true);
    e.tcp.put_HttpProxyAuthMethod(m);
    e.tcp.put_HttpProxyUsername(u);
    e.tcp.put_HttpProxyPassword(pw);
}

// Both origins through the proxy: their pages, or the proxy's 407 kept in
// the result when it lets nothing through, the tunnel failing with reason
// 50.
void getThroughProxy(HttpEngine& e, const ProxyOrigins& origins, bool through) {
    e.get(origins.web.base() + "/index.html");
    EXPECT_EQ(e.status(), through ? 200 : 407) << e.log.all();
    if (through) {
        EXPECT_EQ(e.text(), "the index\n");
    }
    // By address: a proxy given a name may try ::1 first, where s_server
    // does not listen.
    EXPECT_EQ(e.get("https://127.0.0.1:" + std::to_string(origins.tls.port()) + "/"), through) << e.log.all();
    if (through) {
        EXPECT_NE(e.text().find("TLSv1."), std::string::npos);
    } else {
        EXPECT_EQ(e.status(), 407) << e.log.all();
        EXPECT_EQ(e.connectFailReason, 50u) << e.log.all();
    }
}

TEST_F(HttpPeers, TinyproxyAbsoluteUrisTunnelsAnd407) {
    ProxyOrigins origins;
    ASSERT_TRUE(canConnect(origins.web.port()));
    for (bool auth : {false, true}) {
        TempDir dir = TempDir::inMemory();
        const int port = lvtest::freeLoopbackPort();
        dir.write("tp.conf", "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n" +
                                 (auth ? "BasicAuth u p\n" : ""));
        BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf") + " >" + dir.file("out") + " 2>&1");
        for (int i = 0; i < 200 && !canConnect(port); ++i) usleep(50000);
        ASSERT_TRUE(canConnect(port)) << dir.read("out");
        for (bool withLogin : {false, true}) {
            if (withLogin && !auth) continue;
            HttpEngine e;
            useProxy(e, port, "", withLogin ? "u" : "", withLogin ? "p" : "");
            getThroughProxy(e, origins, !auth || withLogin);
            if (auth && !withLogin) {
                // tinyproxy offers Basic only: with no login there is
                // nothing to answer it with, so its 407 stays.
                EXPECT_TRUE(e.log.hasError("The proxy asks for credentials, but no username is set."));
            }
        }
    }
}

// Each request to gnutls-serv needs a new connection, which offers the
// pooled session.
TEST_F(HttpPeers, GnutlsSessionsResumeAcrossPooledConnections) {
    const Pki& p = Pki::get();
    Peer server(gnutlsHttpCommand(p));
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
    HttpEngine e;
    ASSERT_TRUE(e.get(url)) << e.log.all();
    EXPECT_NE(e.text().find("TLS1.2"), std::string::npos) << e.text();
    const std::string first = gnutlsSessionId(e.text());
    ASSERT_FALSE(first.empty()) << e.text();
    ASSERT_TRUE(e.get(url)) << e.log.all();
    EXPECT_EQ(gnutlsSessionId(e.text()), first);
    HttpEngine other;
    ASSERT_TRUE(other.get(url)) << other.log.all();
    EXPECT_NE(gnutlsSessionId(other.text()), first);
}

// nginx redirects from https to http on the same host name: the login sent
// up front over TLS must not follow in the clear.
TEST_F(HttpPeers, HttpsToHttpRedirectDropsTheLogin) {
    const Pki& p = Pki::get();
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    const std::string plain = std::to_string(lvtest::freeLoopbackPort());
    dir.write("n.conf",
              nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT ssl;\n    listen 127.0.0.1:" + plain +
                                   ";\n    ssl_certificate " + p.file("srv.pem") + ";\n    ssl_certificate_key " +
                                   p.file("srv.key") + ";\n    location = /go { return 302 http://localhost:" + plain +
                                   "/echo; }\n    location = /echo { return 200 "
                                   "\"scheme=$scheme auth=[$http_authorization]\"; }\n"));
    Peer server(nginxCommand(dir));
    ASSERT_TRUE(canConnect(std::stoi(plain))) << dir.read("stderr");
    HttpEngine e;
    e.control.m_login.setFromUtf8("bob");
    XString pw("secret");
    e.control.setPasswordX(pw, e.log);
    e.control.m_authMethod.setString("basic");
    const std::string tls = "https://localhost:" + std::to_string(server.port());
    ASSERT_TRUE(e.get(tls + "/echo")) << e.log.all();
    EXPECT_EQ(e.text(), "scheme=https auth=[Basic Ym9iOnNlY3JldA==]");
    ASSERT_TRUE(e.get(tls + "/go")) << e.log.all();
    EXPECT_TRUE(e.result.m_wasRedirected);
    EXPECT_EQ(e.text(), "scheme=http auth=[]");
}

// squid with its Basic (password file) and NTLM (fake, any login) helpers;
// its access log names the user each request was let through as.
class Squid {
public:
    // PASSWD in authLines names the password file, where bob's is "p4ss".
    explicit Squid(std::string authLines) {
        const std::string d = m_dir.path();
        // squid's own user writes its logs there. By the Linux shell: a
        // Windows program's chmod sets no such bits.
        runTool("chmod 0777 '" + d + "'");
        const size_t at = authLines.find("PASSWD");
        if (at != std::string::npos) authLines.replace(at, 6, m_dir.file("passwd"));
        m_port = lvtest::freeLoopbackPort();
        m_dir.write("passwd", "bob:" + toolOutput("openssl passwd -1 p4ss"));
        runTool("chmod 0644 '" + m_dir.file("passwd") + "'");
        m_dir.write("squid.conf", "http_port 127.0.0.1:" + std::to_string(m_port) + "\npid_filename " + d +
                                      "/squid.pid\ncache_log " + d + "/cache.log\naccess_log " + d +
                                      "/access.log\ncache deny all\ncoredump_dir " + d +
                                      "\nnetdb_filename none\nshutdown_lifetime 0 seconds\n" + authLines +
                                      "acl authed proxy_auth REQUIRED\nhttp_access allow authed\n"
                                      "http_access deny all\n");
        m_process.reset(new BackgroundProcess("exec unshare --fork --pid --kill-child sh -c '/usr/sbin/squid -N -f " +
                                              m_dir.file("squid.conf") + " & wait'"));
        for (int i = 0; i < 600 && !canConnect(m_port); ++i) usleep(50000);
    }
    int port() const { return m_port; }
    std::string log() const { return m_dir.read("cache.log"); }
    std::string accessLog() const { return m_dir.read("access.log"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

TEST_F(HttpPeers, SquidBasicAndNtlmProxyLogins) {
    ProxyOrigins origins;
    ASSERT_TRUE(canConnect(origins.web.port()));
    struct Case {
        const char* helper;  // squid's auth_param lines, PASSWD for its file
        const char* method;
        const char* user;
        const char* password;
        bool through;
        // The user in squid's log: its fake NTLM helper reads a UTF-16 name
        // as far as the first zero byte, and names the domain the same way.
        const char* logged;
    } cases[] = {
        {"basic program /usr/lib/squid/basic_ncsa_auth PASSWD", "basic", "bob", "p4ss", true, "bob "},
        {"basic program /usr/lib/squid/basic_ncsa_auth PASSWD", "basic", "bob", "wrong", false, ""},
        {"basic program /usr/lib/squid/basic_ncsa_auth PASSWD", "basic", "", "", false, ""},
        {"ntlm program /usr/lib/squid/ntlm_fake_auth", "ntlm", "carol", "any", true, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.user + ":" + c.password);
        Squid squid(std::string("auth_param ") + c.helper + "\nauth_param " + c.method + " children 2\n");
        ASSERT_TRUE(canConnect(squid.port())) << squid.log();
        {
            HttpEngine e;
            useProxy(e, squid.port(), c.method, c.user, c.password);
            getThroughProxy(e, origins, c.through);
            // No password reaches the log, whatever the method.
            if (*c.password) {
                EXPECT_EQ(e.log.all().find(c.password), std::string::npos);
            }
        }
        if (c.through) {
            // squid logs a tunnel when it ends: the pool's connection closed
            // with the engine above, and the entry follows soon after.
            std::string log = squid.accessLog();
            for (int i = 0; i < 300 && log.find("TCP_TUNNEL/200 ") == std::string::npos; ++i) {
                usleep(50000);
                log = squid.accessLog();
            }
            EXPECT_NE(log.find("TCP_TUNNEL/200 "), std::string::npos) << log;
            EXPECT_NE(log.find(" CONNECT 127.0.0.1:" + std::to_string(origins.tls.port()) + " " + c.logged),
                      std::string::npos)
                << log;
        }
    }
}

}  // namespace
