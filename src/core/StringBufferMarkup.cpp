// StringBuffer members that write text into XML, HTML and JSON and read it
// back: escaping of the markup specials, character references, JSON string
// escapes and small element writers.

#include <new>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvCp1252.h"
#include "core/lvStaticTable.h"

namespace {

struct EntityEntry {
    const char* name;    // between '&' and ';'
    unsigned char code;  // Windows-1252
};

// Every reference the full decoders know by name (and the few numeric forms
// of characters above U+00FF that Windows-1252 holds), with its Windows-1252
// code. Sorted byte for byte.
constexpr EntityEntry kDecodeEntities[] = {
    {"#338", 0x8C},   {"#339", 0x9C},   {"#352", 0x8A},   {"#353", 0x9A},   {"#376", 0x9F},   {"#710", 0x88},
    {"#732", 0x98},   {"#8194", 0x20},  {"#8195", 0x20},  {"#8201", 0x20},  {"#8204", 0x20},  {"#8205", 0x20},
    {"#8206", 0x20},  {"#8207", 0x20},  {"#8211", 0x96},  {"#8212", 0x97},  {"#8216", 0x91},  {"#8217", 0x92},
    {"#8218", 0x82},  {"#8220", 0x93},  {"#8221", 0x94},  {"#8222", 0x84},  {"#8224", 0x86},  {"#8225", 0x87},
    {"#8230", 0x85},  {"#8240", 0x89},  {"#8249", 0x8B},  {"#8250", 0x9B},  {"#8364", 0x80},  {"#8482", 0x99},
    {"#x20AC", 0x80}, {"AElig", 0xC6},  {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Agrave", 0xC0}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4},   {"Ccedil", 0xC7}, {"Dagger", 0x87}, {"ETH", 0xD0},    {"Eacute", 0xC9},
    {"Ecirc", 0xCA},  {"Egrave", 0xC8}, {"Euml", 0xCB},   {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Igrave", 0xCC},
    {"Iuml", 0xCF},   {"Ntilde", 0xD1}, {"OElig", 0x8C},  {"Oacute", 0xD3}, {"Ocirc", 0xD4},  {"Ograve", 0xD2},
    {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},   {"Scaron", 0x8A}, {"THORN", 0xDE},  {"Uacute", 0xDA},
    {"Ucirc", 0xDB},  {"Ugrave", 0xD9}, {"Uuml", 0xDC},   {"Yacute", 0xDD}, {"Yuml", 0x9F},   {"aacute", 0xE1},
    {"acirc", 0xE2},  {"acute", 0xB4},  {"aelig", 0xE6},  {"agrave", 0xE0}, {"amp", 0x26},    {"apos", 0x27},
    {"aring", 0xE5},  {"atilde", 0xE3}, {"auml", 0xE4},   {"bdquo", 0x84},  {"brvbar", 0xA6}, {"bull", 0x95},
    {"ccedil", 0xE7}, {"cedil", 0xB8},  {"cent", 0xA2},   {"circ", 0x88},   {"copy", 0xA9},   {"curren", 0xA4},
    {"dagger", 0x86}, {"deg", 0xB0},    {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA},  {"egrave", 0xE8},
    {"emsp", 0x20},   {"ensp", 0x20},   {"eth", 0xF0},    {"euml", 0xEB},   {"euro", 0x80},   {"frac12", 0xBD},
    {"frac14", 0xBC}, {"frac34", 0xBE}, {"gt", 0x3E},     {"hellip", 0x85}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iexcl", 0xA1},  {"igrave", 0xEC}, {"iquest", 0xBF}, {"iuml", 0xEF},   {"laquo", 0xAB},  {"ldquo", 0x93},
    {"lrm", 0x20},    {"lsaquo", 0x8B}, {"lsquo", 0x91},  {"lt", 0x3C},     {"macr", 0xAF},   {"mdash", 0x97},
    {"micro", 0xB5},  {"middot", 0xB7}, {"nbsp", 0x20},   {"ndash", 0x96},  {"not", 0xAC},    {"ntilde", 0xF1},
    {"oacute", 0xF3}, {"ocirc", 0xF4},  {"oelig", 0x9C},  {"ograve", 0xF2}, {"ordf", 0xAA},   {"ordm", 0xBA},
    {"oslash", 0xF8}, {"otilde", 0xF5}, {"ouml", 0xF6},   {"para", 0xB6},   {"permil", 0x89}, {"plusmn", 0xB1},
    {"pound", 0xA3},  {"quot", 0x22},   {"raquo", 0xBB},  {"rdquo", 0x94},  {"reg", 0xAE},    {"rlm", 0x20},
    {"rsaquo", 0x9B}, {"rsquo", 0x92},  {"sbquo", 0x82},  {"scaron", 0x9A}, {"sect", 0xA7},   {"shy", 0xAD},
    {"sup1", 0xB9},   {"sup2", 0xB2},   {"sup3", 0xB3},   {"szlig", 0xDF},  {"thinsp", 0x20}, {"thorn", 0xFE},
    {"tilde", 0x98},  {"times", 0xD7},  {"trade", 0x99},  {"uacute", 0xFA}, {"ucirc", 0xFB},  {"ugrave", 0xF9},
    {"uml", 0xA8},    {"uuml", 0xFC},   {"yacute", 0xFD}, {"yen", 0xA5},    {"yuml", 0xFF},   {"zwj", 0x20},
    {"zwnj", 0x20},
};
static_assert(lvTableSorted(kDecodeEntities), "entity names must stay sorted and unique");

struct NameOnly {
    const char* name;
};

// The references encodeXMLSpecial leaves alone after an '&'.
constexpr NameOnly kKeptEntities[] = {
    {"AElig"},  {"Aacute"}, {"Acirc"},  {"Agrave"}, {"Aring"},  {"Atilde"}, {"Auml"},   {"Ccedil"}, {"ETH"},
    {"Eacute"}, {"Ecirc"},  {"Egrave"}, {"Euml"},   {"Iacute"}, {"Icirc"},  {"Igrave"}, {"Iuml"},   {"OElig"},
    {"Oacute"}, {"Ocirc"},  {"Ograve"}, {"Oslash"}, {"Otilde"}, {"Ouml"},   {"THORN"},  {"Uacute"}, {"Ucirc"},
    {"Ugrave"}, {"Uuml"},   {"Yacute"}, {"Yuml"},   {"aacute"}, {"acirc"},  {"acute"},  {"aelig"},  {"agrave"},
    {"amp"},    {"apos"},   {"aring"},  {"atilde"}, {"auml"},   {"bull"},   {"ccedil"}, {"cedil"},  {"cent"},
    {"copy"},   {"curren"}, {"deg"},    {"eacute"}, {"ecirc"},  {"egrave"}, {"eth"},    {"euml"},   {"frac12"},
    {"frac14"}, {"frac34"}, {"gt"},     {"iacute"}, {"icirc"},  {"iexcl"},  {"igrave"}, {"iquest"}, {"iuml"},
    {"lt"},     {"micro"},  {"middot"}, {"nbsp"},   {"not"},    {"ntilde"}, {"oacute"}, {"ocirc"},  {"oelig"},
    {"ograve"}, {"ordf"},   {"ordm"},   {"oslash"}, {"otilde"}, {"ouml"},   {"para"},   {"plusmn"}, {"pound"},
    {"quot"},   {"raquo"},  {"reg"},    {"sect"},   {"shy"},    {"sup1"},   {"sup2"},   {"sup3"},   {"szlig"},
    {"thorn"},  {"uacute"}, {"ucirc"},  {"ugrave"}, {"uml"},    {"uuml"},   {"yacute"}, {"yen"},    {"yuml"},
};
static_assert(lvTableSorted(kKeptEntities), "kept entity names must stay sorted and unique");

// Named entities of the bytes 0x80-0xFF read as Windows-1252; null where the
// byte is copied.
const char* const kHighEntities[128] = {
    "&euro;",   nullptr,    "&sbquo;",  nullptr,     // 80
    "&bdquo;",  "&hellip;", "&dagger;", "&Dagger;",  // 84
    "&circ;",   "&permil;", "&Scaron;", "&lsaquo;",  // 88
    "&OElig;",  nullptr,    nullptr,    nullptr,     // 8C
    nullptr,    "&lsquo;",  "&rsquo;",  "&ldquo;",   // 90
    "&rdquo;",  "&bull;",   "&ndash;",  "&mdash;",   // 94
    "&tilde;",  "&trade;",  "&scaron;", "&rsaquo;",  // 98
    "&oelig;",  nullptr,    nullptr,    "&Yuml;",    // 9C
    nullptr,    "&iexcl;",  "&cent;",   "&pound;",   // A0
    "&curren;", "&yen;",    "&brvbar;", "&sect;",    // A4
    "&uml;",    "&copy;",   "&ordf;",   "&laquo;",   // A8
    "&not;",    "&shy;",    "&reg;",    "&macr;",    // AC
    "&deg;",    "&plusmn;", "&sup2;",   "&sup3;",    // B0
    "&acute;",  "&micro;",  "&para;",   "&middot;",  // B4
    "&cedil;",  "&sup1;",   "&ordm;",   "&raquo;",   // B8
    "&frac14;", "&frac12;", "&frac34;", "&iquest;",  // BC
    "&Agrave;", "&Aacute;", "&Acirc;",  "&Atilde;",  // C0
    "&Auml;",   "&Aring;",  "&AElig;",  "&Ccedil;",  // C4
    "&Egrave;", "&Eacute;", "&Ecirc;",  "&Euml;",    // C8
    "&Igrave;", "&Iacute;", "&Icirc;",  "&Iuml;",    // CC
    "&ETH;",    "&Ntilde;", "&Ograve;", "&Oacute;",  // D0
    "&Ocirc;",  "&Otilde;", "&Ouml;",   "&times;",   // D4
    "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;",   // D8
    "&Uuml;",   "&Yacute;", "&THORN;",  "&szlig;",   // DC
    "&agrave;", "&aacute;", "&acirc;",  "&atilde;",  // E0
    "&auml;",   "&aring;",  "&aelig;",  "&ccedil;",  // E4
    "&egrave;", "&eacute;", "&ecirc;",  "&euml;",    // E8
    "&igrave;", "&iacute;", "&icirc;",  "&iuml;",    // EC
    "&eth;",    "&ntilde;", "&ograve;", "&oacute;",  // F0
    "&ocirc;",  "&otilde;", "&ouml;",   "&divide;",  // F4
    "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",   // F8
    "&uuml;",   "&yacute;", "&thorn;",  "&yuml;",    // FC
};

inline bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline unsigned hexDigitValue(unsigned char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

inline bool isSurrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Text produced in small pieces is gathered in a local block and appended
// when the block is full, so a long text causes few appends.
class ChunkWriter {
public:
    explicit ChunkWriter(StringBuffer& dest) : m_dest(dest), m_used(0), m_ok(true) {}
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void put(char c) {
        if (m_used == sizeof m_block) flush();
        m_block[m_used++] = c;
    }
    void put(const char* p, unsigned n) {
        if (n > sizeof m_block - m_used) {
            flush();
            if (n > sizeof m_block) {
                m_ok = m_dest.appendN(p, n) && m_ok;
                return;
            }
        }
        memcpy(m_block + m_used, p, n);
        m_used += n;
    }
    void putCodePoint(unsigned cp) {
        char utf8[4];
        put(utf8, lvUtf8Encode(cp, utf8));
    }
    // False when any append failed.
    bool flush() {
        if (m_used) {
            m_ok = m_dest.appendN(m_block, m_used) && m_ok;
            m_used = 0;
        }
        return m_ok;
    }

private:
    StringBuffer& m_dest;
    char m_block[256];
    unsigned m_used;
    bool m_ok;
};

// The entity of one of the five XML specials, or null.
inline const char* xmlSpecialEntity(char c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

// Writes n bytes with the five XML specials as entities. In an attribute
// value TAB, LF and CR also become references, since a parser would turn
// them into spaces.
void putEscaped(ChunkWriter& w, const char* p, unsigned n, bool attribute) {
    unsigned run = 0;
    for (unsigned i = 0; i < n; ++i) {
        const char* entity = xmlSpecialEntity(p[i]);
        if (!entity && attribute) {
            if (p[i] == '\t')
                entity = "&#9;";
            else if (p[i] == '\n')
                entity = "&#10;";
            else if (p[i] == '\r')
                entity = "&#13;";
        }
        if (!entity) continue;
        w.put(p + run, i - run);
        w.put(entity, static_cast<unsigned>(strlen(entity)));
        run = i + 1;
    }
    w.put(p + run, n - run);
}

// Writes text as one CDATA section. Each "]]>" inside is split across two
// sections so the text cannot end the section early.
void putCdata(ChunkWriter& w, const char* p, unsigned n) {
    w.put("<![CDATA[", 9);
    unsigned run = 0;
    for (unsigned i = 0; i + 2 < n; ++i) {
        if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            w.put(p + run, i + 2 - run);
            w.put("]]><![CDATA[", 12);
            run = i + 2;
        }
    }
    w.put(p + run, n - run);
    w.put("]]>", 3);
}

// Bytes a JSON string escape adds for one byte below 0xC0.
inline unsigned jsonExtraBytes(unsigned char b) {
    if (b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D) return 1;
    if (b < 0x20) return 5;
    if (b == '"' || b == '\\') return 1;
    return 0;
}

// Length of the UTF-8 sequence led by p[0] (0xC0 or above): the lead and the
// 10xxxxxx bytes after it, up to as many as the lead announces. A byte that is
// not a continuation ends the sequence, so a quote or control byte after a
// broken lead is still escaped.
inline unsigned utf8SequenceLength(const unsigned char* p, unsigned n) {
    unsigned char b = p[0];
    unsigned trail = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    unsigned len = 1;
    while (len <= trail && len < n && (p[len] & 0xC0) == 0x80) ++len;
    return len;
}

// The value of the hex digits among the four bytes at p, reading up to the
// first byte that is not one.
unsigned jsonHex4(const unsigned char* p) {
    unsigned v = 0;
    for (unsigned i = 0; i < 4 && isHexDigit(p[i]); ++i) v = (v << 4) | hexDigitValue(p[i]);
    return v;
}

// Whether the bytes after an '&' already start a reference that
// encodeXMLSpecial keeps: "#" (any numeric form) or a known name and ';'.
// Names with a vowel, C or T first also match with that letter in the other
// case, except acute, amp and apos.
bool startsKeptReference(const char* p, unsigned n) {
    if (n == 0) return false;
    if (p[0] == '#') return true;
    unsigned len = 0;
    while (len < n && len < 8 && p[len] != ';') ++len;
    if (len == 0 || len >= n || p[len] != ';') return false;
    if (lvTableFind(kKeptEntities, p, len)) return true;
    if (!strchr("ACEIOTUYaceiotuy", p[0])) return false;
    char swapped[8];
    memcpy(swapped, p, len);
    swapped[0] = static_cast<char>(p[0] ^ 0x20);
    const NameOnly* e = lvTableFind(kKeptEntities, swapped, len);
    if (!e) return false;
    return strcmp(e->name, "acute") != 0 && strcmp(e->name, "amp") != 0 && strcmp(e->name, "apos") != 0;
}

// One of the five predefined XML entities at p (after the '&'); its length
// through the ';' and its character, or 0.
unsigned matchPredefined(const char* p, unsigned n, char& c) {
    struct Predefined {
        const char* text;
        unsigned len;
        char c;
    };
    static const Predefined kPredefined[] = {
        {"amp;", 4, '&'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'},
    };
    for (const Predefined& e : kPredefined) {
        if (n >= e.len && memcmp(p, e.text, e.len) == 0) {
            c = e.c;
            return e.len;
        }
    }
    return 0;
}

// Writes a Windows-1252 code as the decoders do: one byte in the ISO form,
// UTF-8 of its character in the UTF-8 form.
inline void putCp1252(ChunkWriter& w, unsigned char code, bool utf8) {
    if (!utf8 || code < 0x80)
        w.put(static_cast<char>(code));
    else
        w.putCodePoint(lvCp1252ToUnicode(code));
}

// Decodes the character reference at p (just after an '&') into w; answers
// the bytes consumed after the '&', or 0 when it is left as text.
//
// Named references come from the entity table. "&#x" takes its whole digit
// run: a value of 1 to 255 is a Windows-1252 code; in the UTF-8 form a run of
// exactly four digits is also a code point. "&#" decimal takes 1 to 255 the
// same way. A ';' after the digits is consumed when present.
unsigned decodeReference(const char* p, unsigned n, ChunkWriter& w, bool utf8) {
    unsigned semi = 0;
    while (semi < n && semi < 10 && p[semi] != ';') ++semi;
    if (semi > 0 && semi < n && p[semi] == ';') {
        if (const EntityEntry* e = lvTableFind(kDecodeEntities, p, semi)) {
            putCp1252(w, e->code, utf8);
            return semi + 1;
        }
    }
    if (n < 2 || p[0] != '#') return 0;
    unsigned i = 1;
    unsigned value = 0;
    unsigned digits = 0;
    // Values saturate, so a long digit run cannot wrap into a small one.
    constexpr unsigned kSaturated = 0x7FFFFFFF;
    if (p[1] == 'x') {
        i = 2;
        while (i < n && isHexDigit(static_cast<unsigned char>(p[i]))) {
            value = value > 0xFFFFFFF ? kSaturated : (value << 4) | hexDigitValue(static_cast<unsigned char>(p[i]));
            ++i;
            ++digits;
        }
        if (value >= 1 && value <= 255) {
            putCp1252(w, static_cast<unsigned char>(value), utf8);
        } else if (utf8 && digits == 4 && !isSurrogate(value)) {
            w.putCodePoint(value);
        } else {
            return 0;
        }
    } else {
        while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
        if (i < n && p[i] == '+') ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') {
            value = value > 100000000 ? kSaturated : value * 10 + static_cast<unsigned>(p[i] - '0');
            ++i;
        }
        if (value < 1 || value > 255) return 0;
        putCp1252(w, static_cast<unsigned char>(value), utf8);
    }
    if (i < n && p[i] == ';') ++i;
    return i;
}

// The length of text up to its first NUL, looking at most n bytes (the whole
// NUL-terminated text for n of 0).
unsigned boundedLength(const char* text, unsigned n) {
    if (n == 0) return static_cast<unsigned>(strlen(text));
    const void* nul = memchr(text, '\0', n);
    return nul ? static_cast<unsigned>(static_cast<const char*>(nul) - text) : n;
}

}  // namespace

// ---- escaping in place ----------------------------------------------------

bool StringBuffer::jsonEscape() {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(m_str);
    const unsigned n = m_length;
    uint64_t extra = 0;
    for (unsigned i = 0; i < n;) {
        if (s[i] >= 0xC0) {
            i += utf8SequenceLength(s + i, n - i);
            continue;
        }
        extra += jsonExtraBytes(s[i]);
        ++i;
    }
    if (extra == 0) return true;
    if (n + extra + 4 > UINT32_MAX) return false;
    StringBuffer out;
    if (!out.expectNumBytes(static_cast<unsigned>(n + extra + 4))) return false;
    static const char kHex[] = "0123456789ABCDEF";
    unsigned run = 0;
    for (unsigned i = 0; i < n;) {
        unsigned char b = s[i];
        if (b >= 0xC0) {
            i += utf8SequenceLength(s + i, n - i);
            continue;
        }
        if (jsonExtraBytes(b) == 0) {
            ++i;
            continue;
        }
        out.appendN(m_str + run, i - run);
        char esc[6] = {'\\', 0, 0, 0, 0, 0};
        unsigned len = 2;
        switch (b) {
            case 0x08: esc[1] = 'b'; break;
            case 0x09: esc[1] = 't'; break;
            case 0x0A: esc[1] = 'n'; break;
            case 0x0C: esc[1] = 'f'; break;
            case 0x0D: esc[1] = 'r'; break;
            case '"':
            case '\\': esc[1] = static_cast<char>(b); break;
            default:
                esc[1] = 'u';
                esc[2] = '0';
                esc[3] = '0';
                esc[4] = kHex[b >> 4];
                esc[5] = kHex[b & 0xF];
                len = 6;
                break;
        }
        out.appendN(esc, len);
        run = ++i;
    }
    out.appendN(m_str + run, n - run);
    takeSb(out);
    return true;
}

int StringBuffer::encodeXMLSpecial() {
    int count = 0;
    StringBuffer out;
    unsigned run = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        const char* entity = nullptr;
        if (c == '<')
            entity = "&lt;";
        else if (c == '>')
            entity = "&gt;";
        else if (c == '&' && !startsKeptReference(m_str + i + 1, m_length - i - 1))
            entity = "&amp;";
        if (!entity) continue;
        if (count == 0 && !out.expectNumBytes(m_length + 16)) return 0;
        out.appendN(m_str + run, i - run);
        out.append(entity);
        run = i + 1;
        ++count;
    }
    if (count == 0) return 0;
    if (!out.appendN(m_str + run, m_length - run)) return 0;
    takeSb(out);
    return count;
}

void StringBuffer::encodeAllXmlSpecial() {
    StringBuffer out;
    ChunkWriter w(out);
    bool changed = false;
    unsigned run = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char b = static_cast<unsigned char>(m_str[i]);
        const char* entity = b >= 0x80 ? kHighEntities[b - 0x80] : xmlSpecialEntity(m_str[i]);
        if (!entity) continue;
        w.put(m_str + run, i - run);
        w.put(entity, static_cast<unsigned>(strlen(entity)));
        run = i + 1;
        changed = true;
    }
    if (!changed) return;
    w.put(m_str + run, m_length - run);
    if (w.flush()) takeSb(out);
}

int StringBuffer::replaceMarkupSpecials(bool quotes) {
    unsigned amps = 0, lts = 0, gts = 0, dquotes = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        switch (m_str[i]) {
            case '&': ++amps; break;
            case '<': ++lts; break;
            case '>': ++gts; break;
            case '"': dquotes += quotes ? 1 : 0; break;
            default: break;
        }
    }
    const int lastPass = static_cast<int>(quotes ? dquotes : gts);
    if (amps + lts + gts + dquotes == 0) return 0;
    StringBuffer out;
    ChunkWriter w(out);
    unsigned run = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        const char* entity = (c == '\'' || (c == '"' && !quotes)) ? nullptr : xmlSpecialEntity(c);
        if (!entity) continue;
        w.put(m_str + run, i - run);
        w.put(entity, static_cast<unsigned>(strlen(entity)));
        run = i + 1;
    }
    w.put(m_str + run, m_length - run);
    if (w.flush()) takeSb(out);
    return lastPass;
}

