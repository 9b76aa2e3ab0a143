// Parking of ISO-2022-JP runs while HTML is rewritten: the escape sequences
// would otherwise be taken for markup or split by the rewrite. Also the
// buffer's diagnostic log entry.

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"

namespace {

const char kRunOpen[] = "\x1B$B";
const char kRunClose[] = "\x1B(B";
const char kPlaceholder[] = "LV_ISO2022_";

const char* findBytes(const char* p, const char* end, const char* what, unsigned n) {
    for (; end - p >= (long)n; ++p) {
        p = static_cast<const char*>(memchr(p, what[0], (size_t)(end - p)));
        if (!p || end - p < (long)n) return nullptr;
        if (memcmp(p, what, n) == 0) return p;
    }
    return nullptr;
}

}  // namespace

void StringBuffer::iso2022Replace(ExtPtrArraySb& list) {
    list.setOwnsObjects(true);
    StringBuffer out;
    const char* p = m_str;
    const char* end = m_str + m_length;
    unsigned number = 0;
    for (;;) {
        const char* open = findBytes(p, end, kRunOpen, 3);
        if (!open) break;
        const char* close = findBytes(open + 3, end, kRunClose, 3);
        if (!close) break;
        StringBuffer* run = createNewSB_exact(open, (unsigned)(close + 3 - open));
        if (!run) return;  // nothing parked by this call is lost: content unchanged
        if (!list.appendSb(run)) {
            deleteSb(run);
            return;
        }
        out.appendN(p, (unsigned)(open - p));
        out.append(kPlaceholder);
        out.append(++number);
        p = close + 3;
    }
    if (number == 0) return;
    out.appendN(p, (unsigned)(end - p));
    takeSb(out);
}

void StringBuffer::iso2022Restore(ExtPtrArraySb& list) {
    const int n = list.getSize();
    for (int i = 1; i <= n; ++i) {
        const StringBuffer* run = list.sbAt(i - 1);
        if (!run) continue;
        StringBuffer name(kPlaceholder);
        name.append(i);
        const char* at = findSubstr(name.getString());
        if (!at) continue;
        replaceRange((unsigned)(at - m_str), name.getSize(), run->getString(), run->getSize());
    }
}

void StringBuffer::logSbMemUsage(LogBase& log) const {
    LogContextExitor ctx(log, "sbMemUsage");
    StringBuffer v;
    v.append(m_heap ? m_capacity : 0u);
    log.LogData("bufSize", v.getString());
    v.clear();
    v.append(m_length);
    log.LogData("dataSize", v.getString());
    log.LogData("str", m_str);
}
