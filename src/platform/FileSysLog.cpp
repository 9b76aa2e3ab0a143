#include "platform/FileSysLog.h"

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace fslog {

void error(LogBase* log, const char* text) {
    if (log) log->LogError(text);
}

void osError(LogBase* log) {
    if (log) log->LogLastErrorOS();
}

void notFoundPath(LogBase* log, const char* path) {
    if (!log || !path) return;
    static const char kHex[] = "0123456789ABCDEF";
    bool ascii = true;
    StringBuffer qp;
    for (unsigned i = 0; path[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80 && i < 400) ascii = false;
        if (c >= 0x80 || c == '=' || c < 0x20) {
            qp.appendChar('=');
            qp.appendChar(kHex[c >> 4]);
            qp.appendChar(kHex[c & 0x0F]);
        } else {
            qp.appendChar(static_cast<char>(c));
        }
    }
    if (!ascii) {
        log->LogDataLong("systemAnsiCodePage", Psdk::getAnsiCodePage());
        log->LogDataLong("systemOemCodePage", Psdk::getOemCodePage());
    }
    log->LogData("pathQP", qp.getString());
}

}  // namespace fslog
