// The crawler against a lighttpd site with a robots.txt, links of every kind
// and an off-site redirect, compared with what wget -r --spider requests on
// the same site; the robots.txt rules compared with python3's
// urllib.robotparser where the two conventions agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "HttpComponentPeers.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "http/ClsSpider.h"
#include "http/SpiderRules.h"

namespace {

using httptest::contains;
using httptest::X;
using tlstest::canConnect;
using tlstest::Peer;

struct Spider {
    ClsSpider* s = ClsSpider::createNewCls();
    Spider() { s->put_ReadTimeout(30); }
    ~Spider() { s->deleteSelf(); }
    ClsSpider* operator->() { return s; }
    std::string log() {
        X out;
        s->get_LastErrorText(out);
        return out.getUtf8();
    }
    std::set<std::string> list(int n, bool (ClsSpider::*get)(int, XString&)) {
        std::set<std::string> out;
        for (int i = 0; i < n; ++i) {
            X u;
            EXPECT_TRUE((s->*get)(i, u));
            out.insert(u.getUtf8());
        }
        return out;
    }
    std::string text(void (ClsSpider::*get)(XString&)) {
        X out;
        (s->*get)(out);
        return out.getUtf8();
    }
};

const char kRobots[] =
    "# the site's rules\n"
    "User-agent: OtherBot\n"
    "Disallow: /\n"
    "\n"
    "User-agent: *\n"
    "Disallow: /private   # not for crawlers\n"
    "Disallow: /tmp/\n";

struct Site {
    TempDir dir;
    std::unique_ptr<Peer> server;
    std::string base;

    Site() {
        runTool("mkdir -p " + dir.file("root/sub") + " " + dir.file("root/private"));
        dir.write("root/robots.txt", kRobots);
        dir.write("root/index.html",
                  "<html><head><title> Home page </title>"
                  "<meta name=\"keywords\" content=\" crawl, test \">"
                  "<meta name=\"description\" content=\"The fixture site\"></head><body>\n"
                  "<a href=\"a.html\">relative</a>\n"
                  "<A HREF='/sub/c.html' class=\"x > y\">root-relative</A>\n"
                  "<a href=\"http://127.0.0.1:LISTEN_AT/b.html\">absolute</a>\n"
                  "<a href=\"b.html#part\">fragment</a> <a href=\"#top\">top</a>\n"
                  "<a href=\"mailto:someone@outside.test\">mail</a> <a href=\"javascript:void(0)\">js</a>\n"
                  "<a href=\"doc.pdf\">pdf</a> <a href=\"report.pdf?v=2\">pdf with query</a>\n"
                  "<a href=\"http://outside.test/page\">outbound</a>\n"
                  "<a href=\"http://127.0.0.1.evil.test/p\">look-alike</a>\n"
                  "<a href=\"http://my127.0.0.1/\">look-alike 2</a>\n"
                  "<a href=\"/private/secret.html\">robots</a> <a href=\"/tmp/t.html\">robots 2</a>\n"
                  "<a href=\"/skipme.html\">avoided</a> <a href=\"/missing.html\">broken</a>\n"
                  "<a href=\"/away\">off-site redirect</a>\n"
                  "</body></html>\n");
        dir.write("root/a.html", "<a href=\"sub/d.html\">d</a><a href=\"index.html\">home</a>");
        dir.write("root/b.html", "<a href=\"./sub/../a.html\">a again</a>");
        dir.write("root/sub/c.html", "<a href=\"d.html\">d</a><a href=\"../missing2.html\">gone</a>");
        dir.write("root/sub/d.html", "<p>leaf</p>");
        dir.write("root/report.pdf", "<p>not really a pdf</p>");
        dir.write("root/doc.pdf", "%PDF-1.4");
        dir.write("root/skipme.html", "<p>skipped</p>");
        dir.write("root/private/secret.html", "<p>secret</p>");
        dir.write("l.conf", "server.document-root = \"" + dir.file("root") +
                                "\"\nserver.port = LISTEN_AT\nserver.bind = \"127.0.0.1\"\n"
                                "server.errorlog = \"" +
                                dir.file("l.err") +
                                "\"\nserver.modules = (\"mod_redirect\")\n"
                                "mimetype.assign = (\".html\" => \"text/html\", \".txt\" => \"text/plain\", "
                                "\".pdf\" => \"text/html\")\n"
                                "url.redirect = (\"^/away$\" => \"http://localhost:LISTEN_AT/landing.html\")\n");
        dir.write("root/landing.html", "<a href=\"/never.html\">not followed</a>");
        server.reset(new Peer("sh -c 'sed -i s/LISTEN_AT/PORT/g " + dir.file("l.conf") + " " +
                              dir.file("root/index.html") + " && exec lighttpd -D -f " + dir.file("l.conf") + "'"));
        base = "http://127.0.0.1:" + std::to_string(server->port());
    }
};

// The URLs wget -r --spider requests and those it finds broken.
void wgetSpider(Site& site, std::set<std::string>& requested, std::set<std::string>& broken) {
    const std::string out = toolOutput("cd " + site.dir.path() + " && wget -r -l inf --spider -nd -nv " +
                                       "--reject-regex skipme " + site.base + "/index.html 2>&1");
    std::istringstream lines(out);
    bool inBroken = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 6, "Found ") == 0 && line.find("broken link") != std::string::npos) {
            inBroken = true;
            continue;
        }
        const size_t at = line.find(site.base);
        if (at == std::string::npos) continue;
        std::string url = line.substr(at);
        url = url.substr(0, url.find_first_of(" \t"));
        if (!url.empty() && url.back() == ':') url.pop_back();
        if (url.find("robots.txt") != std::string::npos) continue;
        (inBroken ? broken : requested).insert(url);
    }
    for (const std::string& b : broken) requested.insert(b);
}

