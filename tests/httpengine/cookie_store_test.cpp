// The cookie store beside two independent cookie engines: a table of
// Set-Cookie lines goes through our store, python3's http.cookiejar and
// curl's engine (against a python3 server that echoes the Cookie header),
// and the Cookie values for a table of URLs must agree. Then the parsing
// rules, the file format and its two storage modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"
#include "httpengine/HttpResponseHeader.h"

namespace {

// A host that answers and the Set-Cookie value it sends. Neither may hold a tab or a line break,
// because the scripts' input files use those as separators.
struct SetLine {
    const char* host;
    const char* header;
};

// Every case is one RFC 6265 decides; all are set from the path "/".
const SetLine kSets[] = {
    {"www.example.com", "a=1"},
    {"www.example.com", "b=2; Domain=example.com"},
    {"www.example.com", "c=3; Domain=.example.com; Path=/docs"},
    {"www.example.com", "d=4; Domain=other.com"},
    {"www.example.com", "e=5; Domain=com"},
    {"www.example.com", "f=6; Max-Age=0"},
    {"www.example.com", "g=7; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
    {"www.example.com", "h=8; Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
    {"www.example.com", "i=9; Path=/docs/"},
    {"a.example.com", "j=10"},
    {"www.example.com", "k=11; Expires=Thu, 01-Jan-2099 00:00:00 GMT"},
    {"www.example.com", "l=12; Expires=not a date"},
    {"www.example.com", "a=1b"},
    {"shop.example.co.uk", "m=13; Domain=example.co.uk"},
    {"shop.example.co.uk", "n=14; Domain=co.uk"},
    {"www.example.com", "o=15; Domain=www.example.com"},
    {"www.example.com", "p=16; Path=/docs; Max-Age=-5"},
    {"www.example.com", "q=\"quoted value\"; Path=/"},
    {"a.example.com", "b=2a; Domain=example.com; Expires=Fri, 01 Jan 2100 00:00:00 GMT"},
};

// Where a peer departs from RFC 6265, the pairs only it sends: curl drops a
// trailing "/" of a cookie path; http.cookiejar has no public-suffix list
// and sends host-only cookies to subdomains (the Netscape rule).
struct UrlCase {
    // The URL needs a slash after its host, since splitUrl cuts there.
    const char* url;
    // Both exception lists hold pairs joined by "; ". They are not merely tolerated: sortedPairs
    // reports a listed pair that the peer did not send.
    const char* cookiejarOnly;
    const char* curlOnly;
};
const UrlCase kUrls[] = {{"http://www.example.com/", "", ""},
                         {"http://www.example.com/docs", "", "i=9"},
                         {"http://www.example.com/docs/x", "", ""},
                         {"http://www.example.com/docsx", "", ""},
                         {"http://a.example.com/docs/", "", ""},
                         {"http://example.com/", "", ""},
                         {"http://other.com/", "", ""},
                         {"http://shop.example.co.uk/", "n=14", ""},
                         {"http://x.example.co.uk/a", "n=14", ""},
                         {"http://sub.www.example.com/", "a=1b; h=8; k=11; l=12; q=\"quoted value\"", ""}};

// "name=value" pairs sorted, joined by "; ": engines may order them apart.
// The pairs of without are left out, and each must have been there.
std::string sortedPairs(const std::string& header, const std::string& without = "") {
    // Both loops cut at "; ". The last piece ends at the end of the text, and adding 2 then moves
    // start past it and ends the loop. A value that itself held "; " would be split in two, so the
    // table has none.
    std::vector<std::string> pairs, dropped;
    for (size_t start = 0; start < without.size();) {
        size_t end = without.find("; ", start);
        if (end == std::string::npos) end = without.size();
        dropped.push_back(without.substr(start, end - start));
        start = end + 2;
    }
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find("; ", start);
        if (end == std::string::npos) end = header.size();
        pairs.push_back(header.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& d : dropped) {
        auto it = std::find(pairs.begin(), pairs.end(), d);
        // The returned message cannot equal a list of pairs, so the comparison in the test fails
        // and shows which expected difference did not occur.
        if (it == pairs.end()) return "(" + d + " missing from " + header + ")";
        pairs.erase(it);
    }
    // With both sides sorted, "b=2a; a=1b" and "a=1b; b=2a" compare equal.
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const std::string& p : pairs) out += (out.empty() ? "" : "; ") + p;
    return out;
}

void splitUrl(const std::string& url, std::string& host, std::string& path) {
    const size_t start = url.find("//") + 2;
    const size_t slash = url.find('/', start);
    host = url.substr(start, slash - start);
    path = url.substr(slash);
}

// Reads one file whose two parts are divided by a line "--": tab-separated host and header, then
// URLs. It prints one line for each URL, empty when no cookie applies, so line n of the output
// answers URL n. Response offers only info(), which is the method extract_cookies reads headers
// from.
const char* kCookiejar = R"PY(
import email.message, http.cookiejar, sys, urllib.request
sets, urls = open(sys.argv[1]).read().split('\n--\n')
jar = http.cookiejar.CookieJar()
class Response:
    def __init__(self, header):
        self.m = email.message.Message()
        self.m['Set-Cookie'] = header
    def info(self):
        return self.m
for line in sets.split('\n'):
    host, header = line.split('\t')
    jar.extract_cookies(Response(header), urllib.request.Request('http://%s/' % host))
for url in urls.split('\n'):
    r = urllib.request.Request(url)
    jar.add_cookie_header(r)
    print(r.get_header('Cookie', ''))
)PY";

// A request with ?set=i gets line i of the header file as its Set-Cookie; other requests get their
// own Cookie header back as the body. Port 0 lets the system pick a free port. The number is
// written to a second file and then renamed, so the waiting test cannot read a half-written one.
const char* kEchoServer = R"PY(
import http.server, os, sys, urllib.parse
lines = open(sys.argv[1]).read().split('\n')
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        self.send_response(200)
        body = b''
        if 'set' in q:
            self.send_header('Set-Cookie', lines[int(q['set'][0])])
        else:
            body = (self.headers.get('Cookie') or '').encode()
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
open(sys.argv[2] + '.tmp', 'w').write(str(s.server_address[1]))
os.rename(sys.argv[2] + '.tmp', sys.argv[2])
s.serve_forever()
)PY";

