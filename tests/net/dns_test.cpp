// MX and TXT look-ups against dnsmasq, cross-checked with dig; hostile
// answers from a python3-dnslib server; the answer parser on crafted
// messages; the DNS cache.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/RecordingLog.h"
#include "DnsmasqServer.h"
#include "NetPeer.h"
#include "core/ScoredStrings.h"
#include "frame/DnsCacheSettings.h"
#include "net/DnsCache.h"
#include "net/DnsResponse.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "core/XString.h"

namespace {

// Runs the resolver against live servers on the loopback and feeds the answer parser and the cache
// directly. Each server object starts a child process and points the library's shared name server
// setting at it, then changes the setting again when it is destroyed, so two such objects must not
// live at once. The parser gets hand-built bytes, which lets one malformed detail be tested at a
// time. The cache settings are static as well, so the cache test puts them back at its end.
TEST(DnsLookup, MxAndTxtAgreeWithDig) {
    DnsmasqServer dns;
    ASSERT_TRUE(dns.answering());
    // dig's answer order: "pref host." lines.
    std::istringstream lines(dns.dig("lvtest.example MX"));
    // The pairs stay in the order dig printed them, because mxLookup is expected to return the
    // answers unsorted. Each host loses the final dot that dig adds.
    std::vector<std::pair<int, std::string>> expected;
    int pref;
    std::string host;
    while (lines >> pref >> host) expected.push_back({pref, host.substr(0, host.size() - 1)});
    ASSERT_EQ(expected.size(), 3u);

    lvtest::RecordingLog log;
    ScoredStrings all;
    ASSERT_TRUE(LumvekResolve::mxLookup("someone@lvtest.example", all, log, false)) << log.all();
    ASSERT_EQ(all.m_entries.getSize(), 3);
    for (int i = 0; i < 3; ++i) {
        const IntStr* e = static_cast<const IntStr*>(all.m_entries.elementAt(i));
        EXPECT_EQ(e->m_value, expected[(size_t)i].first);
        EXPECT_EQ(std::string(e->m_str.getString()), expected[(size_t)i].second);
    }

    // min_element returns the first of equal elements. Two hosts share preference 10, so the one
    // that comes earlier in the answer is expected.
    auto best = std::min_element(expected.begin(), expected.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
    StringBuffer bestHost;
    // The old text shows that the result replaces the buffer's content instead of being appended.
    bestHost.append("stale");
    ASSERT_TRUE(LumvekResolve::bestMxLookup("lvtest.example", bestHost, log, false));
    EXPECT_EQ(std::string(bestHost.getString()), best->second);

    StringBuffer none;
    // A name that exists but has no MX record is a success with an empty host, while a name that
    // does not exist is a failure. A caller has to check both the return value and the size.
    EXPECT_TRUE(LumvekResolve::bestMxLookup("x@nomx.lvtest.example", none, log, false)) << log.all();
    EXPECT_EQ(none.getSize(), 0u);
    EXPECT_FALSE(LumvekResolve::bestMxLookup("x@nosuch.lvtest.example", none, log, false));
    EXPECT_TRUE(log.hasError("Domain not found"));
    EXPECT_FALSE(LumvekResolve::bestMxLookup("x@", none, log, false));
    EXPECT_TRUE(log.hasError("Invalid email address, cannot parse domain."));

    // Two character strings come back joined without a space.
    EXPECT_EQ(dns.dig("sel._domainkey.lvtest.example TXT"), "\"v=DKIM1; k=rsa\" \"p=ABC\"\n");
    StringBuffer txt;
    ASSERT_TRUE(LumvekResolve::dkimLookup("sel._domainkey.lvtest.example", txt, log, false));
    EXPECT_STREQ(txt.getString(), "v=DKIM1; k=rsap=ABC");
    // Unlike the MX look-up, a TXT look-up that finds no record fails, even though the name
    // exists.
    EXPECT_FALSE(LumvekResolve::dkimLookup("nomx.lvtest.example", txt, log, false));
}

// A python3-dnslib server that answers by the question's first label.
class HostileDnsServer {
public:
    // Starts the script and waits for its port. The script writes the number to a temporary name
    // and renames it, so waitForFile cannot pick up a half-written port. If none arrives in time,
    // the name server setting is left unchanged.
    HostileDnsServer() {
        // The label "loop" gives a record whose owner name is a pointer to itself, "trunc" stops
        // inside the record's fixed fields, "fwd" points ahead to offset 255, and "badtxt" holds a
        // string that claims nine bytes where two follow. Any other label gets a well-formed reply
        // of 40 TXT records.
        m_dir.write("hostile.py", R"PY(
import os, socket, struct, sys
from dnslib import DNSRecord, RR, QTYPE, TXT
out = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
while True:
    data, peer = s.recvfrom(4096)
    q = DNSRecord.parse(data)
    name = str(q.q.qname)
    label = name.split('.')[0]
    qid = struct.unpack('!H', data[:2])[0]
    question = data[12:]
    head = struct.pack('!HHHHHH', qid, 0x8180, 1, 1, 0, 0)
    if label == 'loop':
        at = 12 + len(question)
        rr = struct.pack('!BB', 0xC0 | (at >> 8), at & 0xFF) + struct.pack('!HHIH', 16, 1, 60, 2) + b'\x01a'
        reply = head + question + rr
    elif label == 'trunc':
        reply = head + question + b'\xc0\x0c\x00\x10\x00\x01\x00\x00'
    elif label == 'fwd':
        rr = b'\xc0\xff' + struct.pack('!HHIH', 16, 1, 60, 2) + b'\x01a'
        reply = head + question + rr
    elif label == 'badtxt':
        rr = b'\xc0\x0c' + struct.pack('!HHIH', 16, 1, 60, 3) + b'\x09ab'
        reply = head + question + rr
    else:
        r = q.reply()
        for i in range(40):
            r.add_answer(RR(q.q.qname, QTYPE.TXT, rdata=TXT(('%02d' % i) + 'x' * 48), ttl=60))
        reply = r.pack()
    s.sendto(reply, peer)
)PY");
        // With exec python3 takes the place of the shell, so the process that is stopped and
        // waited for is the server itself.
        m_process =
            new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("hostile.py") + " " + m_dir.file("port"));
        const std::string port = waitForFile(m_dir, "port");
        if (!port.empty()) LumvekResolve::setNameServer("127.0.0.1", (unsigned short)std::stoi(port));
    }
    // The process is deleted in the body, before the member m_dir goes, so the server has ended by
    // the time its directory is removed.
    ~HostileDnsServer() {
        LumvekResolve::setNameServer("", 0);
        delete m_process;
    }

private:
    TempDir m_dir;
    BackgroundProcess* m_process = nullptr;
};

TEST(DnsLookup, HostileAnswersFailTheLookup) {
    HostileDnsServer server;
    lvtest::RecordingLog log;
    for (const char* name : {"loop.bad.test", "trunc.bad.test", "fwd.bad.test", "badtxt.bad.test"}) {
        StringBuffer txt;
        EXPECT_FALSE(LumvekResolve::dkimLookup(name, txt, log, false)) << name;
        // A failed look-up must not leave part of an answer in the caller's buffer.
        EXPECT_EQ(txt.getSize(), 0u) << name;
    }
    EXPECT_TRUE(log.hasError("Malformed DNS response."));
    // An answer well over 512 bytes is read whole.
    StringBuffer big;
    ASSERT_TRUE(LumvekResolve::dkimLookup("big.ok.test", big, log, false)) << log.all();
    // Each of the 40 records holds two digits and 48 letters, 50 bytes, and dkimLookup joins them
    // all into 2000 bytes.
    ASSERT_EQ(big.getSize(), 40u * 50u);
    EXPECT_EQ(std::string(big.getString(), 50), "00" + std::string(48, 'x'));
}

// Builds a message from numbers, so zero bytes and values above 127 can be written without string
// escapes.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += (char)v;
    return s;
}