TEST(Spider, CrawlMatchesWgetOnTheSameSite) {
    Site site;
    ASSERT_TRUE(canConnect(site.server->port()));
    Spider sp;
    X start(site.base + "/index.html"), avoid("*skipme*");
    sp->AddAvoidPattern(avoid);
    sp->Initialize(start);
    EXPECT_EQ(sp.text(&ClsSpider::get_Domain), "127.0.0.1");
    ASSERT_EQ(sp->get_NumUnspidered(), 1);
    // The first page and its meta data.
    ASSERT_TRUE(sp->CrawlNext(nullptr)) << sp.log();
    EXPECT_EQ(sp.text(&ClsSpider::get_LastHtmlTitle), "Home page");
    EXPECT_EQ(sp.text(&ClsSpider::get_LastHtmlKeywords), "crawl, test");
    EXPECT_EQ(sp.text(&ClsSpider::get_LastHtmlDescription), "The fixture site");
    int steps = 1;
    while (sp->CrawlNext(nullptr)) ASSERT_LT(++steps, 50);
    EXPECT_TRUE(contains(sp.log(), "No unspidered URLs remaining."));

    std::set<std::string> requested, broken;
    wgetSpider(site, requested, broken);
    // wget checks links to binary files that the crawler never fetches.
    for (auto it = requested.begin(); it != requested.end();)
        it = it->size() > 4 && it->compare(it->size() - 4, 4, ".pdf") == 0 ? requested.erase(it) : std::next(it);
    std::set<std::string> ours = sp.list(sp->get_NumSpidered(), &ClsSpider::GetSpideredUrl);
    const std::set<std::string> failed = sp.list(sp->get_NumFailed(), &ClsSpider::GetFailedUrl);
    EXPECT_EQ(failed, broken);
    ours.insert(failed.begin(), failed.end());
    // wget names a redirected request by its target (off the site here).
    EXPECT_EQ(ours.erase(site.base + "/away"), 1u);
    EXPECT_EQ(ours, requested);
    EXPECT_EQ(ours.count(site.base + "/report.pdf?v=2"), 1u);

    const std::string port = std::to_string(site.server->port());
    const std::set<std::string> outbound{"http://outside.test/page", "http://127.0.0.1.evil.test/p",
                                         "http://my127.0.0.1/", "http://localhost:" + port + "/landing.html"};
    EXPECT_EQ(sp.list(sp->get_NumOutboundLinks(), &ClsSpider::GetOutboundLink), outbound);
}

