/*
 * Turns bytes into base-N text and back, with nearly all the work driven by lookup tables that the
 * compiler builds from the alphabet strings. Base64 encoding has one path for broken lines, shared
 * by the text and sink forms, and one for a single line written straight into reserved space. All
 * base64 decoding runs through one routine that tries whole groups first and falls back to one
 * symbol at a time. The other encoders collect output in small blocks and must flush at the end,
 * while the base58 coders do long arithmetic on a temporary digit or word array. The methods share
 * no mutable state; the line length is the only member read here.
 */
#include "text/ContentCoding.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"

namespace {

// The position of a character in each alphabet is its symbol value, so the order must not change:
// the encoders index these strings and the decode tables are derived from them.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr char kEda[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ(),-./=";

// Marks characters that are not one of the 64 symbols, '=' included. Real values stop at 63, so it
// cannot collide with one.
constexpr unsigned char kSkip = 0xFF;
// The value just above the 32 real ones, which lets the decoder tell padding from the symbol of
// value 0.
constexpr unsigned char kBase32Pad = 32;
constexpr unsigned char kBase32Bad = 0xFF;

struct Base64Table {
    unsigned char value[256];
    constexpr Base64Table() : value() {
        for (unsigned i = 0; i < 256; ++i) value[i] = kSkip;
        for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(kBase64[i])] = static_cast<unsigned char>(i);
    }
};
// Must stay constexpr and stand before kBase64Quads, whose constructor reads it at compile time.
constexpr Base64Table kBase64Decode;

// Two symbols for each 12 bits of input, so a group of three bytes is two
// lookups.
struct Base64Pairs {
    char pair[4096][2];
    constexpr Base64Pairs(const char* alphabet) : pair() {
        for (unsigned i = 0; i < 4096; ++i) {
            // The index is 12 bits of input: the upper six choose the first symbol and the lower
            // six the second.
            pair[i][0] = alphabet[i >> 6];
            pair[i][1] = alphabet[i & 63];
        }
    }
};
constexpr Base64Pairs kBase64Pairs(kBase64);
constexpr Base64Pairs kBase64UrlPairs(kBase64Url);

// For the symbol in each of the four places of a group, its six bits at
// their place in the three output bytes (first byte lowest), or kQuadBad for
// anything but the 64 symbols: OR-ing the four values decodes a clean group
// and flags one that needs the tolerant path.
constexpr uint32_t kQuadBad = 0x01000000;
struct Base64QuadTable {
    uint32_t value[4][256];
    constexpr Base64QuadTable() : value() {
        for (unsigned c = 0; c < 256; ++c) {
            const uint32_t v = kBase64Decode.value[c];
            if (v == kSkip) {
                for (unsigned k = 0; k < 4; ++k) value[k][c] = kQuadBad;
                continue;
            }
            // Symbol 0 fills the top six bits of byte 0, symbol 1 is split over bytes 0 and 1,
            // symbol 2 over bytes 1 and 2, and symbol 3 fills the low six bits of byte 2. For
            // "TWFu" the values 19, 22, 5 and 46 give 0x4C, 0x6001, 0x400100 and 0x2E0000, which
            // OR to 0x6E614D: the bytes 4D 61 6E, "Man". Bit 24 stays clear for real symbols,
            // which is why kQuadBad can use it.
            value[0][c] = v << 2;
            value[1][c] = (v >> 4) | ((v & 15) << 12);
            value[2][c] = ((v >> 2) << 8) | ((v & 3) << 22);
            value[3][c] = v << 16;
        }
    }
};
constexpr Base64QuadTable kBase64Quads;

// Writes the four symbols of each of the groups whole groups of three bytes.
inline void encodeGroups(const unsigned char* p, unsigned groups, char* out, const Base64Pairs& table) {
    for (; groups; --groups, p += 3, out += 4) {
        // The first byte goes highest, so the upper and lower 12 bits of the 24-bit value are the
        // two pair lookups in output order.
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        std::memcpy(out, table.pair[v >> 12], 2);
        std::memcpy(out + 2, table.pair[v & 0xFFF], 2);
    }
}

