/*
 * Converts Japanese text between Shift-JIS, ISO-2022-JP and EUC-JP, with JIS row and column bytes
 * as the common middle form. The four converters walk their input once by index and write through
 * an OutputBlock, whose destructor appends the remainder, so leaving a loop early still delivers
 * what was produced. sjisToJis and jisToSjis do the arithmetic for ordinary pairs, while the IBM
 * extension rows go through range and lookup tables. HanToZen widens katakana and reports how many
 * following bytes it used, which the caller must add to its index. Shift modes live in locals or
 * in an Iso2022Writer, so nothing carries over between calls.
 */
#include "text/Japanese.h"

#include "text/CodePageCache.h"
#include "text/OutputBlock.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;
// Bytes gathered before an append to the caller's buffer; it affects the number of appends, not
// the output.
constexpr unsigned kBlock = 200;

// Shift-JIS codes of the full-width forms of the half-width katakana A1-DF.
const uint16_t kFullWidthKatakana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385,
    0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, 0x8350, 0x8352,
    0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384,
    0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

// The range stops at 0xEF because sjisToJis maps that lead to rows 0x7D and 0x7E, the last ones a
// 7-bit pair can name. Leads 0xFA-0xFC need ibmExtensionToJis instead.
bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

bool isTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC; }

bool isHalfWidthKatakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// One lead byte covers two JIS rows: trails below 0x9F belong to the odd row, the others to the
// even one. For 83 41, r is 2 * 0x13 = 0x26, less one is 0x25, and the column is 0x41 - 0x1F =
// 0x22. The caller must have checked the lead, since nothing is checked here.
void sjisToJis(unsigned char s1, unsigned char s2, unsigned char& j1, unsigned char& j2) {
    int r = s1 <= 0x9F ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0);
    if (s2 < 0x9F) --r;
    j1 = static_cast<unsigned char>(r);
    // Trails from 0x80 subtract one more than those below, because Shift-JIS skips 0x7F: 0x7E
    // gives column 0x5F and 0x80 gives 0x60.
    j2 = static_cast<unsigned char>(s2 < 0x80 ? s2 - 0x1F : s2 < 0x9F ? s2 - 0x20 : s2 - 0x7E);
}

// The inverse of sjisToJis: 25 22 gives lead 0x26 / 2 + 0x70 = 0x83 and, the row being odd, trail
// 0x22 + 0x1F = 0x41. Rows from 0x5F use the base 0xB0, so the lead jumps from 0x9F to 0xE0 over
// the half-width katakana.
void jisToSjis(unsigned char j1, unsigned char j2, unsigned char& s1, unsigned char& s2) {
    s1 = static_cast<unsigned char>((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0));
    if (j1 & 1)
        s2 = static_cast<unsigned char>(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    else
        s2 = static_cast<unsigned char>(j2 + 0x7E);
}

// The JIS cell (rows 0x79-0x7C) of an IBM extension code FA40-FC4B.
bool ibmExtensionToJis(unsigned char lead, unsigned char t, unsigned char& row, unsigned char& col) {
    struct Range {
        unsigned char lead, lo, hi, row;
        int shift;
    };
    // Column is trail plus shift, so FA 5C becomes row 0x79, column 0x5C - 0x3B = 0x21. Ranges
    // break where a row fills up and around trail 0x7F, hence the shifts that differ by one on
    // either side of it.
    static const Range kRanges[] = {
        {0xFA, 0x40, 0x49, 0x7C, 0x31},  {0xFA, 0x55, 0x57, 0x7C, 0x27},  {0xFA, 0x5C, 0x7E, 0x79, -0x3B},
        {0xFA, 0x80, 0xBA, 0x79, -0x3C}, {0xFA, 0xBB, 0xFC, 0x7A, -0x9A}, {0xFB, 0x40, 0x5B, 0x7A, 0x23},
        {0xFB, 0x5C, 0x7E, 0x7B, -0x3B}, {0xFB, 0x80, 0xBA, 0x7B, -0x3C}, {0xFB, 0xBB, 0xFC, 0x7C, -0x9A},
        {0xFC, 0x40, 0x4B, 0x7C, 0x23},
    };
    for (const Range& r : kRanges) {
        if (r.lead == lead && t >= r.lo && t <= r.hi) {
            row = r.row;
            col = static_cast<unsigned char>(t + r.shift);
            return true;
        }
    }
    // Trails in the gaps, such as FA 4A, have no cell here; row and col are left unset and must
    // not be read.
    return false;
}

// ISO-2022-JP output state: switches to JIS X 0208 before a pair and back
// to ASCII before a single byte.
class Iso2022Writer {
public:
    explicit Iso2022Writer(DataBuffer& out) : m_block(out), m_double(false) {}
    // This body runs before m_block is destroyed and flushed, so the closing escape still reaches
    // the output and the text ends in ASCII.
    ~Iso2022Writer() {
        if (m_double) m_block.put3(ESC, '(', 'B');
    }
    void single(unsigned char b) {
        if (m_double) {
            m_block.put3(ESC, '(', 'B');
            m_double = false;
        }
        m_block.put(b);
    }
    // The escape is written only on a change of state, so a run of pairs shares one ESC $ B.
    void pair(unsigned char j1, unsigned char j2) {
        if (!m_double) {
            m_block.put3(ESC, '$', 'B');
            m_double = true;
        }
        m_block.put2(j1, j2);
    }
    // Writes two bytes without an escape and without touching m_double.
    void raw(unsigned char a, unsigned char b) { m_block.put2(a, b); }

private:
    OutputBlock<kBlock> m_block;
    bool m_double;
};

}  // namespace

