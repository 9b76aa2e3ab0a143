// Engines on several threads at once, each with its own pool, fetching from
// python3's HTTP server on loopback: what is shared between them (the
// library's tables and caches) must hold under ThreadSanitizer, and every
// body must be the file the server sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "HttpEngineFixture.h"

namespace {

TEST(HttpEngineThreads, SideBySideGetsReadTheirFiles) {
    constexpr int kThreads = 4, kGets = 5;
    TempDir site;
    for (int i = 0; i < kThreads; ++i) {
        FILE* f = std::fopen(site.file("f" + std::to_string(i) + ".txt").c_str(), "wb");
        for (int line = 0; line < 200; ++line) std::fprintf(f, "file %d line %d\n", i, line);
        std::fclose(f);
    }
    tlstest::Peer http("python3 -m http.server --bind 127.0.0.1 --directory '" + site.path() + "' PORT");
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port()) + "/";
    std::vector<std::string> bodies(kThreads), errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            HttpEngine engine;
            const std::string url = base + "f" + std::to_string(i) + ".txt";
            for (int n = 0; n < kGets; ++n) {
                if (!engine.get(url) || engine.status() != 200) {
                    errors[i] = engine.log.all();
                    return;
                }
                if (n == 0) bodies[i] = engine.text();
                if (engine.text() != bodies[i]) errors[i] = "a later body differs";
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(errors[i], "") << i;
        FILE* f = std::fopen(site.file("f" + std::to_string(i) + ".txt").c_str(), "rb");
        std::string expected;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) expected.append(buf, n);
        std::fclose(f);
        EXPECT_EQ(bodies[i], expected) << i;
    }
}

}  // namespace
