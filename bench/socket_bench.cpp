// 1 GiB over the loopback through the library's socket (send on one
// thread, receive into a discarding output on another) beside socat moving
// the same amount from /dev/zero to /dev/null in the same run (both ends
// with 1 MB blocks). The "x_socat"
// counter of the library row is its time over socat's (below 1: faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"

namespace {

constexpr uint64_t kTotal = 1ull << 30;

class DiscardOutput : public _lvOutput {
public:
    bool _writeBytes(const char*, unsigned, _lvIoParams&, LogBase&) override { return true; }
};

double g_socatSeconds = 0;

double librarySeconds() {
    TcpSettings tcp;
    LumvekSocket listener;
    LogNull log;
    SocketParams sp(nullptr);
    int port = 0;
    if (!listener.listenOnPort(tcp, port, 1, sp, log)) return 0;
    auto t0 = std::chrono::steady_clock::now();
    std::thread sender([&] {
        LumvekSocket client;
        LogNull clog;
        SocketParams csp(nullptr);
        StringBuffer host;
        host.append("127.0.0.1");
        if (!client.connectSocket(host, port, tcp, csp, clog)) return;
        std::vector<unsigned char> block(1 << 20, 'z');
        for (uint64_t sent = 0; sent < kTotal; sent += block.size()) {
            unsigned n = 0;
            if (!client.sockSend(block.data(), (unsigned)block.size(), 1 << 20, false, false, 10000, n, clog, csp))
                break;
        }
        client.terminateConnection(true, 10, nullptr, clog);
    });
    LumvekSocket server;
    listener.waitReadableMsHB(10000, sp, log);
    listener.acceptNextConnection(server, true, 0, sp, log);
    DiscardOutput out;
    bool outputFailed = false;
    unsigned rate = 0;
    uint64_t total = 0;
    while (total < kTotal) {
        const uint64_t before = total;
        server.sockReceiveToOutput(out, 0, 1 << 20, nullptr, outputFailed, rate, total, 10000, sp, log);
        if (total == before) break;
    }
    sender.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double socatSeconds() {
    const int port = 20000 + (int)(std::chrono::steady_clock::now().time_since_epoch().count() % 20000);
    const std::string p = std::to_string(port);
    // Both ends with 1 MB transfer blocks, as the library's sender uses.
    const std::string cmd = "socat -u -b 1048576 TCP-LISTEN:" + p +
                            ",bind=127.0.0.1,reuseaddr OPEN:/dev/null & "
                            "sleep 0.3; socat -u -b 1048576 OPEN:/dev/zero,readbytes=" +
                            std::to_string(kTotal) + " TCP:127.0.0.1:" + p + "; wait";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.3;
}

void BM_Socat(benchmark::State& state) {
    for (auto _ : state) {
        g_socatSeconds = socatSeconds();
        state.SetIterationTime(g_socatSeconds);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
}

void BM_LibrarySocket(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        seconds = librarySeconds();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
    if (g_socatSeconds > 0) state.counters["x_socat"] = seconds / g_socatSeconds;
}

BENCHMARK(BM_Socat)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySocket)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
