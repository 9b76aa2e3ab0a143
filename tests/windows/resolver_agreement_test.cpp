// The Linux build's own MX and TXT look-ups against the servers and zone
// the Windows build's system DNS client is checked with: both builds give
// the same records.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/RecordingLog.h"
#include "DnsZone.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "net/DnsResponse.h"

namespace {

// The name server of the library while it lives.
struct NameServer {
    // The library's name server is shared by the whole process, so it is put back when the test
    // ends; the empty address with port 0 undoes the setting.
    explicit NameServer(int port) { LumvekResolve::setNameServer("127.0.0.1", (unsigned short)port); }
    ~NameServer() { LumvekResolve::setNameServer("", 0); }
};

// Asks dig until its answer holds expected, with up to 200 tries and 50 ms between them. The tests
// call it before they set the name server, so a slow start of the stub does not look like a failed
// look-up.
bool answers(int port, const std::string& query, const std::string& expected) {
    for (int i = 0; i < 200; ++i) {
        if (toolOutput("dig @127.0.0.1 -p " + std::to_string(port) + " +time=1 +tries=1 +short " + query)
                .find(expected) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

TEST(ResolverAgreement, MxFromTheCompressingStub) {
    TempDir dir;
    const int port = lvtest::freeLoopbackPort();
    BackgroundProcess stub("exec " + dnszone::mxStubCommand("127.0.0.1", port, dir.file("ready")) + " >" +
                           dir.file("log") + " 2>&1");
    // dig has to see mx20 before the library is asked.
    ASSERT_TRUE(answers(port, "MX lvtest.example", "mx20")) << dir.read("log");
    NameServer server(port);
    lvtest::RecordingLog log;
    StringBuffer host;
    // The look-up accepts a whole mail address here and a bare domain further down.
    ASSERT_TRUE(LumvekResolve::bestMxLookup("someone@lvtest.example", host, log, false)) << log.all();
    EXPECT_STREQ(host.getString(), dnszone::kBestMx);
    ScoredStrings all;
    ASSERT_TRUE(LumvekResolve::mxLookup("lvtest.example", all, log, false)) << log.all();
    EXPECT_EQ(dnszone::entriesOf(all), dnszone::allMx());
    ASSERT_TRUE(LumvekResolve::bestMxLookup("alias.lvtest.example", host, log, false)) << log.all();
    // host still held the best MX from the first look-up. The call succeeds and empties it, so a
    // caller has to test for an empty host as well as for the result.
    EXPECT_EQ(host.getSize(), 0u);
}

TEST(ResolverAgreement, TxtFromDnsmasq) {
    TempDir dir;
    const int port = lvtest::freeLoopbackPort();
    BackgroundProcess dnsmasq("exec " + dnszone::dnsmasqCommand("127.0.0.1", port) + " >" + dir.file("log") + " 2>&1");
    ASSERT_TRUE(answers(port, "TXT two.lvtest.example", "first")) << dir.read("log");
    NameServer server(port);
    lvtest::RecordingLog log;
    StringBuffer text;
    ASSERT_TRUE(LumvekResolve::lv_dkimLookup(StringBuffer(dnszone::kDkimName), text, log, false)) << log.all();
    EXPECT_STREQ(text.getString(), dnszone::kDkimText);
    // dig prints the strings of a TXT record apart, each in quotes; joined, they give the one text
    // the library must return for a record of two strings.
    const std::string two = dnszone::joinedDigStrings(
        toolOutput("dig @127.0.0.1 -p " + std::to_string(port) + " +short TXT two.lvtest.example"));
    ASSERT_TRUE(LumvekResolve::dkimLookup("two.lvtest.example", text, log, false)) << log.all();
    EXPECT_EQ(std::string(text.getString()), two);
}

}  // namespace
#endif
