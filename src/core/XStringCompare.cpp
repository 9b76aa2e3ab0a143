// XString's comparisons, tests, searches and character access. None changes
// the text; each reads one form, making it current when needed.
#include <cctype>
#include <cstring>

#include "core/LogBase.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvCodePage.h"
#include "core/lvStr.h"

namespace {

const char* skipMark(const char* s) {
    return (s && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF) ? s + 3 : s;
}

bool is7bitBytes(const char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if ((unsigned char)p[i] >= 0x80) return false;
    return true;
}

bool lowerEqual(unsigned char a, unsigned char b) { return tolower(a) == tolower(b); }

// Two units from 0x80 up are equal when they map to the same lower case.
// Without the text services only equal units are.
bool unitsEqualNoCase(uint16_t a, uint16_t b) {
    if (a == b) return true;
    const lvTextServices* s = lvtext::services();
    return s && s->upperToLower(a) == s->upperToLower(b);
}

// One character of each text, both with lead bytes from 0x80 up, compared
// ignoring case. Well-formed characters compare by code point (the BMP ones
// through the Unicode mapping); anything ill-formed only equals the same
// bytes, so that distinct bad bytes never compare equal.
bool sequencesEqualNoCase(const lvTextServices& s, const unsigned char* a, unsigned lenA, const unsigned char* b,
                          unsigned lenB) {
    uint32_t cpA = 0, cpB = 0;
    unsigned bad = 0;
    const bool okA = s.decodeUtf8(a, lenA, cpA, bad, false) == lenA;
    const bool okB = s.decodeUtf8(b, lenB, cpB, bad, false) == lenB;
    if (!okA || !okB) return lenA == lenB && memcmp(a, b, lenA) == 0;
    if (cpA == cpB) return true;
    return cpA < 0x10000 && cpB < 0x10000 && unitsEqualNoCase((uint16_t)cpA, (uint16_t)cpB);
}

// The n bytes of a and b (UTF-8) equal ignoring case.
bool utf8EqualNoCase(const unsigned char* a, unsigned na, const unsigned char* b, unsigned nb) {
    unsigned i = 0, j = 0;
    for (;;) {
        if (j == nb) return i == na;
        if (i == na) return false;
        const unsigned char ca = a[i], cb = b[j];
        if (ca < 0x80 && cb < 0x80) {
            if (!lowerEqual(ca, cb)) return false;
            ++i;
            ++j;
            continue;
        }
        if (ca < 0x80 || cb < 0x80) return false;
        // Without the text services the rest compares exactly.
        const lvTextServices* s = lvtext::services();
        if (!s) return na - i == nb - j && memcmp(a + i, b + j, na - i) == 0;
        const unsigned lenA = 1u + s->trailingUtf8Bytes[ca];
        const unsigned lenB = 1u + s->trailingUtf8Bytes[cb];
        if (lenA > na - i || lenB > nb - j) return false;
        if (!sequencesEqualNoCase(*s, a + i, lenA, b + j, lenB)) return false;
        i += lenA;
        j += lenB;
    }
}

const unsigned char* bytesOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Whether the n bytes at p spell s, with or without case.
bool sameBytes(const char* p, const char* s, unsigned n, bool noCase) {
    if (!noCase) return memcmp(p, s, n) == 0;
    if (is7bitBytes(p, n)) return lvStrNICmp(p, s, (int)n) == 0;
    return utf8EqualNoCase(bytesOf(p), n, bytesOf(s), n);
}

}  // namespace

// ---- Equality ----

bool XString::equalsX(XString& other) {
    if (&other == this) return true;
    if (other.m_utf8Current) {
        makeUtf8Current(FourByte::Allowed);
        return m_utf8.getSize() == other.m_utf8.getSize() &&
               memcmp(m_utf8.getString(), other.m_utf8.getString(), m_utf8.getSize()) == 0;
    }
    if (other.m_wideCurrent) {
        makeWideCurrent(other.m_wideIsUtf16);
        return wideBytes() == other.wideBytes() && memcmp(m_wide.getData2(), other.m_wide.getData2(), wideBytes()) == 0;
    }
    other.makeUtf8Current(FourByte::Allowed);
    return equalsX(other);
}

bool XString::equalsUtf8(const char* s) {
    if (!s || !*s) return isEmpty();
    s = skipMark(s);
    makeUtf8Current(FourByte::Allowed);
    const size_t n = strlen(s);
    return n == m_utf8.getSize() && memcmp(m_utf8.getString(), s, n) == 0;
}

