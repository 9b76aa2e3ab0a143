// ToUnicode CMaps: bfchar and bfrange sections read into a 256-entry table
// for one-byte codes and lazily made 256-entry pages for two-byte codes.
#include "pdf/_lvPdfCmap.h"

#include <cstring>
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "text/EncodingConvert.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum HexResult { kHexOk, kHexEnded, kHexBadChar };

// The hex digits after the "<" at p, up to ">"; p is left after the ">".
// Line ends inside are stepped over.
HexResult readHex(const char*& p, const char* end, std::string& digits) {
    digits.clear();
    ++p;
    for (; p < end && *p != '>'; ++p) {
        if (*p == '\r' || *p == '\n') continue;
        if (hexValue(*p) < 0) return kHexBadChar;
        digits += *p;
    }
    if (p >= end) return kHexEnded;
    ++p;
    return kHexOk;
}

// A source code; false when it does not fit 32 bits.
bool codeOf(const std::string& digits, uint32_t& code) {
    code = 0;
    if (digits.size() > 8) return false;
    for (char c : digits) code = code << 4 | uint32_t(hexValue(c));
    return true;
}

void bytesOf(const std::string& digits, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes += char(hexValue(digits[i]) << 4 | hexValue(digits[i + 1]));
}

// Steps to the next "<" before end; false when an "e" (the section's end
// keyword) or end comes first.
bool nextOpen(const char*& p, const char* end) {
    while (p < end && *p != '<' && *p != 'e') ++p;
    return p < end && *p == '<';
}

}  // namespace

_lvPdfCmap* _lvPdfCmap::createNewObject_rc1() {
    _lvPdfCmap* cmap = new (std::nothrow) _lvPdfCmap();
    if (cmap) cmap->incRefCount();
    return cmap;
}

_lvPdfCmap::~_lvPdfCmap() { clear(); }

void _lvPdfCmap::clear() {
    if (m_oneByte) {
        for (int i = 0; i < 256; ++i) delete[] m_oneByte[i].m_dest;
        delete[] m_oneByte;
        m_oneByte = nullptr;
    }
    if (m_twoByte) {
        for (int h = 0; h < 256; ++h) {
            if (!m_twoByte[h]) continue;
            for (int i = 0; i < 256; ++i) delete[] m_twoByte[h][i].m_dest;
            delete[] m_twoByte[h];
        }
        delete[] m_twoByte;
        m_twoByte = nullptr;
    }
    m_numEntries = 0;
    m_usedOne = m_usedTwo = false;
}

_lvPdfCmap::Entry* _lvPdfCmap::getLookupEntry(bool oneByte, uint32_t code) {
    Entry* e = nullptr;
    if (oneByte) {
        if (!m_oneByte || code >= 256) return nullptr;
        e = &m_oneByte[code];
    } else {
        if (!m_twoByte || code > 0xFFFF) return nullptr;
        Entry*& page = m_twoByte[code >> 8];
        if (!page) page = new (std::nothrow) Entry[256]();
        if (!page) return nullptr;
        e = &page[code & 0xFF];
    }
    delete[] e->m_dest;
    e->m_dest = nullptr;
    e->m_inline = 0;
    return e;
}

bool _lvPdfCmap::store(Entry& e, const unsigned char* dest, uint32_t n) {
    if (++m_numEntries > kMaxEntries) return false;
    if (n == 2) {
        e.m_inline = uint16_t(dest[0] << 8 | dest[1]);
        return true;
    }
    e.m_dest = new (std::nothrow) unsigned char[n + 1];
    if (!e.m_dest) return false;
    e.m_dest[0] = static_cast<unsigned char>(n);
    if (n) memcpy(e.m_dest + 1, dest, n);
    return true;
}

bool _lvPdfCmap::parseBfChar(const char*& p, const char* end, int& code, LogBase& log) {
    const char* sectionEnd = strstr(p, "endbfchar");
    if (!sectionEnd || sectionEnd >= end) return (code = 1015), false;
    std::string digits, dest;
    while (nextOpen(p, sectionEnd)) {
        const HexResult r = readHex(p, sectionEnd, digits);
        if (r != kHexOk) return (code = r == kHexEnded ? 1005 : 1007), false;
        uint32_t src;
        if (!codeOf(digits, src)) return (code = 1010), false;
        const bool oneByte = digits.size() <= 2;
        if (p >= sectionEnd || *p != '<') return (code = 1008), false;
        if (readHex(p, sectionEnd, digits) != kHexOk) return (code = 1012), false;
        if (digits.size() % 2) return (code = 1013), false;
        if (digits.size() / 2 > kMaxDestBytes) return (code = 1013), false;
        Entry* e = getLookupEntry(oneByte, src);
        if (!e) return (code = 1010), false;
        bytesOf(digits, dest);
        if (!store(*e, reinterpret_cast<const unsigned char*>(dest.data()), uint32_t(dest.size())))
            return (code = 1014), false;
        (oneByte ? m_usedOne : m_usedTwo) = true;
    }
    (void)log;
    p = sectionEnd + 9;
    return true;
}

