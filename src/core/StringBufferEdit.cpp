// StringBuffer in-place editing and inspection: trimming, cutting, character
// removal and replacement, byte case rules, class tests, number and hex
// parsing, the capture family and line endings.

#include "core/StringBuffer.h"

#include "core/DataBuffer.h"
#include "core/lvNum.h"

namespace {

inline bool isWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isHexDigit(unsigned char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool isBase64Char(unsigned char c) { return isAsciiLetter(c) || isDigit(c) || c == '+' || c == '/'; }

// Value of one hex digit without validation: up to '9' by its code, 'a'-'f'
// as 10-15, anything else as its code minus 55 (so 'A'-'F' read right).
inline unsigned char hexDigitValue(unsigned char c) {
    if (c <= '9') return (unsigned char)(c - '0');
    if (c >= 'a' && c <= 'f') return (unsigned char)(c - 'a' + 10);
    return (unsigned char)(c - 55);
}

inline unsigned char lowerByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) return (unsigned char)(c + 0x20);
    return c;
}

inline unsigned char upperByte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || c >= 0xE0) return (unsigned char)(c - 0x20);
    return c;
}

}  // namespace

// ---- shared workers ----------------------------------------------------

// Removes bytes of set from the end, and from the front when leading is set.
// A C-string operation first drops whatever follows the first NUL.
unsigned StringBuffer::trimSet(const char* set, bool cstring, bool leading) {
    const unsigned before = m_length;
    auto inSet = [set](char c) { return c != '\0' && strchr(set, c) != nullptr; };
    unsigned end = cstring ? cstrLength() : m_length;
    while (end > 0 && inSet(m_str[end - 1])) --end;
    unsigned start = 0;
    if (leading)
        while (start < end && inSet(m_str[start])) ++start;
    if (start > 0) memmove(m_str, m_str + start, end - start);
    setLength(end - start);
    return before - m_length;
}

// Keeps the bytes from start on for which keep(byte) is true; returns the
// number removed.
template <class Keep>
unsigned StringBuffer::removeBytesIf(unsigned start, Keep keep) {
    if (start >= m_length) return 0;
    unsigned w = start;
    for (unsigned r = start; r < m_length; ++r) {
        const unsigned char c = (unsigned char)m_str[r];
        if (keep(c)) m_str[w++] = (char)c;
    }
    const unsigned removed = m_length - w;
    setLength(w);
    return removed;
}

template <class InClass>
unsigned StringBuffer::captureRun(const char* s, InClass inClass) {
    if (!s) return 0;
    unsigned n = 0;
    while (s[n] && inClass((unsigned char)s[n])) ++n;
    if (n && !appendRaw(s, n)) return 0;
    return n;
}

void StringBuffer::replaceCharsOfSet(const char* set, unsigned count, char c) {
    if (!set) return;
    const unsigned n = (unsigned)strnlen(set, count);
    for (unsigned i = 0; i < m_length; ++i) {
        if (memchr(set, m_str[i], n)) m_str[i] = c;
    }
}

// ---- trimming and cutting ----------------------------------------------

unsigned StringBuffer::trim() { return trimSet(" \t", true, true); }

unsigned StringBuffer::trim2() { return trimSet(" \t\r\n", true, true); }

unsigned StringBuffer::trim3() { return trimSet("-@'/\"*", true, true); }

unsigned StringBuffer::trimRight2() { return trimSet(" \t\r\n", false, false); }

unsigned StringBuffer::trimTrailingCRLFs() { return trimSet("\r\n", false, false); }

void StringBuffer::trimBefore(char c, bool alsoChar) {
    if (c == '\0') return;
    const char* p = strchr(m_str, c);
    if (!p) return;
    replaceRange(0, (unsigned)(p - m_str) + (alsoChar ? 1 : 0), nullptr, 0);
}

void StringBuffer::trimAfter(char c, bool alsoChar) {
    const char* p = findLastChar(c);
    if (!p) return;
    setLength((unsigned)(p - m_str) + (alsoChar ? 0 : 1));
}

