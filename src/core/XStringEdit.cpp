// XString's edits: appending in every form, taking and removing parts,
// characters, case, white space and replacing. Each picks its form by the
// rules in XString.h so that text is not converted when a suitable form is
// already current.
#include <cstring>
#include <initializer_list>

#include "core/LogBase.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvCodePage.h"
#include "core/lvMem.h"

namespace {

constexpr int kUtf8 = 65001;

bool startsWithUtf8Mark(const char* s) {
    return s && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF;
}

const char* skipMark(const char* s) { return startsWithUtf8Mark(s) ? s + 3 : s; }

bool is7bitText(const char* s) {
    for (; s && *s; ++s)
        if ((unsigned char)*s >= 0x80) return false;
    return true;
}

// The single-byte ANSI code pages whose case the byte rules map.
bool latinAnsiCodePage() {
    const int cp = lvcodepage::ansi();
    return cp == 1250 || cp == 1252 || cp == 28591 || cp == 28592;
}

}  // namespace

// ---- Form rules ----

StringBuffer& XString::byteForm(bool& ansi) {
    ansi = m_ansiCurrent && !m_utf8Current;
    if (ansi) return m_ansi;
    makeUtf8Current(FourByte::Allowed);
    return m_utf8;
}

void XString::endByteEdit(bool ansi) {
    if (ansi) {
        dropUtf8(false);
        dropWide(false);
    } else {
        endUtf8Edit();
    }
}

void XString::endUtf8Edit() {
    m_utf8Current = true;
    dropAnsi(false);
    dropWide(false);
}

void XString::endUtf16Edit() {
    dropUtf8(false);
    dropAnsi(false);
}

unsigned XString::utf16Units() {
    makeWideCurrent(true);
    return m_wideCurrent ? wideBytes() / 2 : 0;
}

uint16_t XString::ansiCharToUnit(char c) {
    uint16_t a = 0, b = 0;
    ansiCharsToUnits(c, '\0', a, b);
    return a;
}

void XString::ansiCharsToUnits(char a, char b, uint16_t& ua, uint16_t& ub) {
    const char text[3] = {a, b, '\0'};
    XString t;
    t.setFromAnsi(text);
    const uint16_t* units = t.getUtf16i_xe();
    ua = units[0];
    ub = ua ? units[1] : 0;
}

