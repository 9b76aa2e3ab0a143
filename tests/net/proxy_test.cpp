// The connection object through real proxies started on the loopback:
// danted and microsocks (SOCKS 4 and 5, user/password), tinyproxy (Basic,
// 407, HTTP/1.0 replies), squid (Digest) and python3 proxies for Digest
// and for the replies a proxy may send badly (chunked 407 bodies, endless
// headers, non-2xx successes).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "../support/RecordingLog.h"
#include "../support/TestAccount.h"
#include "NetPeer.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/HttpConnectReply.h"
#include "net/HttpDigestAuth.h"
#include "net/ClsSocket.h"
#include "net/HttpProxyClient.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"

namespace {

StringBuffer sb(const std::string& s) {
    StringBuffer b;
    b.append(s.c_str());
    return b;
}

void setX(XString& x, const char* s) {
    x.clear();
    x.appendUtf8(s);
}

int unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

bool waitListening(int port, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, (sockaddr*)&a, sizeof(a)) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool haveTool(const char* path) { return access(path, X_OK) == 0; }

void socksSettings(_clsTcp& tcp, int version, int port, const char* user, const char* password) {
    tcp.put_SocksVersion(version);
    XString x;
    setX(x, "127.0.0.1");
    tcp.put_SocksHostname(x);
    tcp.put_SocksPort(port);
    setX(x, user);
    tcp.put_SocksUsername(x);
    setX(x, password);
    tcp.put_SocksPassword(x);
}

void httpProxySettings(_clsTcp& tcp, int port, const char* method, const char* user, const char* password) {
    tcp.setProxyHostnameAndPort(("127.0.0.1:" + std::to_string(port)).c_str());
    XString x;
    setX(x, method);
    tcp.put_HttpProxyAuthMethod(x);
    setX(x, user);
    tcp.put_HttpProxyUsername(x);
    setX(x, password);
    tcp.put_HttpProxyPassword(x);
}

// One connect through the settings and an echo round trip.
struct Road {
    TcpSettings tcp;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
    Socket2Ref conn{Socket2Ref::createWithRef()};

