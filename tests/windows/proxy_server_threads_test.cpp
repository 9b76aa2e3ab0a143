// The ProxyServer reader on several threads at once: it keeps no state of
// its own between calls, so each thread reads its value as one thread alone
// does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "windows/bind/ProxyServerList.h"

namespace {

TEST(ProxyServerListThreads, EachThreadReadsItsOwnValue) {
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&failures, i] {
            const std::string port = std::to_string(8000 + i);
            const std::string value = "http=p" + std::to_string(i) + ":" + port + ";https=q:8443";
            for (int n = 0; n < kRounds && failures[i].empty(); ++n) {
                LogNull log;
                StringBuffer proxy;
                if (!ProxyServerList::proxyForScheme(value.c_str(), "http", proxy, log) ||
                    std::string(proxy.getString()) != "p" + std::to_string(i) + ":" + port)
                    failures[i] = proxy.getString();
                // A refused value on the same thread does not disturb the next.
                StringBuffer refused;
                if (ProxyServerList::proxyForScheme("http=p:0", "http", refused, log)) failures[i] = "accepted p:0";
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << i;
}

}  // namespace
