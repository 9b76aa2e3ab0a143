// The SSH tunnel component against Debian's sshd on loopback: static
// forwarding to a python echo server, dynamic forwarding for curl and for
// raw SOCKS4/5 clients (well-behaved and hostile), many clients at once, a
// client that never reads, the server lost mid-transfer, the stop methods,
// and a tunnel inside another SSH component's connection.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SshPeer.h"
#include "core/XString.h"
#include "ssh/ClsSsh.h"
#include "keys/ClsSshKey.h"
#include "ssh/ClsSshTunnel.h"

using sshtest::EchoServer;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
using TunnelPtr = std::unique_ptr<ClsSshTunnel, ClsRelease>;
using SshPtr = std::unique_ptr<ClsSsh, ClsRelease>;

struct T : XString {
    T() = default;
    explicit T(const std::string& s) { appendUtf8(s.c_str()); }
};

std::string lastError(ClsBase& c) {
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

std::string state(ClsSshTunnel& t) {
    XString x;
    t.GetCurrentState(x);
    return x.getUtf8();
}

std::string tunnelLog(ClsSshTunnel& t) {
    XString x;
    t.get_TunnelLog(x);
    return x.getUtf8();
}

// A local client socket with generous time limits.
int dial(int port, int timeoutSec = 30) { return sshtest::connectLoopback(port, timeoutSec); }

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Up to n bytes; fewer when the peer closes or the time limit passes.
std::string recvN(int fd, size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        const ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

// True when the peer closes (or resets) within the socket's time limit.
bool closedByPeer(int fd) {
    char c;
    for (;;) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 24);
    }
    return s;
}

// python3's own parser reads the state XML; prints what the test asks.
std::string queryState(const std::string& xml, const std::string& expr) {
    TempDir dir;
    dir.write("s.xml", xml);
    return toolOutput("python3 -c \"import xml.etree.ElementTree as E; r=E.parse('" + dir.file("s.xml") +
                      "').getroot(); print(" + expr + ")\"");
}

template <class F>
bool eventually(F f, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
}

class Tunnel {
public:
    Tunnel(int sshPort, bool dynamic, int destPort = 0, ClsSsh* through = nullptr) : m_t(ClsSshTunnel::createNewCls()) {
        m_t->put_KeepTunnelLog(true);
        m_t->put_KeepAcceptLog(true);
        m_t->put_IdleTimeoutMs(20000);
        m_t->put_DynamicPortForwarding(dynamic);
        T host("127.0.0.1"), user("lvtest"), pw("lvpass");
        if (destPort) {
            m_t->put_DestHostname(host);
            m_t->put_DestPort(destPort);
        }
        m_connected =
            through ? m_t->ConnectThroughSsh(*through, host, sshPort, nullptr) : m_t->Connect(host, sshPort, nullptr);
        m_connected = m_connected && m_t->AuthenticatePw(user, pw, nullptr);
    }
    ~Tunnel() {
        m_t->StopAccepting(true);
        m_t->CloseTunnel(true);
    }
    bool begin() { return m_connected && m_t->BeginAccepting(0, nullptr); }
    ClsSshTunnel* operator->() { return m_t.get(); }
    ClsSshTunnel& operator*() { return *m_t; }
    int port() { return m_t->get_ListenPort(); }
    bool connected() const { return m_connected; }

private:
    TunnelPtr m_t;
    bool m_connected = false;
};

