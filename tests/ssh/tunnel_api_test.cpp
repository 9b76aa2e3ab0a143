// The SSH tunnel component's public layers: what the C functions give for
// null handles without reaching the component, properties read back
// through both layers, the LastMethodSuccess rules, and forwards through
// the wrapper, the C functions and a task against sshd on loopback.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CText.h"
#include "SshPeer.h"
#include "lumvek/C_LvSshTunnelU.h"
#include "lumvek/C_LvSshU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/LvSshTunnelU.h"
#include "lumvek/LvSshU.h"
#include "lumvek/LvTaskU.h"

using sshtest::EchoServer;
using sshtest::narrow;
using sshtest::SshKeys;
using sshtest::SshServer;
using sshtest::u16;

namespace {

struct Tunnel {
    Tunnel() : h(LvSshTunnelU_CreateW()) {}
    ~Tunnel() {
        LvSshTunnelU_CloseTunnelW(h, 1);
        LvSshTunnelU_DisposeW(h);
    }
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;
    std::string log() const { return narrow(LvSshTunnelU_lastErrorTextW(h)); }
    LvSshTunnelU* h;
};

// Sends text to the forwarded port and returns what comes back.
std::string echoThrough(int port, const std::string& text) {
    const int fd = sshtest::connectLoopback(port, 20);
    if (fd < 0) return "";
    std::string got;
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        char buf[256];
        while (got.size() < text.size()) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    }
    close(fd);
    return got;
}

TEST(SshTunnelCApi, NullHandlesAndHoldersNeverReachTheComponent) {
    EXPECT_EQ(LvSshTunnelU_getListenPortW(nullptr), -1);
    EXPECT_EQ(LvSshTunnelU_getDestPortW(nullptr), -1);
    EXPECT_EQ(LvSshTunnelU_getSocksVersionW(nullptr), -1);
    EXPECT_EQ(LvSshTunnelU_getIsAcceptingW(nullptr), 0);
    EXPECT_EQ(LvSshTunnelU_getDynamicPortForwardingW(nullptr), 0);
    EXPECT_EQ(LvSshTunnelU_acceptLogW(nullptr), nullptr);
    EXPECT_EQ(LvSshTunnelU_getCurrentStateW(nullptr), nullptr);
    EXPECT_FALSE(LvSshTunnelU_ConnectW(nullptr, u16(u"127.0.0.1"), 22));
    EXPECT_EQ(LvSshTunnelU_ConnectAsyncW(nullptr, u16(u"127.0.0.1"), 22), nullptr);
    EXPECT_FALSE(LvSshTunnelU_IsSshConnectedW(nullptr));
    LvSshTunnelU_putDestPortW(nullptr, 5);

    Tunnel t;
    LvSshTunnelU_putLastMethodSuccessW(t.h, 1);
    EXPECT_FALSE(LvSshTunnelU_AuthenticatePkW(t.h, u16(u"lvtest"), nullptr));
    EXPECT_FALSE(LvSshTunnelU_AuthenticateSecPwW(t.h, nullptr, nullptr));
    EXPECT_FALSE(LvSshTunnelU_ConnectThroughSshW(t.h, nullptr, u16(u"h"), 22));
    EXPECT_EQ(LvSshTunnelU_ConnectThroughSshAsyncW(t.h, nullptr, u16(u"h"), 22), nullptr);
    EXPECT_FALSE(LvSshTunnelU_GetCurrentStateW(t.h, nullptr));
    EXPECT_FALSE(LvSshTunnelU_LoadTaskCallerW(t.h, nullptr));
    // The component was not called: its flag and log are as they were.
    EXPECT_TRUE(LvSshTunnelU_getLastMethodSuccessW(t.h));
    EXPECT_EQ(t.log().find("Authenticate"), std::string::npos) << t.log();
    LvSshTunnelU_setFnAbortCheckW(t.h, nullptr);
}