int StringBuffer::replaceXMLSpecial() { return replaceMarkupSpecials(false); }

int StringBuffer::replaceHTMLSpecial() { return replaceMarkupSpecials(true); }

bool StringBuffer::encodePreDefinedXmlEntities(unsigned startIndex) {
    if (startIndex >= m_length) return true;
    unsigned first = startIndex;
    while (first < m_length && m_str[first] != '&' && m_str[first] != '<' && m_str[first] != '>') ++first;
    if (first == m_length) return true;
    StringBuffer out;
    ChunkWriter w(out);
    w.put(m_str, first);
    unsigned run = first;
    for (unsigned i = first; i < m_length; ++i) {
        const char c = m_str[i];
        if (c != '&' && c != '<' && c != '>') continue;
        w.put(m_str + run, i - run);
        const char* entity = xmlSpecialEntity(c);
        w.put(entity, static_cast<unsigned>(strlen(entity)));
        run = i + 1;
    }
    w.put(m_str + run, m_length - run);
    if (!w.flush()) return false;
    takeSb(out);
    return true;
}

unsigned StringBuffer::removeInvalidXmlTagChars() {
    unsigned kept = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_str[i]);
        const bool valid = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '!' || c == '-' || c == '.' || c == ':' || c == '_';
        if (valid) m_str[kept++] = static_cast<char>(c);
    }
    if (kept != m_length) setLength(kept);
    return m_length;
}

