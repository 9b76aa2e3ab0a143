// StringBuffer against std::string doing the same work: appends, searches and
// comparisons. Read the pairs side by side (StringBuffer_X / StdString_X).

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/StringBuffer.h"

namespace {

// With 16 bytes a piece, each append benchmark builds 65536 * 16 = 1 MiB per iteration, whether by
// pieces or by single characters.
constexpr int kPieces = 65536;
// Sixteen characters and a terminating zero. The factor 16 in the byte counts and in the
// single-character loops repeats this length, so they must change together.
const char kPiece[] = "0123456789abcdef";

// Yields only 'a' to 'z', the same for the same seed. The searches for 'N' and "NEEDLE-AT-END"
// rely on there being no capitals.
std::string randomLetters(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, 'a');
    for (char& c : s) c = (char)('a' + rng() % 26);
    return s;
}

// ---- appending -------------------------------------------------------------

void StringBuffer_AppendPieces(benchmark::State& state) {
    for (auto _ : state) {
        // The buffer is created inside the loop, so each iteration pays for growing it from empty
        // and for freeing it.
        StringBuffer sb;
        for (int i = 0; i < kPieces; ++i) sb.append(kPiece);
        // Makes the result count as used, so the compiler cannot drop the appends.
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}

void StdString_AppendPieces(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces; ++i) s.append(kPiece);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}

void StringBuffer_AppendChars(benchmark::State& state) {
    for (auto _ : state) {
        StringBuffer sb;
        // The mask cycles through 'a' to 'p', which keeps the cost of making each character small
        // beside the append.
        for (int i = 0; i < kPieces * 16; ++i) sb.appendChar((char)('a' + (i & 15)));
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}

void StdString_AppendChars(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces * 16; ++i) s.push_back((char)('a' + (i & 15)));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}

// Short texts that stay in the inline buffer / the small-string buffer.
void StringBuffer_AppendShort(benchmark::State& state) {
    // The two appends make 14 + 10 = 24 characters. No byte count is set, so only the time per
    // iteration is reported, and here creating and destroying the object weigh as much as the
    // copying.
    for (auto _ : state) {
        StringBuffer sb;
        sb.append("Content-Type: ");
        sb.append("text/plain");
        benchmark::DoNotOptimize(sb.getString());
    }
}

void StdString_AppendShort(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        s.append("Content-Type: ");
        s.append("text/plain");
        benchmark::DoNotOptimize(s.data());
    }
}

// ---- searching -------------------------------------------------------------

struct Haystack {
    // The needle follows 1,048,576 lowercase letters, so its first byte occurs nowhere before it
    // and a search has to cross the whole text. This member must stay above sb, which is
    // initialised from it.
    std::string text = randomLetters(1 << 20, 1) + "NEEDLE-AT-END";
    StringBuffer sb{text.c_str()};
};
// Built on the first call and then shared by the substring and character searches, which only read
// it. They fetch it before their loops, so building it is not timed.
Haystack& haystack() {
    static Haystack h;
    return h;
}

void StringBuffer_FindSubstring(benchmark::State& state) {
    const StringBuffer& sb = haystack().sb;
    for (auto _ : state) benchmark::DoNotOptimize(sb.indexOf("NEEDLE-AT-END"));
    state.SetBytesProcessed(state.iterations() * sb.getSize());
}

void StdString_FindSubstring(benchmark::State& state) {
    const std::string& s = haystack().text;
    for (auto _ : state) benchmark::DoNotOptimize(s.find("NEEDLE-AT-END"));
    state.SetBytesProcessed(state.iterations() * s.size());
}

// A needle whose first byte is common: every 26th byte is a candidate.
struct CommonHaystack {
    // About one letter in 26 is a 'q', which gives some 40,000 false starts, and about one in 26
    // of those goes on with 'z'. A chance match of all nine letters is very unlikely, so the
    // search normally runs to the tail.
    std::string text = randomLetters(1 << 20, 3) + "qzqzxyzzy";
    StringBuffer sb{text.c_str()};
};
CommonHaystack& commonHaystack() {
    static CommonHaystack h;
    return h;
}

