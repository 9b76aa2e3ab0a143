// The ProxyServer and ProxyOverride texts as the system writes them, and
// values written to mislead: refused, never cut into another host.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/StringBuffer.h"
#include "windows/bind/ProxyServerList.h"

namespace {

// One row: value is the setting's raw text, ok the result of the call, and proxy the text the
// buffer must hold afterwards. Success with an empty proxy means the value is well formed but
// names nothing for this scheme, as "ftp=p4:21" does for http. A refused row expects an empty
// proxy as well.
struct SchemeCase {
    const char* value;
    const char* scheme;
    bool ok;
    const char* proxy;
};

TEST(ProxyServerList, BothFormsAndRefusedValues) {
    // 303 bytes in all, with a valid port, so the length of the host is the only thing to refuse.
    // Both strings must outlive the table, which keeps their c_str() pointers.
    const std::string longHost = std::string(300, 'a') + ":80";
    const std::string tooLong = std::string(5000, 'a') + ":80";
    const SchemeCase cases[] = {
        {"http=p1:8080;https=p2:8443", "https", true, "p2:8443"},
        {"http=p1:8080;https=p2:8443", "http", true, "p1:8080"},
        {"https=p2:8443;http=p1:8080", "http", true, "p1:8080"},
        {" http = p1:8080 ; https=p2:8443 ;", "http", true, "p1:8080"},
        {"p3:3128", "http", true, "p3:3128"},
        {"p3:3128", "https", true, "p3:3128"},
        {"proxy.example.com", "http", true, "proxy.example.com"},
        {"ftp=p4:21", "http", true, ""},
        // A key that only ends like the scheme is another scheme.
        {"xhttp=evil:1;http=good:2", "http", true, "good:2"},
        {"socks=s:1080", "socks", true, "s:1080"},
        {"", "http", true, ""},
        {"http=p1:0", "http", false, ""},
        {"http=p1:65536", "http", false, ""},
        {"http=p1:80x", "http", false, ""},
        {"p1:", "http", false, ""},
        {"http=p1:80;garbage", "http", false, ""},
        {"=p1:80", "http", false, ""},
        {"http=ev il:80", "http", false, ""},
        {"http=evil/path:80", "http", false, ""},
        {"http=user@evil:80", "http", false, ""},
        {longHost.c_str(), "http", false, ""},
        {tooLong.c_str(), "http", false, ""},
    };
    for (const SchemeCase& c : cases) {
        lvtest::RecordingLog log;
        StringBuffer proxy;
        // Text left from earlier use shows that the call replaces the buffer's content, on refusal
        // and on "nothing for this scheme" too, and does not append to it.
        proxy.append("stale");
        EXPECT_EQ(ProxyServerList::proxyForScheme(c.value, c.scheme, proxy, log), c.ok)
            << c.value << " " << c.scheme << "\n"
            << log.all();
        EXPECT_STREQ(proxy.getString(), c.proxy) << c.value;
        // Every refusal says why.
        if (!c.ok) {
            EXPECT_NE(log.all().find("error: "), std::string::npos) << c.value;
        }
    }
}

// One row: bypassed is true when host must be reached without the proxy under the
// semicolon-separated patterns in list.
struct BypassCase {
    const char* list;
    const char* host;
    bool bypassed;
};

TEST(ProxyServerList, BypassList) {
    // The rows fix the matching rules: case is ignored, "*.example.com" needs something before the
    // dot, and the pattern must cover the whole host. "a*b*c" takes aXXbYYc but not aXXbYY, which
    // has no final c.
    const BypassCase cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "www.example.com", false},
        {"*.example.com", "www.EXAMPLE.com", true},
        {"*.example.com", "example.com", false},
        {"127.0.0.1; 10.*", "10.1.2.3", true},
        {"127.0.0.1;10.*", "127.0.0.1", true},
        {"127.0.0.1;10.*", "127.0.0.2", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "anything", true},
        {"", "anything", false},
        {";;", "anything", false},
        {"host", "", false},
    };
    for (const BypassCase& c : cases) {
        lvtest::RecordingLog log;
        EXPECT_EQ(ProxyServerList::bypassed(c.list, c.host, log), c.bypassed) << c.list << " " << c.host;
    }
    // A list past the cap bypasses nothing, and says so.
    lvtest::RecordingLog log;
    // The first entry alone would match any host, so a false result shows that the long list was
    // dropped whole and not cut at the cap.
    const std::string huge = "*;" + std::string(5000, 'x');
    EXPECT_FALSE(ProxyServerList::bypassed(huge, "host", log));
    EXPECT_TRUE(log.hasError("ProxyOverride value is too long")) << log.all();
    // Back-tracking over many stars stays quick.
    EXPECT_FALSE(ProxyServerList::bypassed(std::string(60, '*') + "b", std::string(3000, 'a'), log));
}

}  // namespace