bool XString::equalsAnsi(const char* s) {
    if (!makeAnsiCurrent()) return false;
    return m_ansi.equals(s);
}

bool XString::equalsIgnoreCaseAnsi(const char* s) {
    if (!makeAnsiCurrent()) return false;
    return m_ansi.equalsIgnoreCase(s);
}

bool XString::equalsIgnoreCaseUsAscii(const char* s) {
    if (!s) return false;
    makeUtf8Current(FourByte::Allowed);
    const unsigned char* p = bytesOf(m_utf8.getString());
    const unsigned char* q = bytesOf(s);
    for (;; ++p, ++q) {
        if (*p >= 0x80) return false;
        if (!*p || !*q) return !*p && !*q;
        if (!lowerEqual(*p, *q)) return false;
    }
}

bool XString::equalsIgnoreCaseUtf8(const char* s) {
    if (!s) return isEmpty();
    s = skipMark(s);
    makeUtf8Current(FourByte::Allowed);
    if (s == m_utf8.getString()) return true;
    return utf8EqualNoCase(bytesOf(m_utf8.getString()), m_utf8.getSize(), bytesOf(s), (unsigned)strlen(s));
}

bool XString::equalsIgnoreCaseUtf16_xe(const unsigned char* s) {
    if (!s || (s[0] == 0 && s[1] == 0)) return isEmpty();
    if ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF)) s += 2;
    makeWideCurrent(true);
    const unsigned char* own = m_wideCurrent ? m_wide.getData2() : nullptr;
    if (own && s == own) return true;
    const unsigned units = m_wideCurrent ? wideBytes() / 2 : 0;
    for (unsigned i = 0;; ++i) {
        uint16_t b;
        memcpy(&b, s + 2 * i, 2);
        if (b == 0) return i == units;
        if (i == units) return false;
        uint16_t a;
        memcpy(&a, own + 2 * i, 2);
        if (a < 0x80 && b < 0x80) {
            if (!lowerEqual((unsigned char)a, (unsigned char)b)) return false;
        } else if (a < 0x80 || b < 0x80) {
            return false;
        } else if (!unitsEqualNoCase(a, b)) {
            return false;
        }
    }
}

bool XString::equalsIgnoreCaseX(XString& other) {
    if (&other == this) return true;
    if (other.m_utf8Current) return equalsIgnoreCaseUtf8(other.m_utf8.getString());
    if (!m_utf8Current) {
        if (m_ansiCurrent && other.m_ansiCurrent) return equalsIgnoreCaseAnsi(other.m_ansi.getString());
        if ((m_wideCurrent && m_wideIsUtf16) || (other.m_wideCurrent && other.m_wideIsUtf16)) {
            // Copied: making this string's UTF-16 form may not disturb other's.
            DataBuffer units;
            other.getUtf16_xe(true, units);
            return equalsIgnoreCaseUtf16_xe(units.getData2());
        }
        makeUtf8Current(FourByte::Allowed);
    }
    return equalsIgnoreCaseUtf8(other.getUtf8());
}