int Japanese::HanToZen(const unsigned char* next, unsigned count, int& first, int& second, int kind) {
    int kana = first;
    // The range test guards the table index; any other value yields code 0, which sets first and
    // second to 0 and consumes nothing.
    uint16_t code = (kana >= 0xA1 && kana <= 0xDF) ? kFullWidthKatakana[kana - 0xA1] : 0;
    first = code >> 8;
    second = code & 0xFF;
    if (!code || !next) return 0;
    unsigned char mark = 0;
    int width = 0;
    // The mark is only looked at here. It counts as consumed when a branch below combines it;
    // otherwise 0 is returned and the caller converts it as a character of its own.
    if (kind == kShiftJis && count >= 1) {
        mark = next[0];
        width = 1;
    } else if (kind == kEucJp && count >= 2 && next[0] == 0x8E) {
        mark = next[1];
        width = 2;
    }
    // These are the katakana whose voiced form directly follows the plain one in Shift-JIS. For B6
    // followed by DE, 0x834A becomes 0x834B.
    bool voicable = (kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE);
    if (mark == 0xDE && voicable) {
        second += 1;
        return width;
    }
    if (mark == 0xDE && kana == 0xB3) {  // U with the voiced mark is VU
        first = 0x83;
        second = 0x94;
        return width;
    }
    // The semi-voiced form comes two codes after the plain one, and only for CA-CE: CA followed by
    // DF turns 0x836E into 0x8370.
    if (mark == 0xDF && kana >= 0xCA && kana <= 0xCE) {
        second += 2;
        return width;
    }
    return 0;
}

void Japanese::ShiftJisToIso2022(const unsigned char* p, unsigned n, DataBuffer& out, LogBase&) {
    if (!p || n == 0) return;
    Iso2022Writer w(out);
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b <= 0x80) {
            w.single(b);
            ++i;
        } else if (isLead(b) || (b >= 0xFA && b <= 0xFC)) {
            // Breaking out still runs the writer's destructor, so the return to ASCII is written
            // even then.
            if (i + 1 == n) break;  // a lead byte at the end is dropped
            unsigned char t = p[i + 1];
            unsigned char j1, j2;
            if (isLead(b) && isTrail(t)) {
                sjisToJis(b, t, j1, j2);
                w.pair(j1, j2);
            } else if (!isLead(b) && ibmExtensionToJis(b, t, j1, j2)) {
                w.pair(j1, j2);
            } else {
                w.raw(b, t);
            }
            i += 2;
        } else if (isHalfWidthKatakana(b)) {
            int first = b, second = 0;
            // At the last byte the count is 0, so HanToZen reads nothing through the pointer past
            // the end.
            int used = HanToZen(p + i + 1, n - i - 1, first, second, kShiftJis);
            unsigned char j1, j2;
            sjisToJis(static_cast<unsigned char>(first), static_cast<unsigned char>(second), j1, j2);
            w.pair(j1, j2);
            // Skips the katakana and a combined mark: B6 DE yields the single pair 25 2C and
            // advances by two.
            i += 1 + unsigned(used);
        } else {
            // 0xA0, 0xF0-0xF9, 0xFD-0xFF: no JIS form; passed on in the ASCII state.
            w.single(b);
            ++i;
        }
    }
}

