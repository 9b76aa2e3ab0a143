// The DataBuffer operations that look at bytes as text of an unknown
// encoding: guessing the encoding, converting UTF-16 and declared XML
// encodings to UTF-8, composing decomposed accents and removing terminal
// control sequences. The conversions are the text folder's, reached
// through its services.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/lvStr.h"

namespace {

constexpr int kUtf8 = 65001;

// Converts to UTF-8 with a discarding log; true only when nothing was lost.
bool convertCleanly(int from, const unsigned char* p, uint32_t n, DataBuffer& out) {
    bool lost = false;
    return lvtext::convertQuietly(from, kUtf8, p, n, out, &lost) && !lost;
}

// Rewrites 2-byte units in place in the machine's byte order. The memcpy calls allow p to be
// unaligned, and an odd last byte is left alone: n = 5 maps the units at offsets 0 and 2.
template <class Map>
void mapUnits(unsigned char* p, uint32_t n, Map map) {
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        uint16_t u;
        memcpy(&u, p + i, 2);
        u = map(u);
        memcpy(p + i, &u, 2);
    }
}

// Combining marks (the byte after CC) and, for each letter that has a
// precomposed form, the second byte of that form (first byte C3).
struct Composition {
    unsigned char mark;
    // A letter's position here is the index of its byte in second, so both must keep the same
    // order and length. 'E' at index 1 of the 0x80 entry picks 0x88, giving the pair C3 88.
    const char* letters;
    const unsigned char* second;
};
const unsigned char kGrave[] = {0x80, 0x88, 0x8C, 0x92, 0x99, 0xA0, 0xA8, 0xAC, 0xB2, 0xB9};
const unsigned char kAcute[] = {0x81, 0x89, 0x8D, 0x93, 0x9A, 0x9D, 0xA1, 0xA9, 0xAD, 0xB3, 0xBA, 0xBD};
const unsigned char kCircumflex[] = {0x82, 0x8A, 0x8E, 0x94, 0x9B, 0xA2, 0xAA, 0xAE, 0xB4, 0xBB};
const unsigned char kTilde[] = {0x83, 0x91, 0x95, 0xA3, 0xB1, 0xB5};
const unsigned char kDiaeresis[] = {0x84, 0x8B, 0x8F, 0x96, 0x9C, 0xA4, 0xAB, 0xAF, 0xB6, 0xBC, 0xBF};
const unsigned char kRing[] = {0x85, 0xA5};
const unsigned char kCedilla[] = {0x87, 0xA7};
const Composition kCompositions[] = {
    {0x80, "AEIOUaeiou", kGrave}, {0x81, "AEIOUYaeiouy", kAcute},    {0x82, "AEIOUaeiou", kCircumflex},
    {0x83, "ANOano", kTilde},     {0x88, "AEIOUaeiouy", kDiaeresis}, {0x8A, "Aa", kRing},
    {0xA7, "Cc", kCedilla},
};

// The composed letter of L followed by the mark CC m, as two UTF-8 bytes.
bool compose(unsigned char letter, unsigned char mark, unsigned char& first, unsigned char& second) {
    if (letter == 'Y' && mark == 0x88) {  // U+0178 lies outside Latin-1
        first = 0xC5;
        second = 0xB8;
        return true;
    }
    for (const Composition& c : kCompositions) {
        if (c.mark != mark) continue;
        const char* at = strchr(c.letters, letter);
        // strchr also matches the terminating zero, so a zero letter has to be refused; its index
        // would lie one past the end of second.
        if (!at || !letter) return false;
        first = 0xC3;
        second = c.second[at - c.letters];
        return true;
    }
    return false;
}

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Save cursor; reset the scrolling region; move to row 999, column 999;
// report the cursor position; restore cursor: a terminal-size query.
const unsigned char kSizeQuery[21] = {0x1B, '7', 0x1B, '[', 'r',  0x1B, '[', '9', '9',  '9', ';',
                                      '9',  '9', '9',  'H', 0x1B, '[',  '6', 'n', 0x1B, '8'};

}  // namespace

// Each unit maps to exactly one unit, so the size stays the same. Without data or text services
// nothing changes.
void DataBuffer::toUppercaseW() {
    const lvTextServices* s = lvtext::services();
    if (m_data && s) mapUnits(m_data, m_size, s->lowerToUpper);
}

void DataBuffer::toLowercaseW() {
    const lvTextServices* s = lvtext::services();
    if (m_data && s) mapUnits(m_data, m_size, s->upperToLower);
}

