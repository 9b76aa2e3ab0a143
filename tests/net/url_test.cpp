// URL cracking, combining and base domains; the URL component through its
// public wrapper and C functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "lumvek/C_LvUrlU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvUrlU.h"
#include "net/LumvekUrl.h"

namespace {

struct Cracked {
    std::string host, port, login, password, path, query, fragment;
};

Cracked crack(const std::string& url) {
    StringBuffer host, login, password, path, query, fragment;
    int port = 0;
    bool ipv6 = false;
    LumvekUrl::crackHttpUrl(url.c_str(), host, port, login, password, path, query, fragment, ipv6, nullptr);
    return {host.getString(), std::to_string(port), login.getString(),   password.getString(),
            path.getString(), query.getString(),    fragment.getString()};
}

std::string joined(const Cracked& c) {
    return c.host + "|" + c.port + "|" + c.login + "|" + c.password + "|" + c.path + "|" + c.query + "|" + c.fragment;
}

// URLs on which the cracker and Python's urllib.parse agree part for part.
const std::vector<std::string> kAgreeing = {
    "http://example.com",         "https://example.com",    "http://Example.COM:8080/a/b?x=1&y=2",
    "https://u:p@h.example/path", "https://u:p@h",          "http://user:pa%40ss@host.example:81/p?q=1#frag",
    "http://host.test/x@y/z",     "http://host.test?x=1",   "http://host.test#top",
    "http://host.test:9000?a=b",  "http://[::1]:8443/v6",   "http://[2001:db8::5]/",
    "ws://chat.test/socket",      "wss://chat.test/socket", "https://h.test/a/b/../c/./d?k=v&k2=v2#end",
};

TEST(UrlCrack, AgreesWithPythonUrllib) {
    std::string script =
        "import urllib.parse as u, sys\n"
        "for url in sys.argv[1:]:\n"
        "  p = u.urlsplit(url)\n"
        "  port = p.port or (443 if p.scheme in ('https','wss') else 80)\n"
        "  print('|'.join([p.hostname or '', str(port), p.username or '', p.password or '',\n"
        "                  p.path or '/', p.query, p.fragment]))\n";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.write("split.py", script));
    std::string command = "/usr/bin/python3 " + dir.file("split.py");
    for (const std::string& url : kAgreeing) command += " '" + url + "'";
    const std::string expected = toolOutput(command);
    std::string ours;
    for (const std::string& url : kAgreeing) ours += joined(crack(url)) + "\n";
    EXPECT_EQ(ours, expected);
}

TEST(UrlCrack, LenientRulesOfTheLibrary) {
    struct Case {
        const char* url;
        const char* expected;  // host|port|login|password|path|query|fragment
    } cases[] = {
        // No scheme and ftp: port 80; a one-letter host is a drive letter.
        {"ftp://files.test", "files.test|80|||/||"},
        {"host.test/p", "host.test|80|||/p||"},
        {"c:/dir/file", "|80|||/dir/file||"},
        // User information without ':' sets neither login nor password.
        {"http://justuser@h.test/", "h.test|80|||/||"},
        {"http://a@b@host.test/x", "host.test|80|||/x||"},
        // A '#' before the last '&' stays in the query; before '?' in the path.
        {"http://h.test/p?a=1#x&b=2", "h.test|80|||/p|a=1#x&b=2|"},
        {"http://h.test/p?a=1&b=2#frag", "h.test|80|||/p|a=1&b=2|frag"},
        {"http://h.test/a#b?c", "h.test|80|||/a#b|c|"},
        // A zone suffix and characters that cannot be in a host are cut.
        {"http://[fe80::1%25eth0]:81/", "fe80::1|81|||/||"},
        {"http://h.test=x/p", "h.test|80|||/p||"},
        {"http://h.test:0/p", "h.test|80|||/p||"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(crack(c.url)), c.expected) << c.url;
    StringBuffer host, login, password, path, query, fragment;
    int port;
    bool ipv6;
    EXPECT_FALSE(LumvekUrl::crackHttpUrl(nullptr, host, port, login, password, path, query, fragment, ipv6, nullptr));
    EXPECT_TRUE(
        LumvekUrl::crackHttpUrl("http://[::1]:99/", host, port, login, password, path, query, fragment, ipv6, nullptr));
    EXPECT_TRUE(ipv6);
}

TEST(UrlCombine, RelativeReferencesAndUpDirs) {
    lvtest::RecordingLog log;
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"http://h.test/dir/page.html", "other.html", "http://h.test/dir/other.html"},
        {"http://h.test/dir/page.html", "/root/x", "http://h.test/root/x"},
        {"https://h.test:8443/a/b/c", "../../up?q=1", "https://h.test:8443/up?q=1"},
        {"http://h.test/a/", "../../../../x", "http://h.test/x"},
        {"http://u:p@h.test/a?q#f", "b", "http://h.test/b"},
        {"http://h.test/a", "https://other.test/", "https://other.test/"},
        {"http://h.test/a", "", "http://h.test/a"},
    };
    for (const Case& c : cases) {
        StringBuffer base, rel, out;
        base.append(c.base);
        rel.append(c.relative);
        EXPECT_TRUE(LumvekUrl::CombineUrl(base, rel, out, log));
        EXPECT_STREQ(out.getString(), c.expected) << c.base << " + " << c.relative;
    }

    StringBuffer many;
    many.append("http://h.test");
    for (int i = 0; i < 110; ++i) many.append("/d");
    for (int i = 0; i < 110; ++i) many.append("/..");
    many.append("/end");
    LumvekUrl::removeUpDir(many);
    // 100 segments go by the rule, the last ten ".." turn into "/".
    std::string expected = "http://h.test";
    for (int i = 0; i < 10; ++i) expected += "/d";
    expected += "/end";
    EXPECT_EQ(std::string(many.getString()), expected);

    StringBuffer normal;
    LumvekUrl::normalizeUrl("HTTPS://Host.Test:443/a/./b/../c?x=1#frag", normal, log);
    EXPECT_STREQ(normal.getString(), "https://host.test/a/c?x=1");
}

