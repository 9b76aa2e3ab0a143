// The PPMd variant I decoder on arbitrary bytes (order and restoration
// method from the first byte, as a zip parameter word gives them), with a
// small heap, which an order-16 stream of a few kilobytes fills: the cut-off
// and freeze methods then run too.
#include <cstddef>
#include <cstdint>

#include "compress/PpmdI1Platform.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    DataBuffer in, out;
    in.append(data + 1, static_cast<uint32_t>(size - 1));
    _lvIoParams p;
    LogNull log;
    PpmdI1Platform::DecodeDb((data[0] >> 4) % 3, (data[0] & 0x0F) + 1, 1, in, out, p, log);
    return 0;
}