// ---- decoding in place ----------------------------------------------------

int StringBuffer::decodeXMLSpecial() {
    if (!memchr(m_str, '&', m_length)) return 0;
    StringBuffer out;
    ChunkWriter w(out);
    int count = 0;
    unsigned run = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] != '&') continue;
        const char* p = m_str + i + 1;
        const unsigned left = m_length - i - 1;
        char c;
        unsigned len = 0;
        if (left >= 3 && memcmp(p, "lt;", 3) == 0) {
            c = '<';
            len = 3;
        } else if (left >= 3 && memcmp(p, "gt;", 3) == 0) {
            c = '>';
            len = 3;
        } else if (left >= 4 && memcmp(p, "amp;", 4) == 0) {
            c = '&';
            len = 4;
        }
        if (!len) continue;
        w.put(m_str + run, i - run);
        w.put(c);
        i += len;
        run = i + 1;
        ++count;
    }
    if (count == 0) return 0;
    w.put(m_str + run, m_length - run);
    if (w.flush()) takeSb(out);
    return count;
}

int StringBuffer::decodePreDefinedXmlEntities(unsigned startIndex) {
    if (startIndex >= m_length) return 0;
    // The pass ends at the first NUL, and so does the content afterwards.
    const char* nul = static_cast<const char*>(memchr(m_str, '\0', m_length));
    const unsigned end = nul ? static_cast<unsigned>(nul - m_str) : m_length;
    StringBuffer out;
    ChunkWriter w(out);
    int count = 0;
    unsigned run = 0;
    for (unsigned i = startIndex; i < end; ++i) {
        if (m_str[i] != '&') continue;
        char c;
        const unsigned len = matchPredefined(m_str + i + 1, end - i - 1, c);
        if (!len) continue;
        w.put(m_str + run, i - run);
        w.put(c);
        i += len;
        run = i + 1;
        ++count;
    }
    if (count == 0) {
        if (end < m_length) setLength(end);
        return 0;
    }
    w.put(m_str + run, end - run);
    if (w.flush()) takeSb(out);
    return count;
}

