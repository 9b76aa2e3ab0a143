// The hash map's XML form: any text is read without harm, and the entries
// read write out as XML that reads again.
#include <cstdint>

#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/LogBase.h"
#include "text/lvHashMapForms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    XString xml;
    xml.setFromUtf8N(reinterpret_cast<const char*>(data), static_cast<int>(size));
    LogNull log;
    _lvHashMap map;
    if (!map.fromXmlSb(xml, log)) return 0;
    XString out;
    if (!hashMapToXmlSb(map, out, log)) __builtin_trap();
    _lvHashMap again;
    if (!again.fromXmlSb(out, log)) __builtin_trap();
    return 0;
}