bool _lvPdfCmap::parseBfRange(const char*& p, const char* end, int& code, LogBase& log) {
    const char* sectionEnd = strstr(p, "endbfrange");
    if (!sectionEnd || sectionEnd >= end) return (code = 2015), false;
    std::string digits, dest;
    while (nextOpen(p, sectionEnd)) {
        HexResult r = readHex(p, sectionEnd, digits);
        if (r != kHexOk) return (code = r == kHexEnded ? 1005 : 2007), false;
        uint32_t lo, hi;
        if (!codeOf(digits, lo)) return (code = 2010), false;
        const bool oneByte = digits.size() <= 2;
        if (p >= sectionEnd || *p != '<') return (code = 2008), false;
        r = readHex(p, sectionEnd, digits);
        if (r != kHexOk) return (code = r == kHexEnded ? 1005 : 2027), false;
        if (!codeOf(digits, hi)) return (code = 2010), false;
        if (p >= sectionEnd || (*p != '[' && *p != '<')) return (code = 2208), false;
        if (hi < lo) return (code = 2209), false;
        // A range stays within one last byte: at most 256 codes.
        if ((hi >> 8) != (lo >> 8)) return (code = 2210), false;
        if (log.m_verboseLogging) {
            log.LogDataUint32("srcValue1", lo);
            log.LogDataUint32("srcValue2", hi);
        }
        if (*p == '<') {
            if (readHex(p, sectionEnd, digits) != kHexOk) return (code = 2012), false;
            if (digits.size() % 2) return (code = 2013), false;
            if (digits.size() > 512 || digits.size() / 2 > kMaxDestBytes) return (code = 2213), false;
            bytesOf(digits, dest);
            for (uint32_t c = lo; c <= hi; ++c) {
                Entry* e = getLookupEntry(oneByte, c);
                if (!e) return (code = 2010), false;
                if (!store(*e, reinterpret_cast<const unsigned char*>(dest.data()), uint32_t(dest.size())))
                    return (code = 2014), false;
                (oneByte ? m_usedOne : m_usedTwo) = true;
                // The next code's text: the last byte one higher. Past 0xFF
                // the rest of the range has no mapping, rather than wrapping
                // into unrelated text.
                if (dest.empty() || static_cast<unsigned char>(dest.back()) == 0xFF) break;
                dest.back() = char(static_cast<unsigned char>(dest.back()) + 1);
            }
            continue;
        }
        ++p;  // [
        for (uint32_t c = lo;; ++c) {
            while (p < sectionEnd && (*p == '\r' || *p == '\n')) ++p;
            if (p < sectionEnd && *p == ']') {
                ++p;
                break;
            }
            if (p >= sectionEnd || *p != '<') return (code = 3033), false;
            if (readHex(p, sectionEnd, digits) != kHexOk) return (code = 3012), false;
            if (digits.size() % 2 || digits.size() / 2 > kMaxDestBytes) return (code = 3013), false;
            // Destinations past the range's end are read and dropped.
            if (c > hi) continue;
            Entry* e = getLookupEntry(oneByte, c);
            if (!e) return (code = 3010), false;
            bytesOf(digits, dest);
            if (!store(*e, reinterpret_cast<const unsigned char*>(dest.data()), uint32_t(dest.size())))
                return (code = 3014), false;
            (oneByte ? m_usedOne : m_usedTwo) = true;
        }
    }
    p = sectionEnd + 10;
    return true;
}

