// The character references of HTML text runs.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvCp1252.h"
#include "html/lvHtmlParse.h"
#include "text/EncodingConvert.h"

namespace {

// Replaces character references such as &amp; or &#65; in a text run by the characters they stand
// for, written in a chosen code page. decodeHtmlEntities copies plain stretches to a new buffer
// and, at each ampersand, tries either scanNumeric or a search of the sorted name table. Both
// routes end in appendCodePoint, which reports when the code page has no form for a character. A
// reference that cannot be read or written stays in the text as it was.
struct NamedRef {
    const char* name;
    uint32_t first;
    uint32_t second;  // 0: the name stands for one code point
};

#include "html/HtmlEntityTable.inc"

constexpr uint32_t kReplacement = 0xFFFD;

// The entry of the name of n bytes, or null.
const NamedRef* lookupName(const char* name, unsigned n) {
    // A binary search over the half-open range lo to hi, so the table must stay sorted by the byte
    // order of its names; an entry out of order could become unfindable.
    unsigned lo = 0, hi = sizeof(kNamed) / sizeof(kNamed[0]);
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        const char* candidate = kNamed[mid].name;
        int cmp = std::strncmp(candidate, name, n);
        // strncmp compares just n bytes, so a longer entry with the same beginning looks equal. It
        // is ranked above the name: searching for "lt" at an entry "lte" moves the search down.
        if (cmp == 0 && candidate[n] != '\0') cmp = 1;
        if (cmp == 0) return &kNamed[mid];
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Setting bit 0x20 folds capital letters onto small ones, so one range test covers both cases.
bool isAsciiAlnum(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9'); }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one code point in the code page; false when it has no form there.
bool appendCodePoint(uint32_t cp, int codePage, StringBuffer& out) {
    // 65001 is UTF-8, which is encoded directly without the converter.
    if (codePage == 65001) {
        char utf8[4];
        return out.appendN(utf8, lvUtf8Encode(cp, utf8));
    }
    unsigned char utf16[4];
    unsigned n = 2;
    // Code points past 0xFFFF need a surrogate pair in UTF-16. For 0x1F600, v is 0xF600, which
    // gives hi 0xD83D and lo 0xDE00, stored low byte first.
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
    // Code page 1200 is little-endian UTF-16. Empty output counts as failure too, so that a
    // character is not silently lost.
    if (!ec.EncConvert(1200, codePage, utf16, n, converted, quiet) || converted.getSize() == 0) return false;
    return out.appendN(reinterpret_cast<const char*>(converted.getData2()), converted.getSize());
}

// Writes the characters of a named reference, both or neither.
bool appendNamed(const NamedRef& ref, int codePage, StringBuffer& out) {
    // Collected aside first, so a failure on the second character leaves out without a stray first
    // one.
    StringBuffer chars;
    if (!appendCodePoint(ref.first, codePage, chars)) return false;
    if (ref.second && !appendCodePoint(ref.second, codePage, chars)) return false;
    return out.append(chars);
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
        // Once past 0x10FFFF the value stops growing, so a long run of digits cannot overflow it,
        // yet the loop still consumes them all.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    // "&#;" and "&#x;" have no digits and are not references.
    if (q == digits) return 0;
    if (q < end && *q == ';') ++q;
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // Zero, surrogates and values beyond Unicode become the replacement character: "&#xD800;"
    // yields U+FFFD.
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
                // p stands at '#', which used does not count. For "&#65;" used is 3 and p moves by
                // 4.
                p += 1 + used;
                continue;
            }
        } else {
            unsigned n = 0;
            while (n <= kMaxNameLength && p + n < end && isAsciiAlnum(p[n])) ++n;
            // The scan may run one past the limit, which is how a name that is too long shows
            // itself. The semicolon is required, so "&copy 5" stays unchanged.
            if (n && n <= kMaxNameLength && p + n < end && p[n] == ';') {
                const NamedRef* ref = lookupName(reinterpret_cast<const char*>(p), n);
                if (ref && appendNamed(*ref, outCodePage, out)) {
                    p += n + 1;
                    continue;
                }
            }
        }
        // Just the ampersand is written, and what follows it is copied as ordinary text in the
        // next round. Output is not scanned again, so "&amp;lt;" ends as "&lt;".
        out.appendChar('&');
    }
    text.takeSb(out);
}
