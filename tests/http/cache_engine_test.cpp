// Quick GETs through the web cache against nginx: a fresh answer is served
// without a request, a no-cache one is revalidated with If-None-Match and
// its 304 served from the cache, and no-store, private and answers to
// requests with credentials are never kept. nginx's access log tells what
// reached it.
#include <gtest/gtest.h>

#include <string>

#include "../httpengine/HttpEngineFixture.h"
#include "../httpengine/NginxConfig.h"
#include "../tls/TlsPeers.h"
#include "httpengine/HttpCacheStore.h"

using tlstest::Peer;

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HttpCacheRules, FreshRevalidatedAndNeverStored) {
    TempDir dir, cacheDir;
    runTool("mkdir -p " + dir.file("root/fresh") + " " + dir.file("root/nc") + " " + dir.file("root/ns") + " " +
            dir.file("root/priv") + " " + dir.file("root/auth"));
    for (const char* d : {"fresh", "nc", "ns", "priv", "auth"})
        ASSERT_TRUE(dir.write(std::string("root/") + d + "/p.txt", std::string("page in ") + d + "\n"));
    dir.write("n.conf", nginxConfig(dir,
                                    "    listen 127.0.0.1:LISTEN_AT;\n"
                                    "    location /fresh/ { expires 1h; }\n"
                                    "    location /auth/ { expires 1h; }\n"
                                    "    location /nc/ { add_header Cache-Control \"no-cache\"; }\n"
                                    "    location /ns/ { expires 1h; add_header Cache-Control \"no-store\"; }\n"
                                    "    location /priv/ { add_header Cache-Control \"private, max-age=600\"; "
                                    "}\n"));
    Peer server(nginxCommand(dir));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    HttpEngine e;
    e.control.m_cache = HttpCacheStore::create();
    ASSERT_TRUE(e.control.m_cache) << "no web cache registered";
    XString root;
    root.setFromUtf8(cacheDir.path().c_str());
    e.control.m_cache->addRoot(root);
    e.control.m_cacheControl.m_fetchFromCache = true;
    e.control.m_cacheControl.m_updateCache = true;

    struct Case {
        const char* dir;
        bool secondFromCache;
        const char* secondOnWire;  // the status nginx logs for the second GET
    } cases[] = {
        {"fresh", true, nullptr},   {"nc", true, "\" 304 "},    {"ns", false, "\" 200 "},
        {"priv", false, "\" 200 "}, {"auth", false, "\" 200 "},
    };
    for (const Case& c : cases) {
        const std::string url = base + "/" + c.dir + "/p.txt";
        const std::string line = std::string("GET /") + c.dir + "/p.txt HTTP/1.1";
        if (std::string(c.dir) == "auth") e.control.m_authToken.setFromUtf8("a-token");
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(e.get(url)) << c.dir << e.log.all();
            EXPECT_EQ(e.text(), std::string("page in ") + c.dir + "\n") << c.dir;
        }
        e.control.m_authToken.clear();
        EXPECT_EQ(e.result.m_fromCache, c.secondFromCache) << c.dir;
        // nginx's log line lands after the answer: wait for it.
        const int expected = c.secondOnWire ? 2 : 1;
        std::string log;
        for (int i = 0; i < 500 && count(log = dir.read("access.log"), line) < expected; ++i) usleep(10000);
        EXPECT_EQ(count(log, line), expected) << c.dir << "\n" << log;
        if (c.secondOnWire) EXPECT_NE(log.rfind(line + c.secondOnWire), std::string::npos) << log;
    }
}

}  // namespace
