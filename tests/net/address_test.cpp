// Address text forms against Python's ipaddress module, the address tests,
// and the Wake-on-LAN datagram against the wakeonlan tool's.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "net/LumvekSocket.h"

namespace {

// Checks the static helpers of LumvekSocket that parse, print and classify addresses, canonicalize
// URLs and send the Wake-on-LAN datagram. The IPv6 parser and the datagram are compared with an
// outside program given the same input; the other results are compared with literals. This list
// feeds both our parser and a python3 script, and the two outputs are matched line by line, so
// both must walk it in the same order. The datagram test listens on a port picked by the kernel,
// points the shared m_wakeOnLanPort at it, and reads back each packet before the next one is sent.
const std::vector<std::string> kIpv6 = {"::",
                                        "::1",
                                        "1:0:0:1:0:0:0:1",
                                        "2001:db8::ff00:42:8329",
                                        "::ffff:10.1.2.3",
                                        "fe80::",
                                        "1::",
                                        "1:2:3:4:5:6:7:8",
                                        "2001:DB8:0:0:1:0:0:1",
                                        "0:0:0:0:0:0:0:2",
                                        "::10.0.0.5",
                                        "1:2:3:4:5:6:1.2.3.4",
                                        "ABCD:ef01::",
                                        "0:0:1::"};

TEST(AddressForms, Ipv6RoundTripMatchesPython) {
    std::string args;
    // The single quotes keep the shell from interpreting an address, so an entry must not contain
    // a quote itself.
    for (const std::string& a : kIpv6) args += " '" + a + "'";
    TempDir dir;
    ASSERT_TRUE(dir.write("v6.py",
                          "import ipaddress, sys\n"
                          "for a in sys.argv[1:]:\n"
                          "  b = ipaddress.IPv6Address(a).packed\n"
                          "  print(b.hex())\n"));
    // The script prints 32 hex digits and a newline for each address. Python prints them in lower
    // case, so toHex has to do the same for the strings to match.
    const std::string expected = toolOutput("/usr/bin/python3 " + dir.file("v6.py") + args);
    std::string ours;
    for (const std::string& a : kIpv6) {
        unsigned char b[16];
        ASSERT_TRUE(LumvekSocket::inet_pton6(a.c_str(), b)) << a;
        ours += toHex(std::string((const char*)b, 16)) + "\n";
    }
    EXPECT_EQ(ours, expected);

    // The text form shortens the longest run of zero groups: 1:0:0:1:0:0:0:1 has runs of two and
    // three, and the run of three becomes "::". Between equal runs the first wins, as in
    // 1:0:0:2:0:0:3:4. Hex digits come out in lower case.
    struct Case {
        const char* in;
        const char* out;
    } texts[] = {{"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
                 {"::1", "::1"},
                 {"::", "::"},
                 {"1:0:0:1:0:0:0:1", "1:0:0:1::1"},  // A single zero group is compressed too (a valid form, if not the
                 // shortest-only one of RFC 5952).
                 {"1:0:1:0:1:0:1:0", "1::1:0:1:0:1:0"},
                 {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
                 {"::10.0.0.5", "::10.0.0.5"},
                 {"2001:DB8:0:0:8:800:200C:417A", "2001:db8::8:800:200c:417a"}};
    for (const Case& c : texts) {
        unsigned char b[16];
        ASSERT_TRUE(LumvekSocket::inet_pton6(c.in, b));
        StringBuffer out;
        LumvekSocket::inet_ntop6(b, out);
        EXPECT_STREQ(out.getString(), c.out) << c.in;
    }
    // In order: two "::", a single leading colon, nine groups, five digits in a group, only seven
    // groups, a digit that is not hex, a trailing colon, a dotted tail of three parts, nine groups
    // around a "::", and empty text.
    for (const char* bad : {"1::2::3", ":1::", "1:2:3:4:5:6:7:8:9", "12345::", "1:2:3:4:5:6:7", "g::", "1:", "::1.2.3",
                            "1:2:3:4:5:6:7::8:9", ""}) {
        unsigned char b[16];
        EXPECT_FALSE(LumvekSocket::inet_pton6(bad, b)) << bad;
    }
}

TEST(AddressForms, Ipv4TextAndTests) {
    unsigned char b[4];
    // Leading zeros do not make a part octal: "010" must give 10, not 8.
    EXPECT_TRUE(LumvekSocket::inet_pton4("010.001.002.255", b));
    EXPECT_EQ(b[0], 10);
    for (const char* bad : {"1.2.3.4.5", "1.2.3.256", "1.2.3.", "1.2.3", " 1.2.3.4", "1..2.3"})
        EXPECT_FALSE(LumvekSocket::inet_pton4(bad, b)) << bad;
    struct Case {
        const char* text;
        bool nonRoutable;
    } cases[] = {{"172.16.0.1", true}, {"172.31.255.255", true}, {"192.168.7.7", true}, {"10.200.1.1", true},
                 {"127.0.0.1", true},  {"172.32.0.1", false},    {"8.8.4.4", false},    {"host.test", false}};
    for (const Case& c : cases) {
        StringBuffer t;
        t.append(c.text);
        EXPECT_EQ(LumvekSocket::isNonRoutableAddress(t), c.nonRoutable) << c.text;
    }
    StringBuffer t;
    // Four parts in byte range are not enough: the broadcast address is expected to be refused as
    // a dotted address.
    t.append("255.255.255.255");
    EXPECT_FALSE(LumvekSocket::isDottedIpAddress(t));
    StringBuffer out;
    // The result is appended to what the buffer holds, and the blanks around the name are ignored.
    out.append("first ");
    EXPECT_TRUE(LumvekSocket::GetFirstIpAddress(" localhost ", out));
    EXPECT_STREQ(out.getString(), "first 127.0.0.1");
}

TEST(AddressForms, SpiderCanonicalForm) {
    // The scheme becomes lower case, a default page directly under the root is dropped while the
    // query stays, and a fragment is cut. The index.html inside /dir/ is kept.
    struct Case {
        const char* url;
        const char* canonical;
    } cases[] = {{"http://localhost/Index.html?a=1", "http://localhost/?a=1"},
                 {"HTTPS://127.0.0.1:8443/default.asp", "https://127.0.0.1:8443/"},
                 {"http://127.0.0.1:443/dir/index.html#x", "http://127.0.0.1/dir/index.html"}};
    for (const Case& c : cases) {
        StringBuffer out;
        ASSERT_TRUE(LumvekSocket::canonicalize2(c.url, out));
        EXPECT_STREQ(out.getString(), c.canonical) << c.url;
    }
}

// Receives one datagram on a UDP port of 127.0.0.1 while send() runs.
std::string receiveDatagram(int fd) {
    char buf[512];
    // After three seconds without a datagram recv fails and the result is an empty string, so a
    // lost packet fails a comparison instead of hanging the test.
    struct timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// The zeroed sin_port asks the kernel for a free port, which getsockname then reads back. The
// caller owns the descriptor and closes it.
int udpListener(unsigned short& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (struct sockaddr*)&sa, sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, (struct sockaddr*)&sa, &len);
    port = ntohs(sa.sin_port);
    return fd;
}

TEST(WakeOnLan, PacketEqualsTheToolsAndPasswordLengths) {
    unsigned short port = 0;
    const int fd = udpListener(port);
    ASSERT_GE(fd, 0);
    // The listener is already bound, so the datagram waits in its receive buffer until it is read
    // and no second thread is needed.
    ASSERT_EQ(runTool("wakeonlan -i 127.0.0.1 -p " + std::to_string(port) + " 01:23:45:67:89:ab >/dev/null").status, 0);
    const std::string tools = receiveDatagram(fd);
    // Six bytes of FF and sixteen copies of the six-byte hardware address: 6 + 16 * 6 = 102.
    ASSERT_EQ(tools.size(), 102u);

    LumvekSocket::m_wakeOnLanPort = port;
    lvtest::RecordingLog log;
    StringBuffer mac, ip, none, pw4, pw5;
    mac.append("0123456789AB");
    ip.append("127.0.0.1");
    pw4.append("a1b2c3d4");
    pw5.append("0102030405");
    ASSERT_TRUE(LumvekSocket::SendWakeOnLan(mac, 0, ip, none, log)) << log.all();
    EXPECT_EQ(toHex(receiveDatagram(fd)), toHex(tools));
    ASSERT_TRUE(LumvekSocket::SendWakeOnLan(mac, 0, ip, pw4, log));
    // Eight hex digits are a four-byte password, which follows the 102 bytes unchanged.
    EXPECT_EQ(toHex(receiveDatagram(fd)), toHex(tools) + "a1b2c3d4");
    EXPECT_FALSE(LumvekSocket::SendWakeOnLan(mac, 0, ip, pw5, log));
    EXPECT_TRUE(log.hasError("should be 0, 4, or 6 bytes"));
    StringBuffer shortMac;
    // Eight digits make only four of the six address bytes.
    shortMac.append("01234567");
    EXPECT_FALSE(LumvekSocket::SendWakeOnLan(shortMac, 0, ip, none, log));
    // The port is static and outlives this test, so it must not keep naming the listener that is
    // about to close.
    LumvekSocket::m_wakeOnLanPort = 9;
    close(fd);
}

}  // namespace
