// A response header block as a server sends it: parsing never faults, a
// parsed header keeps its start line to one line, and a refused one is
// left empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpResponseHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    LogNull log;
    HttpResponseHeader h;
    const std::string text((const char*)data, size);
    if (h.setRhFromStr(text.c_str(), log)) {
        if (h.m_statusLine.containsChar('\r') || h.m_statusLine.containsChar('\n')) __builtin_trap();
        if (h.get_ContentLength() < 0) __builtin_trap();
        StringBuffer full, charset, best;
        h.getFullHeader(full, 65001, log);
        h.getCharset(charset);
        h.getBestProxyAuthMethod(best, log);
    } else if (h.get_StatusCode() != 0 || h.get_NumHeaderFields() != 0) {
        __builtin_trap();
    }
    DataBuffer bytes;
    bytes.append(data, (uint32_t)size);
    HttpResponseHeader fromBytes;
    fromBytes.setRhFromDb(bytes, log);
    HttpResponseHeader cached;
    cached.setRhFromCachedResponseHeader(text.c_str(), log);
    return 0;
}
