// Helpers of the benchmarks that time ours and a peer in the same iteration:
// a small deterministic generator for test documents, the per-iteration
// clock, the paired counters and the heap in use (for memory readings).
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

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

// The C library's heap in use, after giving back what it can.
inline size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

}  // namespace paired
