// The string builder and the binary-data object filled the way applications
// fill them, beside the standard containers doing the same work in the same
// run: 1,000,000 short strings appended to a builder (through the exported C
// function and the public UTF-16 wrapper, and to the component with UTF-8
// text) against std::u16string, std::string fed the same UTF-16 text
// converted to UTF-8, and std::string fed UTF-8; and 100 MB appended in 4 KiB
// pieces to a binary-data object (C function and wrapper) against
// std::vector. Read the rows in pairs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Sha2.h"
#include "lumvek/LvString.h"
#include "text/ContentCoding.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvStringBuilderU.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Compares the library's string builder, binary-data object and small encoding calls with standard
// containers or with the same work done on internal classes. The append benchmarks create, fill
// and release their object within each iteration, so growth and release are part of the time. The
// 64-byte call benchmarks fill one object beforehand and time repeated calls on it. words8,
// words16 and piece supply shared input that is built once, and a size, length or result goes to
// DoNotOptimize so that the work is not optimized away.
constexpr int kStrings = 1000000;
// Not a multiple of kPiece: the append loops run 24,415 times, as 24,414 pieces hold 99,999,744
// bytes, and end at 100,003,840 bytes.
constexpr size_t kBinTotal = 100u * 1000 * 1000;
constexpr size_t kPiece = 4096;

// Short words of 3 to 12 characters, a few of them outside ASCII.
const std::vector<std::string>& words8() {
    // The euro sign stands in a literal of its own because a hex escape takes all hex digits that
    // follow, and \xac12 would be read as one number. The order must match words16, so that both
    // lists yield the same text.
    static const std::vector<std::string> w = {
        "abc",
        "hello ",
        "world, ",
        "lumvek-",
        "x=1;",
        "caf\xc3\xa9 ",
        "token_42 ",
        "\xe2\x82\xac"
        "12 ",
        "line\r\n",
        "quick ",
        "brown ",
        "jumps",
    };
    return w;
}

const std::vector<std::u16string>& words16() {
    // Holds the same twelve words as words8 in the same order; a change to one list needs the same
    // change in the other to keep the rows comparable.
    static const std::vector<std::u16string> w = {
        u"abc",
        u"hello ",
        u"world, ",
        u"lumvek-",
        u"x=1;",
        u"caf\u00e9 ",
        u"token_42 ",
        u"\u20ac"
        u"12 ",
        u"line\r\n",
        u"quick ",
        u"brown ",
        u"jumps",
    };
    return w;
}