// The directory lives in the fixture and so lasts through the whole test, and each test starts
// with an empty one.
class CookieEngines : public ::testing::Test {
protected:
    // Our answers: the store in files and in memory, which must hold the
    // same texts.
    std::vector<std::string> ours() {
        // The checks in this method are EXPECT ones, because ASSERT cannot be used in a function
        // that returns a value.
        LogNull log;
        CookieMgr mgr;
        _lvHashMap map;
        for (const SetLine& s : kSets) {
            // Each table row is its own response, so later rows meet what earlier ones stored:
            // a=1b has to replace a=1.
            HttpResponseHeader h;
            EXPECT_TRUE(
                h.setRhFromStr((std::string("HTTP/1.1 200 OK\r\nSet-Cookie: ") + s.header + "\r\n\r\n").c_str(), log));
            ExtPtrArray cookies;
            cookies.setOwnsObjects(true);
            h.getCookies(cookies, s.host, log);
            StringBuffer host(s.host);
            // An array left empty by a refused cookie is no error; the loop then simply stores
            // nothing.
            for (int i = 0; i < cookies.getSize(); ++i) {
                _lvCookie* c = static_cast<_lvCookie*>(cookies.elementAt(i));
                // The first argument chooses the storage: a directory with no map, or the word
                // "memory" with the map that holds the jars.
                EXPECT_TRUE(mgr.SaveCookie(dir.path().c_str(), nullptr, host, *c, log, nullptr));
                EXPECT_TRUE(mgr.SaveCookie("memory", &map, host, *c, log, nullptr));
            }
        }
        // The hosts whose cookies are kept fall under two base domains, so there are two jars. The
        // map is keyed by the same names the files have, which lets the texts be compared
        // directly.
        for (const char* name : {"example_com.xml", "example_co_uk.xml"}) {
            StringBuffer text;
            EXPECT_TRUE(map.hashLookupString(name, text)) << name;
            EXPECT_EQ(dir.read(name), text.getString()) << name;
        }
        std::vector<std::string> out;
        for (const UrlCase& u : kUrls) {
            const char* url = u.url;
            std::string host, path;
            splitUrl(url, host, path);
            StringBuffer h(host.c_str()), fromFile, fromMemory;
            // The jar is the caller's to delete, and it is null when nothing is stored for the
            // host, as for other.com. The value then stays empty, which is the right answer.
            _lvCookieJar* jar = mgr.LoadCookieJar(dir.path().c_str(), nullptr, h, path.c_str(), log);
            if (jar) jar->GetCookieHeaderValue(h, false, path.c_str(), fromFile, log);
            delete jar;
            jar = mgr.LoadCookieJar("memory", &map, h, path.c_str(), log);
            if (jar) jar->GetCookieHeaderValue(h, false, path.c_str(), fromMemory, log);
            delete jar;
            EXPECT_STREQ(fromFile.getString(), fromMemory.getString()) << url;
            // The file's value can stand for both stores because the line above has just compared
            // them.
            out.push_back(sortedPairs(fromFile.getString()));
        }
        return out;
    }