// The last one or two bytes as four symbols with padding.
inline void encodeTail(const unsigned char* p, unsigned n, char* out, const char* alphabet) {
    // Needs n of 1 or 2, since p[0] is read unconditionally. The missing bytes count as zero bits:
    // the single byte 0x4D gives the values 19 and 16, thus "TQ==".
    uint32_t v = uint32_t(p[0]) << 16;
    if (n > 1) v |= uint32_t(p[1]) << 8;
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = n > 1 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

// Covers ASCII only, so a caller must rule out characters from 0x80 up before indexing. Both
// letter cases map to the same value.
struct Base32Table {
    unsigned char value[128];
    constexpr Base32Table() : value() {
        for (unsigned i = 0; i < 128; ++i) value[i] = kBase32Bad;
        for (unsigned i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<unsigned char>(i);
            value['a' + i] = static_cast<unsigned char>(i);
        }
        for (unsigned i = 0; i < 6; ++i) value['2' + i] = static_cast<unsigned char>(26 + i);
        value['='] = kBase32Pad;
    }
};
constexpr Base32Table kBase32Decode;

// Covers ASCII only, like the base32 table. The entries are signed so that -1 can mark a character
// outside the alphabet.
struct Base58Table {
    signed char value[128];
    constexpr Base58Table() : value() {
        for (unsigned i = 0; i < 128; ++i) value[i] = -1;
        for (unsigned i = 0; i < 58; ++i) value[static_cast<unsigned char>(kBase58[i])] = static_cast<signed char>(i);
    }
};
constexpr Base58Table kBase58Decode;

// Values of '(' to 'Z'; the characters of that range outside the alphabet read as 0.
struct EdaTable {
    uint16_t value['Z' - '(' + 1];
    constexpr EdaTable() : value() {
        // '(' is the lowest character of the alphabet, so the subtraction cannot go negative, and
        // 'Z' is the highest, so the index stays inside the array.
        for (unsigned i = 0; i < 43; ++i) value[static_cast<unsigned char>(kEda[i]) - '('] = static_cast<uint16_t>(i);
    }
};
constexpr EdaTable kEdaDecode;

// Where staged output goes: appended to a text, or written to a sink.
class AppendTo {
public:
    AppendTo(StringBuffer& out) : m_out(out) {}
    bool operator()(const char* p, unsigned n) { return m_out.appendN(p, n); }

private:
    StringBuffer& m_out;
};

// Holds references only, so the sink, its parameters and the log must outlive the Staging object
// that carries a copy of this.
class WriteTo {
public:
    WriteTo(_lvOutput& out, _lvIoParams& io, LogBase& log) : m_out(out), m_io(io), m_log(log) {}
    bool operator()(const char* p, unsigned n) { return m_out.writeBytes(p, n, m_io, m_log); }

private:
    _lvOutput& m_out;
    _lvIoParams& m_io;
    LogBase& m_log;
};

// Output is staged in small fixed blocks so that long inputs cost few appends.
template <unsigned N, class Target = AppendTo>
class Staging {
public:
    explicit Staging(Target target) : m_target(target), m_n(0) {}
    // Flushes as soon as the block is full, so there is room for one more character on each entry.
    // The caller still has to call flush at the end, or the last partial block is lost.
    bool put(char c) {
        m_buf[m_n++] = c;
        return m_n < N || flush();
    }
    bool putN(const char* p, unsigned k) {
        while (k) {
            // Takes what fits in the block or what is left, whichever is smaller, so a long input
            // passes through in pieces of exactly N bytes.
            unsigned piece = N - m_n < k ? N - m_n : k;
            std::memcpy(m_buf + m_n, p, piece);
            m_n += piece;
            p += piece;
            k -= piece;
            if (m_n == N && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        bool ok = m_n == 0 || m_target(m_buf, m_n);
        // The count is reset even when the target fails, so the staged bytes are gone and the
        // caller must give up on false rather than retry.
        m_n = 0;
        return ok;
    }

private:
    Target m_target;
    unsigned m_n;
    char m_buf[N];
};

// Base64 in lines of the smallest multiple of 4 symbols not below
// lineLength, each followed by lineBreak, and the padded tail followed by
// CRLF (a last group that closed a line is thus followed by two breaks).
// Base64 in lines of the smallest multiple of 4 symbols not below
// lineLength, each followed by lineBreak, and the padded tail followed by
// CRLF (a last group that closed a line is thus followed by two breaks).
// The text is made in blocks of a few kilobytes, each handed to write.
template <class Write>
bool writeBase64Lines(const unsigned char* p, unsigned n, unsigned lineLength, const char* lineBreak, Write&& write) {
    const unsigned breakLen = unsigned(strlen(lineBreak));
    // Rounds the line up to whole groups: 76 gives 19 groups and 76 symbols, 10 gives 3 groups and
    // 12 symbols. A group is therefore never split by a line break.
    const unsigned groupsPerLine = lineLength < 4 ? 1 : (lineLength + 3) / 4;
    constexpr unsigned kBlock = 4096;
    char block[kBlock + 16];
    unsigned used = 0;
    unsigned groups = n / 3;
    unsigned lineLeft = groupsPerLine;
    while (groups) {
        // Makes room for at least one group plus a line break. With that, the count computed next
        // is at least 1 and the loop always advances.
        if (kBlock - used < 4 + breakLen) {
            if (!write(block, used)) return false;
            used = 0;
        }
        // The room for a line break is set aside before counting groups, because this run may
        // close the line and the break is then copied without another check.
        unsigned take = (kBlock - used - breakLen) / 4;
        if (take > groups) take = groups;
        if (take > lineLeft) take = lineLeft;
        encodeGroups(p, take, block + used, kBase64Pairs);
        used += 4 * take;
        p += 3 * take;
        groups -= take;
        lineLeft -= take;
        if (lineLeft == 0) {
            std::memcpy(block + used, lineBreak, breakLen);
            used += breakLen;
            lineLeft = groupsPerLine;
        }
    }
    // Six bytes are the most that can still follow: four symbols of the padded tail and the
    // closing CRLF.
    if (kBlock - used < 6) {
        if (!write(block, used)) return false;
        used = 0;
    }
    if (n % 3) {
        encodeTail(p, n % 3, block + used, kBase64);
        used += 4;
    }
    // This break is plain CRLF whatever lineBreak is. With 57 bytes at line length 76 the loop has
    // already closed its only line and there is no tail, so this is the second break in a row;
    // encodeBase64Lines removes it again, the sink form leaves it.
    block[used++] = '\r';
    block[used++] = '\n';
    return write(block, used);
}

bool encodeOneLine(const unsigned char* p, unsigned n, StringBuffer& out, const Base64Pairs& table,
                   const char* alphabet) {
    if (!p || n == 0) return true;
    const unsigned length = (n + 2) / 3 * 4;
    // The encoded length is never below n unless the 32-bit arithmetic wrapped, so a smaller value
    // means the output is too large to express.
    if (length < n) return false;
    char* dst = out.getAppendPtr(length);
    if (!dst) return false;
    encodeGroups(p, n / 3, dst, table);
    // The groups have used n / 3 * 3 input bytes and n / 3 * 4 output characters, and the tail
    // starts right behind both.
    if (n % 3) encodeTail(p + n / 3 * 3, n % 3, dst + n / 3 * 4, alphabet);
    // The size grows only after the reserved space has been filled, so the text never counts
    // characters not yet written.
    out.addToSize(length);
    return true;
}

// Reads four bytes, so the caller must have checked that four are left.
inline uint32_t quad(const unsigned char* in) {
    return kBase64Quads.value[0][in[0]] | kBase64Quads.value[1][in[1]] | kBase64Quads.value[2][in[2]] |
           kBase64Quads.value[3][in[3]];
}

// The three bytes of a decoded group; on little-endian processors as one
// four-byte store, whose fourth byte the next group or the caller's spare
// byte takes.
inline void storeGroup(unsigned char* dst, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(dst, &v, 4);
#else
    dst[0] = static_cast<unsigned char>(v);
    dst[1] = static_cast<unsigned char>(v >> 8);
    dst[2] = static_cast<unsigned char>(v >> 16);
#endif
}

// Decodes base64 into dst (room for n * 3 / 4 + 1 bytes) and returns the count.
unsigned decodeBase64Into(const char* text, unsigned n, unsigned char* dst) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    unsigned char* start = dst;
    uint32_t acc = 0;
    unsigned pending = 0;
    // acc collects six bits for each symbol and pending counts the symbols of the open group. The
    // fast path may run only when pending is 0, because its groups must start on a symbol
    // boundary. In "TW Fu" the blank spoils the first quad, so T, W, F and u go through the slow
    // steps, which skip the blank, and pending returns to 0.
    for (unsigned i = 0; i < n; ++i) {
        // Between groups, clean runs of four symbols go a group at a time;
        // white space, padding, the end and odd bytes take the loop below.
        if (pending == 0) {
            for (; n - i >= 4; i += 4, dst += 3) {
                const uint32_t v = quad(in + i);
                if (v & kQuadBad) break;
                storeGroup(dst, v);
            }
            // The fast loop can consume the text to its very end, and reading in[i] below would
            // then go past it.
            if (i == n) break;
        }
        unsigned char c = in[i];
        if (c == '=' || c == 0) break;
        unsigned char v = kBase64Decode.value[c];
        if (v == kSkip) continue;
        acc = (acc << 6) | v;
        if (++pending == 4) {
            *dst++ = static_cast<unsigned char>(acc >> 16);
            *dst++ = static_cast<unsigned char>(acc >> 8);
            *dst++ = static_cast<unsigned char>(acc);
            acc = 0;
            pending = 0;
        }
    }
    // Two symbols hold 12 bits, of which the top 8 make a byte; three hold 18 bits and make two
    // bytes. For "TQ" acc is 19 * 64 + 16 = 1232, and 1232 >> 4 is 0x4D. One symbol has too few
    // bits for a byte and yields nothing.
    if (pending == 2) {
        *dst++ = static_cast<unsigned char>(acc >> 4);
    } else if (pending == 3) {
        *dst++ = static_cast<unsigned char>(acc >> 10);
        *dst++ = static_cast<unsigned char>(acc >> 2);
    }
    return static_cast<unsigned>(dst - start);
}

bool isBase64Char(unsigned char c) {
    return kBase64Decode.value[c] != kSkip || c == '=' || c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Estimates the symbols, two bytes for each line break and a little slack; lineLength 0 means no
// breaks. For 57 bytes at 76 it is 78 + 2 + 3 = 83, against 78 characters in the finished text.
unsigned ContentCoding::computeBase64Size(unsigned n, unsigned lineLength) {
    unsigned c = (4 * n + 8) / 3;
    if (lineLength == 0) return c + 3;
    return c + 2 * c / lineLength + 3;
}

bool ContentCoding::encodeBase64Lines(const unsigned char* p, unsigned n, StringBuffer& out,
                                      const char* lineBreak) const {
    if (!p || n == 0) return true;
    if (!out.expectNumBytes(computeBase64Size(n, m_lineLength))) return false;
    if (!writeBase64Lines(p, n, m_lineLength, lineBreak,
                          [&](const char* text, unsigned k) { return out.appendN(text, k); }))
        return false;
    // A last group that closed a line leaves two line breaks: keep one.
    if (out.endsWith("\r\n\r\n")) out.shorten(2);
    return true;
}

bool ContentCoding::encodeBase64ToOutput(const void* data, unsigned n, _lvOutput& out, _lvIoParams& io,
                                         LogBase& log) const {
    if (!data || n == 0) return true;
    // The sink sees a write whenever 256 characters are staged.
    Staging<256, WriteTo> stage(WriteTo(out, io, log));
    // The flush writes the last piece of fewer than 256 characters, and runs only when every
    // earlier write succeeded.
    return writeBase64Lines(static_cast<const unsigned char*>(data), n, m_lineLength, "\r\n",
                            [&](const char* text, unsigned k) { return stage.putN(text, k); }) &&
           stage.flush();
}

bool ContentCoding::encodeBase64(const void* data, unsigned n, StringBuffer& out) const {
    return encodeBase64Lines(static_cast<const unsigned char*>(data), n, out, "\r\n");
}

// The line writer puts the entity break after each full line, the last one included when the data
// ends exactly there. Once its extra CRLF has been trimmed, such a text ends in the
// seven-character entity break, which is swapped here for a plain CRLF.
bool ContentCoding::encodeBase64_crEntity(const void* data, unsigned n, StringBuffer& out) const {
    if (!encodeBase64Lines(static_cast<const unsigned char*>(data), n, out, "&#xD;\r\n")) return false;
    // The output always ends with a plain line break.
    if (out.endsWith("&#xD;\r\n")) {
        out.shorten(7);
        return out.append("\r\n");
    }
    return true;
}

bool ContentCoding::encodeBase64_noCrLf(const void* data, unsigned n, StringBuffer& out) {
    return encodeOneLine(static_cast<const unsigned char*>(data), n, out, kBase64Pairs, kBase64);
}

bool ContentCoding::encodeModBase64_noCrLf(const void* data, unsigned n, StringBuffer& out) {
    return encodeOneLine(static_cast<const unsigned char*>(data), n, out, kBase64UrlPairs, kBase64Url);
}

char* ContentCoding::B_Encode(const void* data, unsigned n, unsigned* outLen) const {
    if (!outLen) return nullptr;
    *outLen = 0;
    if (!data || n == 0) return nullptr;
    StringBuffer sb;
    if (!encodeBase64_noCrLf(data, n, sb)) return nullptr;
    return sb.extractString(outLen);
}

char* ContentCoding::decodeBase64(const char* text, unsigned n, unsigned* outLen) {
    if (!outLen) return nullptr;
    *outLen = 0;
    if (!text || n == 0) return nullptr;
    // The decoded bytes need at most n / 4 * 3 + n % 4. The spare bytes take the NUL and the
    // fourth byte that storeGroup may write past the last group.
    char* out = new (std::nothrow) char[n / 4 * 3 + (n % 4) + 8];
    if (!out) return nullptr;
    *outLen = decodeBase64Into(text, n, reinterpret_cast<unsigned char*>(out));
    out[*outLen] = 0;
    return out;
}

char* ContentCoding::decodeBase64_2(const char* text, unsigned n, unsigned* outLen, bool& ok) {
    ok = true;
    if (!outLen) return nullptr;
    *outLen = 0;
    if (!text || n == 0) return nullptr;
    char* out = new (std::nothrow) char[n / 4 * 3 + (n % 4) + 4];
    if (!out) {
        // Only this exit clears ok, which lets a caller tell a failed allocation from the null
        // returned for an empty text.
        ok = false;
        return nullptr;
    }
    *outLen = decodeBase64Into(text, n, reinterpret_cast<unsigned char*>(out));
    out[*outLen] = 0;
    return out;
}

bool ContentCoding::decodeBase64ToDb(const char* text, unsigned n, DataBuffer& out) {
    // The buffer is emptied before the text is read, so text must not point into out.
    out.clear();
    if (!text || n == 0) return true;
    // The extra byte is room for storeGroup's four-byte store; addToSize then counts only the
    // bytes really decoded.
    unsigned char* p = out.getAppendPtr(n / 4 * 3 + (n % 4) + 1);
    if (!p) return false;
    out.addToSize(decodeBase64Into(text, n, p));
    return true;
}

bool ContentCoding::appendBase64(StringBuffer& out, const char* text) {
    if (!text || !*text) return true;
    DataBuffer bytes;
    if (!decodeBase64ToDb(text, unsigned(strlen(text)), bytes)) return false;
    return out.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
}

bool ContentCoding::isBase64(const char* text, unsigned n, LogBase&) const {
    if (!text) return false;
    for (unsigned i = 0; i < n; ++i) {
        if (!isBase64Char(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Looks at each 16-bit unit after the first two bytes: the high byte must be 0 and the low byte a
// base64 character or white space. Two bytes or fewer give false.
bool ContentCoding::isBase64_utf16LE(const unsigned char* data, unsigned n) const {
    if (!data || n <= 2) return false;
    // The first two bytes are a byte-order mark.
    for (unsigned i = 2; i + 1 < n; i += 2) {
        if (data[i + 1] != 0 || !isBase64Char(data[i])) return false;
    }
    return true;
}

bool ContentCoding::validateBase64(const char* text, unsigned n) const {
    if (!text) return false;
    for (unsigned i = 0; i < n; ++i) {
        char c = text[i];
        if (c == 0 || c == '=') return true;
        // This is a range test, not an alphabet test, so it also lets through characters such as
        // '-' and '_'. Text after the first '=' or NUL is not looked at.
        if ((c < '+' || c > 'z') && !isWhite(c)) return false;
    }
    return true;
}

bool ContentCoding::encodeBase32_noCrLf(const void* data, unsigned n, StringBuffer& out) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || n == 0) return true;
    if (!out.expectNumBytes(computeBase32Size(n))) return false;
    Staging<400> stage(out);
    // Symbols needed for 0 to 5 input bytes, the bit count divided by 5 and rounded up: one byte
    // has 8 bits and needs 2 symbols.
    static const unsigned kSymbols[6] = {0, 2, 4, 5, 7, 8};
    for (unsigned i = 0; i < n; i += 5) {
        unsigned take = n - i < 5 ? n - i : 5;
        uint64_t v = 0;
        // Always builds a full 40-bit group, with zeros for missing bytes, so the shifts below are
        // the same for a short last group. The byte 0x66 gives the values 12 and 24 and then six
        // pads: "MY======".
        for (unsigned k = 0; k < 5; ++k) v = (v << 8) | (k < take ? p[i + k] : 0);
        for (unsigned k = 0; k < 8; ++k) {
            char c = k < kSymbols[take] ? kBase32[(v >> (35 - 5 * k)) & 31] : '=';
            if (!stage.put(c)) return false;
        }
    }
    return stage.flush();
}

bool ContentCoding::decodeBase32(const char* text, DataBuffer& out, LogBase& log) {
    if (!text) return true;
    StringBuffer clean;
    // The whole text is checked and copied without white space before any decoding, so a bad
    // character is found while out is still untouched.
    for (const char* s = text; *s; ++s) {
        if (isWhite(*s)) continue;
        unsigned char c = static_cast<unsigned char>(*s);
        // The range test must come first because the table has only 128 entries.
        if (c >= 0x80 || kBase32Decode.value[c] == kBase32Bad) {
            log.LogError("Invalid base32 input: char not in base32 alphabet.");
            return false;
        }
        if (!clean.appendChar(*s)) return false;
    }
    // Fills up a text that came without its padding, so the loop below can rely on whole groups of
    // eight.
    while (clean.getSize() % 8)
        if (!clean.appendChar('=')) return false;

    const unsigned char* s = reinterpret_cast<const unsigned char*>(clean.getString());
    unsigned n = clean.getSize();
    for (unsigned g = 0; g < n; g += 8) {
        const unsigned char* q = s + g;
        uint64_t v = 0;
        for (unsigned k = 0; k < 8; ++k) {
            unsigned char d = kBase32Decode.value[q[k]];
            v = (v << 5) | (d == kBase32Pad ? 0 : d);
        }
        auto pad = [&](unsigned k) { return q[k] == '='; };
        // The places of the pads tell how many bytes the group holds. "MY" is filled up to
        // "MY======", its third place is a pad, so one byte is taken: 12 * 8 + 24 / 4 = 0x66.
        unsigned take = !pad(7) ? 5 : !pad(5) ? 4 : !pad(4) ? 3 : !pad(2) ? 2 : 1;
        unsigned char bytes[5];
        for (unsigned k = 0; k < 5; ++k) bytes[k] = static_cast<unsigned char>(v >> (32 - 8 * k));
        if (!out.append(bytes, take)) return false;
    }
    return true;
}

bool ContentCoding::encodeBase58(const void* data, unsigned n, StringBuffer& out, LogBase& log) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || n == 0) return true;
    unsigned zeros = 0;
    while (zeros < n && p[zeros] == 0) ++zeros;
    // A byte needs log 256 / log 58, about 1.366, base-58 digits; 138 / 100 is just above that and
    // the 1 covers the rounding down. Leading zero bytes are left out because each is written as a
    // '1' instead.
    unsigned size = (n - zeros) * 138 / 100 + 1;
    unsigned char* digits = new (std::nothrow) unsigned char[size];
    if (!digits) return false;
    memset(digits, 0, size);
    // Multiply the digit buffer by 256 and add each byte; `high` is the
    // highest digit reached so far.
    unsigned high = size - 1;
    for (unsigned i = zeros; i < n; ++i) {
        uint32_t carry = p[i];
        unsigned j = size - 1;
        // Runs from the lowest digit upwards and may stop only at or above the highest digit in
        // use, since each of those must be multiplied even if the carry is 0 in between. For the
        // bytes 01 00 the digit 1 becomes 256 = 4 * 58 + 24, written "5R".
        for (;; --j) {
            carry += 256u * digits[j];
            digits[j] = static_cast<unsigned char>(carry % 58);
            carry /= 58;
            if ((j <= high && carry == 0) || j == 0) break;
        }
        if (carry != 0) {
            log.LogError("Internal error 1");
            delete[] digits;
            return false;
        }
        high = j;
    }
    unsigned first = 0;
    while (first < size && digits[first] == 0) ++first;
    bool ok = out.expectNumBytes(zeros + size - first) && out.appendCharN('1', zeros);
    for (unsigned j = first; ok && j < size; ++j) ok = out.appendChar(kBase58[digits[j]]);
    delete[] digits;
    return ok;
}

bool ContentCoding::decodeBase58(const char* text, DataBuffer& out, LogBase& log) {
    if (!text) return true;
    unsigned zeros = 0;
    while (text[zeros] == '1') ++zeros;
    const char* rest = text + zeros;
    unsigned len = unsigned(strlen(rest));
    // A base-58 digit carries about 0.7322 bytes, so 733 / 1000 rounds slightly up. Both sizes
    // come from that ratio, and words[0] is the most significant word.
    unsigned numWords = len * 733 / 4000 + 1;
    unsigned outSize = len * 733 / 1000 + 1;
    uint32_t* words = new (std::nothrow) uint32_t[numWords];
    if (!words) return false;
    memset(words, 0, numWords * sizeof(uint32_t));
    // Bits of the first word beyond what the output size leaves for it.
    unsigned spare = outSize % 4;
    // Two digits give outSize 2 and one word, so spare is 2 and the mask 0xFFFF0000: a value
    // reaching into those bits would not fit the computed size. With spare 0 the first word is
    // used in full and nothing is masked.
    uint32_t highMask = spare ? 0xFFFFFFFFu << (8 * spare) : 0;

    const char* error = nullptr;
    for (const char* s = rest; *s && !error; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c & 0x80) {
            error = "base58 decode error 1";
            break;
        }
        int digit = kBase58Decode.value[c];
        if (digit < 0) {
            error = "base58 decode error 2";
            break;
        }
        uint64_t carry = uint64_t(digit);
        // Multiplies the whole number by 58 and adds the digit, starting at the least significant
        // word. The 64-bit product leaves room for the carry, whose upper half moves on to the
        // next word.
        for (unsigned j = numWords; j-- > 0;) {
            uint64_t t = uint64_t(words[j]) * 58 + carry;
            words[j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry)
            error = "base58 decode error 3";
        else if (words[0] & highMask)
            error = "base58 decode error 4";
    }
    if (error) {
        log.LogError(error);
        delete[] words;
        return false;
    }
    bool ok = out.appendCharN(0, zeros);
    bool leading = true;
    for (unsigned j = 0; ok && j < numWords; ++j) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            unsigned char b = static_cast<unsigned char>(words[j] >> shift);
            // Zero bytes in front are only unused room in the word array; the real leading zeros
            // were appended from the '1' characters. After the first nonzero byte, zeros are data
            // and are kept.
            if (leading && b == 0) continue;
            leading = false;
            if (!(ok = out.appendChar(b))) break;
        }
    }
    delete[] words;
    return ok;
}

bool ContentCoding::encodeAscii85(const void* data, unsigned n, StringBuffer& out, LogBase&) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || n == 0) return true;
    Staging<256> stage(out);
    for (unsigned i = 0; i < n; i += 4) {
        unsigned take = n - i < 4 ? n - i : 4;
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k) v = (v << 8) | (k < take ? p[i + k] : 0);
        // The short form stands for four zero bytes, so a shorter last group of zeros must be
        // written out in full.
        if (take == 4 && v == 0) {
            if (!stage.put('z')) return false;
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // A group of take bytes is written as take + 1 symbols. The single byte 0x4D gives the
        // digits 24 and 63, written "9`".
        for (unsigned k = 0; k <= take; ++k) {
            if (!stage.put(group[k])) return false;
        }
    }
    return stage.flush();
}

