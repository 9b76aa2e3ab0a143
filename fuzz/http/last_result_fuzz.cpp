// A response header as a server may send it, read back through the HTTP
// component's last-result properties: none of them faults, and a
// Last-Modified date, when one is made, is a year, a month from 01 to 12
// and a day.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/LogBase.h"
#include "core/XString.h"
#include "http/ClsHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    static ClsHttp* http = ClsHttp::createNewCls();
    LogNull log;
    const std::string text(reinterpret_cast<const char*>(data), size);
    http->lastResult().clearHttpResultAll();
    http->lastResult().m_responseHeader.setRhFromStr(text.c_str(), log);
    XString out;
    http->get_LastStatusText(out);
    http->get_LastResponseHeader(out);
    http->get_LastContentType(out);
    http->get_LastModDate(out);
    const std::string date = out.getUtf8();
    if (!date.empty()) {
        int year = 0, month = 0, day = 0;
        char tail = 0;
        if (std::sscanf(date.c_str(), "%d-%2d-%d%c", &year, &month, &day, &tail) != 3 || month < 1 || month > 12)
            __builtin_trap();
    }
    return 0;
}
