// Helpers of the benchmarks that time ours and a peer in the same iteration:
// a small deterministic generator for test documents, the per-iteration
// clock, the paired counters and the heap in use (for memory readings).
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace paired {

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// "ours_ms", "peer_ms" (means per iteration) and "ratio" = ours / peer.
inline void report(benchmark::State& state, double ours, double peer, size_t bytes) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["peer_ms"] = peer / n;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Each iteration times ours() and then peer() on the same work; reports as
// report() does.
template <class Ours, class Peer>
void runPaired(benchmark::State& state, size_t bytes, Ours ours, Peer peer) {
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        oursMs += ms(t0, t1);
        peerMs += ms(t1, t2);
    }
    report(state, oursMs, peerMs, bytes);
}

// Paired rounds on a shared machine: "ratio" is the median of the rounds'
// ratios, so that a round another process slowed does not set it; the
// times are means, as report() gives them.
struct Rounds {
    std::vector<double> ratios;
    double ours = 0, peer = 0;
    void add(double oursMs, double peerMs) {
        ours += oursMs;
        peer += peerMs;
        if (peerMs > 0) ratios.push_back(oursMs / peerMs);
    }
    double medianRatio() const {
        if (ratios.empty()) return 0;
        std::vector<double> r = ratios;
        std::sort(r.begin(), r.end());
        const size_t n = r.size();
        return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }
    void report(benchmark::State& state, size_t bytes) const {
        paired::report(state, ours, peer, bytes);
        state.counters["ratio"] = medianRatio();
    }
};

// Each iteration times ours, the curl tool and libcurl on the same work, in
// that order; reports as report() does, plus "libcurl_ms" and
// "ratio_libcurl". A failed run skips with the name of the one that failed.
template <class Ours, class Curl, class Libcurl>
void runBesideCurl(benchmark::State& state, size_t bytes, Ours ours, Curl curl, Libcurl libcurl) {
    double oursMs = 0, curlMs = 0, libMs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const bool a = ours();
        auto t1 = Clock::now();
        const bool b = curl();
        auto t2 = Clock::now();
        const bool c = libcurl();
        auto t3 = Clock::now();
        if (!a || !b || !c) {
            state.SkipWithError(!a ? "our upload failed" : !b ? "curl failed" : "libcurl failed");
            return;
        }
        oursMs += ms(t0, t1);
        curlMs += ms(t1, t2);
        libMs += ms(t2, t3);
    }
    report(state, oursMs, curlMs, bytes);
    const double n = static_cast<double>(state.iterations());
    state.counters["libcurl_ms"] = libMs / n;
    state.counters["ratio_libcurl"] = libMs > 0 ? oursMs / libMs : 0;
}

// A file of size bytes from the generator, written a MiB at a time.
inline bool writeRandomFile(const std::string& path, uint64_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    Rng rng;
    std::string block(1 << 20, '\0');
    bool ok = true;
    for (uint64_t done = 0; ok && done < size; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 4) {
            const uint32_t v = rng.next();
            std::memcpy(&block[i], &v, 4);
        }
        const size_t n = size - done < block.size() ? static_cast<size_t>(size - done) : block.size();
        ok = std::fwrite(block.data(), 1, n, f) == n;
    }
    return std::fclose(f) == 0 && ok;
}

// The C library's heap in use, after giving back what it can.
inline size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

}  // namespace paired