bool ContentCoding::decodeAscii85(const StringBuffer& textSb, DataBuffer& out, LogBase& log) {
    const char* s = textSb.getString();
    const char* end = s + textSb.getSize();
    while (s < end && isWhite(*s)) ++s;
    if (s == end) return true;
    if (end - s >= 2 && s[0] == '<' && s[1] == '~') s += 2;

    // Validate first: the data ends at "~>".
    const char* dataEnd = end;
    // Checks the characters up to the end mark before decoding starts, so a character outside the
    // alphabet fails the call with nothing appended.
    for (const char* q = s; q < end; ++q) {
        char c = *q;
        if (c == '~') {
            if (q + 1 < end && q[1] == '>') {
                dataEnd = q;
                break;
            }
            log.LogError("Invalid ascii85 input: char not in ascii85 alphabet.");
            return false;
        }
        if (!((c >= '!' && c <= 'u') || c == 'z' || isWhite(c))) {
            log.LogError("Invalid ascii85 input: char not in ascii85 alphabet.");
            return false;
        }
    }

    unsigned char staged[260];
    unsigned numStaged = 0;
    // Bytes of the groups decoded so far stay appended even when a later
    // group fails.
    auto flushStaged = [&]() {
        bool ok = numStaged == 0 || out.append(staged, numStaged);
        numStaged = 0;
        return ok;
    };
    // At most 255 bytes are staged when this is called, so four more stay within the 260 of the
    // array. The flush follows once 256 or more are there.
    auto stage4 = [&](uint32_t v, unsigned count) {
        for (unsigned k = 0; k < count; ++k) staged[numStaged++] = static_cast<unsigned char>(v >> (24 - 8 * k));
        return numStaged <= 255 || flushStaged();
    };

    const char* q = s;
    while (q < dataEnd) {
        while (q < dataEnd && isWhite(*q)) ++q;
        if (q == dataEnd) break;
        if (*q == 'z') {
            ++q;
            if (!stage4(0, 4)) return false;
            continue;
        }
        unsigned digits[5];
        unsigned count = 0;
        while (q < dataEnd && count < 5) {
            if (!isWhite(*q)) digits[count++] = unsigned(static_cast<unsigned char>(*q) - 33);
            ++q;
        }
        bool final = count < 5;
        // Filling with the largest digit makes up for the digits the encoder cut off. "9`" becomes
        // 24, 63, 84, 84, 84, or 1292118999, whose top byte is 0x4D again; zeros would give a
        // value just too small.
        for (unsigned k = count; k < 5; ++k) digits[k] = 84;  // padding 'u'
        uint64_t v = (((uint64_t(digits[0]) * 85 + digits[1]) * 85 + digits[2]) * 85 + digits[3]);
        // The limit is 0xFFFFFFFF / 85, so a larger value would overflow 32 bits with any last
        // digit. At exactly the limit only a last digit of 0 still fits, which the second check
        // settles.
        if (v > 50529027u) {
            log.LogError(final ? "Invalid ascii85 input in final chunk: integer overflow."
                               : "Invalid ascii85 input: integer overflow.");
            flushStaged();
            return false;
        }
        v = v * 85 + digits[4];
        if (v > 0xFFFFFFFFu) {
            log.LogError(final ? "Invalid ascii85 input in final chunk: integer overflow.."
                               : "Invalid ascii85 input: integer overflow..");
            flushStaged();
            return false;
        }
        // A short last group of count digits holds count - 1 bytes; the others came only from the
        // padding.
        if (!stage4(static_cast<uint32_t>(v), final ? (count ? count - 1 : 0) : 4)) return false;
    }
    return flushStaged();
}

