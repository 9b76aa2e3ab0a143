// Conversions between character sets: UTF-8/16/32, UTF-7, the multi-byte
// code pages (Shift-JIS, EUC, GB, Big5, Korean, ISO-2022) and single-byte
// tables. The first two bytes pick the source and the target.
#include <cstdint>

#include "core/DataBuffer.h"
#include "platform/LogBase.h"
#include "text/EncodingConvert.h"

namespace {

constexpr int kCodePages[] = {65001, 1200,  1201,  12000, 12001, 65000, 932,   936,  949,   950,
                              20932, 51932, 51936, 51949, 50220, 50222, 50225, 54936, 1252, 28591,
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
    return 0;
}
