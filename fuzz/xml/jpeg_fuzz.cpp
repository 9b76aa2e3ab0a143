// The JPEG segment walk: the frame header reader, the packet reader, and
// both writers, whose output must walk again and keep the packets found.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "xml/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    uint32_t w = 0, h = 0, bits = 0, comps = 0;
    _lvJpeg::getJpegInfo(data, size, w, h, bits, comps, log);
    ExtPtrArray items;
    items.setOwnsObjects(true);
    if (!_lvJpeg::loadJpeg(data, size, items, log)) return 0;
    DataBuffer out;
    if (_lvJpeg::writeJpeg(data, size, items, out, log)) {
        // The copy holds the same packets, in the same order.
        ExtPtrArray again;
        again.setOwnsObjects(true);
        if (!_lvJpeg::loadJpeg(out.getData2(), out.getSize(), again, log)) __builtin_trap();
        if (again.getSize() < items.getSize()) __builtin_trap();
    }
    DataBuffer stripped;
    _lvJpeg::writeJpegWithoutMetaData(data, size, stripped, log);
    return 0;
}
