// The library's inflater beside zlib and libdeflate, paired in one run: every
// iteration decodes the same stream with each of them in turn, so the ratio
// counters compare times taken under the same machine load.
//
// Streams: 1 MiB and 100 MiB of text-like and binary-like data, compressed
// once by zlib at level 6 as raw deflate and as gzip. Every decoder writes
// into memory that holds the whole result (ours through a memory sink, as
// the library's own buffer decoders do). Counters: x_zlib and
// x_libdeflate (our time over theirs, whole buffer), x_zlib_4k (ours over
// zlib's with the input fed in 4 KiB pieces). Below 1: faster.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CodecBenchData.h"
#include "compress/CodecSink.h"
#include "compress/Gzip.h"
#include "compress/InflateState.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

namespace {

using codecdata::binaryLike;
using codecdata::Bytes;
using codecdata::textLike;
using Clock = std::chrono::steady_clock;
constexpr size_t kPiece = 4096;

struct Stream {
    size_t plainSize = 0;
    Bytes packed;
};

Bytes zlibCompress(const Bytes& plain, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// kind: 0 text, 1 binary; gzip or raw.
const Stream& stream(size_t size, int kind, bool gzip) {
    static std::map<std::string, Stream> cache;
    const std::string key = std::to_string(size) + "/" + std::to_string(kind) + "/" + std::to_string(gzip);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const Bytes plain = kind == 0 ? textLike(size) : binaryLike(size);
    Stream s;
    s.plainSize = plain.size();
    s.packed = zlibCompress(plain, gzip ? 31 : -15);
    return cache.emplace(key, std::move(s)).first->second;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// out keeps its memory from one iteration to the next, as the peers' do.
double oursWhole(const Stream& s, bool gzip, DataBuffer& out, bool& ok) {
    out.clear();
    out.ensureBuffer(static_cast<uint32_t>(s.plainSize + 16));
    LogNull log;
    const auto t0 = Clock::now();
    if (gzip) {
        DataBuffer in;
        in.append(s.packed.data(), static_cast<uint32_t>(s.packed.size()));
        const auto t1 = Clock::now();
        ok = Gzip::unGzipData(in, out, nullptr, log) && out.getSize() == s.plainSize;
        return seconds(t1, Clock::now());
    }
    InflateState st;
    st.setState(1);
    CodecSink sink(out, 0);
    unsigned unused = 0;
    ok = st.inflateBlock(s.packed.data(), static_cast<unsigned>(s.packed.size()), unused, sink, nullptr, log) &&
         st.streamEnded() && out.getSize() == s.plainSize;
    return seconds(t0, Clock::now());
}

// gzip in pieces: past the 10-byte header of zlib's gzip output, raw
// deflate; our side leaves the 8-byte trailer unread.
double oursPieces(const Stream& s, bool gzip, DataBuffer& out, bool& ok) {
    out.clear();
    out.ensureBuffer(static_cast<uint32_t>(s.plainSize + 16));
    LogNull log;
    InflateState st;
    st.setState(1);
    CodecSink sink(out, 0);
    const auto t0 = Clock::now();
    size_t pos = gzip ? 10 : 0;
    ok = true;
    while (ok && pos < s.packed.size() && !st.streamEnded()) {
        const size_t n = std::min(kPiece, s.packed.size() - pos);
        unsigned unused = 0;
        ok = st.inflateBlock(s.packed.data() + pos, static_cast<unsigned>(n), unused, sink, nullptr, log);
        pos += n;
    }
    const double t = seconds(t0, Clock::now());
    ok = ok && st.streamEnded() && out.getSize() == s.plainSize;
    return t;
}

double zlibRun(const Stream& s, bool gzip, size_t piece, Bytes& out, bool& ok) {
    z_stream z{};
    inflateInit2(&z, gzip ? 31 : -15);
    const auto t0 = Clock::now();
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    int rc = Z_OK;
    while (rc == Z_OK && pos < s.packed.size()) {
        const size_t n = std::min(piece, s.packed.size() - pos);
        z.next_in = const_cast<Bytef*>(s.packed.data() + pos);
        z.avail_in = static_cast<uInt>(n);
        pos += n;
        while (rc == Z_OK && z.avail_in) rc = inflate(&z, Z_NO_FLUSH);
    }
    const double t = seconds(t0, Clock::now());
    ok = rc == Z_STREAM_END && z.total_out == s.plainSize;
    inflateEnd(&z);
    return t;
}

double libdeflateRun(const Stream& s, bool gzip, Bytes& out, bool& ok) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    const auto t0 = Clock::now();
    const libdeflate_result r =
        gzip ? libdeflate_gzip_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), &got)
             : libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), &got);
    const double t = seconds(t0, Clock::now());
    libdeflate_free_decompressor(d);
    ok = r == LIBDEFLATE_SUCCESS && got == s.plainSize;
    return t;
}

