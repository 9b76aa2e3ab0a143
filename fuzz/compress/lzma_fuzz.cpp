// The LZMA decoder on arbitrary bytes: with the size field, and with a
// size taken from the first input bytes as a zip entry gives it.
#include <cstddef>
#include <cstdint>

#include "compress/LzmaFraming.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    DataBuffer out;
    _lvIoParams p;
    LogNull log;
    LzmaDecodeMem(data, static_cast<uint32_t>(size), true, -1, out, p, log);
    const int64_t known = (int64_t(data[0]) << 8 | data[1]) * 16;
    LzmaDecodeMem(data + 2, static_cast<uint32_t>(size - 2), false, known, out, p, log);
    return 0;
}
