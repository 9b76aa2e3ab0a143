// Conversions between character sets: UTF-8/16/32, UTF-7, the multi-byte
// code pages (Shift-JIS, EUC, GB, Big5, Korean, ISO-2022) and single-byte
// tables. The first two bytes pick the source and the target.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/EncodingConvert.h"

namespace {

constexpr int kCodePages[] = {65001, 1200,  1201,  12000, 12001, 65000, 932,   936,   949,   950,
                              20932, 51932, 51936, 51949, 50220, 50222, 50225, 54936, 1252,  28591,
                              28592, 1251,  20866, 437,   874,   1255,  10000, 20127, 52936, 1361};
constexpr unsigned kCount = sizeof kCodePages / sizeof kCodePages[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const int from = kCodePages[data[0] % kCount];
    const int to = kCodePages[data[1] % kCount];
    LogNull log;
    DataBuffer out;
    EncodingConvert conv;
    conv.EncConvert(from, to, data + 2, static_cast<unsigned>(size - 2), out, log);
    // What a decoder wrote in UTF-8 must convert to UTF-16 and back
    // unchanged. UTF-8 to UTF-8 copies the bytes as they are; U+0000 is
    // dropped on the way back, as those results go into C strings; lone
    // surrogates, which UTF-8 cannot carry, are written as they stand; and
    // characters past U+FFFF come back as surrogate pairs unless four-byte
    // UTF-8 is enabled. Texts with either are left out, and so are texts
    // that start with U+FEFF or U+FFFE, which the way back reads as a mark.
    if (to == 65001 && from != 65001 && !conv.foundErrors()) {
        const unsigned char* p = out.getData2();
        DataBuffer expected;
        for (unsigned i = 0; i < out.getSize(); ++i) {
            if (p[i] >= 0xF0 || (p[i] == 0xED && i + 1 < out.getSize() && p[i + 1] >= 0xA0)) return 0;
            if (p[i]) expected.appendChar(p[i]);
        }
        const unsigned char* e = expected.getData2();
        if (expected.getSize() >= 3 && e[0] == 0xEF &&
            ((e[1] == 0xBB && e[2] == 0xBF) || (e[1] == 0xBF && e[2] == 0xBE)))
            return 0;
        DataBuffer utf16, back;
        EncodingConvert again;
        again.EncConvert(65001, 1200, p, out.getSize(), utf16, log);
        again.EncConvert(1200, 65001, utf16.getData2(), utf16.getSize(), back, log);
        if (!again.foundErrors() && !back.equals(expected)) __builtin_trap();
    }
    return 0;
}