unsigned StringBuffer::trimInsideSpaces() {
    bool prevSpace = false;
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; ++r) {
        char c = m_str[r];
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        if (c == ' ' && prevSpace) continue;
        prevSpace = c == ' ';
        m_str[w++] = c;
    }
    const unsigned removed = m_length - w;
    setLength(w);
    return removed;
}

bool StringBuffer::chopAtFirstChar(char c) {
    const char* p = findFirstChar(c);
    if (!p) return false;
    setLength((unsigned)(p - m_str));
    return true;
}

bool StringBuffer::chopAtLastChar(char c) {
    const char* p = findLastChar(c);
    if (!p) return false;
    setLength((unsigned)(p - m_str));
    return true;
}

bool StringBuffer::chopAtSubstr(const char* s, bool keepSubstr) {
    if (!s || !*s) return false;
    const char* p = strstr(m_str, s);
    if (!p) return false;
    setLength((unsigned)(p - m_str) + (keepSubstr ? (unsigned)strlen(s) : 0));
    return true;
}

void StringBuffer::removeChunk(unsigned start, unsigned n) {
    if (start >= m_length || n > m_length - start) return;
    replaceRange(start, n, nullptr, 0);
}

void StringBuffer::stripDirectory() {
    const unsigned limit = m_length < 2048 ? m_length : 2048;
    unsigned cut = 0;
    bool found = false;
    for (unsigned i = 0; i < limit; ++i) {
        if (m_str[i] == '/' || m_str[i] == '\\') {
            cut = i + 1;
            found = true;
        }
    }
    if (found) replaceRange(0, cut, nullptr, 0);
}

// ---- removing and replacing characters ---------------------------------

void StringBuffer::eliminateChar(char c, unsigned start) {
    removeBytesIf(start, [c](unsigned char b) { return b != (unsigned char)c; });
}

void StringBuffer::drop8bitChars() {
    removeBytesIf(0, [](unsigned char b) { return b < 0x80; });
}

void StringBuffer::dropNonNumeric() {
    removeBytesIf(0, [](unsigned char b) { return isDigit(b) || b == ' '; });
}

unsigned StringBuffer::removeCharOccurances(char c) {
    return removeBytesIf(0, [c](unsigned char b) { return b != (unsigned char)c; });
}

unsigned StringBuffer::removeCtrl() {
    return removeBytesIf(0, [](unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; });
}

unsigned StringBuffer::removeFws() {
    removeBytesIf(0, [](unsigned char b) { return !isWhitespace(b); });
    return m_length;
}

unsigned StringBuffer::removeInvalidFilenameChars() {
    const unsigned before = m_length;
    removeBytesIf(0, [](unsigned char b) { return b != '<' && b != '>' && b != '?' && b != '*' && b != '|'; });
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] == '\\') m_str[i] = '/';
    }
    return before;
}

void StringBuffer::replaceNullsWithSpaces() {
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] == '\0') m_str[i] = ' ';
    }
}

unsigned StringBuffer::replaceCharAnsi(char a, char b) {
    unsigned count = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] == a) {
            m_str[i] = b;
            ++count;
        }
    }
    return count;
}

void StringBuffer::replaceModBase64Chars() {
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] == '-') {
            m_str[i] = '+';
        } else if (m_str[i] == '_') {
            m_str[i] = '/';
        }
    }
}

unsigned StringBuffer::toAlphaNumUsAscii() {
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char c = (unsigned char)m_str[i];
        if (isAsciiLetter(c) || isDigit(c)) continue;
        const unsigned char low = (unsigned char)(c - 0x80);
        m_str[i] = (c >= 0x80 && (isAsciiLetter(low) || isDigit(low))) ? (char)low : '0';
    }
    return m_length;
}

void StringBuffer::unescape() {
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; ++r) {
        if (m_str[r] == '\\') {
            if (++r == m_length) break;  // a lone backslash at the end is dropped
        }
        m_str[w++] = m_str[r];
    }
    setLength(w);
}

// ---- case --------------------------------------------------------------

void StringBuffer::toLowerCase() {
    for (char* p = m_str; *p; ++p) *p = (char)lowerByte((unsigned char)*p);
}

