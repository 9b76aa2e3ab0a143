// The internal DTD subset reader: it stops inside the text, and what it
// stored can be read back.
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "core/StringPair.h"
#include "xmldsig/_lvXmlDtd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    StringBuffer text("<!DOCTYPE r [");
    text.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    LogNull log;
    _lvXmlDtd dtd;
    const char* begin = text.getString();
    const char* end = begin + text.getSize();
    const char* after = dtd.loadDtd(begin, end, log);
    if (after && (after <= begin || after > end)) __builtin_trap();
    ExtPtrArray attrs;
    attrs.setOwnsObjects(true);
    for (const char* name : {"r", "e", "a"}) {
        dtd.getDefaultAttrs(name, attrs, log);
        dtd.getEntity(name);
        dtd.getAttrType(name, "a");
    }
    return 0;
}