TEST(SshTunnelCApi, PropertiesReadBackAndSuccessRules) {
    Tunnel t;
    struct IntProp {
        void (*put)(LvSshTunnelU*, int);
        int (*get)(LvSshTunnelU*);
        int value;
    };
    const IntProp ints[] = {
        {LvSshTunnelU_putConnectTimeoutMsW, LvSshTunnelU_getConnectTimeoutMsW, 7000},
        {LvSshTunnelU_putDestPortW, LvSshTunnelU_getDestPortW, 8443},
        {LvSshTunnelU_putHttpProxyPortW, LvSshTunnelU_getHttpProxyPortW, 3128},
        {LvSshTunnelU_putIdleTimeoutMsW, LvSshTunnelU_getIdleTimeoutMsW, 12345},
        {LvSshTunnelU_putOutboundBindPortW, LvSshTunnelU_getOutboundBindPortW, 4000},
        {LvSshTunnelU_putSocksPortW, LvSshTunnelU_getSocksPortW, 1080},
        {LvSshTunnelU_putSocksVersionW, LvSshTunnelU_getSocksVersionW, 5},
        {LvSshTunnelU_putSoRcvBufW, LvSshTunnelU_getSoRcvBufW, 262144},
        {LvSshTunnelU_putSoSndBufW, LvSshTunnelU_getSoSndBufW, 131072},
    };
    for (const IntProp& p : ints) {
        p.put(t.h, p.value);
        EXPECT_EQ(p.get(t.h), p.value);
    }
    struct TextProp {
        void (*put)(LvSshTunnelU*, const uint16_t*);
        const uint16_t* (*get)(LvSshTunnelU*);
        const char16_t* value;
    };
    const TextProp texts[] = {
        {LvSshTunnelU_putDestHostnameW, LvSshTunnelU_destHostnameW, u"db.internal"},
        {LvSshTunnelU_putHttpProxyAuthMethodW, LvSshTunnelU_httpProxyAuthMethodW, u"Basic"},
        {LvSshTunnelU_putHttpProxyDomainW, LvSshTunnelU_httpProxyDomainW, u"CORP"},
        {LvSshTunnelU_putHttpProxyHostnameW, LvSshTunnelU_httpProxyHostnameW, u"proxy.example"},
        {LvSshTunnelU_putHttpProxyPasswordW, LvSshTunnelU_httpProxyPasswordW, u"hp-secret"},
        {LvSshTunnelU_putHttpProxyUsernameW, LvSshTunnelU_httpProxyUsernameW, u"hpuser"},
        {LvSshTunnelU_putInboundSocksPasswordW, LvSshTunnelU_inboundSocksPasswordW, u"in-secret"},
        {LvSshTunnelU_putInboundSocksUsernameW, LvSshTunnelU_inboundSocksUsernameW, u"inuser"},
        {LvSshTunnelU_putListenBindIpAddressW, LvSshTunnelU_listenBindIpAddressW, u"127.0.0.2"},
        {LvSshTunnelU_putOutboundBindIpAddressW, LvSshTunnelU_outboundBindIpAddressW, u"10.0.0.5"},
        {LvSshTunnelU_putSocksHostnameW, LvSshTunnelU_socksHostnameW, u"socks.example"},
        {LvSshTunnelU_putSocksPasswordW, LvSshTunnelU_socksPasswordW, u"s-secret"},
        {LvSshTunnelU_putSocksUsernameW, LvSshTunnelU_socksUsernameW, u"suser"},
    };
    for (const TextProp& p : texts) {
        p.put(t.h, u16(p.value));
        EXPECT_EQ(narrow(p.get(t.h)), narrow(u16(p.value)));
    }
    for (int on : {1, 0}) {
        LvSshTunnelU_putPreferIpv6W(t.h, on);
        EXPECT_EQ(LvSshTunnelU_getPreferIpv6W(t.h), on);
        LvSshTunnelU_putDynamicPortForwardingW(t.h, on);
        EXPECT_EQ(LvSshTunnelU_getDynamicPortForwardingW(t.h), on);
    }
    EXPECT_EQ(LvSshTunnelU_getListenPortW(t.h), 0);
    EXPECT_EQ(narrow(LvSshTunnelU_hostKeyFingerprintW(t.h)), "");

    // IsSshConnected leaves the flag alone; the other methods set it.
    LvSshTunnelU_putLastMethodSuccessW(t.h, 1);
    EXPECT_FALSE(LvSshTunnelU_IsSshConnectedW(t.h));
    EXPECT_TRUE(LvSshTunnelU_getLastMethodSuccessW(t.h));
    EXPECT_FALSE(LvSshTunnelU_AuthenticatePwW(t.h, u16(u"lvtest"), u16(u"lvpass")));
    EXPECT_FALSE(LvSshTunnelU_getLastMethodSuccessW(t.h));
    EXPECT_EQ(t.log().find("lvpass"), std::string::npos);
    EXPECT_EQ(LvSshTunnelU_startKeyboardAuthW(t.h, u16(u"lvtest")), nullptr);
}