// Both full decoders read the text once, left to right: what a reference
// produces is never read again, so "&amp;lt;" gives "&lt;".
void StringBuffer::decodeAllReferences(bool utf8) {
    if (!memchr(m_str, '&', m_length)) return;
    StringBuffer out;
    ChunkWriter w(out);
    bool changed = false;
    unsigned run = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_str[i] != '&') continue;
        w.put(m_str + run, i - run);
        const unsigned used = decodeReference(m_str + i + 1, m_length - i - 1, w, utf8);
        if (used == 0) {
            run = i;
            continue;
        }
        i += used;
        run = i + 1;
        changed = true;
    }
    if (!changed) return;
    w.put(m_str + run, m_length - run);
    if (w.flush()) takeSb(out);
}

void StringBuffer::decodeAllXmlSpecialIso() { decodeAllReferences(false); }

void StringBuffer::decodeAllXmlSpecialUtf8() { decodeAllReferences(true); }

// ---- appending ------------------------------------------------------------

bool StringBuffer::appendAndXmlEntityEncode(const char* text, unsigned n) {
    if (!text) return true;
    const unsigned len = boundedLength(text, n);
    if (len == 0) return true;
    if (pointsIntoText(text)) {
        StringBuffer copy;
        return copy.appendN(text, len) && appendAndXmlEntityEncode(copy.m_str, len);
    }
    if (static_cast<uint64_t>(len) * 5 > UINT32_MAX || !expectNumBytes(len * 5)) return false;
    unsigned run = 0;
    for (unsigned i = 0; i < len; ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>') continue;
        appendRaw(text + run, i - run);
        append(xmlSpecialEntity(c));
        run = i + 1;
    }
    appendRaw(text + run, len - run);
    return true;
}

