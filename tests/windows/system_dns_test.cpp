// MX and TXT look-ups through wine's system DNS client, which asks the
// host's resolver: the live tests run again inside a network and mount
// namespace of their own (unshare -n -m), where a private resolv.conf names
// 127.0.0.1 and a server answers on port 53 there.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "DnsZone.h"
#include "InnerRun.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "net/DnsResponse.h"
#include "windows/mail/MsMx.h"

namespace {

using lvtest::env;

TEST(SystemDns, RunsTheLiveTestsInANamespace) {
    if (!env("LV_WIN_DNS_KIND").empty()) GTEST_SKIP() << "inside the namespace";
    if (runTool("unshare -n -m true 2>/dev/null").status != 0) GTEST_SKIP() << "no namespaces here";
    const std::string program = lvtest::unixPathOfProgram();
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(env("WINEPREFIX").empty()) << "the wine prefix is not in the environment";
    for (const char* kind : {"mx", "txt"}) {
        TempDir dir;
        ASSERT_TRUE(dir.write("resolv.conf", "nameserver 127.0.0.1\noptions attempts:2 timeout:3\n"));
        const bool mx = std::string(kind) == "mx";
        const std::string server =
            mx ? dnszone::mxStubCommand("127.0.0.1", 53, dir.file("ready")) : dnszone::dnsmasqCommand("127.0.0.1", 53);
        // dig prints its own failures to standard output too: only the
        // expected answer means the server is up.
        const std::string probe = mx ? "MX lvtest.example | grep -q mx20" : "TXT two.lvtest.example | grep -q first";
        const std::string script =
            "export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
            "ip link set lo up && mount --bind " +
            dir.file("resolv.conf") + " /etc/resolv.conf || exit 3\n" + server + " >" + dir.file("server.log") +
            " 2>&1 & srv=$!\n"
            "for i in $(seq 200); do dig +time=1 +tries=1 +short " +
            probe + " && break; sleep 0.05; done\n" + "dig +short TXT two.lvtest.example > " + dir.file("two.dig") +
            "\n" + "LV_WIN_DNS_KIND=" + kind + " LV_WIN_DNS_DIR=" + dir.path() + " WINEPREFIX=" + env("WINEPREFIX") +
            " WINEDEBUG=-all /usr/bin/wine " + program + " --gtest_filter=SystemDnsLive.* > " + dir.file("out") +
            " 2>&1; rc=$?\n"
            "kill $srv; wait $srv; exit $rc\n";
        ASSERT_TRUE(dir.write("live.sh", script));
        const ToolResult r = runTool("unshare -n -m sh " + dir.file("live.sh"));
        const std::string out = dir.read("out");
        EXPECT_EQ(r.status, 0) << kind << "\n" << lvtest::innerOutput(out) << dir.read("server.log");
        EXPECT_NE(out.find(std::string("[       OK ] SystemDnsLive.") + (mx ? "Mx" : "Txt")), std::string::npos)
            << lvtest::innerOutput(out);
    }
}

TEST(SystemDnsLive, Mx) {
    if (env("LV_WIN_DNS_KIND") != "mx") GTEST_SKIP() << "runs inside the namespace";
    lvtest::RecordingLog log;
    StringBuffer host;
    // An address and its bare domain ask for the same domain.
    ASSERT_TRUE(MsMx().getBestMx("someone@lvtest.example", host, log)) << log.all();
    EXPECT_STREQ(host.getString(), dnszone::kBestMx);
    ASSERT_TRUE(MsMx().getBestMx("lvtest.example", host, log)) << log.all();
    EXPECT_STREQ(host.getString(), dnszone::kBestMx);
    ScoredStrings all;
    ASSERT_TRUE(MsMx().getAllMx("lvtest.example", all, log));
    EXPECT_EQ(dnszone::entriesOf(all), dnszone::allMx());
    // Only a CNAME: true, no host.
    host.append("stale");
    EXPECT_TRUE(MsMx().getBestMx("alias.lvtest.example", host, log)) << log.all();
    EXPECT_EQ(host.getSize(), 0u);
    lvtest::RecordingLog quiet;
    ScoredStrings none;
    EXPECT_FALSE(MsMx().getAllMx("nobody@", none, quiet));
    EXPECT_TRUE(quiet.lines.empty()) << quiet.all();
    lvtest::RecordingLog failed;
    EXPECT_FALSE(MsMx().getBestMx("nosuch.lvtest.example", host, failed));
    EXPECT_TRUE(failed.hasError("Failed to lookup MX record")) << failed.all();
    EXPECT_NE(failed.valueOf("dnsQueryError"), "(none)");
    // The mail manager's look-ups take the system client.
    lvtest::RecordingLog viaResolver;
    StringBuffer best;
    ASSERT_TRUE(LumvekResolve::bestMxLookup("a@lvtest.example", best, viaResolver, false)) << viaResolver.all();
    EXPECT_STREQ(best.getString(), dnszone::kBestMx);
}

TEST(SystemDnsLive, Txt) {
    if (env("LV_WIN_DNS_KIND") != "txt") GTEST_SKIP() << "runs inside the namespace";
    lvtest::RecordingLog log;
    StringBuffer text;
    // One record of two strings, joined without a separator.
    ASSERT_TRUE(domainKeyDnsLookup(dnszone::kDkimName, text, log)) << log.all();
    EXPECT_STREQ(text.getString(), dnszone::kDkimText);
    // Two records, in the answer's order as dig saw it.
    const std::string two = dnszone::joinedDigStrings(dnszone::fileText(env("LV_WIN_DNS_DIR") + "/two.dig"));
    ASSERT_EQ(two.size(), std::string("firstsecond").size()) << two;
    ASSERT_TRUE(domainKeyDnsLookup("two.lvtest.example", text, log)) << log.all();
    EXPECT_EQ(std::string(text.getString()), two);
    lvtest::RecordingLog empty;
    EXPECT_FALSE(domainKeyDnsLookup("nodata.lvtest.example", text, empty));
    EXPECT_TRUE(empty.hasError("Failed to lookup DKIM record")) << empty.all();
    EXPECT_NE(empty.valueOf("dnsQueryError"), "(none)") << empty.all();
    // DKIM's look-up takes the system client.
    StringBuffer viaResolver;
    ASSERT_TRUE(LumvekResolve::lv_dkimLookup(StringBuffer(dnszone::kDkimName), viaResolver, log, false));
    EXPECT_STREQ(viaResolver.getString(), dnszone::kDkimText);
}

}  // namespace
#endif