int XString::compareX(XString& other) {
    if (&other == this) return 0;
    const int32_t* a = reinterpret_cast<const int32_t*>(getUtf32_xe());
    const int32_t* b = reinterpret_cast<const int32_t*>(other.getUtf32_xe());
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

// ---- Beginnings, endings, patterns, substrings ----

bool XString::beginsWithUtf8(const char* s, bool noCase) {
    if (!s) return false;
    s = skipMark(s);
    const unsigned n = (unsigned)strlen(s);
    if (n == 0) return true;
    makeUtf8Current(FourByte::Allowed);
    if (m_utf8.getSize() < n) return false;
    return sameBytes(m_utf8.getString(), s, n, noCase);
}

bool XString::endsWithUtf8(const char* s, bool noCase) {
    if (!s) return false;
    s = skipMark(s);
    const unsigned n = (unsigned)strlen(s);
    if (n == 0) return true;
    makeUtf8Current(FourByte::Allowed);
    if (m_utf8.getSize() < n) return false;
    return sameBytes(m_utf8.getString() + m_utf8.getSize() - n, s, n, noCase);
}

bool XString::tailEqualsUtf8(const char* s) {
    if (!s) return true;
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.endsWith(s);
}

bool XString::beginsWithAnsi(const char* s, bool noCase) {
    makeAnsiCurrent();
    return noCase ? m_ansi.beginsWithIgnoreCase(s) : m_ansi.beginsWith(s);
}

bool XString::matchesUtf8(const char* pattern, bool caseSensitive) {
    if (!pattern) return false;
    pattern = skipMark(pattern);
    makeUtf8Current(FourByte::Allowed);
    return wildcardMatch(m_utf8.getString(), pattern, caseSensitive);
}

bool XString::matchesAnsi(const char* pattern, bool caseSensitive) {
    makeAnsiCurrent();
    return wildcardMatch(m_ansi.getString(), pattern, caseSensitive);
}

bool XString::containsSubstringUtf8(const char* s) {
    if (!s) return false;
    s = skipMark(s);
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.findSubstr(s) != nullptr;
}

bool XString::containsSubstringNoCaseAnsi(const char* s) {
    makeAnsiCurrent();
    return m_ansi.containsSubstringNoCase(s);
}

bool XString::containsSubstringNoCaseUtf8(const char* s) {
    if (!s) return false;
    StringBuffer ansi;
    utf8ToCodePage(s, (unsigned)strlen(s), lvcodepage::ansi(), ansi);
    return containsSubstringNoCaseAnsi(ansi.getString());
}

bool XString::containsAnyOf(XString& chars) {
    DataBuffer set;
    chars.getUtf16_xe(false, set);
    const unsigned setUnits = set.getSize() / 2;
    const unsigned units = utf16Units();
    if (setUnits == 0 || units == 0) return false;
    const unsigned char* text = m_wide.getData2();
    for (unsigned i = 0; i < units; ++i)
        for (unsigned k = 0; k < setUnits; ++k)
            if (memcmp(text + 2 * i, set.getData2() + 2 * k, 2) == 0) return true;
    return false;
}

bool XString::containsWord(XString& word, bool caseSensitive, int codePage) {
    makeUtf8Current(FourByte::Allowed);
    StringBuffer text, w;
    utf8ToCodePage(m_utf8.getString(), m_utf8.getSize(), codePage, text);
    StringBuffer& wordUtf8 = word.getUtf8Sb();
    utf8ToCodePage(wordUtf8.getString(), wordUtf8.getSize(), codePage, w);
    if (w.getSize() == 0) return false;
    return StringBuffer::findWordOnly(text.getString(), w.getString(), codePage, caseSensitive, false) != nullptr;
}

int XString::indexOfUtf8(const char* s) {
    if (!s) return -1;
    XString pattern(s);
    const unsigned n = (unsigned)pattern.getSizeWideChar() / 4;
    if (n == 0) return 0;
    const unsigned units = (unsigned)getSizeWideChar() / 4;
    if (n > units) return -1;
    const unsigned char* text = m_wide.getData2();
    const unsigned char* pat = pattern.m_wide.getData2();
    for (unsigned i = 0; i + n <= units; ++i)
        if (memcmp(text + 4 * i, pat, 4 * n) == 0) return (int)i;
    return -1;
}

bool XString::is7bit() {
    bool ansi;
    return byteForm(ansi).is7bit(0);
}

bool XString::isValidUtf8() {
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.isValidUtf8();
}

bool XString::isHexidecimal() {
    bool ansi;
    return byteForm(ansi).isHexidecimal();
}

// ---- Characters by position ----

int XString::utf16CharAt(int i) {
    const unsigned units = utf16Units();
    if (i < 0 || (unsigned)i >= units) return 0;
    uint16_t u;
    memcpy(&u, m_wide.getData2() + 2 * (unsigned)i, 2);
    return u;
}

int XString::utf32CharAt(int i) {
    const unsigned chars = (unsigned)getSizeWideChar() / 4;
    if (i < 0 || (unsigned)i >= chars) return 0;
    uint32_t c;
    memcpy(&c, m_wide.getData2() + 4 * (unsigned)i, 4);
    return (int)c;
}

int XString::lastWideChar() {
    const int chars = getSizeWideChar() / 4;
    return chars ? utf32CharAt(chars - 1) : 0;
}

char XString::ansiCharAt(int i) {
    if (i < 0) return 0;
    makeAnsiCurrent();
    return (char)m_ansi.charAt((unsigned)i);
}

const char* XString::findLastCharUtf8(char c) {
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.findLastChar(c);
}
