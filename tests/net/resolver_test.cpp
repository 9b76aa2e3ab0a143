// Name resolution through the system resolver against dnsmasq. The tests
// of ResolverLive run inside a network and mount namespace of their own
// (unshare -n -m), where dnsmasq answers on 127.0.0.1:53 and a private
// resolv.conf points there; the namespace test starts them and skips when
// namespaces are not allowed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../support/RecordingLog.h"
#include "NetPeer.h"
#include "core/XString.h"
#include "frame/DnsCacheSettings.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"

namespace {

// One variable does two jobs. That it is set marks this process as the copy started inside the
// namespace, and its value is the path of the dnsmasq query log.
bool inNamespace() { return std::getenv("LV_NET_RESOLVER_NS") != nullptr; }

// Reads the log from disk again on each call, so counts taken before and after a connect can be
// compared. Call it only when inNamespace() is true: getenv() gives null otherwise, and a stream
// cannot be built from that.
std::string queryLog() {
    std::ifstream f(std::getenv("LV_NET_RESOLVER_NS"));
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Starts this same test binary a second time inside new namespaces, limited to the ResolverLive
// tests, and takes over its result through the exit status of the script.
TEST(ResolverNamespace, RunsTheLiveTests) {
    if (inNamespace()) GTEST_SKIP() << "inside the namespace";
    if (runTool("unshare -n -m true 2>/dev/null").status != 0) GTEST_SKIP() << "no namespaces here";
    TempDir dir;
    ASSERT_TRUE(dir.write("resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:2\n"));
    const std::string log = dir.file("queries.log");
    // The script stops with 3 if the private resolv.conf cannot be mounted, since the lookups
    // would then go to the host's resolver. The dig loop waits until dnsmasq replies; dig succeeds
    // on a "no such name" reply too, so "ready" needs no record. The /proc path still finds this
    // binary because unshare leaves the process ids alone. The status is saved in rc before the
    // kill, so it is the one of the tests.
    const std::string script =
        "ip link set lo up && mount --bind " + dir.file("resolv.conf") +
        " /etc/resolv.conf || exit 3; "
        "dnsmasq -k --no-resolv --no-hosts --port=53 --listen-address=127.0.0.1 --bind-interfaces --user=root "
        "--pid-file= --local=/lvtest.example/ --log-queries --log-facility=" +
        log +
        " --host-record=echo.lvtest.example,127.0.0.1 --host-record=six.lvtest.example,::1 & dns=$!; "
        "for i in $(seq 50); do dig +time=1 +tries=1 +short ready.lvtest.example >/dev/null && break; "
        "sleep 0.05; done; "
        "LV_NET_RESOLVER_NS=" +
        log + " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=ResolverLive.* > " + dir.file("out") +
        " 2>&1; rc=$?; "
        "kill $dns; wait $dns; exit $rc";
    ASSERT_TRUE(dir.write("live.sh", script));
    const ToolResult r = runTool("unshare -n -m sh " + dir.file("live.sh"));
    EXPECT_EQ(r.status, 0) << dir.read("out");
    EXPECT_NE(dir.read("out").find("[  PASSED  ]"), std::string::npos) << dir.read("out");
}

TEST(ResolverLive, ConnectByNameAndCache) {
    if (!inNamespace()) GTEST_SKIP() << "runs inside the resolver namespace";
    EXPECT_EQ(toolOutput("dig +short echo.lvtest.example"), "127.0.0.1\n");
    PythonServer server("echo", false);
    ASSERT_NE(server.port(), 0);
    TcpSettings tcp;
    tcp.m_connectTimeoutMs = 3000;
    lvtest::RecordingLog log;
    StringBuffer host;
    host.append("echo.lvtest.example");
    DnsCacheSettings::m_dnsCachingEnabled = true;
    // The log grows through the whole run, and the dig call above has already asked this very
    // question, so the test compares a difference and not a total.
    const int before = countOf(queryLog(), "query[A] echo.lvtest.example");
    for (int i = 0; i < 2; ++i) {
        // Both the socket and its parameters are new in each round, so an answer reused in the
        // second round must have been kept outside them.
        LumvekSocket s;
        SocketParams sp(nullptr);
        ASSERT_TRUE(s.connectSocket(host, server.port(), tcp, sp, log)) << log.all();
        EXPECT_STREQ(s.connectedHost().getString(), "127.0.0.1");
        s.terminateConnection(true, 10, nullptr, log);
    }
    DnsCacheSettings::m_dnsCachingEnabled = false;
    // The second connect took the cached answer.
    EXPECT_EQ(countOf(queryLog(), "query[A] echo.lvtest.example") - before, 1);

    // IPv6 only: the IPv4 search falls back to the IPv6 address.
    PythonServer six("echo", true);
    LumvekSocket s6;
    SocketParams sp6(nullptr);
    host.setString("six.lvtest.example");
    ASSERT_TRUE(s6.connectSocket(host, six.port(), tcp, sp6, log)) << log.all();
    EXPECT_STREQ(s6.connectedHost().getString(), "::1");

    // IPv6 preferred, IPv4 only: the first attempt takes the IPv4 address.
    TcpSettings prefer6;
    prefer6.m_preferIpv6 = true;
    LumvekSocket s4;
    SocketParams sp4(nullptr);
    host.setString("echo.lvtest.example");
    ASSERT_TRUE(s4.connectSocket(host, server.port(), prefer6, sp4, log)) << log.all();
    EXPECT_STREQ(s4.connectedHost().getString(), "127.0.0.1");
    // The flag is static and would outlast this socket; taking an IPv4 address while IPv6 is
    // preferred must not raise it.
    EXPECT_FALSE(LumvekSocket::m_discoveredOnlyIpv4.load());

    XString ip;
    SocketParams sp(nullptr);
    host.setString("echo.lvtest.example");
    ASSERT_TRUE(LumvekSocket::dnsLookup(host, 2000, sp, log, ip));
    EXPECT_STREQ(ip.getUtf8(), "127.0.0.1");
}

TEST(ResolverLive, OnlyTheGivenNameIsAskedOnce) {
    if (!inNamespace()) GTEST_SKIP() << "runs inside the resolver namespace";
    TcpSettings tcp;
    lvtest::RecordingLog log;
    LumvekSocket s;
    SocketParams sp(nullptr);
    StringBuffer host;
    host.append("nosuch.lvtest.example");
    EXPECT_FALSE(s.connectSocket(host, 80, tcp, sp, log));
    EXPECT_EQ(sp.m_connectFailReason, 2u);
    EXPECT_TRUE(sp.m_hostResolveFailed);
    // getaddrinfo's code for an unknown name, not the one for a temporary failure.
    EXPECT_EQ(s.m_lastAddrInfoError, EAI_NONAME);
    const std::string queries = queryLog();
    // One look-up: its A and AAAA questions, no retry, no "www." variant.
    EXPECT_EQ(countOf(queries, "query[A] nosuch.lvtest.example"), 1) << queries;
    EXPECT_EQ(countOf(queries, "www.nosuch"), 0);

    StringBuffer ipText;
    uint32_t address = 0;
    // The direct lookup also asks once. The expected 2 counts from the start of the log: one
    // question from the connect above and one from this call.
    EXPECT_FALSE(LumvekSocket::lv_gethostbyname("nosuch.lvtest.example", ipText, address, nullptr, log));
    EXPECT_EQ(countOf(queryLog(), "query[A] nosuch.lvtest.example"), 2);
}

}  // namespace