void StringBuffer_FindSubstringCommonFirstByte(benchmark::State& state) {
    const StringBuffer& sb = commonHaystack().sb;
    for (auto _ : state) benchmark::DoNotOptimize(sb.indexOf("qzqzxyzzy"));
    state.SetBytesProcessed(state.iterations() * sb.getSize());
}

void StdString_FindSubstringCommonFirstByte(benchmark::State& state) {
    const std::string& s = commonHaystack().text;
    for (auto _ : state) benchmark::DoNotOptimize(s.find("qzqzxyzzy"));
    state.SetBytesProcessed(state.iterations() * s.size());
}

void StringBuffer_FindChar(benchmark::State& state) {
    const StringBuffer& sb = haystack().sb;
    // The first 'N' is the needle's, at index 1,048,576, so this too scans all the letters.
    for (auto _ : state) benchmark::DoNotOptimize(sb.findFirstChar('N'));
    state.SetBytesProcessed(state.iterations() * sb.getSize());
}

void StdString_FindChar(benchmark::State& state) {
    const std::string& s = haystack().text;
    for (auto _ : state) benchmark::DoNotOptimize(s.find('N'));
    state.SetBytesProcessed(state.iterations() * s.size());
}

// ---- comparing -------------------------------------------------------------

struct Pair {
    // Members are initialised in order of declaration: a, its copy b, then the two StringBuffers
    // made from them. The contents are equal but stored apart, so a comparison can stop neither at
    // a differing length nor at a differing byte, nor can it succeed because both sides are the
    // same object.
    std::string a = randomLetters(4096, 2), b = a;
    StringBuffer sa{a.c_str()}, sb{b.c_str()};
};
Pair& pair() {
    static Pair p;
    return p;
}

void StringBuffer_Equals(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.sa.equals(p.sb));
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

void StdString_Equals(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.a == p.b);
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

void StringBuffer_Compare(benchmark::State& state) {
    Pair& p = pair();
    // The right side is passed as a plain C string, without its length, whereas the std::string
    // counterpart below knows both lengths.
    for (auto _ : state) benchmark::DoNotOptimize(p.sa.compare(p.b.c_str()));
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

void StdString_Compare(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.a.compare(p.b));
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

// Has no std::string counterpart. Both sides are the same lowercase letters, so it measures text
// that matches without any difference in case.
void StringBuffer_EqualsIgnoreCase(benchmark::State& state) {
    Pair& p = pair();
    for (auto _ : state) benchmark::DoNotOptimize(p.sa.equalsIgnoreCase(p.sb));
    state.SetBytesProcessed(state.iterations() * p.a.size());
}

}  // namespace

// Benchmarks run in the order of registration unless told otherwise, so the two sides of a pair
// print next to each other.
BENCHMARK(StringBuffer_AppendPieces);
BENCHMARK(StdString_AppendPieces);
BENCHMARK(StringBuffer_AppendChars);
BENCHMARK(StdString_AppendChars);
BENCHMARK(StringBuffer_AppendShort);
BENCHMARK(StdString_AppendShort);
BENCHMARK(StringBuffer_FindSubstring);
BENCHMARK(StdString_FindSubstring);
BENCHMARK(StringBuffer_FindSubstringCommonFirstByte);
BENCHMARK(StdString_FindSubstringCommonFirstByte);
BENCHMARK(StringBuffer_FindChar);
BENCHMARK(StdString_FindChar);
BENCHMARK(StringBuffer_Equals);
BENCHMARK(StdString_Equals);
BENCHMARK(StringBuffer_Compare);
BENCHMARK(StdString_Compare);
BENCHMARK(StringBuffer_EqualsIgnoreCase);

// Supplies main, which also reads the library's options, such as --benchmark_filter=Find to run
// just the searches.
BENCHMARK_MAIN();
