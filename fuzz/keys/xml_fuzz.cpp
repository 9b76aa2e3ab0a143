// XML key forms; a key that loads is written as XML and must load again.
#include <cstddef>
#include <cstdint>

#include "FuzzKeyCommon.h"
#include "core/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    StringBuffer xml;
    xml.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    _lvPublicKey key;
    if (!key.loadAnyXml(xml, log)) return 0;
    checkWrittenKeyReloads(key);
    StringBuffer out;
    _lvPublicKey back;
    if (!key.toXml(out, log) || !back.loadAnyXml(out, log)) __builtin_trap();
    return 0;
}