bool _lvPdfCmap::loadPdfCmap(const DataBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "loadPdfCmap");
    clear();
    std::string t;
    t.reserve(text.getSize());
    for (uint32_t i = 0; i < text.getSize(); ++i) {
        const char c = char(text.getData2()[i]);
        if (c != ' ' && c != '\t' && c != 0) t += c;
    }
    int code = 0;
    const char* all = t.c_str();
    const char* end = all + t.size();
    const char* p = nullptr;
    const char* cs = strstr(all, "begincodespacerange");
    const char* ce = cs ? strstr(cs, "endcodespacerange") : nullptr;
    if (!cs) {
        code = 1000;
    } else if (!ce) {
        code = 1001;
    } else if (!strchr(cs, '<')) {
        code = 1002;
    } else {
        m_oneByte = new (std::nothrow) Entry[256]();
        m_twoByte = new (std::nothrow) Entry*[256]();
        if (!m_oneByte || !m_twoByte) code = 1003;
        p = ce + strlen("endcodespacerange");
    }
    while (!code) {
        const char* begin = strstr(p, "begin");
        if (!begin) break;
        p = begin;
        if (strncmp(p, "beginbfchar", 11) == 0) {
            p += 11;
            parseBfChar(p, end, code, log);
        } else if (strncmp(p, "beginbfrange", 12) == 0) {
            p += 12;
            parseBfRange(p, end, code, log);
        } else {
            code = 1004;
        }
    }
    if (code) {
        log.LogDataLong("cmapParseError", code);
        log.LogDataQP2("cmap", text.getData2(), text.getSize());
        return false;
    }
    if (!m_usedOne && m_oneByte) {
        delete[] m_oneByte;
        m_oneByte = nullptr;
    }
    if (!m_usedTwo && m_twoByte) {
        for (int h = 0; h < 256; ++h) delete[] m_twoByte[h];
        delete[] m_twoByte;
        m_twoByte = nullptr;
    }
    return true;
}

void _lvPdfCmap::setCodePage(int codePage) {
    m_codePage = codePage;
    if (codePage == 0 || codePage == 1201) return;
    // Each byte converted once, so that a string converts by table.
    EncodingConvert conv;
    LogNull quiet;
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        DataBuffer unit;
        m_byteChars[b] = conv.EncConvert(codePage, 1201, &byte, 1, unit, quiet) && unit.getSize() == 2
                             ? uint16_t(unit.getData2()[0] << 8 | unit.getData2()[1])
                             : 0xFFFD;
    }
}

bool _lvPdfCmap::setEncoding(const StringBuffer& name, LogBase& log) {
    const char* n = name.getString();
    if (strcmp(n, "/Identity-H") == 0 || strcmp(n, "/Identity-V") == 0) {
        setCodePage(1201);
    } else if (strcmp(n, "/WinAnsiEncoding") == 0) {
        setCodePage(1252);
    } else if (strcmp(n, "/MacRomanEncoding") == 0) {
        setCodePage(10000);
    } else {
        log.LogError("Unhandled CMap encoding.");
        log.LogData("cmap_encoding", n);
        return false;
    }
    return true;
}

static void appendEntry(const _lvPdfCmap::Entry& e, DataBuffer& out) {
    if (e.m_dest) {
        out.append(e.m_dest + 1, e.m_dest[0]);
    } else {
        out.appendChar(char(e.m_inline >> 8));
        out.appendChar(char(e.m_inline & 0xFF));
    }
}

// The code that has no mapping, logged in the conversion's context.
static bool unmapped(const char* error, const char* name, const unsigned char* code, uint32_t n, LogBase& log) {
    LogContextExitor ctx(log, "convertRawToUtf16");
    log.LogError(error);
    log.LogDataHex(name, code, n);
    return false;
}

bool _lvPdfCmap::convertRawToUtf16(const DataBuffer& raw, DataBuffer& out, LogBase& log) {
    const uint32_t n = raw.getSize();
    if (!n) return true;
    const unsigned char* p = raw.getData2();
    if (m_oneByte) {
        for (uint32_t i = 0; i < n; ++i) {
            const Entry& e = m_oneByte[p[i]];
            if (!e.m_dest && !e.m_inline)
                return unmapped("No one-byte mapping from char code", "charCode", p + i, 1, log);
            appendEntry(e, out);
        }
        return true;
    }
    if (m_twoByte) {
        // A final byte without its partner is not a code: the pairs before
        // it are converted, and the call fails.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const Entry* page = m_twoByte[p[i]];
            if (!page)
                return unmapped("No two-byte mapping for high-order byte in char code", "highOrderByte", p + i, 1, log);
            const Entry& e = page[p[i + 1]];
            if (!e.m_dest && !e.m_inline)
                return unmapped("No two-byte mapping from char code", "charCode", p + i, 2, log);
            appendEntry(e, out);
        }
        if (n % 2) return unmapped("No two-byte mapping from char code", "charCode", p + n - 1, 1, log);
        return true;
    }
    switch (m_codePage) {
        case 0: return unmapped("Invalid cmap.", "charCode", p, 1, log);
        case 1201: return out.append(p, n & ~1u);
        default:
            for (uint32_t i = 0; i < n; ++i) {
                out.appendChar(char(m_byteChars[p[i]] >> 8));
                out.appendChar(char(m_byteChars[p[i]] & 0xFF));
            }
            return true;
    }
}