bool StringBuffer::jsonDecode(const char* data, unsigned n, StringBuffer& out) {
    if (!data || n == 0) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    ChunkWriter w(out);
    unsigned i = 0;
    while (i < n) {
        if (p[i] != '\\') {
            const void* bs = memchr(p + i, '\\', n - i);
            const unsigned stop = bs ? static_cast<unsigned>(static_cast<const unsigned char*>(bs) - p) : n;
            w.put(data + i, stop - i);
            i = stop;
            continue;
        }
        if (i + 1 >= n) break;  // a final lone backslash ends the text
        const unsigned char e = p[i + 1];
        i += 2;
        switch (e) {
            case '"':
            case '/':
            case '\\': w.put(static_cast<char>(e)); break;
            case 'b': w.put('\b'); break;
            case 'f': w.put('\f'); break;
            case 'n': w.put('\n'); break;
            case 'r': w.put('\r'); break;
            case 't': w.put('\t'); break;
            case 'u': {
                if (n - i < 4) {
                    w.put(data + i, n - i);
                    i = n;
                    break;
                }
                unsigned cp = jsonHex4(p + i);
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high half joins the low half of the escape that follows.
                    if (n - i >= 6 && p[i] == '\\' && p[i + 1] == 'u') {
                        const unsigned low = jsonHex4(p + i + 2);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            i += 6;
                            w.putCodePoint(cp);
                            break;
                        }
                    }
                    cp = 0xFFFD;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                w.putCodePoint(cp);
                break;
            }
            default: break;  // an unknown escape is dropped with its backslash
        }
    }
    return w.flush();
}