// With a cache directory, a page crawled again comes from the web cache,
// and the Last-Modified date of the page is kept.
TEST(Spider, PagesFromTheCache) {
    Site site;
    ASSERT_TRUE(canConnect(site.server->port()));
    X cache(site.dir.file("cache")), start(site.base + "/sub/d.html");
    runTool("mkdir -p " + site.dir.file("cache"));
    for (int round = 0; round < 2; ++round) {
        Spider sp;
        sp->put_CacheDir(cache);
        EXPECT_EQ(sp.text(&ClsSpider::get_CacheDir), site.dir.file("cache") + "/");
        sp->Initialize(start);
        ASSERT_TRUE(sp->CrawlNext(nullptr)) << sp.log();
        EXPECT_EQ(sp.text(&ClsSpider::get_LastHtml), "<p>leaf</p>");
        EXPECT_EQ(sp->get_LastFromCache(), round == 1) << round;
        if (round == 0) {
            EXPECT_TRUE(contains(sp.text(&ClsSpider::get_LastModDateStr), "GMT"));
            SYSTEMTIME t{};
            sp->get_LastModDate(t);
            EXPECT_GE(t.wYear, 2024);
        }
    }
}

TEST(Spider, WindDownStopsNewUrls) {
    Site site;
    ASSERT_TRUE(canConnect(site.server->port()));
    Spider sp;
    X start(site.base + "/a.html");
    sp->put_WindDownCount(1);
    sp->Initialize(start);
    ASSERT_TRUE(sp->CrawlNext(nullptr));
    // a.html added its two links; the next page adds none.
    EXPECT_EQ(sp->get_NumUnspidered(), 2);
    ASSERT_TRUE(sp->CrawlNext(nullptr));
    ASSERT_TRUE(sp->CrawlNext(nullptr));
    EXPECT_EQ(sp->get_NumUnspidered(), 0);
    EXPECT_FALSE(sp->CrawlNext(nullptr));
}

TEST(Spider, QueueAndListRules) {
    Spider sp;
    X domain("example.test");
    sp->Initialize(domain);
    EXPECT_EQ(sp->get_NumUnspidered(), 0);
    EXPECT_FALSE(sp->CrawlNext(nullptr));
    EXPECT_TRUE(contains(sp.log(), "No unspidered URLs remaining."));
    for (const char* url : {"http://www.example.test/x/../a", "https://EXAMPLE.test/b", "http://notexample.test/",
                            "http://example.test.evil/", "http://sub.example.test:8080/c"}) {
        X u(url);
        sp->AddUnspidered(u);
    }
    const std::set<std::string> queued = sp.list(sp->get_NumUnspidered(), &ClsSpider::GetUnspideredUrl);
    EXPECT_EQ(queued, (std::set<std::string>{"http://www.example.test/a", "https://example.test/b",
                                             "http://sub.example.test:8080/c"}));
    X out;
    EXPECT_FALSE(sp->GetUnspideredUrl(7, out));
    EXPECT_TRUE(out.isEmpty());
    sp->SkipUnspidered(0);
    sp->SkipUnspidered(9);
    EXPECT_EQ(sp->get_NumUnspidered(), 2);
    EXPECT_FALSE(sp->RecrawlLast(nullptr));
    EXPECT_TRUE(contains(sp.log(), "No URL to re-crawl"));
    X agent("LvCrawler/1.0");
    EXPECT_TRUE(sp->get_MimicFireFox());
    sp->put_UserAgent(agent);
    EXPECT_FALSE(sp->get_MimicFireFox());
    EXPECT_EQ(sp.text(&ClsSpider::get_UserAgent), "LvCrawler/1.0");
    EXPECT_EQ(sp->get_ConnectTimeout(), 10);
    EXPECT_EQ(sp->get_MaxResponseSize(), 300000u);
    EXPECT_EQ(sp->get_MaxUrlLen(), 300);
    EXPECT_TRUE(sp->get_FetchFromCache() && sp->get_UpdateCache());
}