void StringBuffer::toUpperCase() {
    for (char* p = m_str; *p; ++p) *p = (char)upperByte((unsigned char)*p);
}

void StringBuffer::toLowerFirstChar() {
    if (m_length) m_str[0] = (char)lowerByte((unsigned char)m_str[0]);
}

// ---- tests -------------------------------------------------------------

bool StringBuffer::allWhitespace() const {
    for (unsigned i = 0; i < m_length; ++i) {
        if (!isWhitespace((unsigned char)m_str[i])) return false;
    }
    return true;
}

bool StringBuffer::isHexidecimal() const {
    for (unsigned i = 0; i < m_length; ++i) {
        if (!isHexDigit((unsigned char)m_str[i])) return false;
    }
    return true;
}

bool StringBuffer::isBase64() const {
    bool seenPad = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char c = (unsigned char)m_str[i];
        if (c == '=') {
            seenPad = true;
        } else if (isBase64Char(c)) {
            if (seenPad) return false;
        } else if (!isWhitespace(c)) {
            return false;
        }
    }
    return true;
}

bool StringBuffer::isDecimalNumber(bool allowDot) const {
    bool seenDot = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char c = (unsigned char)m_str[i];
        if (isDigit(c)) continue;
        if (c != '.' || !allowDot || seenDot) return false;
        seenDot = true;
    }
    return true;
}

bool StringBuffer::isAllCaps() const {
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] >= 'a' && m_str[i] <= 'z') return false;
    }
    return true;
}

bool StringBuffer::isIpAddr() const {
    const unsigned n = m_length < 120 ? m_length : 120;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)m_str[i];
        if (!isDigit(c) && c != '.' && c != ' ' && c != '\t') return false;
    }
    return true;
}

bool StringBuffer::is7bit(unsigned n) const {
    if (n == 0 || n > m_length) n = m_length;
    // Eight bytes a step: a high bit in any byte is a high bit of the word,
    // whatever the byte order.
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, m_str + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i) {
        if ((unsigned char)m_str[i] >= 0x80) return false;
    }
    return true;
}

bool StringBuffer::is7bitAlpha(unsigned n) const {
    if (n == 0 || n > m_length) n = m_length;
    for (unsigned i = 0; i < n; ++i) {
        if (!isAsciiLetter((unsigned char)m_str[i])) return false;
    }
    return true;
}

void StringBuffer::countImprobableAnsiChars(unsigned& high, unsigned& improbable) const {
    high = 0;
    improbable = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char c = (unsigned char)m_str[i];
        if (c < 0x80) continue;
        ++high;
        // Bytes that seldom occur in Windows-1252 text.
        if (c == 0x81 || c == 0x83 || (c >= 0x85 && c <= 0x8C) || (c >= 0xA4 && c <= 0xA8) ||
            (c >= 0xAA && c <= 0xAD) || (c >= 0xAF && c <= 0xBF))
            ++improbable;
    }
}

// ---- numbers and hex ---------------------------------------------------

int StringBuffer::intValue() const { return m_length ? lvIntValue(m_str) : 0; }

unsigned StringBuffer::uintValue() const { return m_length ? lvUIntValue(m_str) : 0; }

long long StringBuffer::int64Value() const {
    long long v = 0;
    if (m_length) lvParseDecimalInt64(m_str, m_str + m_length - 1, v);
    return v;
}

double StringBuffer::doubleValue() const { return m_length ? lv_atof(m_str) : 0.0; }

unsigned StringBuffer::hexValueUint32(const char* s) {
    unsigned v = 0;
    if (!s) return 0;
    for (; isHexDigit((unsigned char)*s); ++s) v = (v << 4) | hexDigitValue((unsigned char)*s);
    return v;
}

bool StringBuffer::hexStringToBinary(DataBuffer& out) const { return hexStringToBinary2(m_str, m_length, out); }

