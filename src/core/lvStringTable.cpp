#include "core/lvStringTable.h"

#include <cstring>
#include <new>

#include "core/lvSort.h"
#include "core/lvStr.h"

namespace {

// Offsets are signed 32-bit, so the text stays below 2 GiB.
constexpr unsigned kMaxText = 0x7FFFFFFF;

}  // namespace

_lvStringTable::_lvStringTable() : m_count(0) {}

_lvStringTable::~_lvStringTable() { clearStringTable(); }

_lvStringTable* _lvStringTable::createNewObject() { return new (std::nothrow) _lvStringTable(); }

void _lvStringTable::preAllocate(unsigned numBytes, unsigned numStrings) {
    CritSecExitor lock(this);
    m_text.expectNumBytes(numBytes);
    const int step = numStrings > 0x7FFFFFF ? 0x7FFFFFF : (int)numStrings;
    if (step > 0) {
        m_offsets.setExtendSize(step);
        m_lengths.setExtendSize(step);
    }
}

bool _lvStringTable::appendBytes(bool allowEmpty, const char* p, unsigned n) {
    if (!p || (n == 0 && !allowEmpty)) return false;
    const unsigned offset = m_text.getSize();
    if (n > kMaxText - offset) return false;
    if (!m_text.appendN(p, n)) return false;
    if (!m_offsets.append((int)offset)) {
        m_text.chopAt(offset);
        return false;
    }
    if (!m_lengths.append((int)n)) {
        m_text.chopAt(offset);
        m_offsets.pop();
        return false;
    }
    ++m_count;
    return true;
}

bool _lvStringTable::appendStrToTable(bool allowEmpty, const char* text) {
    CritSecExitor lock(this);
    return text && appendBytes(allowEmpty, text, (unsigned)strlen(text));
}

bool _lvStringTable::appendToTable(bool allowEmpty, const StringBuffer& s) {
    CritSecExitor lock(this);
    if (&s == &m_text || &s == &m_scratchA || &s == &m_scratchB) {
        const StringBuffer copy(s);
        return appendBytes(allowEmpty, copy.getString(), copy.getSize());
    }
    return appendBytes(allowEmpty, s.getString(), s.getSize());
}

bool _lvStringTable::appendStFromUtf8(const char* text, LogBase&) {
    if (!text || !*text) return true;
    CritSecExitor lock(this);
    const char* p = text;
    while (*p) {
        const char* lf = strchr(p, '\n');
        const char* next = lf ? lf + 1 : p + strlen(p);
        const char* end = next;
        while (end > p && (end[-1] == '\n' || end[-1] == '\r')) --end;
        if (!appendBytes(true, p, (unsigned)(end - p))) return false;
        p = next;
    }
    return true;
}

bool _lvStringTable::splitToTable(const char* text, char delimiter, bool honourQuotes, bool honourEscapes) {
    if (!text) return true;
    CritSecExitor lock(this);
    const char* start = text;
    bool inQuotes = false;
    const char* p = text;
    for (; *p; ++p) {
        if (honourEscapes && *p == '\\' && p[1]) {
            ++p;
        } else if (honourQuotes && *p == '"') {
            inQuotes = !inQuotes;
        } else if (*p == delimiter && !inQuotes) {
            if (!appendBytes(true, start, (unsigned)(p - start))) return false;
            start = p + 1;
        }
    }
    return appendBytes(true, start, (unsigned)(p - start));
}

bool _lvStringTable::getStringUtf8(unsigned i, StringBuffer& out) {
    CritSecExitor lock(this);
    if (i >= m_count) return false;
    return out.appendN(stringAt(i), lengthAt(i));
}