    TempDir dir;
};

TEST_F(CookieEngines, CookiejarAndCurlAgreeWithTheStore) {
    const std::vector<std::string> mine = ours();

    std::string input;
    for (const SetLine& s : kSets) input += std::string(input.empty() ? "" : "\n") + s.host + "\t" + s.header;
    // Every URL is added with a line break before it. That completes the "\n--\n" divider and
    // leaves no break at the end, which the script would otherwise read as an empty URL.
    input += "\n--";
    for (const UrlCase& u : kUrls) input += std::string("\n") + u.url;
    TempDir work;
    ASSERT_TRUE(work.write("in.txt", input));
    ASSERT_TRUE(work.write("cj.py", kCookiejar));
    const std::string cj = toolOutput("/usr/bin/python3 " + work.file("cj.py") + " " + work.file("in.txt"));

    std::string headers;
    // The order must be that of kSets, since the server picks a line by the row's index.
    for (const SetLine& s : kSets) headers += std::string(headers.empty() ? "" : "\n") + s.header;
    ASSERT_TRUE(work.write("lines.txt", headers));
    ASSERT_TRUE(work.write("server.py", kEchoServer));
    // With exec the shell is replaced by python3, so the background process is the server itself
    // and not a shell around it.
    BackgroundProcess server("exec /usr/bin/python3 " + work.file("server.py") + " " + work.file("lines.txt") + " " +
                             work.file("port"));
    // The server writes this file only once its socket is bound, so its appearance also means that
    // requests can be sent. An empty result means the server did not start.
    const std::string port = waitForFile(work, "port");
    ASSERT_FALSE(port.empty());
    const std::string jarFile = work.file("curl.jar");
    // Each call is a new curl process, so the cookies travel between calls in the jar file, read
    // with -b and written with -c. The --resolve option sends the table's host names to the local
    // server without DNS, while curl's cookie engine still sees the real names.
    auto curl = [&](const std::string& host, const std::string& pathAndQuery) {
        return toolOutput("curl -s -m 10 -b " + jarFile + " -c " + jarFile + " --resolve " + host + ":" + port +
                          ":127.0.0.1 'http://" + host + ":" + port + pathAndQuery + "'");
    };
    // Setting has to finish before the URLs are asked, and in table order, because rows such as
    // b=2a overwrite earlier ones.
    for (size_t i = 0; i < sizeof kSets / sizeof kSets[0]; ++i) curl(kSets[i].host, "/?set=" + std::to_string(i));

    size_t at = 0;
    for (size_t i = 0; i < sizeof kUrls / sizeof kUrls[0]; ++i) {
        const size_t nl = cj.find('\n', at);
        // An empty line is a valid answer, but a missing line break means the script stopped
        // early, and the remaining answers could not be matched to their URLs.
        ASSERT_NE(nl, std::string::npos) << cj;
        EXPECT_EQ(mine[i], sortedPairs(cj.substr(at, nl - at), kUrls[i].cookiejarOnly))
            << "cookiejar, " << kUrls[i].url;
        at = nl + 1;
        std::string host, path;
        splitUrl(kUrls[i].url, host, path);
        // The query only has to lack "set" for the server to echo the Cookie header; it plays no
        // part in path matching.
        EXPECT_EQ(mine[i], sortedPairs(curl(host, path + "?echo=1"), kUrls[i].curlOnly)) << "curl, " << kUrls[i].url;
    }
}