// SOCKS5 CONNECT to 127.0.0.1:port without authentication; the reply
// code, or -1 when the tunnel closed first.
int socks5Connect(int fd, int port) {
    std::string greet("\x05\x01\x00", 3);
    if (!sendAll(fd, greet) || recvN(fd, 2) != std::string("\x05\x00", 2)) return -1;
    std::string req("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    req += char(port >> 8);
    req += char(port & 0xff);
    if (!sendAll(fd, req)) return -1;
    const std::string reply = recvN(fd, 10);
    return reply.size() == 10 ? static_cast<unsigned char>(reply[1]) : -1;
}

TEST(SshTunnelThreads, StaticForwardEchoesLogsAndReportsState) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    TempDir dir;
    Tunnel t(sshd.port(), false, echo.port());
    ASSERT_TRUE(t.connected()) << lastError(*t);
    T path(dir.file("accept.log")), tunnelPath(dir.file("tunnel.log"));
    t->put_AcceptLogPath(path);
    t->put_TunnelLogPath(tunnelPath);
    ASSERT_TRUE(t.begin()) << lastError(*t);
    EXPECT_TRUE(t->get_IsAccepting());
    EXPECT_GT(t.port(), 0);

    const int fd = dial(t.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "hello through the tunnel"));
    EXPECT_EQ(recvN(fd, 24), "hello through the tunnel");

    const std::string xml = state(*t);
    EXPECT_EQ(queryState(xml, "r.find('clients').get('count')"), "1\n") << xml;
    EXPECT_EQ(queryState(xml, "r.find('clients/client').get('destPort')"), std::to_string(echo.port()) + "\n");
    EXPECT_EQ(queryState(xml, "r.find('tunnelManager').get('threadRunning')"), "1\n");
    EXPECT_EQ(queryState(xml, "r.find('tunnelManager').get('rcvByteCount')"), "24\n");
    EXPECT_EQ(queryState(xml, "r.find('clients/client').get('rcvByteCount')"), "24\n");
    EXPECT_EQ(queryState(xml, "r.find('tunnelManager').get('staticDestPort')"), std::to_string(echo.port()) + "\n");

    close(fd);
    EXPECT_TRUE(eventually([&] { return state(*t).find("<clients count=\"0\">") != std::string::npos; })) << state(*t);
    XString acceptLog;
    t->get_AcceptLog(acceptLog);
    EXPECT_NE(std::string(acceptLog.getUtf8()).find("Accepted new client connection."), std::string::npos);
    EXPECT_NE(dir.read("accept.log").find("Accepted new client connection."), std::string::npos);
    EXPECT_NE(tunnelLog(*t).find("Opened new SSH channel."), std::string::npos) << tunnelLog(*t);
    EXPECT_NE(dir.read("tunnel.log").find("Opened new SSH channel."), std::string::npos);
}

TEST(SshTunnelThreads, FiftyClientsAtOnceKeepTheirBytes) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    Tunnel t(sshd.port(), false, echo.port());
    ASSERT_TRUE(t.begin()) << lastError(*t);
    constexpr int kClients = 50;
    constexpr size_t kBytes = 10 * 1024 * 1024;
    std::atomic<int> intact{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            const int fd = dial(t.port(), 120);
            if (fd < 0) return;
            const std::string data = pattern(kBytes, unsigned(i));
            std::thread writer([&] { sendAll(fd, data); });
            const std::string back = recvN(fd, kBytes);
            writer.join();
            close(fd);
            if (back == data) ++intact;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(intact.load(), kClients) << tunnelLog(*t);
}

TEST(SshTunnelThreads, ClientThatNeverReadsIsHeldBack) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    Tunnel t(sshd.port(), false, echo.port());
    ASSERT_TRUE(t.begin()) << lastError(*t);
    const int fd = dial(t.port(), 3);
    ASSERT_GE(fd, 0);
    // The echo comes back and is never read: the tunnel must stop taking
    // data long before 256 MB, or it would queue all of it.
    const std::string block(1024 * 1024, 'x');
    size_t sent = 0;
    while (sent < 256u * 1024 * 1024) {
        const ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    EXPECT_LT(sent, 64u * 1024 * 1024);
    // Reading now drains it all in order.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string back = recvN(fd, sent);
    EXPECT_EQ(back.size(), sent);
    EXPECT_EQ(back.find_first_not_of('x'), std::string::npos);
    close(fd);
}