void Japanese::Iso2022ToShiftJis(const unsigned char* p, unsigned n, DataBuffer& out, LogBase&) {
    if (!p || n == 0) return;
    // Fetched once per call; it may be null, which the pair branch below checks.
    const unsigned char* lastBlock = GetSjisFrom2022_LastBlock();
    OutputBlock<kBlock> o(out);
    bool dbl = false, kana = false, shiftedOut = false;
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        // SI is a control only after an SO; otherwise it falls through to the branches below. It
        // must be tested before dbl and kana, or it would be taken as text.
        if (b == SI && shiftedOut) {
            dbl = kana = shiftedOut = false;
            ++i;
        } else if (b == '\n' || b == '\r') {
            // A line end closes double-byte mode even without an escape, so a missing ESC ( B
            // damages one line at most. Katakana mode outlasts the line end.
            if (dbl) dbl = kana = false;
            o.put(b);
            ++i;
        } else if (b == ESC) {
            // A run of ESC bytes counts as one. Input ending inside an escape ends the conversion,
            // and the block's destructor appends what came before.
            unsigned j = i + 1;
            while (j < n && p[j] == ESC) ++j;
            if (j >= n) return;
            unsigned char c = p[j];
            if (c == '$' || c == '(') {
                if (j + 1 >= n) return;
                unsigned char f = p[j + 1];
                if (c == '$' && (f == '@' || f == 'B')) {
                    dbl = true;
                    kana = false;
                } else if (c == '(' && (f == 'B' || f == 'J')) {
                    dbl = kana = false;
                } else if (c == '(' && f == 'I') {
                    kana = true;
                    dbl = false;
                }
                i = j + 2;
            } else {
                // Any other escape loses its ESC and the byte after it, with the modes unchanged.
                i = j + 1;
            }
        } else if (dbl) {
            if (i + 1 == n) return;  // a lone byte of a pair is dropped
            unsigned char j1 = b, j2 = p[i + 1];
            if (j1 >= 0x79 && j1 <= 0x7C && j2 >= 0x21 && j2 <= 0x7E && lastBlock) {
                // The table holds 94 codes a row, two bytes each: 7A 22 lies at 2 * (94 + 1) =
                // 190. The arithmetic of jisToSjis would give these rows the leads 0xED and 0xEE
                // instead.
                const unsigned char* code = lastBlock + 2 * ((j1 - 0x79) * 94 + (j2 - 0x21));
                o.put2(code[0], code[1]);
            } else {
                unsigned char s1, s2;
                jisToSjis(j1, j2, s1, s2);
                o.put2(s1, s2);
            }
            i += 2;
        } else if (kana) {
            // Seven-bit katakana differ from the Shift-JIS ones by the high bit alone: 0x31
            // becomes 0xB1.
            o.put(static_cast<unsigned char>(b + 0x80));
            ++i;
        } else if (b == SO) {
            shiftedOut = kana = true;
            ++i;
        } else {
            o.put(b);
            ++i;
        }
    }
}

void Japanese::ShiftJisToEuc(const unsigned char* p, unsigned n, DataBuffer& out, bool widenKatakana, LogBase&) {
    if (!p || n == 0) return;
    OutputBlock<kBlock> o(out);
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (isLead(b)) {
            if (i + 1 == n) break;
            unsigned char t = p[i + 1];
            if (isTrail(t)) {
                unsigned char j1, j2;
                sjisToJis(b, t, j1, j2);
                // EUC-JP is the JIS pair with both high bits set: 83 41 becomes 25 22 and then A5
                // A2.
                o.put2(static_cast<unsigned char>(j1 | 0x80), static_cast<unsigned char>(j2 | 0x80));
            } else {
                o.put2(b, t);
            }
            i += 2;
        } else if (isHalfWidthKatakana(b)) {
            if (!widenKatakana) {
                // Unwidened katakana keep their byte value and gain the prefix 0x8E, so one byte
                // becomes two.
                o.put2(0x8E, b);
                ++i;
                continue;
            }
            int first = b, second = 0;
            int used = HanToZen(p + i + 1, n - i - 1, first, second, kShiftJis);
            unsigned char j1, j2;
            sjisToJis(static_cast<unsigned char>(first), static_cast<unsigned char>(second), j1, j2);
            o.put2(static_cast<unsigned char>(j1 | 0x80), static_cast<unsigned char>(j2 | 0x80));
            i += 1 + unsigned(used);
        } else {
            o.put(b);
            ++i;
        }
    }
}