bool StringBuffer::appendJsonMember(bool withComma, const char* name, const char* value) {
    StringBuffer escaped(value);
    if (!escaped.jsonEscape()) return false;
    bool ok = !withComma || appendChar(',');
    ok = ok && appendChar('"') && append(name) && appendChar3('"', ':', '"');
    return ok && append(escaped) && appendChar('"');
}

bool StringBuffer::simpleXml(const char* tag, const char* content, int count, const char* const* attrNames,
                             const char* const* attrValues) {
    bool ok = appendChar('<') && append(tag);
    for (int i = 0; ok && attrNames && i < count; ++i) {
        if (!attrNames[i]) continue;
        ok = appendChar(' ') && append(attrNames[i]) && appendChar2('=', '"') &&
             append(attrValues ? attrValues[i] : nullptr) && appendChar('"');
    }
    if (!ok) return false;
    if (!content || !*content) return appendChar2(' ', '/') && appendChar('>');
    StringBuffer body(content);
    body.encodeXMLSpecial();
    return appendChar('>') && append(body) && appendChar2('<', '/') && append(tag) && appendChar('>');
}

void StringBuffer::appendXml(const char* text) {
    if (!text) return;
    if (pointsIntoText(text)) {
        StringBuffer copy(text);
        appendXml(copy.m_str);
        return;
    }
    const unsigned n = static_cast<unsigned>(strlen(text));
    ChunkWriter w(*this);
    if (memchr(text, '\n', n) || memchr(text, '\t', n))
        putCdata(w, text, n);
    else
        putEscaped(w, text, n, false);
    w.flush();
}