TEST(DnsResponseParse, CraftedMessages) {
    lvtest::RecordingLog log;
    DnsResponse r;
    // Header (one question, one answer), question "a.b" MX IN, then an MX
    // answer whose owner points at the question and whose host is "mx"
    // followed by a pointer to "b".
    const std::string header = bytes({0, 1, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0});
    // The question begins at offset 12, right after the header: "a" is at 12, "b" at 14, and the
    // first answer starts at 21. The pointers below rely on these offsets.
    const std::string question = bytes({1, 'a', 1, 'b', 0, 0, 15, 0, 1});
    // The data length 7 covers the preference (2 bytes), the label "mx" (3) and the pointer to
    // offset 14 (2). Following that pointer gives "mx.b".
    const std::string mx = bytes({0xC0, 12, 0, 15, 0, 1, 0, 0, 0, 60, 0, 7, 0, 5, 2, 'm', 'x', 0xC0, 14});
    std::string msg = header + question + mx;
    ASSERT_TRUE(r.loadResponse((const unsigned char*)msg.data(), (unsigned)msg.size(), log)) << log.all();
    unsigned pref = 0;
    StringBuffer host;
    ASSERT_TRUE(r.getMxInfo(0, pref, host, log));
    EXPECT_EQ(pref, 5u);
    EXPECT_STREQ(host.getString(), "mx.b");
    StringBuffer txt;
    // The only answer is an MX record, so reading it as TXT fails, and index 1 is past the end.
    EXPECT_FALSE(r.getTxtInfo(0, txt, log));
    EXPECT_FALSE(r.getMxInfo(1, pref, host, log));

    // The first pointer names offset 21, where it stands itself. The second message keeps 15 of
    // the record's 19 bytes, which is 12 bytes of fixed fields and 3 of the 7 data bytes it
    // declares. In the last one the string claims 5 bytes but only one follows.
    const std::string bad[] = {
        header + question + bytes({0xC0, 21, 0, 16}),                                  // pointer to itself
        header + question + mx.substr(0, 15),                                          // data past the end
        header + bytes({63, 'a'}),                                                     // label past the end
        header + bytes({0x40, 'a', 0}) + question.substr(5),                           // reserved label type
        header + question + bytes({0xC0, 12, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'x'}),  // bad TXT string
    };
    for (const std::string& m : bad)
        EXPECT_FALSE(r.loadResponse((const unsigned char*)m.data(), (unsigned)m.size(), log)) << toHex(m);
    // Pointer chains that only loop between two places are caught too.
    const std::string twoLoop = header + bytes({0xC0, 14, 0xC0, 12, 0, 15, 0, 1});
    // The name at offset 12 points to 14 and the one at 14 points back to 12, so a test for a
    // pointer to itself would not be enough.
    EXPECT_FALSE(r.loadResponse((const unsigned char*)twoLoop.data(), (unsigned)twoLoop.size(), log));
    // A bare header loads with no answers although its count says one. As r is reused, this also
    // shows that nothing stays from the earlier messages.
    EXPECT_TRUE(r.loadResponse((const unsigned char*)header.data(), 12, log));
    EXPECT_EQ(r.answerCount(), 0u);
}

