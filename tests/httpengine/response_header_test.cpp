// Response headers judged beside python3's http.client, the redirect
// target beside urllib.parse.urljoin (and the RFC 3986 examples), and the
// result's bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpResponseHeader.h"
#include "httpengine/HttpResult.h"

namespace {

// Each input line is a raw header in hex; each output line the status,
// the reason and the fields (folded lines unfolded by dropping the line
// break, as RFC 5322 does), or ERR.
const char* kHttpClient = R"PY(
import http.client, io, re, sys
class Sock:
    def __init__(self, data):
        self.f = io.BytesIO(data)
    def makefile(self, *a, **k):
        return self.f
for line in sys.stdin.read().split():
    r = http.client.HTTPResponse(Sock(bytes.fromhex(line)))
    try:
        r.begin()
    except Exception:
        print('ERR')
        continue
    fields = ';'.join('%s=%s' % (k, re.sub(r'\r?\n', '', v)) for k, v in r.msg.items())
    print('%d|%s|%s' % (r.status, r.reason, fields))
)PY";

std::string describe(HttpResponseHeader& h, bool parsed) {
    if (!parsed) return "ERR";
    std::string out = std::to_string(h.get_StatusCode()) + "|" + h.m_statusText.getString() + "|";
    for (int i = 0; i < h.get_NumHeaderFields(); ++i) {
        StringBuffer name, value;
        h.GetHeaderName(i, name);
        h.GetHeaderValue(i, value);
        if (i) out += ";";
        out += std::string(name.getString()) + "=" + value.getString();
    }
    return out;
}