void BM_Inflate(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const int kind = static_cast<int>(state.range(1));
    const bool gzip = state.range(2) != 0;
    const Stream& s = stream(size, kind, gzip);
    Bytes out(s.plainSize + 16);
    // Our output's pages are touched before the first run too, as the
    // peers' zero-filled vector is, so that no side pays the first faults.
    DataBuffer ourOut;
    ourOut.ensureBuffer(static_cast<uint32_t>(s.plainSize + 16));
    std::memset(ourOut.getData2(), 0, ourOut.getBufSize());
    double ours = 0, ours4k = 0, zlib = 0, zlib4k = 0, libdeflate = 0;
    for (auto _ : state) {
        bool a = false, b = false, c = false, d = false, e = false;
        ours += oursWhole(s, gzip, ourOut, a);
        zlib += zlibRun(s, gzip, s.packed.size(), out, b);
        libdeflate += libdeflateRun(s, gzip, out, c);
        ours4k += oursPieces(s, gzip, ourOut, d);
        zlib4k += zlibRun(s, gzip, kPiece, out, e);
        if (!(a && b && c && d && e)) {
            state.SkipWithError("a decoder failed");
            break;
        }
    }
    state.counters["x_zlib"] = ours / zlib;
    state.counters["x_libdeflate"] = ours / libdeflate;
    state.counters["x_zlib_4k"] = ours4k / zlib4k;
    state.counters["ours_MBps"] =
        static_cast<double>(s.plainSize) * static_cast<double>(state.iterations()) / ours / 1e6;
    state.SetLabel(std::string(kind == 0 ? "text" : "binary") + (gzip ? " gzip" : " raw"));
}

// Tiny streams, where setting a decoder up is most of the cost: every side
// makes and frees a decoder for each stream, inside its clock, as a caller
// with one small message does; kCalls streams of each side per iteration.
constexpr int kCalls = 2000;

double oursSmall(const Stream& s, bool gzip, DataBuffer& out) {
    LogNull log;
    DataBuffer in;
    in.append(s.packed.data(), static_cast<uint32_t>(s.packed.size()));
    bool ok = true;
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls && ok; ++i) {
        out.clear();
        if (gzip) {
            ok = Gzip::unGzipData(in, out, nullptr, log);
        } else {
            InflateState st;
            st.setState(1);
            CodecSink sink(out, 0);
            unsigned unused = 0;
            ok = st.inflateBlock(s.packed.data(), static_cast<unsigned>(s.packed.size()), unused, sink, nullptr, log);
        }
        ok = ok && out.getSize() == s.plainSize;
    }
    const double t = seconds(t0, Clock::now());
    return ok ? t : -1;
}

double zlibSmall(const Stream& s, bool gzip, Bytes& out) {
    bool ok = true;
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls && ok; ++i) {
        z_stream z{};
        inflateInit2(&z, gzip ? 31 : -15);
        z.next_in = const_cast<Bytef*>(s.packed.data());
        z.avail_in = static_cast<uInt>(s.packed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == s.plainSize;
        inflateEnd(&z);
    }
    const double t = seconds(t0, Clock::now());
    return ok ? t : -1;
}

double libdeflateSmall(const Stream& s, bool gzip, Bytes& out) {
    bool ok = true;
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls && ok; ++i) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        size_t got = 0;
        const libdeflate_result r =
            gzip ? libdeflate_gzip_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), &got)
                 : libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), &got);
        libdeflate_free_decompressor(d);
        ok = r == LIBDEFLATE_SUCCESS && got == s.plainSize;
    }
    const double t = seconds(t0, Clock::now());
    return ok ? t : -1;
}

void BM_InflateSmall(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const bool gzip = state.range(2) != 0;
    const Stream& s = stream(size, kind, gzip);
    Bytes out(s.plainSize + 16);
    DataBuffer ourOut;
    double ours = 0, zlib = 0, libdeflate = 0;
    for (auto _ : state) {
        const double a = oursSmall(s, gzip, ourOut);
        const double b = zlibSmall(s, gzip, out);
        const double c = libdeflateSmall(s, gzip, out);
        if (a < 0 || b < 0 || c < 0) {
            state.SkipWithError("a decoder failed");
            break;
        }
        ours += a;
        zlib += b;
        libdeflate += c;
    }
    state.counters["x_zlib"] = ours / zlib;
    state.counters["x_libdeflate"] = ours / libdeflate;
    state.counters["ours_ns"] = ours * 1e9 / (static_cast<double>(state.iterations()) * kCalls);
    state.SetLabel(std::string(kind == 0 ? "text" : "binary") + (gzip ? " gzip" : " raw"));
}

BENCHMARK(BM_Inflate)
    ->ArgsProduct({{1}, {0, 1}, {0, 1}})
    ->ArgNames({"MiB", "binary", "gzip"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_Inflate)
    ->ArgsProduct({{100}, {0, 1}, {0, 1}})
    ->ArgNames({"MiB", "binary", "gzip"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_InflateSmall)
    ->ArgsProduct({{64, 1024}, {0, 1}, {0, 1}})
    ->ArgNames({"bytes", "binary", "gzip"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