void Japanese::EucToShiftJis(const unsigned char* p, unsigned n, DataBuffer& out, bool widenKatakana, LogBase&) {
    if (!p || n == 0) return;
    OutputBlock<kBlock> o(out);
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b >= 0xA1 && b <= 0xFE) {
            if (i + 1 == n) break;
            unsigned char t = p[i + 1];
            if (t >= 0xA1 && t <= 0xFE) {
                unsigned char s1, s2;
                // Clearing the high bits gives the JIS pair that jisToSjis expects.
                jisToSjis(static_cast<unsigned char>(b - 0x80), static_cast<unsigned char>(t - 0x80), s1, s2);
                o.put2(s1, s2);
            } else {
                o.put2(b, t);
            }
            i += 2;
        } else if (b == 0x8E) {
            if (i + 1 == n) break;
            unsigned char k = p[i + 1];
            if (!isHalfWidthKatakana(k)) {
                o.put2(b, k);
                i += 2;
            } else if (!widenKatakana) {
                o.put(k);
                i += 2;
            } else {
                int first = k, second = 0;
                // HanToZen already answers in Shift-JIS, so no step through JIS is needed. A mark
                // here takes two bytes with its prefix: 8E B6 8E DE gives 83 4B and advances by
                // four.
                int used = HanToZen(p + i + 2, n - i - 2, first, second, kEucJp);
                o.put2(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
                i += 2 + unsigned(used);
            }
        } else {
            o.put(b);
            ++i;
        }
    }
}

// Follows the shift modes without converting, so the result points into p itself.
const unsigned char* Japanese::findAsciiCharInIso2022(unsigned char a, unsigned char b, const unsigned char* p,
                                                      unsigned n, LogBase&) {
    if (!p) return nullptr;
    bool dbl = false, kana = false, shiftedOut = false, quoted = false;
    unsigned i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == ESC) {
            unsigned j = i + 1;
            while (j < n && p[j] == ESC) ++j;
            if (j >= n) return nullptr;
            unsigned char x = p[j];
            if (x == '$' || x == '(') {
                if (j + 1 >= n) return nullptr;
                unsigned char f = p[j + 1];
                if (x == '$' && (f == '@' || f == 'B')) {
                    dbl = true;
                    kana = false;
                } else if (x == '(' && (f == 'B' || f == 'J')) {
                    // Returning to ASCII must also clear shiftedOut here, since the search below
                    // treats either flag as katakana.
                    dbl = kana = shiftedOut = false;
                } else if (x == '(' && f == 'I') {
                    kana = true;
                    dbl = false;
                }
                i = j + 2;
            } else {
                i = j + 1;
            }
        } else if (dbl) {
            if (c == '\n' || c == '\r') {
                dbl = kana = false;
                ++i;
            } else if (i + 1 >= n) {
                return nullptr;
            } else {
                // Pairs are skipped whole because their bytes can look like ASCII: 24 22 holds a
                // '"' that would otherwise flip the quote state.
                i += 2;
            }
        } else if (kana || shiftedOut) {
            if (c == SI && shiftedOut) kana = shiftedOut = false;
            ++i;
        } else {
            // The match comes before the quote test, so a search for '"' itself finds an opening
            // quote.
            if (!quoted && (c == a || c == b)) return p + i;
            if (c == '"')
                quoted = !quoted;
            else if (c == SO)
                kana = shiftedOut = true;
            ++i;
        }
    }
    return nullptr;
}

// A null from the cache is passed on; Iso2022ToShiftJis then falls back to jisToSjis for these
// rows.
const unsigned char* Japanese::GetSjisFrom2022_LastBlock() { return CodePageCache::sjisFrom2022LastBlock(); }