// Looks for a byte order mark first and counts zero bytes only when there is none. The result is a
// code page number, or -1 when neither test decides.
int DataBuffer::detectObviousCodePage() const {
    if (!isValid() || !m_data || m_size == 0) return -1;
    const unsigned char* b = m_data;
    const uint32_t n = m_size;
    if (n > 1) {
        // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the two following
        // bytes have to be looked at before settling on 1200.
        if (b[0] == 0xFF && b[1] == 0xFE) return n >= 4 && b[2] == 0 && b[3] == 0 ? 12000 : 1200;
        if (b[0] == 0xFE && b[1] == 0xFF) return 1201;
        if (n > 2) {
            if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kUtf8;
            if (n > 3 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return 12001;
        }
        // Zero bytes at odd offsets: the high bytes of UTF-16LE ASCII.
        const uint32_t enough = n / 8 > 1 ? n / 8 : 1;
        // One zero per eight bytes is enough, with a minimum of one: 80 bytes need 10 zeros at odd
        // offsets. The 33rd zero decides at once, so long buffers need not be read to the end.
        uint32_t zeros = 0;
        for (uint32_t i = 1; i < n; i += 2) {
            if (b[i] == 0 && ++zeros > 32) return 1200;
        }
        if (zeros >= enough) return 1200;
    }
    // The same count at even offsets, where UTF-16BE keeps the high bytes of ASCII. A one-byte
    // buffer comes straight here.
    const uint32_t enough = n / 8 > 1 ? n / 8 : 1;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < n; i += 2) {
        if (b[i] == 0 && ++zeros > 32) return 1201;
    }
    return zeros >= enough ? 1201 : -1;
}

// True when the bytes contain a typical UTF-8 pair and also fail to convert without loss from
// codePage, which suggests that codePage is the wrong label. C2 and C3 are the lead bytes of
// U+0080 to U+00FF, so plain ASCII always gives false.
bool DataBuffer::isReallyUtf8(int codePage) const {
    bool leadSeen = false;
    for (uint32_t i = 0; i + 1 < m_size && !leadSeen; ++i)
        leadSeen = (m_data[i] == 0xC2 || m_data[i] == 0xC3) && m_data[i + 1] >= 0x80;
    if (!leadSeen) return false;
    DataBuffer scratch;
    return !convertCleanly(codePage, m_data, m_size, scratch);
}

// Reads the bytes as UTF-16LE. Whatever was converted is still appended to sb when the conversion
// reports failure, so a false result does not mean that sb is empty.
bool DataBuffer::cvUnicodeToUtf8(StringBuffer& sb) const {
    sb.clear();
    if (m_size == 0) return true;
    DataBuffer utf8;
    bool ok = lvtext::convertQuietly(1200, kUtf8, m_data, m_size, utf8);
    return sb.append(utf8) && ok;
}

bool DataBuffer::cvUnicodeToUtf8_db(DataBuffer& db) const {
    db.clear();
    if (m_size == 0 || &db == this) return true;
    return lvtext::convertQuietly(1200, kUtf8, m_data, m_size, db);
}

// Needs zero-terminated text. Takes what lies between the first "=" after "encoding" and the next
// quote of either kind, so encoding = "utf-8" gives utf-8. Without a closing quote the result is
// false and sb stays empty.
bool DataBuffer::getXmlCharset2(const char* text, StringBuffer& sb) {
    sb.clear();
    const char* p = text ? stristr(text, "encoding") : nullptr;
    if (!p) return false;
    p = strchr(p, '=');
    if (!p) return false;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) return false;
    if (*p == '"' || *p == '\'') ++p;
    const char* end = p;
    while (*end && *end != '"' && *end != '\'') ++end;
    if (!*end) return false;
    sb.appendN(p, (unsigned)(end - p));
    return sb.getSize() != 0;
}

bool DataBuffer::getXmlCharset(StringBuffer& sb) {
    if (m_size == 0) {
        sb.clear();
        return false;
    }
    // The search needs a terminating zero, which is added for the call and taken off again
    // afterwards. m_data is read only after the append, since growing can move the bytes.
    if (!appendChar(0)) return false;
    bool found = getXmlCharset2(reinterpret_cast<const char*>(m_data), sb);
    shorten(1);
    return found;
}

