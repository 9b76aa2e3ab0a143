// JSON load and emit: whatever loads must emit, and the emitted text must
// load again to the same document: both compact forms are the same text.
#include <cstdint>

#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "core/LogBase.h"

namespace {

// Loads text and emits it in the layout asked for, and compact.
bool loadAndEmit(const char* text, unsigned n, bool compact, StringBuffer& out, StringBuffer& compactOut) {
    ClsJsonObject* obj = ClsJsonObject::createNewCls();
    if (!obj) return false;
    LogNull log;
    obj->put_EmitCompact(compact);
    bool ok = obj->load(text, n, log);
    if (ok && !obj->emitToSb(out, log)) __builtin_trap();
    obj->put_EmitCompact(true);
    if (ok && !obj->emitToSb(compactOut, log)) __builtin_trap();
    obj->deleteSelf();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const bool compact = size && (data[0] & 1);
    StringBuffer first, firstCompact;
    if (!loadAndEmit(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), compact, first, firstCompact))
        return 0;
    StringBuffer second, secondCompact;
    if (!loadAndEmit(first.getString(), first.getSize(), compact, second, secondCompact)) __builtin_trap();
    if (!secondCompact.equals(firstCompact)) __builtin_trap();
    return 0;
}