bool ContentCoding::encodeEda(const void* data, unsigned n, StringBuffer& out) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p || n == 0) return true;
    Staging<250> stage(out);
    unsigned i = 0;
    for (; i + 2 <= n; i += 2) {
        // Two bytes are at most 65535, below 43 * 43 * 43 = 79507, so three symbols suffice, with
        // 1849 = 43 * 43. The bytes 4D 61 are 19809 = 10 * 1849 + 30 * 43 + 29, written "AUT".
        unsigned v = (unsigned(p[i]) << 8) | p[i + 1];
        if (!stage.put(kEda[v / 1849]) || !stage.put(kEda[v % 1849 / 43]) || !stage.put(kEda[v % 43])) return false;
    }
    // A single last byte is below 1849 and takes two symbols, which is how the decoder recognises
    // it.
    if (i < n && (!stage.put(kEda[p[i] / 43]) || !stage.put(kEda[p[i] % 43]))) return false;
    return stage.flush();
}

bool ContentCoding::decodeEda(const char* text, unsigned n, DataBuffer& out) {
    if (!text) return true;
    // Characters outside '(' to 'Z' read as 36, the value of '(', so the table is never indexed
    // out of its range.
    auto value = [](char c) -> unsigned { return (c >= '(' && c <= 'Z') ? kEdaDecode.value[c - '('] : 36; };
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three symbols can reach 79506, so the mask keeps the low 16 bits of groups the encoder
        // would not produce.
        unsigned v = (value(text[i]) * 1849 + value(text[i + 1]) * 43 + value(text[i + 2])) & 0xFFFF;
        if (!out.appendChar2(static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v))) return false;
    }
    // Two symbols left over are one byte. A single one left over is ignored and the call still
    // succeeds.
    if (n - i == 2) return out.appendChar(static_cast<unsigned char>(value(text[i]) * 43 + value(text[i + 1])));
    return true;
}