// Tries the evidence in order: a byte order mark, then the pattern of zero bytes, then the
// encoding named in the XML declaration. True also covers text left as it is because nothing
// called for a conversion; false means there is no data or there are no text services.
bool DataBuffer::convertXmlToUtf8(LogBase& log) {
    LogContextExitor context(log, "convertXmlToUtf8");
    if (!m_data) return false;
    const lvTextServices* s = lvtext::services(log);
    if (!s) return false;
    if (m_size == 0) return true;
    auto takeResult = [this](DataBuffer& converted) {
        clear();
        takeData(converted);
        return true;
    };
    const unsigned char* b = m_data;
    if (m_size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        DataBuffer converted;
        convertCleanly(1200, m_data, m_size, converted);
        return takeResult(converted);
    }
    if (m_size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        DataBuffer converted;
        convertCleanly(1201, m_data, m_size, converted);
        return takeResult(converted);
    }
    if (m_size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // The text is UTF-8 already, so only the three mark bytes go.
        removeHead(3);
        return true;
    }

    bool zerosSeen = false;
    // Only the first 200 bytes are searched for a zero. The size test also guarantees that b[0] to
    // b[3] exist for the pattern checks.
    if (m_size > 4 && memchr(b, 0, m_size < 200 ? m_size : 200)) {
        // UTF-16 or UTF-32 without a mark, told by where the zeros are.
        const int candidates[4] = {b[1] == 0 && b[3] == 0 ? 1200 : 0, b[0] == 0 && b[2] == 0 ? 1201 : 0,
                                   b[0] == 0 && b[1] == 0 ? 12001 : 0, b[2] == 0 && b[3] == 0 ? 12000 : 0};
        // More than one candidate can be set; the first that converts without loss wins. The bytes
        // 3C 00 3F 00 set only 1200, because their zeros are at offsets 1 and 3.
        for (int codePage : candidates) {
            if (!codePage) continue;
            DataBuffer converted;
            if (convertCleanly(codePage, m_data, m_size, converted)) return takeResult(converted);
        }
        // Remembered for the test of the declared name below: "utf-16" is believed only if zeros
        // were found, since ASCII markup in UTF-16 would contain them.
        zerosSeen = true;
    }

    StringBuffer name;
    {
        if (!appendChar(0)) return true;
        const char* text = reinterpret_cast<const char*>(m_data);
        const char* start = stristr(text, "<?xml");
        const char* end = start ? strchr(start, '>') : nullptr;
        StringBuffer declaration;
        if (end) declaration.appendN(start, (unsigned)(end - start));
        // The declaration has been copied out by now, because start and end point into this
        // buffer. Shortening before the next return takes the added zero off on both paths.
        shorten(1);
        if (!end) return true;
        // Dropping blanks and lowering the case lets two fixed patterns do: Encoding = "X" becomes
        // encoding="x". It also means that name is in lower case when it is compared with
        // "utf-16".
        declaration.removeCharOccurances(' ');
        declaration.toLowerCase();
        const char* value = declaration.findSubstr("encoding=\"");
        if (!value) value = declaration.findSubstr("encoding='");
        if (!value) return true;
        // Both patterns are 10 characters long, so this steps to the first character of the name
        // whichever quote was found.
        value += 10;
        const char* close = strchr(value, '"');
        if (!close) close = strchr(value, '\'');
        if (!close) return true;
        name.appendN(value, (unsigned)(close - value));
    }
    // An empty or unknown name, or one that says UTF-8, leaves the bytes unchanged.
    if (name.getSize() == 0 || !s->isCharsetName(name.getString()) || name.equalsIgnoreCase("utf-8") ||
        (name.equals("utf-16") && !zerosSeen))
        return true;
    if (log.m_verboseLogging) log.LogData("convertFromCharset", name.getString());
    DataBuffer converted;
    s->convertFromCharset(name.getString(), kUtf8, m_data, m_size, converted, log);
    return takeResult(converted);
}

// Works in place with r reading and w writing; w never passes r because a composition turns three
// bytes into two. The bytes 65 CC 81 become C3 A9. Marks without a composed form are copied
// unchanged.
void DataBuffer::consumeUtf8CombiningMarks() {
    if (!m_data || m_size <= 2) return;
    unsigned char* p = m_data;
    uint32_t w = 1;
    for (uint32_t r = 1; r < m_size; ++r) {
        unsigned char first, second;
        // The letter is looked up in the output, at w - 1. After a composition that byte is no
        // longer an ASCII letter, so a second mark on the same letter is kept as it stands.
        if (p[r] == 0xCC && r + 1 < m_size && isAsciiLetter(p[w - 1]) && compose(p[w - 1], p[r + 1], first, second)) {
            p[w - 1] = first;
            p[w++] = second;
            // Skips the mark's second byte; the loop's own step moves past the CC.
            ++r;
            continue;
        }
        p[w++] = p[r];
    }
    m_size = w;
}

// Compacts the buffer in place, leaving out colour sequences and the terminal-size query. Other
// bytes, including escapes that match neither, are kept in order.
void DataBuffer::stripTerminalColorCodes() {
    if (!isValid() || !m_data) return;
    unsigned char* p = m_data;
    const uint32_t n = m_size;
    uint32_t w = 0;
    uint32_t r = 0;
    while (r < n) {
        if (p[r] != 0x1B) {
            p[w++] = p[r++];
            continue;
        }
        // The length test comes first so that memcmp cannot read past the end of the data.
        if (n - r >= sizeof kSizeQuery && memcmp(p + r, kSizeQuery, sizeof kSizeQuery) == 0) {
            r += sizeof kSizeQuery;
            continue;
        }
        if (r + 1 < n && p[r + 1] == '[') {
            // A colour sequence ends at the first "m", at most 15 bytes on.
            uint32_t limit = r + 15 < n - 1 ? r + 15 : n - 1;
            uint32_t m = r + 2;
            while (m <= limit && p[m] != 'm') ++m;
            // With 1B [ 3 1 m at r = 0, m stops at 4 and reading goes on at 5. If no "m" lies
            // within the limit, only the escape byte is copied below and the bytes after it are
            // scanned as usual.
            if (m <= limit) {
                r = m + 1;
                continue;
            }
        }
        p[w++] = p[r++];
    }
    m_size = w;
}