TEST(SshTunnelCApi, WrapperForwardsAndGivesItsStateFromTheRing) {
    SshServer server;
    ASSERT_TRUE(server.up()) << server.log();
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    LvSshTunnelU tunnel;
    tunnel.put_IdleTimeoutMs(20000);
    tunnel.put_DestHostname(u16(u"127.0.0.1"));
    tunnel.put_DestPort(echo.port());
    ASSERT_TRUE(tunnel.Connect(u16(u"127.0.0.1"), server.port())) << narrow(tunnel.lastErrorText());
    ASSERT_TRUE(tunnel.AuthenticatePw(u16(u"lvtest"), u16(u"lvpass"))) << narrow(tunnel.lastErrorText());
    ASSERT_TRUE(tunnel.BeginAccepting(0)) << narrow(tunnel.lastErrorText());
    EXPECT_TRUE(tunnel.get_IsAccepting());
    // Read before any client, while nothing changes the state.
    const uint16_t* a = tunnel.getCurrentState();
    const uint16_t* b = tunnel.currentState();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // two ring slots
    EXPECT_EQ(narrow(a), narrow(b));
    EXPECT_EQ(narrow(a).rfind("<CurrentState><tunnelManager", 0), 0u) << narrow(a);

    EXPECT_EQ(echoThrough(tunnel.get_ListenPort(), "through the wrapper"), "through the wrapper");

    // A task of the SSH component is not adopted as a tunnel.
    LvSshU ssh;
    LvTaskU* sshTask = ssh.ConnectAsync(u16(u"127.0.0.1"), server.port());
    ASSERT_NE(sshTask, nullptr);
    tunnel.put_LastMethodSuccess(true);
    EXPECT_FALSE(tunnel.LoadTaskCaller(*sshTask));
    EXPECT_TRUE(tunnel.get_LastMethodSuccess());
    EXPECT_TRUE(tunnel.get_IsAccepting());  // still its own component
    delete sshTask;

    // A task made from an SSH wrapper without a component fails in its
    // dispatcher: no result, and the task reports the failure.
    LvSshTunnelU other;
    LvSshU empty(static_cast<ClsSsh*>(nullptr));
    LvTaskU* through = other.ConnectThroughSshAsync(empty, u16(u"127.0.0.1"), server.port());
    ASSERT_NE(through, nullptr);
    {
        ASSERT_TRUE(through->Run());
        ASSERT_TRUE(through->Wait(20000));
        EXPECT_FALSE(through->GetResultBool());
        EXPECT_FALSE(through->get_TaskSuccess());
        EXPECT_NE(narrow(through->resultErrorText()).find("could not be called"), std::string::npos);
        EXPECT_EQ(narrow(through->resultType()), "void");
        EXPECT_FALSE(other.IsSshConnected());
        delete through;
    }

    EXPECT_TRUE(tunnel.StopAccepting(true));
    EXPECT_TRUE(tunnel.get_LastMethodSuccess());
    EXPECT_FALSE(tunnel.get_IsAccepting());
    EXPECT_TRUE(tunnel.CloseTunnel(true));
}