// A cookie set again unchanged leaves the stored jar as it was; a change of
// any one of its parts is written, in files and in memory alike.
TEST(CookieStore, EachChangeOfASetCookieIsStored) {
    TempDir dir;
    LogNull log;
    CookieMgr mgr;
    _lvHashMap map;
    const StringBuffer host("www.example.com");
    // Sends one header through both stores. The ASSERT checks leave only this lambda, so the test
    // goes on with the next step after a failure.
    auto save = [&](const std::string& header) {
        HttpResponseHeader h;
        ASSERT_TRUE(h.setRhFromStr(("HTTP/1.1 200 OK\r\nSet-Cookie: " + header + "\r\n\r\n").c_str(), log));
        ExtPtrArray cookies;
        cookies.setOwnsObjects(true);
        h.getCookies(cookies, host.getString(), log);
        // Exactly one cookie must have passed, or element 0 below would not be the one under test.
        ASSERT_EQ(cookies.getSize(), 1) << header;
        _lvCookie* c = static_cast<_lvCookie*>(cookies.elementAt(0));
        ASSERT_TRUE(mgr.SaveCookie(dir.path().c_str(), nullptr, host, *c, log, nullptr));
        ASSERT_TRUE(mgr.SaveCookie("memory", &map, host, *c, log, nullptr));
    };
    // Returns the jar's text after checking that file and map hold the same, so each step below
    // tests both modes.
    auto stored = [&] {
        StringBuffer text;
        EXPECT_TRUE(map.hashLookupString("example_com.xml", text));
        EXPECT_EQ(dir.read("example_com.xml"), text.getString());
        return std::string(text.getString());
    };
    save("k=1; Expires=Thu, 01-Jan-2099 00:00:00 GMT");
    const std::string first = stored();
    // The same header again must leave the text identical, with no second entry.
    save("k=1; Expires=Thu, 01-Jan-2099 00:00:00 GMT");
    EXPECT_EQ(stored(), first);
    // The rows build on each other, so their order matters: a new expiry year, Secure added,
    // Secure taken away, a new value, then Max-Age in place of Expires. The last row also shows
    // that the old date does not linger once the new header omits it.
    const struct {
        const char* header;
        const char* mustHold;
        const char* mustNotHold;
    } changes[] = {
        {"k=1; Expires=Wed, 01-Jan-2098 00:00:00 GMT", "2098", "2099"},
        {"k=1; Expires=Wed, 01-Jan-2098 00:00:00 GMT; Secure", "secure=\"yes\"", nullptr},
        {"k=1; Expires=Wed, 01-Jan-2098 00:00:00 GMT", "2098", "secure"},
        {"k=2; Expires=Wed, 01-Jan-2098 00:00:00 GMT", ">2<", ">1<"},
        {"k=2; Max-Age=600", "maxAge=\"600\"", "2098"},
    };
    for (const auto& c : changes) {
        save(c.header);
        const std::string text = stored();
        EXPECT_NE(text.find(c.mustHold), std::string::npos) << c.header << "\n" << text;
        // A null entry means the row only adds something, so there is no old text to look for.
        if (c.mustNotHold) EXPECT_EQ(text.find(c.mustNotHold), std::string::npos) << c.header << "\n" << text;
    }
}

}  // namespace