bool StringBuffer::appendXmlStartTag(const char* tag, ExtPtrArray* attributes) {
    if (!appendChar('<') || !append(tag)) return false;
    ChunkWriter w(*this);
    for (int i = 0; attributes && i < attributes->getSize(); ++i) {
        StringPair* pair = static_cast<StringPair*>(attributes->elementAt(i));
        if (!pair) continue;
        const char* key = pair->getKey();
        const char* value = pair->getValue();
        w.put(' ');
        w.put(key, static_cast<unsigned>(strlen(key)));
        w.put("=\"", 2);
        putEscaped(w, value, static_cast<unsigned>(strlen(value)), true);
        w.put('"');
    }
    w.put('>');
    return w.flush();
}

bool StringBuffer::appendXmlOpenTag(const char* tag, ExtPtrArray* attributes) {
    return appendXmlStartTag(tag, attributes) && appendChar('\n');
}

bool StringBuffer::appendXml(const char* tag, ExtPtrArray* attributes, const char* content) {
    if (!appendXmlStartTag(tag, attributes)) return false;
    appendXml(content);
    return appendXmlCloseTag(tag);
}

bool StringBuffer::appendXmlCloseTag(const char* tag) {
    return appendChar2('<', '/') && append(tag) && appendChar2('>', '\n');
}

bool StringBuffer::appendXmlNoCdata(const char* text) {
    if (!text || !*text) return false;
    if (pointsIntoText(text)) {
        StringBuffer copy(text);
        return appendXmlNoCdata(copy.m_str);
    }
    ChunkWriter w(*this);
    putEscaped(w, text, static_cast<unsigned>(strlen(text)), false);
    return w.flush();
}

void StringBuffer::appendXmlNoCdataN(const char* text, unsigned n) {
    if (!text || n == 0) return;
    const unsigned len = boundedLength(text, n);
    if (pointsIntoText(text)) {
        StringBuffer copy;
        if (copy.appendN(text, len)) appendXmlNoCdataN(copy.m_str, len);
        return;
    }
    ChunkWriter w(*this);
    putEscaped(w, text, len, false);
    w.flush();
}
