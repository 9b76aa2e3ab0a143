// A redirect's Location resolved against a current URL (the input's first
// line and the rest): never a fault, and a resolved URL is stable when it
// is resolved again as its own reference.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string in((const char*)data, size);
    const size_t nl = in.find('\n');
    const std::string base = in.substr(0, nl), location = nl == std::string::npos ? "" : in.substr(nl + 1);
    LogNull log;
    StringBuffer b(base.c_str()), l(location.c_str()), out;
    HttpResult::newLocationUtf8(b, l, out, log);
    if (out.getSize() && out.containsChar(':')) {
        StringBuffer again;
        HttpResult::newLocationUtf8(b, out, again, log);
        StringBuffer twice;
        HttpResult::newLocationUtf8(b, again, twice, log);
        if (!twice.equals(again)) __builtin_trap();
    }
    return 0;
}
