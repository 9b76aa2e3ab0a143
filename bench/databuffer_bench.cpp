// DataBuffer against std::vector<uint8_t> doing the same work: appends,
// searches and comparisons. Read the pairs side by side (DataBuffer_X /
// StdVector_X).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/DataBuffer.h"

namespace {

// Keeps the low byte of each 32-bit draw, so all 256 values occur. The same seed gives the same
// bytes in every run.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// 64 KiB from which the append benchmarks cut their pieces. They start at offsets up to 0x7FFF, so
// a piece of up to 32769 bytes stays inside it; the largest one registered is 4096.
const std::vector<uint8_t>& chunkSource() {
    static const std::vector<uint8_t> src = randomBytes(1 << 16, 3);
    return src;
}

// ---- appending ---------------------------------------------------------

// state.range(0) bytes appended in pieces of state.range(1) bytes.
void DataBuffer_AppendPieces(benchmark::State& state) {
    const uint8_t* src = chunkSource().data();
    // The total should be a multiple of the piece size, as the registered pairs are. Otherwise the
    // last append would go past it and the byte count below would be too low. A piece size of 0
    // would never end the loop.
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        DataBuffer db;
        // The mask walks the source and wraps at 32 KiB: with 4096-byte pieces the offsets are 0,
        // 4096 and so on to 28672, then 0 again. The source bytes thus vary while staying within a
        // small, cached area.
        for (uint32_t done = 0; done < total; done += piece) db.append(src + (done & 0x7FFF), piece);
        benchmark::DoNotOptimize(db.getData2());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void StdVector_AppendPieces(benchmark::State& state) {
    const uint8_t* src = chunkSource().data();
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (uint32_t done = 0; done < total; done += piece) {
            const uint8_t* p = src + (done & 0x7FFF);
            // A pointer range tells the vector the length in advance, so it grows at most once per
            // piece, like a block append.
            v.insert(v.end(), p, p + piece);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// The same with the room reserved first: the cost of the appends alone,
// without the growth policy.
void DataBuffer_AppendPiecesReserved(benchmark::State& state) {
    const uint8_t* src = chunkSource().data();
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        DataBuffer db;
        // The reservation is inside the loop, so one allocation per iteration is still measured.
        // What goes away is the repeated growing and moving of the contents.
        db.ensureBuffer(total);
        for (uint32_t done = 0; done < total; done += piece) db.append(src + (done & 0x7FFF), piece);
        benchmark::DoNotOptimize(db.getData2());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void StdVector_AppendPiecesReserved(benchmark::State& state) {
    const uint8_t* src = chunkSource().data();
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    const uint32_t piece = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        std::vector<uint8_t> v;
        // Exactly the room needed, since the pieces add up to the total; none of the inserts below
        // has to reallocate.
        v.reserve(total);
        for (uint32_t done = 0; done < total; done += piece) {
            const uint8_t* p = src + (done & 0x7FFF);
            v.insert(v.end(), p, p + piece);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// One call per byte, so the cost of the call and its room check outweighs that of storing the
// byte.
void DataBuffer_AppendBytes(benchmark::State& state) {
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        DataBuffer db;
        // The cast keeps the low eight bits, so the values run from 0 to 255 and start over.
        for (uint32_t i = 0; i < total; ++i) db.appendChar(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(db.getData2());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void StdVector_AppendBytes(benchmark::State& state) {
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (uint32_t i = 0; i < total; ++i) v.push_back(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// ---- searching ---------------------------------------------------------

const uint8_t kNeedle[] = {'N', 'E', 'E', 'D', 'L', 'E', '-', 'A', 'T', '-', 'E', 'N', 'D'};

// The order of the steps matters: the random bytes are cleared of 'N' before the needle is added,
// which would otherwise lose its own, and db is filled last so that it holds the same bytes. About
// one random byte in 256, some 4096 in all, is an 'N' before the replacement.
struct Haystack {
    Haystack() {
        bytes = randomBytes(1 << 20, 1);
        // No byte of the needle's first value, so the needle sits at the end only.
        std::replace(bytes.begin(), bytes.end(), static_cast<uint8_t>('N'), static_cast<uint8_t>('n'));
        bytes.insert(bytes.end(), std::begin(kNeedle), std::end(kNeedle));
        db.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> bytes;
    DataBuffer db;
};

// Built on the first call, which the benchmarks make before their timed loops, and only read
// afterwards.
Haystack& haystack() {
    static Haystack h;
    return h;
}

// Random text over a small alphabet: the first byte of the needle occurs
// everywhere, so every search verifies many candidates.
struct DenseHaystack {
    // The text uses only 'a' to 'd' and the needle ends in 'e', so the one full match is at the
    // tail. About a quarter of the positions, some 262,000, start with 'a', and a quarter of those
    // go on with 'b', so many candidates fail only after several bytes.
    DenseHaystack() {
        std::mt19937 rng(5);
        bytes.resize(1 << 20);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>('a' + rng() % 4);
        const uint8_t tail[] = {'a', 'b', 'c', 'd', 'd', 'c', 'b', 'a', 'a', 'b', 'c', 'd', 'e'};
        needle.assign(std::begin(tail), std::end(tail));
        bytes.insert(bytes.end(), needle.begin(), needle.end());
        db.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> bytes;
    // Kept as a member because the benchmarks need it, and the Horspool searcher holds iterators
    // into it.
    std::vector<uint8_t> needle;
    DataBuffer db;
};

DenseHaystack& denseHaystack() {
    static DenseHaystack h;
    return h;
}

void DataBuffer_FindBytes(benchmark::State& state) {
    const DataBuffer& db = haystack().db;
    // The match is at offset 1,048,576, so each search reads through the whole random part first.
    for (auto _ : state) benchmark::DoNotOptimize(db.findBytes(kNeedle, sizeof kNeedle));
    state.SetBytesProcessed(state.iterations() * db.getSize());
}

void StdVector_FindBytes(benchmark::State& state) {
    const std::vector<uint8_t>& v = haystack().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(v.begin(), v.end(), std::begin(kNeedle), std::end(kNeedle)));
    state.SetBytesProcessed(state.iterations() * v.size());
}

void StdVectorBmh_FindBytes(benchmark::State& state) {
    const std::vector<uint8_t>& v = haystack().bytes;
    // The skip table is built once, outside the timed loop, so the figures show the search alone.
    // The searcher keeps iterators and not a copy, so the needle must outlive it, as this static
    // array does.
    std::boyer_moore_horspool_searcher searcher(std::begin(kNeedle), std::end(kNeedle));
    for (auto _ : state) benchmark::DoNotOptimize(std::search(v.begin(), v.end(), searcher));
    state.SetBytesProcessed(state.iterations() * v.size());
}

void DataBuffer_FindBytesDense(benchmark::State& state) {
    const DenseHaystack& h = denseHaystack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.db.findBytes(h.needle.data(), static_cast<uint32_t>(h.needle.size())));
    }
    state.SetBytesProcessed(state.iterations() * h.db.getSize());
}

void StdVector_FindBytesDense(benchmark::State& state) {
    const DenseHaystack& h = denseHaystack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::search(h.bytes.begin(), h.bytes.end(), h.needle.begin(), h.needle.end()));
    }
    state.SetBytesProcessed(state.iterations() * h.bytes.size());
}

void StdVectorBmh_FindBytesDense(benchmark::State& state) {
    const DenseHaystack& h = denseHaystack();
    // This text gives the skip table little to work with. The shift depends on the last occurrence
    // of a byte before the needle's end: 1 for 'd', 2 for 'c', 3 for 'b' and 4 for 'a', where a
    // byte absent from the needle would allow 13.
    std::boyer_moore_horspool_searcher searcher(h.needle.begin(), h.needle.end());
    for (auto _ : state) benchmark::DoNotOptimize(std::search(h.bytes.begin(), h.bytes.end(), searcher));
    state.SetBytesProcessed(state.iterations() * h.bytes.size());
}

void DataBuffer_FindByte(benchmark::State& state) {
    const DataBuffer& db = haystack().db;
    // The single-byte search can share this haystack, as its only 'N' bytes are those of the
    // needle at the end.
    for (auto _ : state) benchmark::DoNotOptimize(db.findByte('N'));
    state.SetBytesProcessed(state.iterations() * db.getSize());
}

void StdVector_FindByte(benchmark::State& state) {
    const std::vector<uint8_t>& v = haystack().bytes;
    for (auto _ : state) benchmark::DoNotOptimize(std::find(v.begin(), v.end(), static_cast<uint8_t>('N')));
    state.SetBytesProcessed(state.iterations() * v.size());
}

// ---- comparing ---------------------------------------------------------

struct Pair {
    // Both sides get equal contents in separate storage, so a comparison has to read all 4096
    // bytes to succeed. The length given to the appends must match the size of the vectors.
    Pair() {
        a = randomBytes(4096, 2);
        b = a;
        da.append(a.data(), 4096);
        dbuf.append(b.data(), 4096);
    }
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    DataBuffer da;
    DataBuffer dbuf;
};

Pair& pair() {
    static Pair p;
    return p;
}

void DataBuffer_Equals(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.da.equals(p.dbuf));
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

void StdVector_Equals(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.a == p.b);
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

void DataBuffer_BeginsWith(benchmark::State& state) {
    Pair& p = pair();
    // The prefix is half of the buffer and matches in full. The byte count is therefore 2048 and
    // not the buffer's size.
    for (auto _ : state) benchmark::DoNotOptimize(p.da.beginsWith(p.b.data(), 2048));
    state.SetBytesProcessed(state.iterations() * 2048);
}

void StdVector_BeginsWith(benchmark::State& state) {
    Pair& p = pair();
    // This form of std::equal has no end for the second range, so a must hold at least 2048 bytes;
    // it has 4096.
    for (auto _ : state) benchmark::DoNotOptimize(std::equal(p.b.begin(), p.b.begin() + 2048, p.a.begin()));
    state.SetBytesProcessed(state.iterations() * 2048);
}

}  // namespace

// The arguments are the total and the piece size: 16 MiB in 4096 large appends, then 1 MiB in
// 65536 small ones. The first is dominated by copying and growing, the second by the cost per
// call. Both sides of a pair need the same arguments to be comparable.
BENCHMARK(DataBuffer_AppendPieces)->Args({1 << 24, 4096})->Args({1 << 20, 16});
BENCHMARK(StdVector_AppendPieces)->Args({1 << 24, 4096})->Args({1 << 20, 16});
BENCHMARK(DataBuffer_AppendPiecesReserved)->Args({1 << 24, 4096})->Args({1 << 20, 16});
BENCHMARK(StdVector_AppendPiecesReserved)->Args({1 << 24, 4096})->Args({1 << 20, 16});
// 64 KiB, 1 MiB and 16 MiB. The smallest lies below the mmap threshold set in main and the other
// two above it, so they show different allocator behaviour.
BENCHMARK(DataBuffer_AppendBytes)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);
BENCHMARK(StdVector_AppendBytes)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 24);
BENCHMARK(DataBuffer_FindBytes);
BENCHMARK(StdVector_FindBytes);
BENCHMARK(StdVectorBmh_FindBytes);
BENCHMARK(DataBuffer_FindBytesDense);
BENCHMARK(StdVector_FindBytesDense);
BENCHMARK(StdVectorBmh_FindBytesDense);
BENCHMARK(DataBuffer_FindByte);
BENCHMARK(StdVector_FindByte);
BENCHMARK(DataBuffer_Equals);
BENCHMARK(StdVector_Equals);
BENCHMARK(DataBuffer_BeginsWith);
BENCHMARK(StdVector_BeginsWith);

int main(int argc, char** argv) {
    // A fixed threshold: glibc otherwise raises it as large blocks are freed,
    // and each benchmark would meet an allocator warmed by the one before it.
    // Large blocks then come fresh from the system for both sides.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Takes the options it knows out of argv. Whatever is left is reported by the next call, and
    // the program then exits with 1 before running anything.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