uint16_t XString::wideCharToUnit(wchar_t c) {
    const uint32_t cp = (uint32_t)c;
    if (cp < 0x10000) return (uint16_t)cp;
    if (cp > 0x10FFFF) return 0xFFFD;
    return (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
}

void XString::utf8ToCodePage(const char* s, unsigned n, int codePage, StringBuffer& out) {
    out.clear();
    if (!s || n == 0) return;
    if (codePage == kUtf8 || codePage == 0) {
        out.appendN(s, n);
        return;
    }
    DataBuffer db;
    lvtext::convertQuietly(kUtf8, codePage, reinterpret_cast<const unsigned char*>(s), n, db);
    out.append(db);
}

// ---- Appending and prepending ----

bool XString::appendSbUtf8(const StringBuffer& sb) {
    if (&sb == &m_utf8) {
        StringBuffer copy(sb);
        return appendUtf8N(copy.getString(), copy.getSize());
    }
    return appendUtf8N(sb.getString(), sb.getSize());
}

bool XString::appendUsAscii(const char* s) {
    if (!s || !*s) return true;
    bool ansi;
    StringBuffer& form = byteForm(ansi);
    bool ok = form.append(s);
    endByteEdit(ansi);
    return ok;
}

bool XString::appendX(const XString& other) {
    if (&other == this) {
        XString copy;
        return copy.copyFromX(other) && appendX(copy);
    }
    if (other.isEmpty()) return true;
    if (other.m_utf8Current) return appendUtf8N(other.m_utf8.getString(), other.m_utf8.getSize());
    if (!other.m_wideCurrent) return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
    const unsigned bytes = other.wideBytes();
    if (other.m_wideIsUtf16) return appendUtf16N_xe(other.m_wide.getData2(), bytes / 2);
    return appendUtf32N_xe(other.m_wide.getData2(), bytes / 4);
}

bool XString::appendUtf16_le(const unsigned char* s) {
    if (lvIsLittleEndian() || !s) return appendUtf16_xe(s);
    unsigned units = 0;
    while (s[2 * units] || s[2 * units + 1]) ++units;
    return appendUtf16N_le(s, units);
}

bool XString::appendUtf16N_le(const unsigned char* s, unsigned n) {
    if (lvIsLittleEndian() || !s || n == 0) return appendUtf16N_xe(s, n);
    DataBuffer swapped;
    if (!swapped.append(s, 2 * n)) return false;
    swapped.byteSwap21();
    return appendUtf16N_xe(swapped.getData2(), n);
}

bool XString::appendWideStr(const wchar_t* s) {
    if (!checkValid()) return false;
    if constexpr (sizeof(wchar_t) == 4)
        return appendUtf32_xe(reinterpret_cast<const unsigned char*>(s));
    else
        return appendUtf16_xe(reinterpret_cast<const unsigned char*>(s));
}

bool XString::appendWideStrN(const wchar_t* s, unsigned n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    if constexpr (sizeof(wchar_t) == 4)
        return appendUtf32N_xe(p, n);
    else
        return appendUtf16N_xe(p, n);
}

bool XString::appendInt(int v) {
    makeUtf8Current(FourByte::Allowed);
    bool ok = m_utf8.append(v);
    endUtf8Edit();
    return ok;
}

bool XString::appendUint32(unsigned v) {
    makeUtf8Current(FourByte::Allowed);
    bool ok = m_utf8.append(v);
    endUtf8Edit();
    return ok;
}

bool XString::appendInt64(long long v) {
    makeUtf8Current(FourByte::Allowed);
    bool ok = m_utf8.appendInt64(v);
    endUtf8Edit();
    return ok;
}

bool XString::appendHexData(const void* p, int n) {
    if (!p || n <= 0) return true;
    bool ansi;
    StringBuffer& form = byteForm(ansi);
    bool ok = form.appendHexData(static_cast<const unsigned char*>(p), (unsigned)n);
    endByteEdit(ansi);
    return ok;
}

bool XString::appendHexDataNoWS(const void* p, int n) {
    if (!p || n <= 0) return true;
    bool ansi;
    StringBuffer& form = byteForm(ansi);
    bool ok = form.appendHexDataNoWS(static_cast<const unsigned char*>(p), (unsigned)n, false);
    endByteEdit(ansi);
    return ok;
}

bool XString::appendMemoryAddress(void* p) {
    // All bytes of the pointer, so that the text converts back on every
    // pointer size (8 hex digits on a 32-bit build).
    return appendHexDataNoWS(&p, (int)sizeof p);
}

bool XString::prependUtf8(const char* s) {
    if (!s) return true;
    s = skipMark(s);
    if (!*s) return true;
    StringBuffer text(s);  // s may point into this string
    makeUtf8Current(FourByte::Allowed);
    bool ok = m_utf8.prepend(text.getString());
    endUtf8Edit();
    return ok;
}

bool XString::prependAnsi(const char* s) {
    if (!s || !*s) return true;
    if (is7bitText(s)) return prependUtf8(s);
    StringBuffer utf8(s);
    LogNull quiet;
    utf8.cvAnsiToUtf8(quiet);
    return prependUtf8(utf8.getString());
}

// ---- Parts of the text ----

void XString::getSubstring(int start, int count, XString& out) {
    const unsigned units = utf16Units();
    if (start < 0) start = 0;
    if (units == 0 || (unsigned)start >= units) {
        out.clear();
        return;
    }
    unsigned n = units - (unsigned)start;
    if (count >= 0 && (unsigned)count < n) n = (unsigned)count;
    DataBuffer part;
    part.append(m_wide.getData2() + 2 * (unsigned)start, 2 * n);
    out.setFromUtf16N_xe(part.getData2(), (int)n);
}

int XString::removeChunk(int start, int count) {
    if (count < 1) return 0;
    const unsigned units = utf16Units();
    if (start < 0) return 0;
    if ((unsigned)start >= units) return (int)units;
    unsigned n = (unsigned)count;
    if (n > units - (unsigned)start) n = units - (unsigned)start;
    bool ok = m_wide.removeChunk(2 * start, (int)(2 * n));
    endUtf16Edit();
    return ok ? 1 : 0;
}

void XString::delSubstring(int start, int count) {
    DataBuffer units;
    const unsigned n = utf16Units();
    units.append(m_wide.getData2(), 2 * n);
    if (start >= 0 && count > 0 && (uint64_t)start * 2 <= 0x7FFFFFFF && (uint64_t)count * 2 <= 0x7FFFFFFF)
        units.removeChunk(2 * start, 2 * count);
    if (units.getSize() == 0)
        setEmptyState();
    else
        setFromUtf16N_xe(units.getData2(), (int)(units.getSize() / 2));
}

void XString::extractChunk(int start, int count, XString& out) {
    if (count < 1 || start < 0) return;
    const unsigned units = utf16Units();
    if ((unsigned)start >= units) return;
    unsigned n = (unsigned)count;
    if (n > units - (unsigned)start) n = units - (unsigned)start;
    DataBuffer part;
    part.append(m_wide.getData2() + 2 * (unsigned)start, 2 * n);
    out.appendUtf16N_xe(part.getData2(), n);
    m_wide.removeChunk(2 * start, (int)(2 * n));
    endUtf16Edit();
}

void XString::shortenNumChars(int n) {
    if (n <= 0) return;
    const unsigned units = utf16Units();
    if ((unsigned)n >= units) {
        setEmptyState();
        return;
    }
    m_wide.removeChunk((int)(2 * (units - (unsigned)n)), 2 * n);
    // A byte form of one byte per unit is shortened alike and stays.
    if (m_utf8Current && m_utf8.getSize() == units)
        m_utf8.shorten((unsigned)n);
    else
        dropUtf8(false);
    if (m_ansiCurrent && m_ansi.getSize() == units)
        m_ansi.shorten((unsigned)n);
    else
        dropAnsi(false);
}

void XString::shortenNumUtf8Bytes(int n) {
    if (n <= 0) return;
    makeUtf8Current(FourByte::Allowed);
    m_utf8.shorten((unsigned)n);
    endUtf8Edit();
}

bool XString::getDelimited(const char* start1, const char* start2, const char* end, XString& out) {
    out.clear();
    makeUtf8Current(FourByte::Allowed);
    StringBuffer text(m_utf8);  // out may be this string
    const char* p = text.getString();
    for (const char* marker : {start1, start2}) {
        if (!marker || !*marker) continue;
        const char* at = StringBuffer::findCString(p, marker);
        if (!at) return false;
        p = at + strlen(marker);
    }
    if (!end || !*end) return out.setFromUtf8(p);
    const char* stop = StringBuffer::findCString(p, end);
    if (!stop) return false;
    return out.setFromUtf8N(p, (int)(stop - p));
}

bool XString::chopAtSubstrUtf8(const char* s, bool keepSubstr) {
    makeUtf8Current(FourByte::Allowed);
    if (!m_utf8.chopAtSubstr(s, keepSubstr)) return false;
    endUtf8Edit();
    return true;
}

void XString::chopAtFirstChar(char c) {
    if (m_ansiCurrent) {
        if (m_ansi.chopAtFirstChar(c)) {
            dropUtf8(false);
            dropWide(true);
        }
        return;
    }
    const uint16_t unit = ansiCharToUnit(c);
    makeWideCurrent(true);
    if (m_wideCurrent && m_wide.chopAtFirstCharW(unit)) endUtf16Edit();
}

void XString::chopAtLastChar(char c) {
    if (m_ansiCurrent) {
        if (m_ansi.chopAtLastChar(c)) {
            dropUtf8(false);
            dropWide(true);
        }
        return;
    }
    const uint16_t unit = ansiCharToUnit(c);
    makeWideCurrent(true);
    if (m_wideCurrent && m_wide.chopAtLastCharW(unit)) endUtf16Edit();
}

void XString::chopAtFirstWideChar(wchar_t c) {
    makeWideCurrent(true);
    if (m_wideCurrent && m_wide.chopAtFirstCharW(wideCharToUnit(c))) endUtf16Edit();
}

// ---- Characters, case and white space ----

void XString::removeCharOccurances(char c) {
    if (m_ansiCurrent) {
        if (m_ansi.removeCharOccurances(c)) {
            dropUtf8(false);
            dropWide(true);
        }
        return;
    }
    const uint16_t unit = ansiCharToUnit(c);
    makeWideCurrent(true);
    if (!m_wideCurrent) return;
    const unsigned before = m_wide.getSize();
    m_wide.removeCharOccurancesW(unit);
    if (m_wide.getSize() != before) endUtf16Edit();
}

void XString::replaceChar(char from, char to) {
    if (m_ansiCurrent) {
        if (m_ansi.replaceCharAnsi(from, to)) {
            dropUtf8(false);
            dropWide(true);
        }
        return;
    }
    uint16_t a, b;
    ansiCharsToUnits(from, to, a, b);
    makeWideCurrent(true);
    if (!m_wideCurrent || a == 0 || b == 0) return;
    m_wide.replaceCharW(a, b);
    endUtf16Edit();
}

void XString::removeWideCharOccurances(wchar_t c) {
    makeWideCurrent(true);
    if (!m_wideCurrent) return;
    const unsigned before = m_wide.getSize();
    m_wide.removeCharOccurancesW(wideCharToUnit(c));
    if (m_wide.getSize() != before) endUtf16Edit();
}

void XString::replaceWideChar(wchar_t from, wchar_t to) {
    const uint16_t a = wideCharToUnit(from), b = wideCharToUnit(to);
    makeWideCurrent(true);
    if (!m_wideCurrent || a == 0 || b == 0) return;
    m_wide.replaceCharW(a, b);
    endUtf16Edit();
}

void XString::toLowerCase() {
    if (m_ansiCurrent && latinAnsiCodePage()) {
        m_ansi.toLowerCase();
        dropUtf8(false);
        dropWide(true);
        return;
    }
    makeWideCurrent(true);
    if (!m_wideCurrent) return;
    m_wide.toLowercaseW();
    endUtf16Edit();
}

void XString::toUpperCase() {
    if (m_ansiCurrent && latinAnsiCodePage()) {
        m_ansi.toUpperCase();
        dropUtf8(false);
        dropWide(true);
        return;
    }
    makeWideCurrent(true);
    if (!m_wideCurrent) return;
    m_wide.toUppercaseW();
    endUtf16Edit();
}

void XString::replaceEuroAccented() {
    if (m_validWord != kValidWord || isEmpty()) return;
    makeWideCurrent(sizeof(wchar_t) == 2);
    if (!m_wideCurrent) return;
    replaceEuroAccented_static(reinterpret_cast<wchar_t*>(m_wide.getData2()), false);
    endUtf16Edit();
}

void XString::replaceEuroAccented_static(wchar_t* s, bool more) {
    if (!s) return;
    // U+00C0 to U+00FF; 0 keeps the character.
    static const char kLatin1[65] = "AAAAAA\0CEEEEIIIIDNOOOOOxOUUUUY\0\0aaaaaa\0ceeeeiiiidnooooo-ouuuuy\0\0";
    struct Pair {
        uint16_t from;
        char to;
    };
    static const Pair kExtendedA[] = {
        {0x0102, 'A'}, {0x0103, 'a'}, {0x0106, 'C'}, {0x0107, 'c'}, {0x010C, 'C'}, {0x010D, 'c'}, {0x010E, 'D'},
        {0x010F, 'd'}, {0x0110, 'D'}, {0x0111, 'd'}, {0x0118, 'E'}, {0x0119, 'e'}, {0x011A, 'E'}, {0x011B, 'e'},
        {0x0139, 'L'}, {0x013A, 'l'}, {0x0143, 'N'}, {0x0144, 'n'}, {0x0147, 'N'}, {0x0148, 'n'}, {0x0151, 'o'},
        {0x0154, 'R'}, {0x0155, 'r'}, {0x0158, 'R'}, {0x0159, 'r'}, {0x0162, 'T'}, {0x0163, 't'}, {0x016E, 'U'},
        {0x016F, 'u'}, {0x0170, 'U'}, {0x0171, 'u'},
    };
    for (; *s; ++s) {
        const uint32_t c = (uint32_t)*s;
        if (c < 0xC0) continue;
        if (c <= 0xFF) {
            const char to = kLatin1[c - 0xC0];
            if (to) *s = (wchar_t)to;
        } else if (c <= 0x171) {
            for (const Pair& p : kExtendedA)
                if (p.from == c) *s = (wchar_t)p.to;
        } else if (more && c == 0x1EC6) {
            *s = L'E';
        } else if (more && c == 0x1EA3) {
            *s = L'a';
        }
    }
}

void XString::trim() {
    bool ansi;
    byteForm(ansi).trim();
    endByteEdit(ansi);
}

void XString::trim2() {
    bool ansi;
    byteForm(ansi).trim2();
    endByteEdit(ansi);
}

void XString::trimInsideSpaces() {
    bool ansi;
    byteForm(ansi).trimInsideSpaces();
    endByteEdit(ansi);
}

void XString::toCRLF() {
    bool ansi;
    byteForm(ansi).toCRLF();
    endByteEdit(ansi);
}

void XString::toLF() {
    bool ansi;
    byteForm(ansi).toLF();
    endByteEdit(ansi);
}

// ---- Replacing ----

int XString::replaceAllOccurancesUtf8(const char* from, const char* to, bool noCase) {
    if (!from || !*from) return 0;
    if (!to) to = "";
    makeUtf8Current(FourByte::Allowed);
    int count;
    if (!noCase) {
        count = m_utf8.replaceAllOccurances(from, to);
    } else if (is7bitText(from) && is7bitText(to)) {
        count = m_utf8.replaceAllOccurancesNoCase(from, to);
    } else {
        // Case folding beyond ASCII needs characters, so the UTF-16 form.
        XString find(from), repl(to);
        makeWideCurrent(true);
        count = (int)m_wide.replaceAllOccurancesUtf16NoCase(find, repl);
        if (count == 0) return 0;
        dropAnsi(false);
        dropUtf8(false);
        makeUtf8Current(FourByte::Allowed);
    }
    if (count > 0) endUtf8Edit();
    return count;
}

bool XString::replaceFirstOccuranceUtf8(const char* from, const char* to, bool noCase) {
    makeUtf8Current(FourByte::Allowed);
    if (!m_utf8.replaceFirstOccurance(from, to, noCase)) return false;
    endUtf8Edit();
    return true;
}

bool XString::replaceLastOccuranceUtf8(const char* from, const char* to) {
    makeUtf8Current(FourByte::Allowed);
    if (!m_utf8.replaceLastOccurance(from, to)) return false;
    endUtf8Edit();
    return true;
}

bool XString::replaceAfterFinalUtf8(const char* marker, const char* replacement) {
    makeUtf8Current(FourByte::Allowed);
    if (!m_utf8.replaceAfterFinal(marker, replacement)) return false;
    endUtf8Edit();
    return true;
}

bool XString::replaceAllBetweenUtf8(const char* begin, const char* end, const char* replacement, bool flag) {
    makeUtf8Current(FourByte::Allowed);
    if (!m_utf8.replaceAllBetween(begin, end, replacement, flag)) return false;
    endUtf8Edit();
    return true;
}

int XString::replaceAllOccurancesBetweenUtf8(const char* from, const char* to, const char* begin, const char* end) {
    makeUtf8Current(FourByte::Allowed);
    int count = m_utf8.replaceAllOccurancesBetween(begin, end, from, to);
    if (count > 0) endUtf8Edit();
    return count;
}

bool XString::variableSubstitute(_lvHashMap& map, int encodingMode) {
    if (!checkValid()) return false;
    makeUtf8Current(FourByte::Allowed);
    m_utf8.variableSubstitute(map, encodingMode);
    endUtf8Edit();
    return true;
}

int XString::replaceAllWordOccurances(const char* word, const char* replacement, int codePage) {
    if (!word || !*word) return 0;
    makeUtf8Current(FourByte::Allowed);
    StringBuffer text, w, r;
    utf8ToCodePage(m_utf8.getString(), m_utf8.getSize(), codePage, text);
    utf8ToCodePage(word, (unsigned)strlen(word), codePage, w);
    if (replacement) utf8ToCodePage(replacement, (unsigned)strlen(replacement), codePage, r);
    int count = text.replaceAllWordOccurances(w.getString(), r.getString(), codePage, false);
    if (count <= 0) return 0;
    DataBuffer utf8;
    if (codePage == kUtf8 || codePage == 0) {
        utf8.append(text);
    } else {
        lvtext::convertQuietly(codePage, kUtf8, reinterpret_cast<const unsigned char*>(text.getString()),
                               text.getSize(), utf8);
    }
    m_utf8.clear();
    m_utf8.append(utf8);
    endUtf8Edit();
    return count;
}