// The append calls get no length, so the terminating zero that c_str() provides marks the end of
// the text.
const uint16_t* units(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// What an application without the library writes: each UTF-16 piece
// converted to UTF-8 straight onto the end of a std::string.
void appendAsUtf8(const std::u16string& in, std::string& out) {
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        // Joins a high surrogate with the low one after it and steps over both: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate fails the test and is written as
        // three bytes further down. The bounds check on i + 1 comes before the read of the next
        // unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void CFunction_StringBuilder_Append(benchmark::State& state) {
    const auto& w = words16();
    for (auto _ : state) {
        LvStringBuilderU* sb = LvStringBuilderU_CreateW();
        // Cycles through the word list, so a million appends come from twelve strings that are
        // already in memory and no input is built in the timed loop.
        for (int i = 0; i < kStrings; ++i) LvStringBuilderU_AppendW(sb, units(w[i % w.size()]));
        benchmark::DoNotOptimize(LvStringBuilderU_getLengthW(sb));
        LvStringBuilderU_DisposeW(sb);
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(CFunction_StringBuilder_Append)->Unit(benchmark::kMillisecond);

void Std_String_AppendConvertedUtf16(benchmark::State& state) {
    const auto& w = words16();
    for (auto _ : state) {
        // Starts empty without a reserve, so the string's reallocations are timed just as the
        // builder's own growth is.
        std::string s;
        for (int i = 0; i < kStrings; ++i) appendAsUtf8(w[i % w.size()], s);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(Std_String_AppendConvertedUtf16)->Unit(benchmark::kMillisecond);

void Wrapper_StringBuilder_Append(benchmark::State& state) {
    const auto& w = words16();
    for (auto _ : state) {
        // Same work as the C function benchmark, but through the C++ class; the difference between
        // the two rows is the cost of the interface.
        LvStringBuilderU* sb = LvStringBuilderU::createNew();
        for (int i = 0; i < kStrings; ++i) sb->Append(units(w[i % w.size()]));
        benchmark::DoNotOptimize(sb->get_Length());
        delete sb;
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(Wrapper_StringBuilder_Append)->Unit(benchmark::kMillisecond);

void Std_U16String_Append(benchmark::State& state) {
    const auto& w = words16();
    for (auto _ : state) {
        std::u16string s;
        // Copies UTF-16 units without converting them, and the source length is already known,
        // which makes this the plain-copy baseline for the UTF-16 rows.
        for (int i = 0; i < kStrings; ++i) s += w[i % w.size()];
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(Std_U16String_Append)->Unit(benchmark::kMillisecond);

void Component_StringBuilder_Append(benchmark::State& state) {
    // The pieces as XStrings made once, as other components hand them over.
    std::vector<XString*> pieces;
    // Converted before the loop so that the timing covers the append and not the making of
    // arguments. The vector holds owning pointers, which are deleted after the last iteration.
    for (const std::string& s : words8()) {
        pieces.push_back(new XString());
        pieces.back()->setFromUtf8(s.c_str());
    }
    for (auto _ : state) {
        ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
        for (int i = 0; i < kStrings; ++i) sb->Append(*pieces[i % pieces.size()]);
        benchmark::DoNotOptimize(sb->m_str.getSizeUtf8());
        // An object from createNewCls is released through deleteSelf, not through delete as the
        // wrapper class is.
        sb->deleteSelf();
    }
    for (XString* x : pieces) delete x;
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(Component_StringBuilder_Append)->Unit(benchmark::kMillisecond);

void Std_String_Append(benchmark::State& state) {
    const auto& w = words8();
    for (auto _ : state) {
        std::string s;
        // The UTF-8 counterpart of the component benchmark: the same words8 pieces, with no
        // conversion on either side.
        for (int i = 0; i < kStrings; ++i) s += w[i % w.size()];
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(Std_String_Append)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& piece() {
    static const std::vector<uint8_t> p = [] {
        std::vector<uint8_t> v(kPiece);
        // Start value of a 32-bit xorshift generator. It must not be zero, because the three shift
        // steps would then yield zero for ever. Being fixed, it gives the same 4096 bytes in each
        // run.
        uint32_t x = 2463534242u;
        for (uint8_t& b : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return v;
    }();
    return p;
}

void CFunction_BinData_Append4K(benchmark::State& state) {
    const std::vector<uint8_t>& p = piece();
    for (auto _ : state) {
        // The object is new in each iteration; otherwise later iterations would append to data
        // left by earlier ones and measure a different size.
        LvBinDataU* bd = LvBinDataU_CreateW();
        for (size_t done = 0; done < kBinTotal; done += kPiece)
            LvBinDataU_AppendBinary2W(bd, p.data(), static_cast<int>(kPiece));
        benchmark::DoNotOptimize(LvBinDataU_getNumBytesW(bd));
        LvBinDataU_DisposeW(bd);
    }
    state.SetBytesProcessed(state.iterations() * kBinTotal);
}
BENCHMARK(CFunction_BinData_Append4K)->Unit(benchmark::kMillisecond);

void Wrapper_BinData_Append4K(benchmark::State& state) {
    const std::vector<uint8_t>& p = piece();
    for (auto _ : state) {
        LvBinDataU* bd = LvBinDataU::createNew();
        // Passes the same 4096 bytes as the C function benchmark, so the two rows differ in the
        // interface alone.
        for (size_t done = 0; done < kBinTotal; done += kPiece) bd->AppendBinary2(p.data(), static_cast<int>(kPiece));
        benchmark::DoNotOptimize(bd->get_NumBytes());
        delete bd;
    }
    state.SetBytesProcessed(state.iterations() * kBinTotal);
}
BENCHMARK(Wrapper_BinData_Append4K)->Unit(benchmark::kMillisecond);

void Std_Vector_Append4K(benchmark::State& state) {
    const std::vector<uint8_t>& p = piece();
    for (auto _ : state) {
        std::vector<uint8_t> v;
        // Without a reserve the vector grows by reallocating and copying, so that cost is part of
        // the reference time.
        for (size_t done = 0; done < kBinTotal; done += kPiece) v.insert(v.end(), p.begin(), p.end());
        benchmark::DoNotOptimize(v.size());
    }
    state.SetBytesProcessed(state.iterations() * kBinTotal);
}
BENCHMARK(Std_Vector_Append4K)->Unit(benchmark::kMillisecond);

// The cost of one call through the C interface: SHA-256 of 64 bytes as hex
// and base64 of 64 bytes, beside the same work done inside.
const char16_t kSha256[] = u"sha256";
const char16_t kHex[] = u"hex";
const char16_t kBase64[] = u"base64";
// The string literals end in a zero unit, which the C functions need since no length is passed.
const uint16_t* u16(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }

void CFunction_BinData_GetHash64(benchmark::State& state) {
    LvBinDataU* bd = LvBinDataU_CreateW();
    // Filled once before the loop; hashing leaves these 64 bytes in place, so the timed part is
    // the call with its argument handling, the hash and the hex output.
    LvBinDataU_AppendBinary2W(bd, piece().data(), 64);
    LvString out;
    for (auto _ : state) benchmark::DoNotOptimize(LvBinDataU_GetHashW(bd, u16(kSha256), u16(kHex), &out));
    LvBinDataU_DisposeW(bd);
}
BENCHMARK(CFunction_BinData_GetHash64);

void Internal_Sha256Hex64(benchmark::State& state) {
    StringBuffer hex;
    unsigned char digest[32];
    for (auto _ : state) {
        _lvSha2::calcSha256_bytes(piece().data(), 64, digest);
        // Cleared for each pass, so the buffer holds one digest of 64 hex characters and does not
        // grow with the iterations.
        hex.weakClear();
        // High half of the byte first, then the low half: 0xA7 gives "a" and "7".
        for (unsigned char b : digest) hex.appendChar2("0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]);
        benchmark::DoNotOptimize(hex.getString());
    }
}
BENCHMARK(Internal_Sha256Hex64);

// The C function's SHA-256 of 64 bytes as hex (Arg 0: into an LvString,
// 1: the form that returns a string from the object's result ring) and the
// same call made inside on the component with its arguments ready, timed in
// turn within each iteration: "ratio" = C function / inside.
void BM_CallPaired(benchmark::State& state) {
    // One call is too short to time well with two clock readings, so each side is timed over 200
    // calls.
    constexpr int kCalls = 200;
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvBinDataU_AppendBinary2W(bd, piece().data(), 64);
    // Borrowed from bd, so both sides hash the same object and the same 64 bytes. It must not be
    // used after bd is disposed of, and it is not released separately.
    ClsBinData& impl = *static_cast<ClsBinData*>(bd->getImpl());
    // Built once before the loop, so the inside calls skip the argument conversion that belongs to
    // the C function's cost.
    XString algorithm, encoding, inside;
    algorithm.appendUtf8("sha256");
    encoding.appendUtf8("hex");
    LvString out;
    const bool ring = state.range(0) != 0;
    double oursMs = 0, insideMs = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            if (ring)
                benchmark::DoNotOptimize(LvBinDataU_getHashW(bd, u16(kSha256), u16(kHex)));
            else
                benchmark::DoNotOptimize(LvBinDataU_GetHashW(bd, u16(kSha256), u16(kHex), &out));
        }
        // This one reading ends the C function's part and starts the inside part, which leaves no
        // untimed gap between them.
        const auto t1 = paired::Clock::now();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(impl.GetHash(algorithm, encoding, inside));
        const auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        insideMs += paired::ms(t1, t2);
    }
    paired::report(state, oursMs, insideMs, 64 * kCalls);
    // Milliseconds to nanoseconds per call: 30 ms in total over 100 iterations of 200 calls is
    // 30e6 / 20,000 = 1500 ns. The benchmark's own time column covers both parts, so these two
    // counters show them apart.
    state.counters["call_ns"] = oursMs * 1e6 / (double(state.iterations()) * kCalls);
    state.counters["inside_ns"] = insideMs * 1e6 / (double(state.iterations()) * kCalls);
    LvBinDataU_DisposeW(bd);
}
BENCHMARK(BM_CallPaired)->Arg(0)->Arg(1);

void CFunction_BinData_GetEncoded64(benchmark::State& state) {
    LvBinDataU* bd = LvBinDataU_CreateW();
    // The 64 bytes encode to 88 base64 characters, 22 groups of four with padding in the last one.
    LvBinDataU_AppendBinary2W(bd, piece().data(), 64);
    LvString out;
    for (auto _ : state) benchmark::DoNotOptimize(LvBinDataU_GetEncodedW(bd, u16(kBase64), &out));
    LvBinDataU_DisposeW(bd);
}
BENCHMARK(CFunction_BinData_GetEncoded64);

void Internal_Base64_64(benchmark::State& state) {
    StringBuffer text;
    for (auto _ : state) {
        text.weakClear();
        // Encodes the same 64 bytes straight into a buffer that is reused, without an object,
        // encoding name or output string, which is the part the C function row adds.
        ContentCoding::encodeBase64_noCrLf(piece().data(), 64, text);
        benchmark::DoNotOptimize(text.getString());
    }
}
BENCHMARK(Internal_Base64_64);

}  // namespace

BENCHMARK_MAIN();
