#include "mail/Pop3Listing.h"

#include <cstring>

#include "core/DataBuffer.h"

namespace pop3 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number at p, up to limit; advances p.
bool scanNumber(const char*& p, const char* end, uint64_t limit, uint64_t& v) {
    const char* start = p;
    v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        if (v > limit) return false;
        ++p;
    }
    return p > start;
}

void skipBlanks(const char*& p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
}

bool startsWithOkIgnoringCase(const char* p, const char* end) {
    return end - p >= 3 && p[0] == '+' && (p[1] | 0x20) == 'o' && (p[2] | 0x20) == 'k';
}

void parseLine(const char* p, const char* end, bool uidl, std::vector<ListingEntry>& out, unsigned& dropped) {
    skipBlanks(p, end);
    while (end > p && isBlank(end[-1])) --end;
    if (p == end || startsWithOkIgnoringCase(p, end) || (end - p == 1 && *p == '.')) return;
    uint64_t num = 0;
    if (!scanNumber(p, end, UINT32_MAX, num)) {
        if (p < end && *p >= '0' && *p <= '9') ++dropped;
        return;
    }
    if (p == end || !isBlank(*p)) return;
    skipBlanks(p, end);
    ListingEntry e{0, 0, {}};
    if (uidl) {
        const char* w = p;
        while (p < end && !isBlank(*p)) {
            if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7e) return;
            ++p;
        }
        if (p == w || p - w > 70) return;
        e.uidl.assign(w, size_t(p - w));
    } else {
        uint64_t size = 0;
        if (!scanNumber(p, end, UINT32_MAX, size)) return;
        e.size = uint32_t(size);
    }
    if (num > uint64_t(kMaxMsgNum)) {
        ++dropped;
        return;
    }
    e.msgNum = int(num);
    out.push_back(std::move(e));
}

}  // namespace

bool parseStat(const char* reply, int& count, uint32_t& size) {
    const char* p = reply;
    const char* end = reply + strlen(reply);
    skipBlanks(p, end);
    while (p < end && !isBlank(*p) && *p != '\r' && *p != '\n') ++p;  // status word
    skipBlanks(p, end);
    uint64_t c = 0, s = 0;
    if (!scanNumber(p, end, INT32_MAX, c)) return false;
    skipBlanks(p, end);
    if (!scanNumber(p, end, UINT32_MAX, s)) return false;
    count = int(c);
    size = uint32_t(s);
    return true;
}

void parseListing(const char* text, size_t n, bool uidl, std::vector<ListingEntry>& out, unsigned& dropped) {
    dropped = 0;
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n') ++eol;
        parseLine(p, eol, uidl, out, dropped);
        p = eol;
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
    }
}

size_t MultiLineEnd::scan(const unsigned char* data, size_t n) {
    for (size_t i = m_seen; i < n; ++i) {
        const unsigned char c = data[i];
        if (m_lineStart == 0) {
            m_lineStart = c == '.' ? 1 : c == '\n' ? 0 : kMidLine;
        } else if (m_lineStart == 1) {
            m_lineStart = c == '\r' ? 2 : c == '\n' ? 0 : kMidLine;
        } else if (m_lineStart == 2) {
            if (c == '\n') {
                m_seen = i + 1;
                return i + 1;
            }
            m_lineStart = kMidLine;
        } else if (c == '\n') {
            m_lineStart = 0;
        }
    }
    m_seen = n;
    return 0;
}

void unstuffMessage(DataBuffer& data) {
    const unsigned char* d = data.getData2();
    size_t n = data.getSize();
    if (n >= 5 && memcmp(d + n - 5, "\r\n.\r\n", 5) == 0)
        n -= 3;
    else if (n == 3 && memcmp(d, ".\r\n", 3) == 0)
        n = 0;
    DataBuffer out;
    out.ensureBuffer(unsigned(n));
    bool lineStart = true;
    size_t runStart = 0;
    for (size_t i = 0; i < n; ++i) {
        if (lineStart && d[i] == '.' && i + 1 < n && d[i + 1] == '.') {
            out.append(d + runStart, unsigned(i - runStart));
            runStart = i + 1;
        }
        lineStart = d[i] == '\n';
    }
    out.append(d + runStart, unsigned(n - runStart));
    data.takeData(out);
}

}  // namespace pop3
