// UTF-8 to UTF-16 and back on 1 MB of mixed text, the conversion engine
// against iconv(3) on the same data (read Lumvek_X beside Iconv_X).

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/EncodingConvert.h"

namespace {

// Measures conversion in both directions over one generated text. mixedUtf8 builds the text once,
// mixedUtf16 derives its UTF-16 form from it through the engine, and withLibrary and withIconv
// convert the same bytes in their timed loops. The inputs are built while the arguments are
// evaluated, before any loop starts. Throughput counts input bytes, so rows compare within one
// direction.
constexpr size_t kSize = 1024 * 1024;

// Picks the sequence length by code point: U+0430 becomes D0 B0, U+1F600 becomes F0 9F 98 80.
// Surrogates are not rejected, so callers must pass real characters; the highest CJK value used
// below is U+9DFF.
void appendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

// Words of ASCII, accented Latin, Cyrillic and CJK text with a few emoji:
// the mix a mail or web page in several languages holds.
const std::string& mixedUtf8() {
    static const std::string text = [] {
        // The fixed seed gives the same text in every run, which keeps results comparable.
        std::mt19937 rng(7);
        std::string s;
        s.reserve(kSize + 16);
        while (s.size() < kSize) {
            // Drawn once per word, so a word keeps to one kind: 55% ASCII, 15% Latin with about a
            // third accented, 12% Cyrillic, 15% CJK and 3% emoji.
            unsigned kind = rng() % 100;
            unsigned length = 2 + rng() % 8;
            for (unsigned i = 0; i < length; ++i) {
                uint32_t cp;
                if (kind < 55)
                    cp = 'a' + rng() % 26;
                else if (kind < 70)
                    cp = rng() % 3 ? 'a' + rng() % 26 : 0xE0 + rng() % 0x1F;
                else if (kind < 82)
                    cp = 0x0430 + rng() % 32;
                else if (kind < 97)
                    cp = 0x4E00 + rng() % 0x5000;
                else
                    cp = 0x1F600 + rng() % 0x40;
                appendUtf8(s, cp);
            }
            s += rng() % 12 ? ' ' : '\n';
        }
        return s;
    }();
    return text;
}

const std::string& mixedUtf16() {
    static const std::string text = [] {
        DataBuffer out;
        LogNull log;
        EncodingConvert ec;
        const std::string& in = mixedUtf8();
        ec.EncConvert(65001, 1200, reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()), out, log);
        // The string serves as a byte container; the explicit size is needed because UTF-16 text
        // has zero bytes inside.
        return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }();
    return text;
}

void withLibrary(benchmark::State& state, int from, int to, const std::string& in) {
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        EncodingConvert ec;
        ec.EncConvert(from, to, reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void withIconv(benchmark::State& state, const char* from, const char* to, const std::string& in) {
    // iconv_open takes the target encoding first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    // Twice the input is enough both ways: an ASCII byte grows to 2 bytes, and a 2-byte unit to at
    // most 3.
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        // Null arguments put the descriptor back in its initial state, so one descriptor serves
        // all passes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances the pointers and lowers the counts, so they are set anew for each pass.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void Lumvek_Utf8ToUtf16(benchmark::State& s) { withLibrary(s, 65001, 1200, mixedUtf8()); }
void Iconv_Utf8ToUtf16(benchmark::State& s) { withIconv(s, "UTF-8", "UTF-16LE", mixedUtf8()); }
void Lumvek_Utf16ToUtf8(benchmark::State& s) { withLibrary(s, 1200, 65001, mixedUtf16()); }
void Iconv_Utf16ToUtf8(benchmark::State& s) { withIconv(s, "UTF-16LE", "UTF-8", mixedUtf16()); }

BENCHMARK(Lumvek_Utf8ToUtf16);
BENCHMARK(Iconv_Utf8ToUtf16);
BENCHMARK(Lumvek_Utf16ToUtf8);
BENCHMARK(Iconv_Utf16ToUtf8);

}  // namespace

BENCHMARK_MAIN();