TEST(UrlDomains, BaseDomainsAndTopLevelNames) {
    struct Case {
        const char* host;
        const char* base;
    } cases[] = {{"www.example.com", "example.com"},       {"a.b.example.org", "example.org"},
                 {"news.bbc.co.uk", "bbc.co.uk"},          {"www.city.ny.us", "city.ny.us"},
                 {"shop.example.us", "example.us"},        {"x.gd.cn", "x.gd.cn"},
                 {"alice.github.com", "alice.github.com"}, {"localhost", "localhost"},
                 {"a.b.agency.gov.au", "agency.gov.au"}};
    for (const Case& c : cases) {
        StringBuffer host, out;
        host.append(c.host);
        LumvekUrl::GetDomainBase(host, out);
        EXPECT_STREQ(out.getString(), c.base) << c.host;
    }
    StringBuffer url, base;
    url.append("https://mail.example.net:8080/inbox");
    LumvekUrl::BaseDomainFromUrl(url, base);
    EXPECT_STREQ(base.getString(), "example.net");
    EXPECT_TRUE(LumvekUrl::IsTldValid("museum"));
    EXPECT_FALSE(LumvekUrl::IsTldValid("COM"));
    EXPECT_FALSE(LumvekUrl::IsTldValid(""));
    EXPECT_TRUE(LumvekUrl::IsDomainNumeric("::1"));
    EXPECT_FALSE(LumvekUrl::IsDomainNumeric("10.0.0.x"));
}

TEST(UrlObjectLoad, HidesLoginAndEscapesSpaces) {
    lvtest::RecordingLog log;
    UrlObject u;
    ASSERT_TRUE(u.loadUrlUtf8("  https://bob:hunter2@Site.Test/my file.txt?a=b  ", log));
    EXPECT_STREQ(u.m_fullUrl.getString(), "https://Site.Test/my%20file.txt?a=b");
    EXPECT_STREQ(u.m_login.getString(), "bob");
    EXPECT_STREQ(u.m_password.getString(), "hunter2");
    EXPECT_STREQ(u.m_host.getString(), "site.test");
    EXPECT_EQ(u.m_port, 443);
    EXPECT_TRUE(u.m_tls);
    StringBuffer pathQuery;
    u.getPathWithExtra(pathQuery);
    EXPECT_STREQ(pathQuery.getString(), "/my%20file.txt?a=b");

    ASSERT_TRUE(u.loadUrlUtf8("wss://chat.test/", log));
    EXPECT_EQ(u.m_port, 443);
    EXPECT_FALSE(u.m_tls);

    EXPECT_FALSE(u.loadUrlUtf8("http:///nohost", log));
    EXPECT_TRUE(log.hasError("No domain in URL"));
}

const uint16_t* u16(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }

std::string utf8(LvString& s) { return s.getUtf8(); }

TEST(UrlComponent, WrapperAndCFunctions) {
    LvUrlU url;
    EXPECT_EQ(url.get_Port(), 80);
    EXPECT_FALSE(url.get_Ssl());
    LvString s;
    url.get_HostType(s);
    EXPECT_EQ(utf8(s), "ipv4");

    ASSERT_TRUE(url.ParseUrl(u16(u"https://ann:pw@[2001:db8::1]:4443/p?q=1#f")));
    EXPECT_TRUE(url.get_LastMethodSuccess());
    url.get_HostType(s);
    EXPECT_EQ(utf8(s), "ipv6");
    url.get_Host(s);
    EXPECT_EQ(utf8(s), "2001:db8::1");
    EXPECT_EQ(url.get_Port(), 4443);
    EXPECT_TRUE(url.get_Ssl());
    url.get_Password(s);
    EXPECT_EQ(utf8(s), "pw");
    url.get_PathWithQueryParams(s);
    EXPECT_EQ(utf8(s), "/p?q=1");
    url.get_Frag(s);
    EXPECT_EQ(utf8(s), "f");

    ASSERT_TRUE(url.ParseUrl(u16(u"http://10.0.0.7/")));
    url.get_HostType(s);
    EXPECT_EQ(utf8(s), "ipv4");
    ASSERT_TRUE(url.ParseUrl(u16(u"http://name.test/")));
    url.get_HostType(s);
    EXPECT_EQ(utf8(s), "dns");

    EXPECT_FALSE(url.ParseUrl(u16(u"http://")));
    EXPECT_FALSE(url.get_LastMethodSuccess());

    LvUrlU* handle = LvUrlU_CreateW();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(LvUrlU_ParseUrlW(handle, u16(u"https://x.test/a")));
    EXPECT_EQ(LvUrlU_getPortW(handle), 443);
    const uint16_t* host = LvUrlU_hostW(handle);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(host)), u"x.test");
    LvUrlU_DisposeW(handle);
    EXPECT_EQ(LvUrlU_getPortW(nullptr), -1);
    EXPECT_FALSE(LvUrlU_ParseUrlW(nullptr, u16(u"http://x")));
}

}  // namespace
