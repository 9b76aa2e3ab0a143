// An XMP packet: its document built and rendered back into the packet.
#include <cstdint>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/XmpItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    _lvXmpItem item;
    item.m_packet.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    item.cacheXml(log);
    StringBuffer before(item.m_packet);
    if (!item.renderToXmpPacket(log) && !item.m_packet.equals(before)) __builtin_trap();
    return 0;
}