TEST(DnsCacheTest, OffByDefaultThenGenerationsAndExpiry) {
    StringBuffer host, out;
    host.append("cached.test");
    // Caching is still off, so the insertion has no visible effect. This relies on no earlier test
    // having left the static switch on.
    DnsCache::dnsCacheInsert(host, "10.0.0.1");
    EXPECT_FALSE(DnsCache::dnsCacheLookup(host, out));

    DnsCacheSettings::m_dnsCachingEnabled = true;
    DnsCache::dnsCacheInsert(host, "10.0.0.1");
    ASSERT_TRUE(DnsCache::dnsCacheLookup(host, out));
    EXPECT_STREQ(out.getString(), "10.0.0.1");
    // 800 more insertions move it to the old generation, 800 after that
    // push it out.
    for (int round = 0; round < 2; ++round) {
        // The names must differ between the rounds, so the second starts at h1000. That holds as
        // long as kRotateAfter is at most 1000.
        for (int i = 0; i < DnsCache::kRotateAfter; ++i) {
            StringBuffer other;
            other.append("h");
            other.append(round * 1000 + i);
            DnsCache::dnsCacheInsert(other, "10.9.9.9");
        }
        // Found after the first round, gone after the second. The hit in between does not renew
        // the entry, or it would outlive the second round.
        EXPECT_EQ(DnsCache::dnsCacheLookup(host, out), round == 0) << round;
    }
    DnsCache::dnsCacheInsert(host, "10.0.0.2");
    DnsCache::dnsCacheClear();
    EXPECT_FALSE(DnsCache::dnsCacheLookup(host, out));
    // Clearing empties the cache but leaves it usable.
    DnsCache::dnsCacheInsert(host, "10.0.0.3");
    EXPECT_TRUE(DnsCache::dnsCacheLookup(host, out));

    // The limit is set after the insertion and still applies: the entry is at least 150 ms old,
    // over the 100 allowed.
    DnsCacheSettings::m_timeToLiveMs = 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(DnsCache::dnsCacheLookup(host, out));
    DnsCacheSettings::m_timeToLiveMs = 0;
    DnsCacheSettings::m_dnsCachingEnabled = false;
}

