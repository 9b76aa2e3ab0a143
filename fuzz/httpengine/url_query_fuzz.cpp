// A URL's query split into parameters and rendered url-encoded: no fault,
// and the rendering read back gives the same rendering.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogBase.h"
#include "httpengine/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    LogNull log;
    const std::string url((const char*)data, size);
    _lvHttpRequest first;
    first.put_Charset("utf-8");
    first.setFromFullUrlUtf8(url.c_str(), false, true, log);
    StringBuffer once;
    if (!first.getUrlEncodedParams(once, log)) return 0;
    _lvHttpRequest second;
    second.put_Charset("utf-8");
    second.setFromFullUrlUtf8((std::string("http://h.test/p?") + once.getString()).c_str(), false, true, log);
    StringBuffer twice;
    if (!second.getUrlEncodedParams(twice, log) || !twice.equals(once)) __builtin_trap();
    _lvHttpRequest kept;
    kept.setFromFullUrlUtf8(url.c_str(), true, true, log);
    return 0;
}
