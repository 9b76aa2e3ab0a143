// The bzip2 codec beside libbz2 driven as the bzip2 tool drives it (one
// stream, block size 3 as the codec writes), on the same 8 MB of mixed
// data, each run timed back to back with the reference so the ratio is
// paired. "x_tool" is the codec's time over the reference's (below 1.1 is
// the goal). The Wrapper runs go through the public bzip2 component's
// memory members, as an application calls them.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "compress/LumvekBzip2.h"
#include "core/DataBuffer.h"
#include "lumvek/LvBz2U.h"
#include "lumvek/LvByteData.h"
#include "core/LogBase.h"

namespace {

constexpr size_t kPlainSize = 8u * 1000 * 1000;

struct Corpus {
    DataBuffer plain;
    DataBuffer packed;
    Corpus() {
        uint32_t x = 12345;
        auto next = [&x] { return x = x * 1103515245u + 12345u; };
        const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "<item id=\"", "\">", "0123456789"};
        while (plain.getSize() < kPlainSize) {
            unsigned kind = (next() >> 16) % 4;
            unsigned n = 16 + (next() >> 16) % 400;
            for (unsigned i = 0; i < n; ++i) {
                if (kind == 0)
                    plain.appendChar(static_cast<unsigned char>(next() >> 24));
                else if (kind == 1)
                    plain.appendChar('b');
                else
                    plain.appendStr(words[(next() >> 16) % 7].c_str());
            }
        }
        LogNull log;
        LumvekBzip2().bzipNoHeader(plain, packed, log, nullptr);
    }
};

const Corpus& corpus() {
    static Corpus c;
    return c;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// libbz2's streaming calls with a 5000-byte buffer each way, as bzip2(1).
double toolStyle(bool compress) {
    const Corpus& c = corpus();
    const DataBuffer& in = compress ? c.plain : c.packed;
    std::vector<char> out(5000);
    bz_stream s{};
    auto t0 = std::chrono::steady_clock::now();
    if (compress)
        BZ2_bzCompressInit(&s, 3, 0, 30);
    else
        BZ2_bzDecompressInit(&s, 0, 0);
    s.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in.getData2()));
    s.avail_in = in.getSize();
    for (;;) {
        s.next_out = out.data();
        s.avail_out = static_cast<unsigned>(out.size());
        const int rc = compress ? BZ2_bzCompress(&s, BZ_FINISH) : BZ2_bzDecompress(&s);
        benchmark::DoNotOptimize(out.data());
        if (rc == BZ_STREAM_END || rc < 0) break;
    }
    if (compress)
        BZ2_bzCompressEnd(&s);
    else
        BZ2_bzDecompressEnd(&s);
    return seconds(t0);
}

double codec(bool compress) {
    const Corpus& c = corpus();
    LogNull log;
    LumvekBzip2 bz;
    DataBuffer out;
    auto t0 = std::chrono::steady_clock::now();
    if (compress)
        bz.bzipNoHeader(c.plain, out, log, nullptr);
    else
        bz.unBzipNoHeader(c.packed, out, log, nullptr);
    return seconds(t0);
}

// The component's memory members; the input is copied into the caller's
// byte object before the clock starts.
double wrapper(bool compress) {
    const Corpus& c = corpus();
    const DataBuffer& in = compress ? c.plain : c.packed;
    LvBz2U bz;
    LvByteData input, out;
    input.append2(in.getData2(), in.getSize());
    auto t0 = std::chrono::steady_clock::now();
    if (compress)
        bz.CompressMemory(input, out);
    else
        bz.UncompressMemory(input, out);
    return seconds(t0);
}

void run(benchmark::State& state, bool compress, double (*ourSide)(bool)) {
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const double a = ourSide(compress);
        const double b = toolStyle(compress);
        ours += a;
        reference += b;
        state.SetIterationTime(a);
    }
    state.counters["x_tool"] = ours / reference;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

void BM_Bzip2Compress(benchmark::State& state) { run(state, true, codec); }
void BM_Bzip2Decompress(benchmark::State& state) { run(state, false, codec); }
void BM_Bzip2WrapperCompress(benchmark::State& state) { run(state, true, wrapper); }
void BM_Bzip2WrapperDecompress(benchmark::State& state) { run(state, false, wrapper); }

BENCHMARK(BM_Bzip2Compress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bzip2Decompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Bzip2WrapperCompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bzip2WrapperDecompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