bool StringBuffer::hexStringToBinary2(const char* s, unsigned n, DataBuffer& out) {
    if (!s || n == 0 || !*s) return true;
    if (n >= 2 && s[0] == '0' && s[1] == 'x') {
        s += 2;
        n -= 2;
        if (n == 0) return true;
    }
    unsigned char chunk[500];
    unsigned used = 0;
    unsigned i = 0;
    if (n & 1) {
        chunk[used++] = hexDigitValue((unsigned char)s[0]);
        i = 1;
    }
    for (; i < n; i += 2) {  // an even count remains
        const unsigned char hi = hexDigitValue((unsigned char)s[i]);
        const unsigned char lo = hexDigitValue((unsigned char)s[i + 1]);
        chunk[used++] = (unsigned char)((hi << 4) | (lo & 0x0F));
        if (used == sizeof chunk) {
            if (!out.append(chunk, used)) return false;
            used = 0;
        }
    }
    return used == 0 || out.append(chunk, used);
}

bool StringBuffer::canonicalizeHexString() { return (m_length & 1) == 0 || prepend("0"); }

// ---- capture family ----------------------------------------------------

unsigned StringBuffer::captureDecimal(const char* s) { return captureRun(s, isDigit); }

unsigned StringBuffer::captureHex(const char* s) { return captureRun(s, isHexDigit); }

unsigned StringBuffer::captureWS(const char* s) { return captureRun(s, isWhitespace); }

unsigned StringBuffer::captureNonWS(const char* s) {
    return captureRun(s, [](unsigned char c) { return !isWhitespace(c); });
}

unsigned StringBuffer::captureIdentifier(const char* s) {
    return captureRun(s, [](unsigned char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; });
}

unsigned StringBuffer::captureAlpha(const char* s) { return captureRun(s, isAsciiLetter); }

unsigned StringBuffer::captureAlphaNum(const char* s) {
    return captureRun(s, [](unsigned char c) { return isAsciiLetter(c) || isDigit(c); });
}

unsigned StringBuffer::captureLine(const char* s, bool trim, bool lowerCase) {
    clear();
    if (!s) return 0;
    const unsigned n = (unsigned)strcspn(s, "\r\n");
    if (!appendRaw(s, n)) return 0;
    if (trim) trim2();
    if (lowerCase) toLowerCase();
    return n;
}

// ---- line endings and layout -------------------------------------------

unsigned StringBuffer::toCRLF() {
    unsigned bare = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] == '\r') {
            if (i + 1 < m_length && m_str[i + 1] == '\n') {
                ++i;
            } else {
                ++bare;
            }
        } else if (m_str[i] == '\n') {
            ++bare;
        }
    }
    if (bare == 0) return 0;
    if ((uint64_t)m_length + bare >= UINT32_MAX) return 0;
    StringBuffer out;
    out.m_secure = m_secure;
    if (!out.expectNumBytes(m_length + bare)) return 0;
    char* w = out.m_str;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        if (c == '\r' || c == '\n') {
            *w++ = '\r';
            *w++ = '\n';
            if (c == '\r' && i + 1 < m_length && m_str[i + 1] == '\n') ++i;
        } else {
            *w++ = c;
        }
    }
    out.setLength((unsigned)(w - out.m_str));
    takeSb(out);
    return bare;
}

unsigned StringBuffer::toLF() { return (unsigned)replaceAllWithUchar("\r\n", '\n'); }

bool StringBuffer::indent(char c, unsigned n) {
    if (n == 0 || m_length == 0) return true;
    if (n > kMaxCharRun) return false;
    const unsigned lines = countCharOccurances('\n') + 1;
    const uint64_t total = (uint64_t)m_length + (uint64_t)lines * n;
    if (total >= UINT32_MAX) return false;
    StringBuffer out;
    out.m_secure = m_secure;
    if (!out.expectNumBytes((unsigned)total)) return false;
    out.appendCharN(c, n);
    const char* r = m_str;
    const char* end = m_str + m_length;
    while (const char* lf = static_cast<const char*>(memchr(r, '\n', (size_t)(end - r)))) {
        out.appendRaw(r, (unsigned)(lf - r + 1));
        out.appendCharN(c, n);
        r = lf + 1;
    }
    out.appendRaw(r, (unsigned)(end - r));
    takeSb(out);
    return true;
}
