// The library's LZMA encoder beside liblzma, paired in one run: every
// iteration encodes the same bytes with each of them in turn, each making
// and freeing its encoder inside its clock, as a caller with one message
// does. Both use the same settings: 16 MiB dictionary, binary-tree match
// finder over 4 bytes, 32-byte nice length, lc 3, lp 0, pb 2.
//
// Counters: x_liblzma, our time over liblzma's (below 1: faster), and
// x_liblzma_sized, over liblzma's given the dictionary ours picks for the
// size (liblzma's stand-alone encoder is not told the size itself); the
// packed sizes show both still compress alike.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "CodecBenchData.h"
#include "compress/LzmaFraming.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvMemoryDataSource.h"

namespace {

using codecdata::Bytes;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Returns the packed size, 0 on failure.
size_t oursEncode(const Bytes& plain, DataBuffer& out) {
    out.clear();
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()));
    OutputDataBuffer sink(&out);
    LogNull log;
    return _lvLzmaEncode(src, sink, static_cast<int64_t>(plain.size()), log) ? out.getSize() : 0;
}

// dictionary: 16 MiB, or smaller when the peer too is told the size.
size_t liblzmaEncode(const Bytes& plain, Bytes& out, uint32_t dictionary) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 5);
    opt.dict_size = dictionary;
    opt.nice_len = 32;
    opt.mf = LZMA_MF_BT4;
    opt.mode = LZMA_MODE_NORMAL;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&z, &opt) != LZMA_OK) return 0;
    z.next_in = plain.data();
    z.avail_in = plain.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    const lzma_ret rc = lzma_code(&z, LZMA_FINISH);
    const size_t n = rc == LZMA_STREAM_END ? static_cast<size_t>(z.total_out) : 0;
    lzma_end(&z);
    return n;
}

void BM_LzmaEncode(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const bool binary = state.range(1) != 0;
    const Bytes plain = binary ? codecdata::binaryLike(size) : codecdata::textLike(size);
    // Small inputs run many times an iteration so that the clock's share
    // stays small.
    const int calls = size <= 16384 ? 50 : 1;
    Bytes peerOut(size + size / 2 + 4096);
    DataBuffer ourOut;
    // The dictionary ours picks for the size: the next 2^n or 3 * 2^n, at
    // least 64 KiB.
    uint32_t sized = 16u << 20;
    for (unsigned i = 15; i <= 23 && sized == (16u << 20); ++i) {
        if (size <= (size_t(2) << i))
            sized = 2u << i;
        else if (size <= (size_t(3) << i))
            sized = 3u << i;
    }
    double ours = 0, peer = 0, peerSized = 0;
    size_t ourSize = 0, peerSize = 0, sizedSize = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i) ourSize = oursEncode(plain, ourOut);
        const auto t1 = Clock::now();
        for (int i = 0; i < calls; ++i) peerSize = liblzmaEncode(plain, peerOut, 16u << 20);
        const auto t2 = Clock::now();
        for (int i = 0; i < calls; ++i) sizedSize = liblzmaEncode(plain, peerOut, sized);
        const auto t3 = Clock::now();
        if (!ourSize || !peerSize || !sizedSize) {
            state.SkipWithError(!ourSize ? "our encoder failed" : "liblzma failed");
            break;
        }
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
        peerSized += seconds(t2, t3);
    }
    state.counters["x_liblzma"] = ours / peer;
    state.counters["x_liblzma_sized"] = ours / peerSized;
    state.counters["ours_us"] = ours * 1e6 / (static_cast<double>(state.iterations()) * calls);
    state.counters["ours_bytes"] = static_cast<double>(ourSize);
    // liblzma's stand-alone header has 8 size bytes that ours leaves out.
    state.counters["peer_bytes"] = static_cast<double>(peerSize - 8);
    state.SetLabel(binary ? "binary" : "text");
}

BENCHMARK(BM_LzmaEncode)
    ->ArgsProduct({{1024, 16384}, {0, 1}})
    ->ArgNames({"bytes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_LzmaEncode)
    ->ArgsProduct({{1 << 20, 8 << 20}, {0, 1}})
    ->ArgNames({"bytes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