TEST(SshTunnelThreads, DynamicForwardingServesCurl) {
    SshServer sshd;
    ASSERT_TRUE(sshd.up());
    TempDir www;
    www.write("page.txt", "served through SOCKS\n");
    const int httpPort = lvtest::freeLoopbackPort();
    BackgroundProcess http("exec python3 -m http.server " + std::to_string(httpPort) +
                           " --bind 127.0.0.1 --directory " + www.path() + " 2>/dev/null");
    ASSERT_TRUE(sshtest::waitForListener(httpPort));
    Tunnel t(sshd.port(), true);
    ASSERT_TRUE(t.begin()) << lastError(*t);
    const std::string url = " http://127.0.0.1:" + std::to_string(httpPort) + "/page.txt";
    const std::string proxy = "127.0.0.1:" + std::to_string(t.port());
    EXPECT_EQ(toolOutput("curl -s --max-time 30 --socks5-hostname " + proxy + url), "served through SOCKS\n");
    EXPECT_EQ(toolOutput("curl -s --max-time 30 --socks4 " + proxy + url), "served through SOCKS\n");

    // python3-socks, SOCKS4 and SOCKS5 with the name resolved remotely.
    const std::string client =
        "import socks\n"
        "for kind, rdns in ((socks.SOCKS4, False), (socks.SOCKS5, True)):\n"
        "    s = socks.socksocket()\n"
        "    s.set_proxy(kind, '127.0.0.1', " +
        std::to_string(t.port()) +
        ", rdns=rdns)\n"
        "    s.settimeout(30)\n"
        "    s.connect(('127.0.0.1', " +
        std::to_string(httpPort) +
        "))\n"
        "    s.sendall(b'GET /page.txt HTTP/1.0\\r\\n\\r\\n')\n"
        "    data = b''\n"
        "    while True:\n"
        "        d = s.recv(4096)\n"
        "        if not d: break\n"
        "        data += d\n"
        "    print(data.endswith(b'served through SOCKS\\n'))\n";
    EXPECT_EQ(runPython(client), "True\nTrue\n");

    T user("alice"), pw("s3cret");
    t->put_InboundSocksUsername(user);
    t->put_InboundSocksPassword(pw);
    EXPECT_EQ(toolOutput("curl -s --max-time 30 --socks5 " + proxy + " --proxy-user alice:s3cret" + url),
              "served through SOCKS\n");
    EXPECT_NE(runTool("curl -s --max-time 30 --socks5 " + proxy + " --proxy-user alice:wrong" + url).status, 0);
    EXPECT_NE(runTool("curl -s --max-time 30 --socks5 " + proxy + " --proxy-user bob:s3cret" + url).status, 0);
    // Without credentials the client is offered no method it can use.
    EXPECT_NE(runTool("curl -s --max-time 30 --socks5 " + proxy + url).status, 0);
}

