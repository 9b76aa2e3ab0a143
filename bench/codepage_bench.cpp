// Code-page tables against iconv(3) on the same data: 10 MB of Shift-JIS
// and of Windows-1252 converted to UTF-8 (read CodePage_X beside Iconv_X),
// and the first-use cost of a CJK table (unpacking and building it).

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/CodePageCache.h"
#include "text/EncodingConvert.h"

namespace {

// The Windows-1252 text has exactly this many bytes. For the Shift-JIS text it bounds the UTF-16
// draft, and an ASCII letter that takes two bytes there takes one in Shift-JIS.
constexpr size_t kSize = 10 * 1024 * 1024;

// Japanese-like text: kana, common kanji, ASCII words and line breaks.
const std::vector<unsigned char>& shiftJisText() {
    // The lambda runs on the first call only, and later calls return the same vector.
    static const std::vector<unsigned char> text = [] {
        // The fixed seed gives the same text in every run, so timings can be compared between
        // runs.
        std::mt19937 rng(1);
        DataBuffer utf16;
        while (utf16.getSize() < kSize) {
            uint16_t u;
            unsigned r = rng() % 100;
            // One draw out of 100 picks the class: 40% hiragana, 30% ideographs, 28% letters and
            // 2% line breaks. For instance 69 still gives an ideograph and 70 a letter.
            if (r < 40)
                u = uint16_t(0x3041 + rng() % 83);  // hiragana
            else if (r < 70)
                u = uint16_t(0x4E00 + rng() % 2000);  // CJK ideographs
            else if (r < 98)
                u = uint16_t('a' + rng() % 26);
            else
                u = '\n';
            // Low byte first, as code page 1200 (UTF-16LE) needs: U+3042 goes in as 42 30.
            utf16.appendChar2(static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8));
        }
        DataBuffer sjis;
        LogNull log;
        EncodingConvert ec;
        ec.EncConvert(1200, 932, utf16.getData2(), utf16.getSize(), sjis, log);
        return std::vector<unsigned char>(sjis.getData2(), sjis.getData2() + sjis.getSize());
    }();
    return text;
}

const std::vector<unsigned char>& windows1252Text() {
    static const std::vector<unsigned char> text = [] {
        std::mt19937 rng(2);
        std::vector<unsigned char> v;
        v.reserve(kSize);
        while (v.size() < kSize) {
            unsigned r = rng() % 100;
            // The two ranges are 0x20 to 0x7E and 0xA0 to 0xFF. They leave out 0x80 to 0x9F, where
            // Windows-1252 has unassigned bytes at which iconv would stop with an error.
            unsigned char b = r < 85 ? static_cast<unsigned char>(0x20 + rng() % 0x5F)
                                     : static_cast<unsigned char>(0xA0 + rng() % 0x60);
            v.push_back(b);
        }
        return v;
    }();
    return text;
}

// The output buffer is shared by the iterations and emptied before each, while the converter is
// built anew, so its construction is part of the measured time.
void convertWithLibrary(benchmark::State& state, int codePage, const std::vector<unsigned char>& in,
                        int toCodePage = 65001) {
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        EncodingConvert ec;
        ec.EncConvert(codePage, toCodePage, in.data(), unsigned(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData2());
    }
    // The rate counts input bytes, so runs to UTF-8 and to UTF-16 are on the same scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void convertWithIconv(benchmark::State& state, const char* charset, const std::vector<unsigned char>& in,
                      const char* to = "UTF-8") {
    // iconv_open takes the target first and the source second, the reverse of this helper's
    // parameters.
    iconv_t cd = iconv_open(to, charset);
    // Three output bytes for one input byte is the worst case here, as when a half-width katakana
    // byte of CP932 becomes UTF-8.
    std::vector<char> out(in.size() * 3 + 16);
    for (auto _ : state) {
        // A call without input returns the shared descriptor to its initial state before each
        // pass.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
        // iconv advances both pointers and lowers both counts, so all four are set again each
        // time. Otherwise the second pass would find no input left.
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The text is an argument, so it is built before the timed loop starts.
void CodePage_ShiftJisToUtf8(benchmark::State& state) { convertWithLibrary(state, 932, shiftJisText()); }
void Iconv_ShiftJisToUtf8(benchmark::State& state) { convertWithIconv(state, "CP932", shiftJisText()); }
void CodePage_Windows1252ToUtf8(benchmark::State& state) { convertWithLibrary(state, 1252, windows1252Text()); }
void Iconv_Windows1252ToUtf8(benchmark::State& state) { convertWithIconv(state, "CP1252", windows1252Text()); }

// The table decoders alone: to the UTF-16LE pivot.
void CodePage_ShiftJisToUtf16(benchmark::State& state) { convertWithLibrary(state, 932, shiftJisText(), 1200); }
// The byte order is named because plain "UTF-16" makes glibc write a byte order mark first.
void Iconv_ShiftJisToUtf16(benchmark::State& state) { convertWithIconv(state, "CP932", shiftJisText(), "UTF-16LE"); }
void CodePage_Windows1252ToUtf16(benchmark::State& state) { convertWithLibrary(state, 1252, windows1252Text(), 1200); }
void Iconv_Windows1252ToUtf16(benchmark::State& state) {
    convertWithIconv(state, "CP1252", windows1252Text(), "UTF-16LE");
}

// Unpacks and builds the decoding structure of GB2312/GBK, the largest table.
void CodePage_FirstUseOf936(benchmark::State& state) {
    LogNull log;
    for (auto _ : state) {
        // The cache is emptied in every iteration, or only the first would pay for the table. The
        // pause keeps that clean-up out of the result.
        state.PauseTiming();
        CodePageCache::cleanupMemory();
        state.ResumeTiming();
        CodePageCache::ensureHashToUnicode(936, log);
    }
}

BENCHMARK(CodePage_ShiftJisToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_ShiftJisToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(CodePage_Windows1252ToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_Windows1252ToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(CodePage_ShiftJisToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_ShiftJisToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(CodePage_Windows1252ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_Windows1252ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(CodePage_FirstUseOf936)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
