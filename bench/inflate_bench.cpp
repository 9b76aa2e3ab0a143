// The library's inflater beside zlib's inflate on the same 100 MB of mixed
// data (text, random bytes and runs), compressed once by zlib at level 6.
// Both decode into a sink that discards the bytes. The "x_zlib" counter of
// the library row is its time over zlib's (below 1: faster than zlib).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "compress/InflateState.h"
#include "platform/LogBase.h"
#include "platform/lvOutput.h"

namespace {

constexpr size_t kPlainSize = 100u * 1000 * 1000;

struct Corpus {
    std::vector<unsigned char> compressed;
    Corpus() {
        std::vector<unsigned char> plain;
        plain.reserve(kPlainSize);
        uint32_t x = 12345;
        auto next = [&x] { return x = x * 1103515245u + 12345u; };
        const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "<item id=\"", "\">", "0123456789"};
        while (plain.size() < kPlainSize) {
            unsigned kind = (next() >> 16) % 4;
            unsigned n = 16 + (next() >> 16) % 400;
            for (unsigned i = 0; i < n && plain.size() < kPlainSize; ++i) {
                if (kind == 0) plain.push_back(static_cast<unsigned char>(next() >> 24));
                else if (kind == 1) plain.push_back('b');
                else
                    for (char c : words[(next() >> 16) % 7]) plain.push_back(static_cast<unsigned char>(c));
            }
        }
        plain.resize(kPlainSize);
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        compressed.resize(size);
        compress2(compressed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
        compressed.resize(size);
    }
};

const Corpus& corpus() {
    static Corpus c;
    return c;
}

double g_zlibSeconds = 0;

double zlibOnce() {
    const Corpus& c = corpus();
    z_stream z{};
    inflateInit(&z);
    std::vector<unsigned char> out(1 << 16);
    z.next_in = const_cast<Bytef*>(c.compressed.data());
    z.avail_in = static_cast<uInt>(c.compressed.size());
    auto t0 = std::chrono::steady_clock::now();
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    auto t1 = std::chrono::steady_clock::now();
    inflateEnd(&z);
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ZlibInflate(benchmark::State& state) {
    corpus();  // built outside the timed loop
    double total = 0;
    for (auto _ : state) total += zlibOnce();
    g_zlibSeconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

void BM_LumvekInflate(benchmark::State& state) {
    const Corpus& c = corpus();
    double total = 0;
    for (auto _ : state) {
        InflateState st;
        st.setState(0);
        _lvOutput sink;
        LogNull log;
        unsigned unused = 0;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = st.inflateBlock(c.compressed.data(), static_cast<unsigned>(c.compressed.size()), unused, sink,
                                  nullptr, log);
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("inflate failed");
        else if (sink.getByteCount64() != kPlainSize) state.SkipWithError("inflate gave a wrong size");
        total += std::chrono::duration<double>(t1 - t0).count();
    }
    double ours = total / static_cast<double>(state.iterations());
    if (g_zlibSeconds <= 0) g_zlibSeconds = zlibOnce();
    state.counters["x_zlib"] = ours / g_zlibSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LumvekInflate)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
