// The implode decoder on arbitrary bytes, the flags taken from the first.
#include <cstddef>
#include <cstdint>

#include "compress/Implode.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    Implode imp;
    imp.SetCompressedData(data + 1, static_cast<uint32_t>(size - 1));
    DataBuffer out;
    LogNull log;
    imp.UnImplode2((data[0] & 1) != 0, (data[0] & 2) != 0, log, out);
    return 0;
}