// A tunnel through an SSH wrapper's connection, as OpenSSH's jump host
// option goes through the same server: the same bytes come back from the
// echo server; fifty clients at once through the wrapper keep theirs.
TEST(SshTunnelCApi, ThroughAnSshWrapperBesideTheJumpHostOption) {
    SshServer server;
    ASSERT_TRUE(server.up()) << server.log();
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    LvSshU ssh;
    ASSERT_TRUE(ssh.Connect(u16(u"127.0.0.1"), server.port())) << narrow(ssh.lastErrorText());
    ASSERT_TRUE(ssh.AuthenticatePw(u16(u"lvtest"), u16(u"lvpass"))) << narrow(ssh.lastErrorText());
    LvSshTunnelU tunnel;
    tunnel.put_IdleTimeoutMs(20000);
    tunnel.put_DestHostname(u16(u"127.0.0.1"));
    tunnel.put_DestPort(echo.port());
    ASSERT_TRUE(tunnel.ConnectThroughSsh(ssh, u16(u"127.0.0.1"), server.port())) << narrow(tunnel.lastErrorText());
    ASSERT_TRUE(tunnel.AuthenticatePw(u16(u"lvtest"), u16(u"lvpass"))) << narrow(tunnel.lastErrorText());
    ASSERT_TRUE(tunnel.BeginAccepting(0)) << narrow(tunnel.lastErrorText());
    const std::string text = "through a connection inside a connection";
    EXPECT_EQ(echoThrough(tunnel.get_ListenPort(), text), text);

    TempDir dir;
    const std::string port = std::to_string(server.port());
    ASSERT_TRUE(dir.write("config", "Host *\n  IdentityFile " + SshKeys::get().clientKey("ed25519") +
                                        "\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                                        "  BatchMode yes\n  LogLevel ERROR\n"));
    // The target named otherwise: ssh refuses a jump to itself.
    const ToolResult jumped =
        runTool("printf '%s' '" + text + "' | ssh -F " + dir.file("config") + " -J lvtest@127.0.0.1:" + port + " -p " +
                port + " -W 127.0.0.1:" + std::to_string(echo.port()) + " lvtest@localhost 2>&1");
    ASSERT_EQ(jumped.status, 0) << jumped.out;
    EXPECT_EQ(jumped.out, text);

    std::atomic<int> intact{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i)
        clients.emplace_back([&, i] {
            const std::string mine = "client " + std::to_string(i) + std::string(size_t(i) * 100, 'x');
            if (echoThrough(tunnel.get_ListenPort(), mine) == mine) ++intact;
        });
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(intact.load(), 50);
    EXPECT_TRUE(tunnel.CloseTunnel(true));
}

TEST(SshTunnelCApi, CFunctionsAndTasksForward) {
    SshServer server;
    ASSERT_TRUE(server.up()) << server.log();
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    Tunnel t;
    LvSshTunnelU_putIdleTimeoutMsW(t.h, 20000);
    LvSshTunnelU_putDestHostnameW(t.h, u16(u"127.0.0.1"));
    LvSshTunnelU_putDestPortW(t.h, echo.port());

    LvTaskU* connect = LvSshTunnelU_ConnectAsyncW(t.h, u16(u"127.0.0.1"), server.port());
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(LvSshTunnelU_getLastMethodSuccessW(t.h));
    EXPECT_NE(t.log().find("ConnectAsync"), std::string::npos);
    ASSERT_TRUE(LvTaskU_RunW(connect));
    ASSERT_TRUE(LvTaskU_WaitW(connect, 60000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(connect)) << narrow(LvTaskU_resultErrorTextW(connect));
    EXPECT_TRUE(LvSshTunnelU_IsSshConnectedW(t.h));
    // The task's caller is this tunnel: a second handle adopts it.
    Tunnel other;
    ASSERT_TRUE(LvSshTunnelU_LoadTaskCallerW(other.h, connect));
    EXPECT_TRUE(LvSshTunnelU_IsSshConnectedW(other.h));
    EXPECT_EQ(LvSshTunnelU_getDestPortW(other.h), echo.port());
    LvTaskU_DisposeW(connect);

    ASSERT_TRUE(LvSshTunnelU_AuthenticatePwW(t.h, u16(u"lvtest"), u16(u"lvpass"))) << t.log();
    EXPECT_EQ(t.log().find("lvpass"), std::string::npos);
    LvTaskU* begin = LvSshTunnelU_BeginAcceptingAsyncW(t.h, 0);
    ASSERT_NE(begin, nullptr);
    ASSERT_TRUE(LvTaskU_RunW(begin));
    ASSERT_TRUE(LvTaskU_WaitW(begin, 60000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(begin)) << narrow(LvTaskU_resultErrorTextW(begin));
    LvTaskU_DisposeW(begin);
    ASSERT_TRUE(LvSshTunnelU_getIsAcceptingW(t.h));
    const int port = LvSshTunnelU_getListenPortW(t.h);
    ASSERT_GT(port, 0);
    LvString* xml = LvString_CreateA();
    ASSERT_TRUE(LvSshTunnelU_GetCurrentStateW(t.h, xml));
    EXPECT_EQ(std::string(LvString_getStringUtf8(xml)), narrow(LvSshTunnelU_getCurrentStateW(t.h)));
    LvString_DisposeA(xml);
    EXPECT_EQ(echoThrough(port, "through the C functions"), "through the C functions");
    EXPECT_TRUE(LvSshTunnelU_DisconnectAllClientsW(t.h, 1));
    EXPECT_TRUE(LvSshTunnelU_StopAcceptingW(t.h, 1));
    EXPECT_FALSE(LvSshTunnelU_getIsAcceptingW(t.h));
}

// The connection goes through the SOCKS5 proxy the properties name (a
// wrong proxy password is refused by the proxy, so Connect fails), and
// keyboard-interactive login runs as a task whose string result is the
// server's prompts.
TEST(SshTunnelCApi, ThroughSocksProxyWithKeyboardInteractiveTask) {
    SshServer server("KbdInteractiveAuthentication yes");
    ASSERT_TRUE(server.up()) << server.log();
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    sshtest::Dante dante;
    ASSERT_TRUE(dante.ok());
    for (const char16_t* proxyPassword : {u"wrong", u"lvpass"}) {
        Tunnel t;
        LvSshTunnelU_putIdleTimeoutMsW(t.h, 20000);
        LvSshTunnelU_putSocksVersionW(t.h, 5);
        LvSshTunnelU_putSocksHostnameW(t.h, u16(u"127.0.0.1"));
        LvSshTunnelU_putSocksPortW(t.h, dante.port());
        LvSshTunnelU_putSocksUsernameW(t.h, u16(u"lvtest"));
        LvSshTunnelU_putSocksPasswordW(t.h, u16(proxyPassword));
        const bool connected = LvSshTunnelU_ConnectW(t.h, u16(u"127.0.0.1"), server.port());
        if (std::u16string(proxyPassword) == u"wrong") {
            EXPECT_FALSE(connected);
            EXPECT_EQ(t.log().find("wrong"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(connected) << t.log();

        LvTaskU* start = LvSshTunnelU_StartKeyboardAuthAsyncW(t.h, u16(u"lvtest"));
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(LvTaskU_RunW(start));
        ASSERT_TRUE(LvTaskU_WaitW(start, 60000));
        EXPECT_TRUE(LvTaskU_getTaskSuccessW(start));
        const std::string prompts = narrow(LvTaskU_getResultStringW(start));
        EXPECT_NE(prompts.find("<infoRequest numPrompts=\"1\">"), std::string::npos) << prompts;
        LvTaskU_DisposeW(start);
        const uint16_t* outcome = LvSshTunnelU_continueKeyboardAuthW(t.h, u16(u"<r><response1>lvpass</response1></r>"));
        ASSERT_NE(outcome, nullptr) << t.log();
        EXPECT_EQ(narrow(outcome), "<success>USERAUTH success</success>");
        EXPECT_EQ(t.log().find("lvpass"), std::string::npos);

        LvSshTunnelU_putDestHostnameW(t.h, u16(u"127.0.0.1"));
        LvSshTunnelU_putDestPortW(t.h, echo.port());
        ASSERT_TRUE(LvSshTunnelU_BeginAcceptingW(t.h, 0)) << t.log();
        EXPECT_EQ(echoThrough(LvSshTunnelU_getListenPortW(t.h), "via socks"), "via socks");
    }
}

}  // namespace