TEST(Spider, LinkCollectorAndOutsideTest) {
    ExtPtrArraySb avoid;
    avoid.setOwnsObjects(true);
    avoid.appendString("*avoid*");
    std::vector<StringBuffer> links;
    LogNull log;
    SpiderRules::collectHyperlinks(
        "<a href=x.html>1</a><a href=\"https://h/x.html\">2</a><a href=\"http://h/x.html\">3</a>"
        "<a title='a>b' href='y.html?q=1#f'>4</a><a href=\"ftp://h/f\">5</a><a href=\"/avoid/me\">6</a>"
        "<a href=\"#only\">7</a><a href=\"/redir.php?url=http%3A%2F%2Fh%2Fz\">8</a><a href=' '>9</a><a",
        avoid, false, false, links, log);
    std::vector<std::string> got;
    for (const StringBuffer& l : links) got.push_back(l.getString());
    EXPECT_EQ(got, (std::vector<std::string>{"x.html", "https://h/x.html", "y.html?q=1", "http://h/z"}));

    struct Case {
        const char* url;
        bool outside;
    } cases[] = {{"http://domain.test/a", false},
                 {"https://SUB.Domain.Test/", false},
                 {"http://notdomain.test/", true},
                 {"http://domain.test.evil/", true},
                 {"http://other.test/domain.test", true},
                 {"mailto:x@other.test", false},
                 {"/relative", false}};
    for (const Case& c : cases) EXPECT_EQ(SpiderRules::isOutside(c.url, "domain.test"), c.outside) << c.url;
    for (const char* u : {"a.PDF", "mailto:x", "JavaScript:go()", "x.zip"})
        EXPECT_TRUE(SpiderRules::isGenericAvoid(u)) << u;
    for (const char* u : {"a.pdf?x=1", "a.html", "pdf.html"}) EXPECT_FALSE(SpiderRules::isGenericAvoid(u)) << u;
}

TEST(Spider, RobotsRulesAgreeWithPythonRobotparser) {
    TempDir dir;
    dir.write("robots.txt", kRobots);
    const char* paths[] = {"/",    "/index.html", "/private", "/private/x", "/privateer", "/pri",
                           "/tmp", "/tmp/",       "/tmp/a/b", "/sub/tmp/",  "/a/private"};
    std::string list;
    for (const char* p : paths) list += std::string(p) + "\n";
    dir.write("paths.txt", list);
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
    dir.write("rp.py",
              "import sys, urllib.robotparser\n"
              "rp = urllib.robotparser.RobotFileParser()\n"
              "rp.parse(open(sys.argv[1]).read().splitlines())\n"
              "for p in open(sys.argv[2]).read().split():\n"
              "    print('deny' if not rp.can_fetch(sys.argv[3], 'http://h' + p) else 'allow')\n");
    const std::string verdicts = toolOutput("/usr/bin/python3 " + dir.file("rp.py") + " " + dir.file("robots.txt") +
                                            " " + dir.file("paths.txt") + " '" + agent + "'");
    std::istringstream in(verdicts);
    for (const char* p : paths) {
        std::string v;
        ASSERT_TRUE(std::getline(in, v));
        EXPECT_EQ(SpiderRules::robotsExcludes(kRobots, (std::string("http://h") + p).c_str(), agent.c_str()),
                  v == "deny")
            << p;
    }
    // Where the conventions part: prefixes compare in lower case, and the
    // crawler's own group adds to the "*" group.
    const char own[] = "User-agent: *\nDisallow: /Upper\nUser-agent: LvCrawler\nDisallow: /mine\n";
    EXPECT_TRUE(SpiderRules::robotsExcludes(own, "http://h/upper/x", "Other"));
    EXPECT_FALSE(SpiderRules::robotsExcludes(own, "http://h/mine/x", "Other"));
    EXPECT_TRUE(SpiderRules::robotsExcludes(own, "http://h/mine/x", "lvcrawler"));
    EXPECT_FALSE(SpiderRules::robotsExcludes("  \n", "http://h/mine/x", "lvcrawler"));
}

TEST(Spider, RobotsFetchedOnceOverTheStartScheme) {
    Site site;
    ASSERT_TRUE(canConnect(site.server->port()));
    Spider sp;
    X start(site.base + "/sub/d.html"), text;
    sp->Initialize(start);
    ASSERT_TRUE(sp->FetchRobotsText(nullptr, text)) << sp.log();
    EXPECT_EQ(std::string(text.getUtf8()), kRobots);
    EXPECT_TRUE(contains(sp.log(), "robotsUrl"));
    ASSERT_TRUE(sp->FetchRobotsText(nullptr, text));
    EXPECT_TRUE(contains(sp.log(), "Returning cached-in-memory robots.txt"));

    // A site without robots.txt: nothing is excluded and the failure shows.
    Spider none;
    X other("http://127.0.0.1:" + std::to_string(lvtest::freeLoopbackPort()) + "/");
    none->Initialize(other);
    EXPECT_FALSE(none->FetchRobotsText(nullptr, text));
    EXPECT_TRUE(text.isEmpty());
}

}  // namespace
