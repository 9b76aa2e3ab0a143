// The character references of HTML text runs.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvCp1252.h"
#include "html/lvHtmlParse.h"
#include "text/EncodingConvert.h"

namespace {

struct NamedRef {
    const char* name;
    unsigned char code;  // Windows-1252
};

// Sorted by name (byte order) for the binary search.
constexpr NamedRef kNamed[] = {
    {"AElig", 0xC6},  {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Aelig", 0xC6},  {"Agrave", 0xC0}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4},   {"Ccedil", 0xC7}, {"Dagger", 0x87}, {"ETH", 0xD0},    {"Eacute", 0xC9},
    {"Ecirc", 0xCA},  {"Egrave", 0xC8}, {"Euml", 0xCB},   {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Igrave", 0xCC},
    {"Iuml", 0xCF},   {"Ntilde", 0xD1}, {"OElig", 0x8C},  {"Oacute", 0xD3}, {"Ocirc", 0xD4},  {"Ograve", 0xD2},
    {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},   {"THORN", 0xDE},  {"Uacute", 0xDA}, {"Ucirc", 0xDB},
    {"Ugrave", 0xD9}, {"Uuml", 0xDC},   {"Yacute", 0xDD}, {"Yuml", 0x9F},   {"aElig", 0xE6},  {"aacute", 0xE1},
    {"acirc", 0xE2},  {"acute", 0xB4},  {"aelig", 0xE6},  {"agrave", 0xE0}, {"amp", 0x26},    {"aring", 0xE5},
    {"atilde", 0xE3}, {"auml", 0xE4},   {"bdquo", 0x84},  {"bull", 0x95},   {"ccedil", 0xE7}, {"cedil", 0xB8},
    {"cent", 0xA2},   {"circ", 0x88},   {"copy", 0xA9},   {"curren", 0xA4}, {"dagger", 0x86}, {"deg", 0xB0},
    {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA},  {"egrave", 0xE8}, {"emsp", 0x20},   {"ensp", 0x20},
    {"eth", 0xF0},    {"euml", 0xEB},   {"euro", 0x80},   {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"gt", 0x3E},     {"iacute", 0xED}, {"icirc", 0xEE},  {"iexcl", 0xA1},  {"igrave", 0xEC}, {"iquest", 0xBF},
    {"iuml", 0xEF},   {"laquo", 0xAB},  {"ldquo", 0x93},  {"lsaquo", 0x8B}, {"lsquo", 0x91},  {"lt", 0x3C},
    {"macr", 0xAF},   {"mdash", 0x97},  {"micro", 0xB5},  {"middot", 0xB7}, {"ndash", 0x96},  {"not", 0xAC},
    {"ntilde", 0xF1}, {"oacute", 0xF3}, {"ocirc", 0xF4},  {"oelig", 0x9C},  {"ograve", 0xF2}, {"ordf", 0xAA},
    {"ordm", 0xBA},   {"oslash", 0xF8}, {"otilde", 0xF5}, {"ouml", 0xF6},   {"para", 0xB6},   {"plusmn", 0xB1},
    {"pound", 0xA3},  {"quot", 0x22},   {"raquo", 0xBB},  {"rdquo", 0x94},  {"reg", 0xAE},    {"rsaquo", 0x9B},
    {"rsquo", 0x92},  {"sbquo", 0x82},  {"sect", 0xA7},   {"shy", 0xAD},    {"sup1", 0xB9},   {"sup2", 0xB2},
    {"sup3", 0xB3},   {"szlig", 0xDF},  {"thinsp", 0x20}, {"thorn", 0xFE},  {"tilde", 0x98},  {"times", 0xD7},
    {"trade", 0x99},  {"uacute", 0xFA}, {"ucirc", 0xFB},  {"ugrave", 0xF9}, {"uml", 0xA8},    {"uuml", 0xFC},
    {"yacute", 0xFD}, {"yen", 0xA5},    {"yuml", 0xFF},
};
static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == 123, "the named reference set");

constexpr unsigned kMaxNameLength = 6;
constexpr uint32_t kReplacement = 0xFFFD;

// The Windows-1252 code of the name of n bytes, or -1.
int lookupName(const char* name, unsigned n) {
    unsigned lo = 0, hi = sizeof(kNamed) / sizeof(kNamed[0]);
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        const char* candidate = kNamed[mid].name;
        int cmp = std::strncmp(candidate, name, n);
        if (cmp == 0 && candidate[n] != '\0') cmp = 1;
        if (cmp == 0) return kNamed[mid].code;
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool isAsciiAlnum(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9'); }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one code point in the code page; false when it has no form there.
bool appendCodePoint(uint32_t cp, int codePage, StringBuffer& out) {
    if (codePage == 65001) {
        char utf8[4];
        return out.appendN(utf8, lvUtf8Encode(cp, utf8));
    }
    unsigned char utf16[4];
    unsigned n = 2;
    if (cp >= 0x10000) {
        const uint32_t v = cp - 0x10000;
        const uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
        utf16[0] = hi & 0xFF, utf16[1] = hi >> 8, utf16[2] = lo & 0xFF, utf16[3] = lo >> 8;
        n = 4;
    } else {
        utf16[0] = cp & 0xFF, utf16[1] = (cp >> 8) & 0xFF;
    }
    DataBuffer converted;
    LogNull quiet;
    EncodingConvert ec;
    if (!ec.EncConvert(1200, codePage, utf16, n, converted, quiet) || converted.getSize() == 0) return false;
    return out.appendN(reinterpret_cast<const char*>(converted.getData2()), converted.getSize());
}

// Writes one Windows-1252 character in the code page.
bool appendOne(unsigned char code, int codePage, StringBuffer& out) {
    if (codePage == 1252 || codePage == 28591) return out.appendUChar(code);
    return appendCodePoint(lvCp1252ToUnicode(code), codePage, out);
}

// A numeric reference at p (just after "&#"): the code point and the bytes
// it spans from p, or 0 when there is none. Only its own ';' is consumed.
unsigned scanNumeric(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    const unsigned char* q = p;
    const bool hex = q < end && (*q == 'x' || *q == 'X');
    if (hex) ++q;
    const unsigned char* digits = q;
    uint64_t value = 0;
    for (; q < end; ++q) {
        const int d = hex ? hexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (d < 0) break;
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    if (q == digits) return 0;
    if (q < end && *q == ';') ++q;
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    cp = (value == 0 || surrogate || value > 0x10FFFF) ? kReplacement : static_cast<uint32_t>(value);
    return static_cast<unsigned>(q - p);
}

}  // namespace

void _lvHtmlParse::decodeHtmlEntities(StringBuffer& text, int outCodePage, LogBase& /*log*/) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    const unsigned char* const end = p + text.getSize();
    if (!std::memchr(p, '&', text.getSize())) return;
    StringBuffer out;
    out.expectNumBytes(text.getSize());
    while (p < end) {
        const unsigned char* amp = static_cast<const unsigned char*>(std::memchr(p, '&', end - p));
        if (!amp) {
            out.appendN(reinterpret_cast<const char*>(p), static_cast<unsigned>(end - p));
            break;
        }
        out.appendN(reinterpret_cast<const char*>(p), static_cast<unsigned>(amp - p));
        p = amp + 1;
        if (p < end && *p == '#') {
            uint32_t cp = 0;
            const unsigned used = scanNumeric(p + 1, end, cp);
            if (used && appendCodePoint(cp, outCodePage, out)) {
                p += 1 + used;
                continue;
            }
        } else {
            unsigned n = 0;
            while (n <= kMaxNameLength && p + n < end && isAsciiAlnum(p[n])) ++n;
            if (n && n <= kMaxNameLength && p + n < end && p[n] == ';') {
                const int code = lookupName(reinterpret_cast<const char*>(p), n);
                if (code >= 0 && appendOne(static_cast<unsigned char>(code), outCodePage, out)) {
                    p += n + 1;
                    continue;
                }
            }
        }
        out.appendChar('&');
    }
    text.takeSb(out);
}
