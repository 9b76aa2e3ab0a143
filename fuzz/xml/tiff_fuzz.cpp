// The TIFF directory reader and rewriter: whatever rewrites must load
// again with as many packets.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "xml/Tiff.h"
#include "xml/XmpItem.h"

namespace {

// Empty packets are dropped by the writer.
int countPackets(const ExtPtrArray& items) {
    int n = 0;
    for (int i = 0; i < items.getSize(); ++i) {
        const _lvXmpItem* item = static_cast<const _lvXmpItem*>(items.elementAt(i));
        if (item && item->m_packet.getSize()) ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    ExtPtrArray items;
    items.setOwnsObjects(true);
    if (!_lvTiff::loadTiff(data, size, items, log)) return 0;
    DataBuffer out;
    if (!_lvTiff::writeTiff(data, size, items, out, log)) return 0;
    ExtPtrArray again;
    again.setOwnsObjects(true);
    if (!_lvTiff::loadTiff(out.getData2(), out.getSize(), again, log)) __builtin_trap();
    if (countPackets(again) != countPackets(items)) __builtin_trap();
    return 0;
}