    Road() { tcp.m_connectTimeoutMs = 5000; }
    bool connect(int port, const char* host = "127.0.0.1") {
        return conn->socket2Connect(sb(host), port, false, tcp, 5000, sp, log);
    }
    std::string echo(const std::string& text) {
        if (!conn->s2_sendFewBytes((const unsigned char*)text.data(), (unsigned)text.size(), 3000, log, sp))
            return "(send failed)";
        DataBuffer got;
        if (!conn->receiveAtLeastNBytes(got, (unsigned)text.size(), 4096, 3000, sp, log)) return "(recv failed)";
        return std::string((const char*)got.getData2(), got.getSize());
    }
    void socks(int version, int port, const char* user = "", const char* password = "") {
        socksSettings(tcp, version, port, user, password);
    }
    void httpProxy(int port, const char* method = "", const char* user = "", const char* password = "") {
        httpProxySettings(tcp, port, method, user, password);
        log.m_uncommonOptions.append("UseHttpProxyConnect");
    }
};

// The socket component's ConnectFailReason after a connect through a proxy
// that refuses it.
struct Component {
    ClsSocket* socket = ClsSocket::createNewCls();
    Component() { socket->put_HttpProxyForHttp(false); }
    ~Component() { socket->decRefCount(); }
    int failReason(int port) {
        XString host;
        setX(host, "127.0.0.1");
        EXPECT_FALSE(socket->Connect(host, port, false, 5000, nullptr));
        return socket->get_ConnectFailReason();
    }
};

// danted checks user names against system accounts.
using lvtest::ensureTestAccount;

class Dante {
public:
    Dante(const char* method) {
        m_port = unusedPort();
        m_dir.write("d.conf", "logoutput: " + m_dir.file("d.log") + "\ninternal: 127.0.0.1 port = " +
                                  std::to_string(m_port) + "\nexternal: 127.0.0.1\nsocksmethod: " + method +
                                  "\nuser.unprivileged: nobody\nclient pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                  "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        m_proc.reset(new BackgroundProcess("exec /usr/sbin/danted -f " + m_dir.file("d.conf") + " -p " +
                                           m_dir.file("d.pid") + " -N 1"));
        m_ok = waitListening(m_port);
    }
    ~Dante() {
        const std::string pid = m_dir.read("d.pid");
        if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }
    int port() const { return m_port; }
    bool ok() const { return m_ok; }

private:
    TempDir m_dir;
    int m_port;
    bool m_ok = false;
    std::unique_ptr<BackgroundProcess> m_proc;
};

TEST(ProxyRoad, DanteSocks4AndSocks5NoAuth) {
    if (!haveTool("/usr/sbin/danted")) GTEST_SKIP() << "danted is not installed";
    PythonServer echo("echo", false);
    Dante dante("none");
    ASSERT_TRUE(dante.ok());
    for (int version : {4, 5}) {
        Road r;
        r.socks(version, dante.port());
        ASSERT_TRUE(r.connect(echo.port())) << r.log.all();
        EXPECT_TRUE(r.conn->throughProxy());
        EXPECT_EQ(r.echo("ping" + std::to_string(version)), "ping" + std::to_string(version));
    }
}

TEST(ProxyRoad, DanteSocks5UserPassword) {
    if (!haveTool("/usr/sbin/danted")) GTEST_SKIP() << "danted is not installed";
    ASSERT_TRUE(ensureTestAccount());
    PythonServer echo("echo", false);
    Dante dante("username");
    ASSERT_TRUE(dante.ok());
    {
        Road r;
        r.socks(5, dante.port(), "lvtest", "lvpass");
        ASSERT_TRUE(r.connect(echo.port())) << r.log.all();
        EXPECT_EQ(r.echo("authed"), "authed");
    }
    // Each refusal of the credentials leaves reason 50, down to what the
    // socket component reports.
    {
        Road r;
        r.socks(5, dante.port(), "lvtest", "wrong");
        EXPECT_FALSE(r.connect(echo.port()));
        EXPECT_TRUE(r.log.hasError("SOCKS5 server rejected username/password"));
        EXPECT_EQ(r.sp.m_connectFailReason, 50u) << r.log.all();
        Component c;
        socksSettings(*c.socket, 5, dante.port(), "lvtest", "wrong");
        EXPECT_EQ(c.failReason(echo.port()), 50);
    }
    {
        // Without a password only "no authentication" is offered, which
        // this server refuses.
        Road r;
        r.socks(5, dante.port(), "lvtest", "");
        EXPECT_FALSE(r.connect(echo.port()));
        EXPECT_TRUE(r.log.hasError("No acceptable SOCKS5 methods"));
        EXPECT_EQ(r.sp.m_connectFailReason, 50u) << r.log.all();
        Component c;
        socksSettings(*c.socket, 5, dante.port(), "", "");
        EXPECT_EQ(c.failReason(echo.port()), 50);
    }
}

TEST(ProxyRoad, MicrosocksWithCredentials) {
    if (!haveTool("/usr/bin/microsocks")) GTEST_SKIP() << "microsocks is not installed";
    PythonServer echo("echo", false);
    const int port = unusedPort();
    BackgroundProcess proxy("exec /usr/bin/microsocks -i 127.0.0.1 -p " + std::to_string(port) + " -u alice -P s3cret");
    ASSERT_TRUE(waitListening(port));
    Road r;
    r.socks(5, port, "alice", "s3cret");
    // A name without a dot is resolved here and sent as an address.
    ASSERT_TRUE(r.connect(echo.port(), "localhost")) << r.log.all();
    EXPECT_EQ(r.echo("via name"), "via name");
    Road bad;
    bad.socks(5, port, "alice", "nope");
    EXPECT_FALSE(bad.connect(echo.port()));
    EXPECT_EQ(bad.sp.m_connectFailReason, 50u) << bad.log.all();
}

// ssh -D in front of an sshd started on a private port; skipped (with the
// reason) when no sshd can be run here.
TEST(ProxyRoad, SshDynamicForwarding) {
    if (!haveTool("/usr/sbin/sshd") || !haveTool("/usr/bin/ssh")) GTEST_SKIP() << "sshd or ssh is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "sshd needs root to switch to the test account";
    ASSERT_TRUE(ensureTestAccount());
    TempDir t;
    const int sshPort = unusedPort();
    const int socksPort = unusedPort();
    ASSERT_EQ(
        runTool("chmod 755 " + t.path() + " && mkdir -p /run/sshd && ssh-keygen -q -t ed25519 -N '' -f " +
                t.file("host") + " && ssh-keygen -q -t ed25519 -N '' -f " + t.file("user") + " && cp " +
                t.file("user.pub") + " " + t.file("authorized_keys") + " && chmod 644 " + t.file("authorized_keys"))
            .status,
        0);
    t.write("sshd_config", "Port " + std::to_string(sshPort) + "\nListenAddress 127.0.0.1\nHostKey " + t.file("host") +
                               "\nPidFile " + t.file("sshd.pid") + "\nAuthorizedKeysFile " + t.file("authorized_keys") +
                               "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\nAllowTcpForwarding yes\n");
    BackgroundProcess sshd("exec /usr/sbin/sshd -D -e -f " + t.file("sshd_config") + " 2>" + t.file("sshd.log"));
    if (!waitListening(sshPort)) GTEST_SKIP() << "sshd did not start: " << t.read("sshd.log");
    BackgroundProcess client("exec /usr/bin/ssh -N -D 127.0.0.1:" + std::to_string(socksPort) + " -p " +
                             std::to_string(sshPort) + " -i " + t.file("user") +
                             " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
                             "lvtest@127.0.0.1 2>" +
                             t.file("ssh.log"));
    ASSERT_TRUE(waitListening(socksPort, 10000)) << t.read("ssh.log");
    PythonServer echo("echo", false);
    for (int version : {4, 5}) {
        Road r;
        r.socks(version, socksPort);
        ASSERT_TRUE(r.connect(echo.port())) << r.log.all();
        EXPECT_EQ(r.echo("over ssh"), "over ssh");
    }
}

class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& extra) {
        m_port = unusedPort();
        m_dir.write("tp.conf", "Port " + std::to_string(m_port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\n" +
                                   "Timeout 30\nLogLevel Critical\n" + extra);
        m_proc.reset(new BackgroundProcess("exec /usr/bin/tinyproxy -d -c " + m_dir.file("tp.conf")));
        m_ok = waitListening(m_port);
    }
    int port() const { return m_port; }
    bool ok() const { return m_ok; }

private:
    TempDir m_dir;
    int m_port;
    bool m_ok;
    std::unique_ptr<BackgroundProcess> m_proc;
};

TEST(ProxyRoad, TinyproxyBasicAuthAnd407) {
    if (!haveTool("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    PythonServer echo("echo", false);
    Tinyproxy tp("BasicAuth bob p4ss\n");
    ASSERT_TRUE(tp.ok());
    {
        Road r;
        r.httpProxy(tp.port(), "Basic", "bob", "p4ss");
        ASSERT_TRUE(r.connect(echo.port())) << r.log.all();
        EXPECT_TRUE(r.conn->throughProxy());
        EXPECT_EQ(r.echo("tunnelled"), "tunnelled");
        // The credentials never reach the log.
        EXPECT_EQ(r.log.all().find("Ym9iOnA0c3M="), std::string::npos);
        EXPECT_NE(r.log.all().find("Proxy-Authorization: ****"), std::string::npos);
    }
    {
        // tinyproxy refuses a wrong password with an HTTP/1.0 401: not a
        // tunnel, and a refusal of the credentials all the same.
        Road r;
        r.httpProxy(tp.port(), "Basic", "bob", "wrong");
        EXPECT_FALSE(r.connect(echo.port()));
        EXPECT_TRUE(r.log.hasError("Non-success CONNECT response.")) << r.log.all();
        EXPECT_EQ(r.sp.m_connectFailReason, 50u) << r.log.all();
        Component c;
        httpProxySettings(*c.socket, tp.port(), "Basic", "bob", "wrong");
        EXPECT_EQ(c.failReason(echo.port()), 50);
    }
    {
        // No credentials: an HTTP/1.0 407, which is not a tunnel either.
        Road r;
        r.httpProxy(tp.port());
        EXPECT_FALSE(r.connect(echo.port()));
        EXPECT_NE(r.log.all().find("Proxy authentication is required."), std::string::npos) << r.log.all();
        EXPECT_EQ(r.sp.m_connectFailReason, 50u) << r.log.all();
        Component c;
        httpProxySettings(*c.socket, tp.port(), "", "", "");
        EXPECT_EQ(c.failReason(echo.port()), 50);
    }
}

TEST(ProxyRoad, NcatHttpProxy) {
    if (!haveTool("/usr/bin/ncat")) GTEST_SKIP() << "ncat is not installed";
    PythonServer echo("echo", false);
    const int port = unusedPort();
    BackgroundProcess proxy("exec /usr/bin/ncat -l 127.0.0.1 " + std::to_string(port) +
                            " --proxy-type http --keep-open");
    ASSERT_TRUE(waitListening(port));
    Road r;
    r.httpProxy(port);
    ASSERT_TRUE(r.connect(echo.port())) << r.log.all();
    EXPECT_EQ(r.echo("ncat"), "ncat");
}

// squid with its digest_file_auth helper over a plain password file.
TEST(ProxyRoad, SquidDigestAuth) {
    if (!haveTool("/usr/sbin/squid")) GTEST_SKIP() << "squid is not installed";
    PythonServer echo("echo", false);
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const int port = unusedPort();
    const std::string d = dir.path();
    dir.write("passwd", "bob:p4ss\n");
    dir.write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + d +
                                "/squid.pid\ncache_log " + d +
                                "/cache.log\naccess_log none\ncache deny all\n"
                                "coredump_dir " +
                                d +
                                "\nnetdb_filename none\nshutdown_lifetime 0 seconds\n"
                                "auth_param digest program /usr/lib/squid/digest_file_auth " +
                                d +
                                "/passwd\n"
                                "auth_param digest realm lv-squid\nauth_param digest children 2\n"
                                "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n");
    chmod(dir.file("passwd").c_str(), 0644);
    BackgroundProcess squid("exec unshare --fork --pid --kill-child sh -c '/usr/sbin/squid -N -f " +
                            dir.file("squid.conf") + " & wait'");
    ASSERT_TRUE(waitListening(port, 30000)) << dir.read("cache.log");
    {
        Road r;
        r.httpProxy(port, "digest", "bob", "p4ss");
        ASSERT_TRUE(r.connect(echo.port())) << r.log.all() << dir.read("cache.log");
        EXPECT_NE(r.log.all().find("Re-sending with Digest Authorization header..."), std::string::npos);
        EXPECT_EQ(r.echo("through squid"), "through squid");
    }
    {
        Road r;
        r.httpProxy(port, "digest", "bob", "wrong");
        EXPECT_FALSE(r.connect(echo.port()));
        EXPECT_TRUE(r.log.hasError("The proxy refused the Digest credentials.")) << r.log.all();
        EXPECT_EQ(r.sp.m_connectFailReason, 50u);
        // A 407 answering the credentials, through the socket component.
        for (const char* method : {"digest", "basic"}) {
            Component c;
            httpProxySettings(*c.socket, port, method, "bob", "wrong");
            EXPECT_EQ(c.failReason(echo.port()), 50) << method;
        }
    }
}

// A python3 proxy that answers each CONNECT from a script of replies, then
// relays to the destination after a 2xx.
class ScriptedProxy {
public:
    explicit ScriptedProxy(const std::string& mode) {
        static const char* script = R"PY(
import socket, sys, threading, os, re, hashlib
mode, out, dest = sys.argv[1], sys.argv[2], int(sys.argv[3])
DIGEST = {'digest-md5': ['MD5'], 'digest-sha256': ['SHA-256'], 'digest-sess': ['SHA-256-sess'],
          'digest-both': ['MD5', 'SHA-256']}
def digest_ok(h, nonce):
    m = re.search(rb'\r\nProxy-Authorization: Digest (.*?)\r\n', h)
    if not m: return False
    p = {k: (q if q else t) for k, q, t in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^\s,]+))', m.group(1).decode())}
    alg = p.get('algorithm', 'MD5')
    H = lambda x: hashlib.new('md5' if alg.startswith('MD5') else 'sha256', x.encode()).hexdigest()
    ha1 = H('bob:lv-realm:pw')
    if alg.endswith('-sess'): ha1 = H(ha1 + ':' + nonce + ':' + p['cnonce'])
    target = h.split(b' ')[1].decode()
    want = H(':'.join([ha1, nonce, p['nc'], p['cnonce'], p['qop'], H('CONNECT:' + target)]))
    return (p.get('username') == 'bob' and p.get('uri') == target and p.get('opaque') == 'op-aque' and
            p.get('qop') == 'auth' and alg == DIGEST[mode][-1] and p.get('response') == want)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(8)
open(out + '.tmp', 'w').write(str(s.getsockname()[1])); os.rename(out + '.tmp', out)
def head(c):
    d = b''
    while b'\r\n\r\n' not in d:
        x = c.recv(1)
        if not x: return None
        d += x
    return d
def relay(a, b):
    try:
        while True:
            x = a.recv(65536)
            if not x: break
            b.sendall(x)
    except OSError: pass
n = 0
while True:
    c, _ = s.accept(); n += 1
    h = head(c)
    if h is None: c.close(); continue
    authed = b'Proxy-Authorization: Basic' in h
    if mode in DIGEST and not digest_ok(h, 'n0nce-%d' % (n // 2)):
        c.sendall(b'HTTP/1.1 407 Auth\r\n' + b''.join(
            b'Proxy-Authenticate: Digest realm="lv-realm", qop="auth,auth-int", algorithm=%s, '
            b'nonce="n0nce-%d", opaque="op-aque"\r\n' % (a.encode(), (n + 1) // 2) for a in DIGEST[mode]) +
            b'Content-Length: 0\r\n\r\n')
        c.close(); continue
    if mode == 'chunked407' and not authed:
        c.sendall(b'HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm="x"\r\nTransfer-Encoding: chunked\r\n\r\n'
                  b'5\r\nhello\r\n3;x=1\r\nabc\r\n0\r\n\r\n')
        c.close(); continue
    if mode == 'always407':
        c.sendall(b'HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm="x"\r\nContent-Length: 0\r\n\r\n')
        c.close(); continue
    if mode == 'endless':
        c.sendall(b'HTTP/1.1 200 OK\r\n')
        try:
            while True: c.sendall(b'X-Filler: ' + b'a' * 1000 + b'\r\n')
        except OSError: pass
        c.close(); continue
    if mode == 'hugechunk':
        c.sendall(b'HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n')
        c.close(); continue
    if mode == 'redirect':
        c.sendall(b'HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n'); c.close(); continue
    if mode == 'status200text':
        c.sendall(b'HTTP/1.0 403 Forbidden 200 \r\n\r\n'); c.close(); continue
    body = b'b' * 300 if mode == 'body300' else b''
    c.sendall(b'HTTP/1.1 200 Connection established\r\nContent-Length: %d\r\n\r\n' % len(body) + body + b'EARLY')
    d = socket.create_connection(('127.0.0.1', dest))
    threading.Thread(target=relay, args=(d, c), daemon=True).start()
    relay(c, d)
)PY";
        m_dir.write("proxy.py", script);
        m_echo.reset(new PythonServer("echo", false));
        m_proc.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("proxy.py") + " " + mode + " " +
                                           m_dir.file("port") + " " + std::to_string(m_echo->port())));
        const std::string p = waitForFile(m_dir, "port");
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }
    int echoPort() const { return m_echo->port(); }

private:
    TempDir m_dir;
    std::unique_ptr<PythonServer> m_echo;
    std::unique_ptr<BackgroundProcess> m_proc;
    int m_port = 0;
};

TEST(ProxyRoad, ScriptedProxyReplies) {
    {
        // A chunked 407 body is read whole before the Basic retry; the
        // bytes after the 200 reply's body belong to the tunnel.
        ScriptedProxy p("chunked407");
        Road r;
        r.httpProxy(p.port(), "", "bob", "pw");
        ASSERT_TRUE(r.connect(p.echoPort())) << r.log.all();
        EXPECT_NE(r.log.all().find("Re-sending with Basic Authorization header..."), std::string::npos);
        DataBuffer early;
        ASSERT_TRUE(r.conn->receiveAtLeastNBytes(early, 5, 5, 3000, r.sp, r.log));
        EXPECT_EQ(std::string((const char*)early.getData2(), early.getSize()), "EARLY");
        EXPECT_EQ(r.echo("x"), "x");
    }
    {
        ScriptedProxy p("body300");
        Road r;
        r.httpProxy(p.port());
        ASSERT_TRUE(r.connect(p.echoPort())) << r.log.all();
        DataBuffer early;
        ASSERT_TRUE(r.conn->receiveAtLeastNBytes(early, 5, 5, 3000, r.sp, r.log));
        EXPECT_EQ(std::string((const char*)early.getData2(), early.getSize()), "EARLY");
    }
    {
        // Credentials sent and refused again: the reason callers read.
        ScriptedProxy p("always407");
        Road r;
        r.httpProxy(p.port(), "Basic", "bob", "pw");
        EXPECT_FALSE(r.connect(p.echoPort()));
        EXPECT_EQ(r.sp.m_connectFailReason, 50u) << r.log.all();
    }
    struct Bad {
        const char* mode;
        const char* error;
    } bad[] = {
        {"endless", "No end marker within the read limit."},
        {"hugechunk", "Invalid or too large chunk size in the proxy's reply."},
        {"redirect", "Non-success CONNECT response."},
        {"status200text", "Non-success CONNECT response."},
    };
    for (const Bad& b : bad) {
        ScriptedProxy p(b.mode);
        Road r;
        r.httpProxy(p.port(), "", "bob", "pw");
        EXPECT_FALSE(r.connect(p.echoPort())) << b.mode;
        EXPECT_TRUE(r.log.hasError(b.error)) << b.mode << "\n" << r.log.all();
    }
}

TEST(ProxyRoad, ScriptedProxyDigest) {
    // The proxy checks the answer with python's own hashes; with two
    // challenges the stronger is answered.
    for (const char* mode : {"digest-md5", "digest-sha256", "digest-sess", "digest-both"}) {
        SCOPED_TRACE(mode);
        ScriptedProxy p(mode);
        Road r;
        r.httpProxy(p.port(), "digest", "bob", "pw");
        ASSERT_TRUE(r.connect(p.echoPort())) << r.log.all();
        EXPECT_NE(r.log.all().find("Re-sending with Digest Authorization header..."), std::string::npos);
        EXPECT_EQ(r.log.all().find("pw"), std::string::npos) << r.log.all();
        DataBuffer early;
        ASSERT_TRUE(r.conn->receiveAtLeastNBytes(early, 5, 5, 3000, r.sp, r.log));
        EXPECT_EQ(r.echo("digest"), "digest");
    }
    {
        // A proxy that offers only Digest gets it without the method named.
        ScriptedProxy p("digest-sha256");
        Road r;
        r.httpProxy(p.port(), "", "bob", "pw");
        ASSERT_TRUE(r.connect(p.echoPort())) << r.log.all();
    }
    {
        ScriptedProxy p("digest-md5");
        Road r;
        r.httpProxy(p.port(), "digest", "bob", "wrong");
        EXPECT_FALSE(r.connect(p.echoPort()));
        EXPECT_TRUE(r.log.hasError("The proxy refused the Digest credentials.")) << r.log.all();
        EXPECT_EQ(r.sp.m_connectFailReason, 50u);
    }
    {
        // Asked for Digest, a Basic-only proxy does not get the password.
        ScriptedProxy p("always407");
        Road r;
        r.httpProxy(p.port(), "digest", "bob", "pw");
        EXPECT_FALSE(r.connect(p.echoPort()));
        EXPECT_TRUE(r.log.hasError("The proxy offers no Digest challenge this client can answer.")) << r.log.all();
    }
}

// RFC 7616 section 3.9.1 and RFC 2617 section 3.5 (GET requests).
TEST(HttpDigest, PublishedVectors) {
    const struct {
        const char* challenge;
        const char* password;
        const char* cnonce;
        const char* response;
    } cases[] = {
        {"realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {"realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "8ca523f5e9506fed4657c9700eebdbec"},
        {"realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenge);
        HttpDigestChallenge d;
        ASSERT_TRUE(d.parse(c.challenge, c.challenge + strlen(c.challenge)));
        StringBuffer out;
        lvtest::RecordingLog log;
        ASSERT_TRUE(d.answer("GET", "/dir/index.html", "Mufasa", c.password, c.cnonce, 1, out, log));
        const std::string value = out.getString();
        EXPECT_NE(value.find(std::string("response=\"") + c.response + "\""), std::string::npos) << value;
        EXPECT_NE(value.find("qop=auth, nc=00000001"), std::string::npos) << value;
        EXPECT_NE(value.find("opaque=\"" + std::string(d.m_opaque.getString()) + "\""), std::string::npos);
    }
}

TEST(HttpDigest, ChallengeParsing) {
    const struct {
        const char* text;
        bool ok;
        int strength;
        const char* nonce;
    } cases[] = {
        {"realm=\"r\", nonce=\"a\\\"b\\\\c\"", true, 1, "a\"b\\c"},
        {"nonce=abc, realm=r, algorithm=SHA-256-sess, qop=auth", true, 2, "abc"},
        // The next challenge of the field ends this one.
        {"realm=\"r\", nonce=\"n\", Basic realm=\"b\"", true, 1, "n"},
        {"realm=\"r\", nonce=\"n\", algorithm=SHA-512-256", true, 0, "n"},
        {"realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", true, 0, "n"},
        {"realm=\"r\"", false, 0, ""},
        {"realm=\"r\", nonce=\"unterminated", false, 0, ""},
        {"realm=\"r\", nonce=\"n\r\nX-Injected: 1\"", false, 0, ""},
        {"realm=\"r\" nonce=\"n\"", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HttpDigestChallenge d;
        ASSERT_EQ(d.parse(c.text, c.text + strlen(c.text)), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(d.strength(), c.strength);
        EXPECT_STREQ(d.m_nonce.getString(), c.nonce);
    }
    // Of two challenges the reply keeps the one with the stronger hash.
    const char* text =
        "HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=\"a\", nonce=\"1\", algorithm=SHA-256\r\n"
        "Proxy-Authenticate: Digest realm=\"b\", nonce=\"2\", algorithm=MD5\r\n\r\n";
    HttpConnectReply reply;
    ASSERT_TRUE(reply.parse(text, (unsigned)strlen(text)));
    ASSERT_TRUE(reply.m_offersDigest);
    EXPECT_STREQ(reply.m_digest.m_nonce.getString(), "1");
}

TEST(HttpConnectReply, ParsesStatusFramingAndSchemes) {
    const char* text =
        "HTTP/1.1 407 Proxy Authentication Required\r\nproxy-authenticate: NTLM TlRMTVNTUAACAAAA\r\n"
        "Proxy-Authenticate: Basic realm=\"p\"\r\nTRANSFER-ENCODING: chunked\r\nContent-Length: 12\r\n\r\n";
    HttpConnectReply r;
    ASSERT_TRUE(r.parse(text, (unsigned)strlen(text)));
    EXPECT_EQ(r.m_status, 407);
    EXPECT_FALSE(r.isSuccess());
    EXPECT_TRUE(r.m_chunked);
    EXPECT_TRUE(r.m_offersBasic);
    EXPECT_TRUE(r.m_offersNtlm);
    EXPECT_STREQ(r.m_ntlmChallenge.getString(), "TlRMTVNTUAACAAAA");
    EXPECT_EQ(r.m_contentLength, 12);
    for (const char* s : {"HTTP/1.0 200", "HTTP/1.1 204 No Content\r\n\r\n"}) {
        HttpConnectReply ok;
        ASSERT_TRUE(ok.parse(s, (unsigned)strlen(s))) << s;
        EXPECT_TRUE(ok.isSuccess()) << s;
    }
    for (const char* s : {"HTTP/1.1 20", "HTTP/1.1 2000 x", "ICY 200 OK", "HTTP/1.1 4x7 bad", ""}) {
        HttpConnectReply no;
        EXPECT_FALSE(no.parse(s, (unsigned)strlen(s))) << s;
    }
    uint32_t size = 0;
    EXPECT_TRUE(parseChunkSizeLine("1aF;ext=1", 9, 1 << 20, size));
    EXPECT_EQ(size, 0x1afu);
    EXPECT_FALSE(parseChunkSizeLine("100001", 6, 1 << 20, size));
    EXPECT_FALSE(parseChunkSizeLine("zz", 2, 1 << 20, size));
    EXPECT_FALSE(parseChunkSizeLine("10 x", 4, 1 << 20, size));
}

// A tunnel whose channel can be opened and closed, to show what the
// connection reports in each state.
class FakeTunnel : public SshTunnel {
public:
    bool authenticatePassword(XString&, XString&, SocketParams&, LogBase&) override { return false; }
    bool authenticatePublicKey(XString&, _lvPublicKey&, SocketParams&, LogBase&) override { return false; }
    void disconnect(SocketParams&, LogBase&) override {}
    bool isConnected(LogBase&) override { return true; }
    void setIdleTimeoutMs(unsigned) override {}
    bool openDirectTcpChannel(const StringBuffer&, int, unsigned, unsigned& channel, bool&, SocketParams&,
                              LogBase&) override {
        channel = 100;
        return true;
    }
    bool closeChannel(unsigned, bool&, SocketParams&, LogBase&) override { return true; }
    void releaseChannel(unsigned) override { ++released; }
    bool channelSendData(unsigned, const unsigned char*, unsigned, unsigned, unsigned, SocketParams&,
                         LogBase&) override {
        return true;
    }
    bool readChannelData(unsigned, DataBuffer&, unsigned, bool&, bool&, bool&, bool&, SocketParams&,
                         LogBase&) override {
        return true;
    }
    void forcefulClose(LogBase&) override {}
    LumvekSocket* underlyingSocket() override { return nullptr; }
    int released = 0;
};

TEST(Socket2, TunnelWithoutChannelIsNotConnectedAndReferencesAreShared) {
    FakeTunnel* tunnel = new FakeTunnel;
    tunnel->incRefCount();  // the test's own reference
    LogNull log;
    SocketParams sp(nullptr);
    {
        Socket2Ref a(Socket2Ref::createWithRef());
        Socket2Ref b(Socket2Ref::createWithRef());
        tunnel->incRefCount();
        a->takeSshTunnel(tunnel, Socket2::kNoChannel);
        tunnel->incRefCount();
        b->takeSshTunnel(tunnel, Socket2::kNoChannel);
        EXPECT_EQ(a->connType(), Socket2::kSshChannel);
        EXPECT_TRUE(a->isSock2Connected(false, log));
        EXPECT_FALSE(a->isSock2Connected(true, log));
        ASSERT_TRUE(a->sshOpenChannel(sb("example.test"), 80, 32768, sp, log));
        EXPECT_TRUE(a->isSock2Connected(true, log));
        EXPECT_EQ(tunnel->getRefCount(), 3);
        a.reset();
        // Only a's reference and channel went.
        EXPECT_EQ(tunnel->getRefCount(), 2);
        EXPECT_EQ(tunnel->released, 1);
        DataBuffer out;
        EXPECT_FALSE(b->receiveBytes2a(out, 10, 100, sp, log));
    }
    EXPECT_EQ(tunnel->getRefCount(), 1);
    tunnel->decRefCount();
}

TEST(Socket2, NewObjectAndMissingLayers) {
    Socket2Ref s(Socket2Ref::createWithRef());
    lvtest::RecordingLog log;
    s->logConnectionType(log);
    EXPECT_EQ(log.valueOf("ConnectionType"), "Unencrypted TCP/IP");
    EXPECT_EQ(s->connType(), Socket2::kTcp);
    EXPECT_EQ(s->get_IdleTimeoutMs(), 30000u);
    EXPECT_FALSE(s->isSock2Connected(true, log));
    EXPECT_EQ(Socket2::percentOf(1500000000ull, 3000000000ll), 50u);
    EXPECT_EQ(Socket2::percentOf(5, 0), 0u);
    // TLS needs the TLS engine's channel; without one the connect fails
    // with a message instead of going on in the clear.
    if (!tlsChannelFactory()) {
        PythonServer echo("echo", false);
        TcpSettings tcp;
        SocketParams sp(nullptr);
        EXPECT_FALSE(s->socket2Connect(sb("127.0.0.1"), echo.port(), true, tcp, 3000, sp, log));
        EXPECT_TRUE(log.hasError("TLS is not available in this build."));
    }
}

}  // namespace