TEST(ResponseHeader, JudgedLikeHttpClient) {
    struct Case {
        std::string raw;
        bool agrees;  // false: we refuse what http.client lets through
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX-A: 1\r\n\r\n", true},
        {"HTTP/1.1 200 OK\nContent-Length: 12\nX-A: 1\n\n", true},
        {"HTTP/1.1 200 OK\r\nX-Folded: a\r\n b\r\n\tc\r\nX-B: 2\r\n\r\n", true},
        {"HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-R: 1\r\nX-R: 2\r\n\r\n", true},
        {"HTTP/1.1 200\r\nX-A: 1\r\nX-B: has spaces\r\n\r\n", true},
        {"HTTP/1.1 200\nX-A: 1\n\n", true},
        {"HTTP/1.1 404 Not Found Here\r\nX-A: 1\r\n\r\n", true},
        {"HTTP/1.1 204 \r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nX-E:\r\nX-U: http://a:b/c\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 7, 7\r\n\r\n", true},
        {"http/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.1 abc OK\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1, 2\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false},
    };
    std::string input;
    for (const Case& c : cases) input += toHex(c.raw) + "\n";
    TempDir dir;
    ASSERT_TRUE(dir.write("in.txt", input));
    ASSERT_TRUE(dir.write("hc.py", kHttpClient));
    const std::string out = toolOutput("/usr/bin/python3 " + dir.file("hc.py") + " < " + dir.file("in.txt"));
    std::vector<std::string> theirs;
    for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        theirs.push_back(out.substr(start, nl - start));
    ASSERT_EQ(theirs.size(), cases.size()) << out;
    for (size_t i = 0; i < cases.size(); ++i) {
        HttpResponseHeader h;
        LogNull log;
        const bool parsed = h.setRhFromStr(cases[i].raw.c_str(), log);
        if (cases[i].agrees) {
            EXPECT_EQ(describe(h, parsed), theirs[i]) << "case " << i;
        } else {
            EXPECT_FALSE(parsed) << "case " << i;
            EXPECT_NE(theirs[i], "ERR") << "case " << i;
            EXPECT_EQ(h.get_StatusCode(), 0);
        }
    }
}

TEST(ResponseHeader, StartLineLengthAndMessages) {
    LogNull log;
    HttpResponseHeader h;
    ASSERT_TRUE(h.setRhFromStr("HTTP/1.1 200 OK\r\ncontent-length: 12\r\nX-A: 1\r\n\r\nbody", log));
    EXPECT_STREQ(h.m_statusLine.getString(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(h.get_HasContentLength());
    EXPECT_EQ(h.get_ContentLength(), 12);
    EXPECT_EQ(h.get_NumHeaderFields(), 2);
    ASSERT_TRUE(h.setRhFromStr("HTTP/1.1 200 OK\nX-A: 1\n\n", log));
    // The first line is the start line whatever the line ends.
    EXPECT_STREQ(h.m_statusLine.getString(), "HTTP/1.1 200 OK");
    EXPECT_FALSE(h.get_HasContentLength());
    EXPECT_EQ(h.get_ContentLength(), 0);

    const struct {
        const char* raw;
        const char* error;
    } failures[] = {{"http/1.1 200 OK\r\n\r\n", "Expected HTTP response start line to begin with \"HTTP\""},
                    {"HTTP/1.1 OK\r\n\r\n", "No valid integer status code found in HTTP response."},
                    {"HTTP/1.1 200OK\r\n\r\n", "HTTP response header invalid (1)"},
                    {"HTTP/1.1 200 OK", "HTTP response header invalid (2)"},
                    {"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "Invalid Content-Length"}};
    for (const auto& f : failures) {
        lvtest::RecordingLog rec;
        EXPECT_FALSE(h.setRhFromStr(f.raw, rec)) << f.raw;
        EXPECT_TRUE(rec.hasError(f.error)) << f.raw << "\n" << rec.all();
        EXPECT_EQ(h.get_StatusCode(), 0);
        EXPECT_EQ(h.get_NumHeaderFields(), 0);
    }
    const std::string big = "HTTP/1.1 200 OK\r\nX: " + std::string(HttpResponseHeader::kMaxHeaderBlock, 'y');
    lvtest::RecordingLog rec;
    EXPECT_FALSE(h.setRhFromStr(big.c_str(), rec));
    EXPECT_TRUE(rec.hasError("too large"));

    ASSERT_TRUE(
        h.setRhFromCachedResponseHeader("Content-Type: text/html; charset=\"utf-8\"\r\nContent-Length: 5\r\n", log));
    EXPECT_EQ(h.get_StatusCode(), 200);
    EXPECT_STREQ(h.m_statusText.getString(), "200 OK");
    EXPECT_EQ(h.m_statusLine.getSize(), 0u);
    EXPECT_EQ(h.get_ContentLength(), 5);
    StringBuffer charset;
    h.getCharset(charset);
    EXPECT_STREQ(charset.getString(), "utf-8");
}

TEST(ResponseHeader, Challenges) {
    LogNull log;
    HttpResponseHeader h;
    const struct {
        const char* fields;
        const char* best;
    } cases[] = {{"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n", "NTLM"},
                 {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: Basic\r\n", "Basic"},
                 {"Proxy-Authenticate: Basic realm=\"r\"\r\n", "Basic realm=\"r\""},
                 {"Proxy-Authenticate: Kerberos\r\n", "Kerberos"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(h.setRhFromStr((std::string("HTTP/1.1 407 Proxy\r\n") + c.fields + "\r\n").c_str(), log));
        StringBuffer best;
        EXPECT_TRUE(h.getBestProxyAuthMethod(best, log));
        EXPECT_STREQ(best.getString(), c.best);
    }
    ASSERT_TRUE(
        h.setRhFromStr("HTTP/1.1 401 No\r\nWWW-Authenticate: ntlm\r\nWWW-Authenticate: NTLM TlRMTVNT\r\n\r\n", log));
    EXPECT_TRUE(h.hasNtlmAuthenticate());
    EXPECT_FALSE(h.hasNegotiateAuthenticate());
    StringBuffer challenge;
    EXPECT_TRUE(h.getNtlmChallenge(challenge));
    EXPECT_STREQ(challenge.getString(), "NTLM TlRMTVNT");
    StringBuffer none;
    EXPECT_FALSE(h.getBestProxyAuthMethod(none, log));
}

std::string resolve(const std::string& base, const std::string& location) {
    LogNull log;
    StringBuffer b(base.c_str()), l(location.c_str()), out;
    HttpResult::newLocationUtf8(b, l, out, log);
    return out.getString();
}

// RFC 3986 section 5.4 gives the answers; urljoin must agree with them and
// with us.
TEST(Redirect, ResolvesLikeUrljoin) {
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<std::pair<std::string, std::string>> rfc = {{"g:h", "g:h"},
                                                                  {"g", "http://a/b/c/g"},
                                                                  {"./g", "http://a/b/c/g"},
                                                                  {"g/", "http://a/b/c/g/"},
                                                                  {"/g", "http://a/g"},
                                                                  {"//g", "http://g"},
                                                                  {"?y", "http://a/b/c/d;p?y"},
                                                                  {"g?y", "http://a/b/c/g?y"},
                                                                  {"#s", "http://a/b/c/d;p?q#s"},
                                                                  {"g#s", "http://a/b/c/g#s"},
                                                                  {";x", "http://a/b/c/;x"},
                                                                  {"", "http://a/b/c/d;p?q"},
                                                                  {".", "http://a/b/c/"},
                                                                  {"..", "http://a/b/"},
                                                                  {"../g", "http://a/b/g"},
                                                                  {"../..", "http://a/"},
                                                                  {"../../g", "http://a/g"},
                                                                  {"../../../g", "http://a/g"},
                                                                  {"/./g", "http://a/g"},
                                                                  {"g.", "http://a/b/c/g."},
                                                                  {"g..", "http://a/b/c/g.."},
                                                                  {"./../g", "http://a/b/g"},
                                                                  {"g/./h", "http://a/b/c/g/h"},
                                                                  {"g/../h", "http://a/b/c/h"},
                                                                  {"g;x=1/../y", "http://a/b/c/y"},
                                                                  {"g?y/./x", "http://a/b/c/g?y/./x"},
                                                                  {"g#s/../x", "http://a/b/c/g#s/../x"}};
    std::vector<std::pair<std::string, std::string>> more = {{"https://h.test/a/b.html", "//other.test/x"},
                                                             {"https://h.test/a/b.html", "/c"},
                                                             {"https://h.test/a/b.html", "d.html"},
                                                             {"https://h.test", "/c"},
                                                             {"https://h.test?q=1", "/c"},
                                                             {"http://h.test:8080/a/", "../x?y#z"},
                                                             {"HTTPS://h.test/a", "http-docs/x"},
                                                             {"http://h.test/a/b", "HTTP://UP.test/Z"}};
    std::string input, expect;
    for (const auto& r : rfc) {
        EXPECT_EQ(resolve(base, r.first), r.second) << r.first;
        input += base + "\t" + r.first + "\n";
        expect += r.second + "\n";
    }
    std::string ours;
    for (const auto& m : more) {
        input += m.first + "\t" + m.second + "\n";
        ours += resolve(m.first, m.second) + "\n";
    }
    TempDir dir;
    ASSERT_TRUE(dir.write("in.txt", input));
    const std::string code =
        "import sys, urllib.parse\nfor l in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    b, r = l.split('\\t')\n    print(urllib.parse.urljoin(b, r))\n";
    ASSERT_TRUE(dir.write("j.py", code));
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("j.py") + " " + dir.file("in.txt")), expect + ours);
}

TEST(Redirect, LocationChecks) {
    HttpResult r;
    LogNull log;
    StringBuffer current("https://h.test/a/b.html"), location, next;
    ASSERT_TRUE(r.m_responseHeader.setRhFromStr("HTTP/1.1 302 Found\r\nLocation:  new page.html \r\n\r\n", log));
    ASSERT_TRUE(r.getRedirectUrl(current, location, next, log));
    EXPECT_STREQ(location.getString(), "new%20page.html");
    EXPECT_STREQ(next.getString(), "https://h.test/a/new%20page.html");

    const struct {
        const char* header;
        const char* error;
    } refused[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /PageNotFound.aspx\r\n\r\n", "Redirect is a page-not-found error."},
        {"HTTP/1.1 302 Found\r\nX: 1\r\n\r\n", "No Location response header field for redirect."},
        {"HTTP/1.1 302 Found\r\nLocation: \r\n\r\n", "Location response header is empty."}};
    for (const auto& c : refused) {
        ASSERT_TRUE(r.m_responseHeader.setRhFromStr(c.header, log));
        lvtest::RecordingLog rec;
        EXPECT_FALSE(r.getRedirectUrl(current, location, next, rec));
        EXPECT_TRUE(rec.hasError(c.error)) << rec.all();
    }
    ASSERT_TRUE(r.m_responseHeader.setRhFromStr("HTTP/1.1 301 Moved\r\nLocation: x\r\n\r\n", log));
    StringBuffer noScheme("just/a/path");
    lvtest::RecordingLog rec;
    EXPECT_FALSE(r.getRedirectUrl(noScheme, location, next, rec));
    EXPECT_TRUE(rec.hasError("Failed to construct new URL"));
}

TEST(Result, ClearsAndCopies) {
    LogNull log;
    HttpResult a;
    a.m_wasRedirected = true;
    a.m_finalRedirectUrl.setString("http://x/");
    a.m_failed = true;
    a.m_fromCache = true;
    a.setLastRequestHeader(StringBuffer("GET / HTTP/1.1\r\n"));
    ASSERT_TRUE(a.m_responseHeader.setRhFromStr("HTTP/1.1 200 OK\r\nConnection:  Close \r\n\r\n", log));
    EXPECT_TRUE(a.hasConnectionClose());
    HttpResult b;
    b.copyHttpResultFrom(a);
    EXPECT_TRUE(b.hasConnectionClose());
    EXPECT_TRUE(b.m_wasRedirected && b.m_failed && b.m_fromCache);
    a.clearHttpResult();
    EXPECT_EQ(a.m_responseHeader.get_StatusCode(), 0);
    EXPECT_FALSE(a.m_failed || a.m_fromCache);
    EXPECT_TRUE(a.m_wasRedirected);
    a.clearHttpResultAll();
    EXPECT_FALSE(a.m_wasRedirected);
    EXPECT_EQ(a.m_finalRedirectUrl.getSize(), 0u);
    StringBuffer last;
    a.getLastRequestHeader(last);
    EXPECT_STREQ(last.getString(), "GET / HTTP/1.1\r\n");
}

}  // namespace
