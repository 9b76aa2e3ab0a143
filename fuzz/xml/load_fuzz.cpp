// XML load and write: whatever loads must write, the written document must
// load again, and a further round must write it unchanged.
#include <cstdint>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"

namespace {

bool loadAndWrite(const char* text, unsigned n, bool trim, bool compact, StringBuffer& out) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    LogNull log;
    StringBuffer in;
    bool ok = in.appendN(text, n) && xml->loadXml(in, trim, log);
    if (ok && !xml->getXml(compact, out, log)) __builtin_trap();
    xml->deleteSelf();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const bool trim = data[0] & 1, compact = data[0] & 2;
    const char* text = reinterpret_cast<const char*>(data + 1);
    StringBuffer first;
    if (!loadAndWrite(text, static_cast<unsigned>(size - 1), trim, compact, first)) return 0;
    StringBuffer second;
    if (!loadAndWrite(first.getString(), first.getSize(), trim, compact, second)) __builtin_trap();
    // What the writer made reads back as itself: a further round changes
    // nothing.
    StringBuffer third;
    if (!loadAndWrite(second.getString(), second.getSize(), trim, compact, third) || !second.equals(third))
        __builtin_trap();
    return 0;
}