TEST(SshTunnelThreads, SocksAnswersOnlyAfterTheChannelAndRefusesHostileClients) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    Tunnel t(sshd.port(), true);
    ASSERT_TRUE(t.begin()) << lastError(*t);
    const int closedPort = lvtest::freeLoopbackPort();

    {  // the server refuses the destination: SOCKS5 code 5, not success
        const int fd = dial(t.port());
        EXPECT_EQ(socks5Connect(fd, closedPort), 5);
        EXPECT_TRUE(closedByPeer(fd));
        close(fd);
    }
    {  // SOCKS4 to the same: 91
        const int fd = dial(t.port());
        std::string req("\x04\x01", 2);
        req += char(closedPort >> 8);
        req += char(closedPort & 0xff);
        req += std::string("\x7f\x00\x00\x01", 4) + "me" + std::string(1, '\0');
        ASSERT_TRUE(sendAll(fd, req));
        const std::string reply = recvN(fd, 8);
        ASSERT_EQ(reply.size(), 8u);
        EXPECT_EQ(static_cast<unsigned char>(reply[1]), 91);
        close(fd);
    }
    struct Hostile {
        const char* name;
        std::string bytes;
    };
    std::string many("\x05\xff", 2);
    many += std::string(255, '\x09');  // 255 methods, none usable
    std::string longName("\x05\x01\x00\x05\x01\x00\x03\xff", 8);
    longName += std::string(255, 'a') + std::string("\x00\x50", 2);
    const Hostile cases[] = {
        {"truncated greeting", std::string("\x05", 1)},
        {"255 unusable methods", many},
        {"BIND command", std::string("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13)},
        {"UDP associate", std::string("\x05\x01\x00\x05\x03\x00\x01\x7f\x00\x00\x01\x00\x50", 13)},
        {"SOCKS4a name", std::string("\x04\x01\x00\x50\x00\x00\x00\x01me\x00localhost\x00", 20)},
        {"255-byte name", longName},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        const int fd = dial(t.port());
        sendAll(fd, h.bytes);
        shutdown(fd, SHUT_WR);
        std::string reply = recvN(fd, 4096);
        if (reply.compare(0, 2, std::string("\x05\x00", 2)) == 0) reply.erase(0, 2);  // method chosen
        // Never a success reply: SOCKS5 byte 1 is 0 on success, SOCKS4 90.
        if (reply.size() >= 10 && reply[0] == 5) {
            EXPECT_NE(reply[1], 0) << toHex(reply);
        }
        if (reply.size() == 8 && reply[0] == 0) {
            EXPECT_NE(static_cast<unsigned char>(reply[1]), 90);
        }
        close(fd);
    }
    {  // a trickled handshake holds up nobody else
        const int slow = dial(t.port());
        sendAll(slow, std::string("\x05\xff", 2));  // 255 methods to come
        const int fd = dial(t.port());
        EXPECT_EQ(socks5Connect(fd, echo.port()), 0);
        ASSERT_TRUE(sendAll(fd, "ping"));
        EXPECT_EQ(recvN(fd, 4), "ping");
        close(fd);
        // ... and is cut off when its time is up, a byte a second or not.
        const auto start = std::chrono::steady_clock::now();
        bool cut = false;
        for (int i = 0; i < 40 && !cut; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            cut = !sendAll(slow, std::string(1, '\x00'));
            if (!cut) {
                char c;
                cut = recv(slow, &c, sizeof c, MSG_DONTWAIT) == 0;
            }
        }
        EXPECT_TRUE(cut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        close(slow);
    }
}

TEST(SshTunnelThreads, LostServerClosesClients) {
    auto sshd = std::make_unique<SshServer>();
    EchoServer echo;
    ASSERT_TRUE(sshd->up());
    Tunnel t(sshd->port(), false, echo.port());
    ASSERT_TRUE(t.begin()) << lastError(*t);
    const int fd = dial(t.port());
    ASSERT_TRUE(sendAll(fd, "before"));
    EXPECT_EQ(recvN(fd, 6), "before");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::string chunk(65536, 'y');
        while (!stop && sendAll(fd, chunk)) {}
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sshd.reset();
    EXPECT_TRUE(closedByPeer(fd));
    stop = true;
    shutdown(fd, SHUT_RDWR);
    writer.join();
    close(fd);
    EXPECT_TRUE(eventually([&] {
        const std::string x = state(*t);
        return x.find("<clients count=\"0\">") != std::string::npos &&
               x.find("threadRunning=\"0\"") != std::string::npos;
    })) << state(*t);
    EXPECT_FALSE(t->IsSshConnected());
}

TEST(SshTunnelThreads, StopAcceptingDisconnectAndClose) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    Tunnel t(sshd.port(), false, echo.port());
    ASSERT_TRUE(t.begin()) << lastError(*t);
    EXPECT_FALSE(t->BeginAccepting(0, nullptr));
    EXPECT_NE(lastError(*t).find("Background thread for listening is already running or starting."), std::string::npos);
    const int first = t.port();

    const int fd = dial(first);
    ASSERT_TRUE(sendAll(fd, "x"));
    EXPECT_EQ(recvN(fd, 1), "x");
    EXPECT_TRUE(t->DisconnectAllClients(true));
    EXPECT_TRUE(closedByPeer(fd));
    close(fd);

    EXPECT_TRUE(t->StopAccepting(false));
    EXPECT_TRUE(eventually([&] { return !t->get_IsAccepting(); }, 3000));
    EXPECT_TRUE(eventually([&] { return dial(first, 1) < 0; }, 3000));

    ASSERT_TRUE(t->BeginAccepting(0, nullptr)) << lastError(*t);
    const int again = dial(t.port());
    ASSERT_TRUE(sendAll(again, "y"));
    EXPECT_EQ(recvN(again, 1), "y");
    EXPECT_TRUE(t->CloseTunnel(true)) << lastError(*t);
    EXPECT_TRUE(closedByPeer(again));
    close(again);
    const std::string log = tunnelLog(*t);
    EXPECT_NE(log.rfind("exiting tunnel manager thread..."), std::string::npos) << log;
    EXPECT_NE(state(*t).find("<clients count=\"0\">"), std::string::npos);
    // The listener stays: a new client gets a new manager.
    const int later = dial(t.port());
    ASSERT_TRUE(sendAll(later, "z"));
    EXPECT_EQ(recvN(later, 1), "z");
    close(later);
    EXPECT_TRUE(t->StopAccepting(true));
}

TEST(SshTunnelThreads, RefusesWhatCannotWork) {
    SshServer sshd;
    ASSERT_TRUE(sshd.up());
    TunnelPtr bare(ClsSshTunnel::createNewCls());
    bare->put_DynamicPortForwarding(true);
    EXPECT_FALSE(bare->BeginAccepting(0, nullptr));
    EXPECT_NE(lastError(*bare).find("Not yet connected to the SSH tunnel."), std::string::npos);
    const std::string xml = state(*bare);
    EXPECT_EQ(xml,
              "<CurrentState><tunnelManager  rcvByteCount=\"0\" sndByteCount=\"0\" threadRunning=\"0\" "
              "dynamicPortForwarding=\"1\"><sshTransport /></tunnelManager><clients count=\"0\"></clients>"
              "</CurrentState>");
    bare->put_IdleTimeoutMs(-5);
    EXPECT_EQ(bare->get_IdleTimeoutMs(), 0);

    Tunnel t(sshd.port(), false);
    ASSERT_TRUE(t.connected()) << lastError(*t);
    EXPECT_FALSE(t->BeginAccepting(0, nullptr));
    const std::string err = lastError(*t);
    EXPECT_NE(err.find("Invalid static destination port."), std::string::npos);
    EXPECT_NE(err.find("Invalid static destination hostname or IP address."), std::string::npos);
    T user("lvtest"), pw("lvpass"), host("127.0.0.1");
    EXPECT_FALSE(t->AuthenticatePw(user, pw, nullptr));
    EXPECT_NE(lastError(*t).find("Already authenticated."), std::string::npos);
    EXPECT_FALSE(t->Connect(host, sshd.port(), nullptr));
    EXPECT_NE(lastError(*t).find("The SSH tunnel already exists."), std::string::npos);
    // A port already taken: the listen thread ends and says why.
    const int taken = lvtest::freeLoopbackPort();
    BackgroundProcess holder("exec python3 -c \"import socket,time; s=socket.socket(); s.bind(('127.0.0.1'," +
                             std::to_string(taken) + ")); s.listen(1); time.sleep(60)\"");
    ASSERT_TRUE(sshtest::waitForListener(taken));
    t->put_DestHostname(host);
    t->put_DestPort(9);
    EXPECT_FALSE(t->BeginAccepting(taken, nullptr));
    EXPECT_NE(lastError(*t).find("bind-and-listen failed."), std::string::npos) << lastError(*t);
    EXPECT_FALSE(t->get_IsAccepting());
    // No open proxy on every interface without a password.
    t->put_DynamicPortForwarding(true);
    T any("0.0.0.0");
    t->put_ListenBindIpAddress(any);
    EXPECT_FALSE(t->BeginAccepting(0, nullptr));
    EXPECT_FALSE(t->get_IsAccepting());
}

TEST(SshTunnelThreads, PublicKeyLoginThenForward) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    TunnelPtr t(ClsSshTunnel::createNewCls());
    std::unique_ptr<ClsSshKey, ClsRelease> key(ClsSshKey::createNewCls());
    T text(SshKeys::get().read("c_ed25519")), host("127.0.0.1"), user("lvtest");
    ASSERT_TRUE(key->FromOpenSshPrivateKey(text)) << lastError(*key);
    EXPECT_FALSE(t->AuthenticatePk(user, *key, nullptr));
    EXPECT_NE(lastError(*t).find("Not yet connected to the SSH tunnel."), std::string::npos);
    ASSERT_TRUE(t->Connect(host, sshd.port(), nullptr)) << lastError(*t);
    XString fp;
    t->get_HostKeyFingerprint(fp);
    EXPECT_FALSE(fp.isEmpty());
    ASSERT_TRUE(t->AuthenticatePk(user, *key, nullptr)) << lastError(*t);
    t->put_DestHostname(host);
    t->put_DestPort(echo.port());
    ASSERT_TRUE(t->BeginAccepting(0, nullptr)) << lastError(*t);
    const int fd = dial(t->get_ListenPort());
    ASSERT_TRUE(sendAll(fd, "key"));
    EXPECT_EQ(recvN(fd, 3), "key");
    close(fd);
    EXPECT_TRUE(t->StopAccepting(true));
    EXPECT_TRUE(t->CloseTunnel(true));
}

TEST(SshTunnelThreads, TunnelInsideAnotherSshConnection) {
    SshServer sshd;
    EchoServer echo;
    ASSERT_TRUE(sshd.up());
    SshPtr outer(ClsSsh::createNewCls());
    T host("127.0.0.1"), user("lvtest"), pw("lvpass");
    ASSERT_TRUE(outer->Connect(host, sshd.port(), nullptr)) << lastError(*outer);
    ASSERT_TRUE(outer->AuthenticatePw(user, pw, nullptr)) << lastError(*outer);
    Tunnel t(sshd.port(), false, echo.port(), outer.get());
    ASSERT_TRUE(t.begin()) << lastError(*t);
    const int fd = dial(t.port());
    const std::string data = pattern(300000, 7);
    std::thread writer([&] { sendAll(fd, data); });
    EXPECT_EQ(recvN(fd, data.size()) == data, true);
    writer.join();
    close(fd);
}

}  // namespace