TEST(NameResolution, LocalNamesAndAddressLists) {
    lvtest::RecordingLog log;
    SocketParams sp(nullptr);
    XString out;
    StringBuffer name;
    name.append("  10.1.2.3 ");
    ASSERT_TRUE(LumvekSocket::dnsLookup(name, 1000, sp, log, out));
    EXPECT_STREQ(out.getUtf8(), "10.1.2.3");
    // The name is matched without regard to case.
    name.setString("LocalHost");
    ASSERT_TRUE(LumvekSocket::dnsLookup(name, 1000, sp, log, out));
    EXPECT_STREQ(out.getUtf8(), "127.0.0.1");

    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // The numeric flags keep getaddrinfo from asking a name server. The socket type stays 0, so
    // entries of several types may come back and findIpAddrInfo has to choose.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo* list = nullptr;
    ASSERT_TRUE(LumvekSocket::getAddressInfo("::1", 443, &hints, log, &list, nullptr));
    // The chosen entry points into the list, so the list may be freed only after its last use.
    const struct addrinfo* chosen = LumvekSocket::findIpAddrInfo(list, AF_INET6, log);
    ASSERT_NE(chosen, nullptr);
#ifdef _WIN32
    // Windows answers such hints with one entry of no socket type: that one.
    EXPECT_EQ(chosen, list);
    EXPECT_EQ(chosen->ai_socktype, 0);
#else
    // A datagram entry ahead of the stream entry: the stream one is chosen.
    EXPECT_EQ(chosen->ai_socktype, SOCK_STREAM);
#endif
    // The list holds only the IPv6 address, so no IPv4 entry can be found.
    EXPECT_EQ(LumvekSocket::findIpAddrInfo(list, AF_INET, log), nullptr);
    freeaddrinfo(list);

    LumvekSocket s;
    hints.ai_flags = AI_NUMERICHOST;
    // With AI_NUMERICHOST this text fails without a query, and the error code is stored in the
    // socket passed last. The earlier call passed none.
    EXPECT_FALSE(LumvekSocket::getAddressInfo("not-a-number", 80, &hints, log, &list, &s));
    EXPECT_EQ(s.m_lastAddrInfoError, EAI_NONAME);
    // A missing name is asked once, not retried.
    EXPECT_EQ(log.all().find("Retrying DNS lookup..."), std::string::npos);
}

}  // namespace