int _lvStringTable::findSubstring2(int start, const char* needle, bool caseSensitive, LogBase&) {
    if (!needle) return -1;
    CritSecExitor lock(this);
    const unsigned needleLen = (unsigned)strlen(needle);
    for (unsigned i = start > 0 ? (unsigned)start : 0; i < m_count; ++i) {
        const unsigned len = lengthAt(i);
        if (len < needleLen) continue;
        const char* s = stringAt(i);
        if (caseSensitive) {
            if (lvStrStrN(s, needle, len)) return (int)i;
            continue;
        }
        // stristr reads a C string: end this one for the search. The byte
        // written over is the next string's first (or the text's NUL).
        char* end = const_cast<char*>(s) + len;
        const char saved = *end;
        *end = '\0';
        const bool found = stristr(s, needle) != nullptr;
        *end = saved;
        if (found) return (int)i;
    }
    return -1;
}

void _lvStringTable::sortStringTable(bool ascending, bool caseSensitive) {
    const unsigned n = m_count;
    if (n == 0) return;
    ExtIntArray order;
    if (!order.initAfterConstruct((int)n, 100)) return;
    for (unsigned i = 0; i < n; ++i)
        if (!order.append((int)i)) return;
    const int kind =
        caseSensitive ? (ascending ? kAscending : kDescending) : (ascending ? kAscendingNoCase : kDescendingNoCase);
    lv_qsort(order.getMemoryPtr_careful(), (int)n, 4, kind, *this);

    CritSecExitor lock(this);
    if (m_count != n) return;  // changed while sorting
    ExtIntArray offsets, lengths;
    if (!offsets.copyIntArray(m_offsets) || !lengths.copyIntArray(m_lengths)) return;
    for (unsigned i = 0; i < n; ++i) {
        const int from = order.elementAt((int)i);
        m_offsets.setAt((int)i, offsets.elementAt(from));
        m_lengths.setAt((int)i, lengths.elementAt(from));
    }
}

int _lvStringTable::qsortCompare(int kind, const void* a, const void* b) {
    if (!a || !b) return 0;
    int32_t ia, ib;
    memcpy(&ia, a, 4);
    memcpy(&ib, b, 4);
    CritSecExitor lock(this);
    if (ia < 0 || ib < 0 || (unsigned)ia >= m_count || (unsigned)ib >= m_count) return 0;
    m_scratchA.clear();
    m_scratchB.clear();
    if (!m_scratchA.appendN(stringAt((unsigned)ia), lengthAt((unsigned)ia)) ||
        !m_scratchB.appendN(stringAt((unsigned)ib), lengthAt((unsigned)ib)))
        return 0;
    switch (kind) {
        case kAscending: return m_scratchA.compare(m_scratchB.getString());
        case kDescending: return m_scratchB.compare(m_scratchA.getString());
        case kAscendingNoCase: return m_scratchA.compareNoCase(m_scratchB.getString());
        case kDescendingNoCase: return m_scratchB.compareNoCase(m_scratchA.getString());
        default: return 0;
    }
}

bool _lvStringTable::appendRange(unsigned first, unsigned end, bool crlf, StringBuffer& out) const {
    for (unsigned i = first; i < end; ++i) {
        if (!out.appendN(stringAt(i), lengthAt(i))) return false;
        if (!(crlf ? out.appendChar2('\r', '\n') : out.appendChar('\n'))) return false;
    }
    return true;
}

bool _lvStringTable::saveStToSbUtf8(StringBuffer& out, bool crlf, LogBase&) {
    CritSecExitor lock(this);
    return appendRange(0, m_count, crlf, out);
}

bool _lvStringTable::saveStToSbUtf8_2(StringBuffer& out, unsigned first, unsigned n, bool crlf, LogBase&) {
    CritSecExitor lock(this);
    if (m_count == 0 || first >= m_count) return true;
    const unsigned end = (n == 0 || n > m_count - first) ? m_count : first + n;
    return appendRange(first, end, crlf, out);
}

void _lvStringTable::clearStringTable() {
    CritSecExitor lock(this);
    m_text.clear();
    m_offsets.clear();
    m_lengths.clear();
    m_count = 0;
}
