#include "text/lvUtf.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"

std::atomic<bool> g_allow_4byte_utf8{true};

namespace {

// Input is converted in slices of this many bytes (or units) so that the
// output never needs more than a bounded reservation at a time.
constexpr unsigned kSlice = 1u << 16;

constexpr uint32_t kReplacement = 0xFFFD;

// Room for n more bytes at the end of out. The buffer grows by at least half
// its size, so slice after slice costs amortised linear time.
unsigned char* appendRoom(DataBuffer& out, uint32_t n) {
    uint64_t need = static_cast<uint64_t>(out.getSize()) + n + 1;
    if (need > 0xFFFFFFFFu) return nullptr;
    if (need > out.getBufSize()) {
        uint64_t grown = static_cast<uint64_t>(out.getSize()) + out.getSize() / 2 + n + 1;
        if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
        if (!out.ensureBuffer(static_cast<uint32_t>(grown))) {
            if (!out.ensureBuffer(static_cast<uint32_t>(need))) return nullptr;
        }
    }
    return out.getAppendPtr(n);
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Writes cp (at most 0x1FFFFF) as UTF-8; returns the byte count.
inline unsigned putUtf8(uint32_t cp, unsigned char* w) {
    if (cp < 0x80) {
        w[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        w[0] = (unsigned char)(0xC0 | (cp >> 6));
        w[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        w[0] = (unsigned char)(0xE0 | (cp >> 12));
        w[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        w[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    w[0] = (unsigned char)(0xF0 | (cp >> 18));
    w[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    w[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    w[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// A supplementary code point as the two three-byte sequences of its pair.
inline unsigned putSurrogatePairUtf8(uint32_t cp, unsigned char* w) {
    uint32_t v = cp - 0x10000;
    unsigned n = putUtf8(0xD800 | (v >> 10), w);
    return n + putUtf8(0xDC00 | (v & 0x3FF), w + n);
}

inline unsigned char* putUnit16le(uint32_t u, unsigned char* w) {
    w[0] = (unsigned char)u;
    w[1] = (unsigned char)(u >> 8);
    return w + 2;
}

inline unsigned char* putUtf16le(uint32_t cp, unsigned char* w) {
    if (cp < 0x10000) return putUnit16le(cp, w);
    uint32_t v = cp - 0x10000;
    w = putUnit16le(0xD800 | (v >> 10), w);
    return putUnit16le(0xDC00 | (v & 0x3FF), w);
}

inline unsigned char* putUnit32(uint32_t cp, bool bigEndian, unsigned char* w) {
    if (bigEndian) {
        w[0] = (unsigned char)(cp >> 24);
        w[1] = (unsigned char)(cp >> 16);
        w[2] = (unsigned char)(cp >> 8);
        w[3] = (unsigned char)cp;
    } else {
        w[0] = (unsigned char)cp;
        w[1] = (unsigned char)(cp >> 8);
        w[2] = (unsigned char)(cp >> 16);
        w[3] = (unsigned char)(cp >> 24);
    }
    return w + 4;
}

inline uint32_t unit16le(const unsigned char* s) { return (uint32_t)s[0] | ((uint32_t)s[1] << 8); }

#if defined(__SSE2__)
// Units before the first U+0000 from a 16-byte aligned s; the reads stay in
// the aligned block that holds the terminator, which the address and thread
// checkers cannot tell from an overrun.
__attribute__((no_sanitize("address", "thread"))) unsigned alignedUnitsBeforeNul(const unsigned char* s) {
    const __m128i zero = _mm_setzero_si128();
    for (unsigned units = 0;; units += 8) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 2 * units));
        const unsigned mask = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
        if (mask) return units + (unsigned)__builtin_ctz(mask) / 2;
    }
}
#endif

inline bool eightAscii(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return (v & 0x8080808080808080ull) == 0;
}

// Shared loop of the two UTF-8 readers. Put writes one code point and
// returns the advanced pointer; each code point takes at most kMaxOut bytes
// per input byte it consumes.
template <unsigned kMaxOut, class Put>
bool readUtf8(const unsigned char* p, unsigned n, DataBuffer& out, Utf8ErrorSink* sink, Put put) {
    if (!p || !n) return true;
    bool clean = true;
    unsigned i = 0;
    while (i < n) {
        unsigned slice = n - i < kSlice ? n - i : kSlice;
        // The last sequence begun inside the slice may read 5 bytes past it.
        unsigned char* start = appendRoom(out, kMaxOut * (slice + 6));
        if (!start) return false;
        unsigned char* w = start;
        unsigned end = i + slice;
        const unsigned char* bad = nullptr;
        unsigned badLength = 0;
        while (i < end) {
            if (p[i] < 0x80) {
                while (i + 8 <= end && eightAscii(p + i)) {
                    for (unsigned k = 0; k < 8; ++k) w = put(p[i + k], w);
                    i += 8;
                }
                while (i < end && p[i] < 0x80) w = put(p[i++], w);
                continue;
            }
            // Two- and three-byte characters inline; the rest, and every
            // ill-formed stretch, through the full decoder.
            const unsigned char b0 = p[i];
            if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && isContinuation(p[i + 1])) {
                w = put(((uint32_t)(b0 & 0x1F) << 6) | (p[i + 1] & 0x3F), w);
                i += 2;
                continue;
            }
            if (b0 >= 0xE1 && b0 <= 0xEC && i + 2 < n && isContinuation(p[i + 1]) && isContinuation(p[i + 2])) {
                w = put(((uint32_t)(b0 & 0x0F) << 12) | ((uint32_t)(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F), w);
                i += 3;
                continue;
            }
            uint32_t cp;
            unsigned length = _lvUtf::decodeSequence(p + i, n - i, cp, badLength);
            if (length) {
                w = put(cp, w);
                i += length;
                continue;
            }
            clean = false;
            if (sink) {
                bad = p + i;
                i += badLength;
                break;
            }
            w = put(kReplacement, w);
            i += badLength;
        }
        out.addToSize(static_cast<uint32_t>(w - start));
        // The sink appends to out itself, so it runs between slices.
        if (bad) sink->invalidUtf8(bad, badLength, out);
    }
    return clean;
}

// ---- GSM 03.38 ----

// The default alphabet, septet to code point (0x1B, the escape, never looked
// up). 0x09 is read as U+00C7.
const uint16_t kGsmToUnicode[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8,
    0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398,
    0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9, 0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x00A1,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};

// Extension table: the septet after an escape and its character. Form feed
// is ESC 0x10 here, in both directions.
struct GsmExtension {
    unsigned char septet;
    unsigned char ascii;  // 0 for the euro sign
};
const GsmExtension kGsmExtensions[] = {
    {0x10, 0x0C}, {0x14, '^'}, {0x28, '{'}, {0x29, '}'}, {0x2F, '\\'},
    {0x3C, '['},  {0x3D, '~'}, {0x3E, ']'}, {0x40, '|'}, {0x65, 0},
};

// Septets for the second byte of C3 xx (U+00C0-U+00FF); 0xFF drops the
// character. Letters the alphabet lacks fall back to a plain letter.
const unsigned char kGsmFromC3[64] = {
    'A',  'A',  'A',  'A', 0x5B, 0x0E, 0x1C, 0x09,  // C0-C7
    'E',  0x1F, 'E',  'E', 'I',  'I',  'I',  'I',   // C8-CF
    'Y',  0x5D, 'O',  'O', 'O',  'O',  0x5C, 'Y',   // D0-D7
    0x0B, 'U',  'U',  'U', 0x5E, 'Y',  'c',  0x1E,  // D8-DF
    0x7F, 'a',  'a',  'a', 0x7B, 0x0F, 0x1D, 'c',   // E0-E7
    0x04, 0x05, 'e',  'e', 0x07, 'i',  'i',  'i',   // E8-EF
    'o',  0x7D, 0x08, 'o', 'o',  'o',  0x7C, 0xFF,  // F0-F7
    0x0C, 0x06, 'u',  'u', 0x7E, 'y',  0xFF, 'y',   // F8-FF
};

// Septet for a character of the U+0080-U+00BF block (second byte of C2 xx).
int gsmFromC2(unsigned char b) {
    switch (b) {
        case 0xA1: return 0x40;
        case 0xA3: return 0x01;
        case 0xA4: return 0x24;
        case 0xA5: return 0x03;
        case 0xA7: return 0x5F;
        case 0xBF: return 0x60;
        default: return -1;
    }
}

// Septet for a Greek capital (second byte of CE xx).
int gsmFromCE(unsigned char b) {
    switch (b) {
        case 0x93: return 0x13;
        case 0x94: return 0x10;
        case 0x98: return 0x19;
        case 0x9B: return 0x14;
        case 0x9E: return 0x1A;
        case 0xA0: return 0x16;
        case 0xA3: return 0x18;
        case 0xA6: return 0x12;
        case 0xA8: return 0x17;
        case 0xA9: return 0x15;
        default: return -1;
    }
}

// Septet (or escape pair) for an ASCII byte; 0 bytes written means dropped.
unsigned gsmFromAscii(unsigned char c, unsigned char* w) {
    if (c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x23) || (c >= 0x25 && c <= 0x3F) || (c >= 0x41 && c <= 0x5A) ||
        (c >= 0x61 && c <= 0x7A)) {
        w[0] = c;
        return 1;
    }
    switch (c) {
        case '$': w[0] = 0x02; return 1;
        case '@': w[0] = 0x00; return 1;
        case '_': w[0] = 0x11; return 1;
        default: break;
    }
    for (const GsmExtension& e : kGsmExtensions) {
        if (e.ascii && e.ascii == c) {
            w[0] = 0x1B;
            w[1] = e.septet;
            return 2;
        }
    }
    return 0;
}

}  // namespace

const unsigned char _lvUtf::trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

unsigned _lvUtf::decodeSequence(const unsigned char* p, unsigned n, uint32_t& codePoint, unsigned& badLength,
                                bool acceptSurrogatePairs) {
    unsigned b0 = p[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    // Table 3-7: the lead fixes the count and the range of the second byte.
    unsigned trailing;
    uint32_t v;
    unsigned low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trailing = 1;
        v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trailing = 2;
        v = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trailing = 3;
        v = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        badLength = 1;
        return 0;
    }
    if (n < 2) {
        badLength = 1;
        return 0;
    }
    unsigned b1 = p[1];
    if (b1 < low || b1 > high) {
        // ED A0-AF xx ED B0-BF xx: a surrogate pair as two sequences.
        if (acceptSurrogatePairs && b0 == 0xED && b1 >= 0xA0 && b1 <= 0xAF && n >= 6 && isContinuation(p[2]) &&
            p[3] == 0xED && p[4] >= 0xB0 && p[4] <= 0xBF && isContinuation(p[5])) {
            uint32_t hi = ((b1 & 0x0F) << 6) | (p[2] & 0x3F);
            uint32_t lo = ((p[4] & 0x0F) << 6) | (p[5] & 0x3F);
            codePoint = 0x10000 + (hi << 10) + lo;
            return 6;
        }
        badLength = 1;
        return 0;
    }
    v = (v << 6) | (b1 & 0x3F);
    for (unsigned k = 2; k <= trailing; ++k) {
        if (k >= n || !isContinuation(p[k])) {
            badLength = k;
            return 0;
        }
        v = (v << 6) | (p[k] & 0x3F);
    }
    codePoint = v;
    return trailing + 1;
}

bool _lvUtf::isLegalUtf8(const unsigned char* b, int n) {
    if (!b || n < 1 || n > 4) return false;
    uint32_t cp;
    unsigned bad;
    return decodeSequence(b, (unsigned)n, cp, bad, false) == (unsigned)n;
}

int _lvUtf::NumUtf8Bytes(const unsigned char* b, int remaining) {
    if (!b || remaining <= 0) return 0;
    uint32_t cp;
    unsigned bad;
    unsigned length = decodeSequence(b, (unsigned)remaining, cp, bad, false);
    return (int)(length ? length : bad);
}

bool _lvUtf::isValidUtf8(const unsigned char* p, unsigned n, unsigned maxCheck) {
    if (!p || !n) return true;
    if (n > 2 && hasUtf8Preamble(p, n)) {
        p += 3;
        n -= 3;
    }
    unsigned limit = maxCheck ? maxCheck : 131072;
    if (limit > n) limit = n;
    unsigned i = 0;
    while (i < limit) {
        if (p[i] < 0x80) {
            while (i + 8 <= limit && eightAscii(p + i)) i += 8;
            while (i < limit && p[i] < 0x80) ++i;
            continue;
        }
        uint32_t cp;
        unsigned bad;
        unsigned length = decodeSequence(p + i, n - i, cp, bad, false);
        if (!length) return false;
        i += length;
    }
    return true;
}

bool _lvUtf::hasUtf8Preamble(const unsigned char* p, unsigned n) {
    return p && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

void _lvUtf::toObjcSafeUtf8(const char* src, unsigned n, char* dst) {
    if (!src || !dst || !n) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    unsigned i = 0;
    unsigned j = 0;
    while (i < n) {
        uint32_t cp;
        unsigned bad;
        unsigned length = decodeSequence(p + i, n - i, cp, bad, false);
        if (length) {
            memcpy(dst + j, p + i, length);
            j += length;
            i += length;
        } else {
            i += bad;
        }
    }
    dst[j] = '\0';
}

uint32_t _lvUtf::utf16FromUtf8(const unsigned char* p, unsigned& pos) {
    if (!p) return 0;
    const unsigned char* s = p + pos;
    if (s[0] < 0x80) {
        ++pos;
        return s[0];
    }
    // The terminator is never a continuation byte, so the strict decoder
    // stops on it; a 6-byte pair needs no more than what it checks.
    uint32_t cp;
    unsigned bad;
    unsigned length = decodeSequence(s, 6, cp, bad);
    if (!length) {
        pos += bad;
        return s[bad] == 0 && trailingBytesForUTF8[s[0]] >= bad ? 0 : kReplacement;
    }
    pos += length;
    if (cp < 0x10000) return cp;
    uint32_t v = cp - 0x10000;
    return (0xD800 | (v >> 10)) | ((0xDC00 | (v & 0x3FF)) << 16);
}

bool _lvUtf::oneUtf32ToUtf8(uint32_t codePoint, char* out, unsigned& outLength) {
    outLength = 0;
    if (!out) return false;
    unsigned char* w = reinterpret_cast<unsigned char*>(out);
    if (codePoint > 0x1FFFFF) codePoint = kReplacement;
    if (codePoint >= 0x10000 && !g_allow_4byte_utf8)
        outLength = putSurrogatePairUtf8(codePoint, w);
    else
        outLength = putUtf8(codePoint, w);
    return true;
}

bool _lvUtf::utf32ToUtf8(const unsigned char* p, unsigned count, DataBuffer& out) {
    if (!p || !count) return true;
    const bool fourByte = g_allow_4byte_utf8;
    unsigned i = 0;
    while (i < count) {
        unsigned slice = count - i < kSlice ? count - i : kSlice;
        unsigned char* start = appendRoom(out, 6 * slice);
        if (!start) return false;
        unsigned char* w = start;
        for (unsigned end = i + slice; i < end; ++i) {
            const unsigned char* u = p + 4 * i;
            uint32_t cp = (uint32_t)u[0] | ((uint32_t)u[1] << 8) | ((uint32_t)u[2] << 16) | ((uint32_t)u[3] << 24);
            if (cp > 0x1FFFFF) cp = kReplacement;
            w += (cp >= 0x10000 && !fourByte) ? putSurrogatePairUtf8(cp, w) : putUtf8(cp, w);
        }
        out.addToSize(static_cast<uint32_t>(w - start));
    }
    return true;
}

bool _lvUtf::Utf32ToUtf8(const DataBuffer& in, DataBuffer& out) {
    if (in.getSize() == 0) return true;
    if (in.getSize() < 4) return false;
    return utf32ToUtf8(in.getData2(), in.getSize() / 4, out);
}

bool _lvUtf::utf8toUtf32(bool bigEndian, const unsigned char* p, unsigned n, DataBuffer& out, Utf8ErrorSink* sink) {
    return readUtf8<4>(p, n, out, sink,
                       [bigEndian](uint32_t cp, unsigned char* w) { return putUnit32(cp, bigEndian, w); });
}

bool _lvUtf::Utf8toUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out, Utf8ErrorSink* sink) {
    return utf8toUtf32(bigEndian, in.getData2(), in.getSize(), out, sink);
}

bool _lvUtf::utf8ToUtf16le(const unsigned char* p, unsigned n, DataBuffer& out, Utf8ErrorSink* sink) {
    return readUtf8<2>(p, n, out, sink, [](uint32_t cp, unsigned char* w) { return putUtf16le(cp, w); });
}

unsigned _lvUtf::narrowAscii(const unsigned char* units, unsigned n, unsigned char* out) {
    unsigned i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x80);
    while (n - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i + 16));
        // Signed compares: 1..7F lies above 0 and below 80, and 8000..FFFF
        // are negative.
        const __m128i goodA = _mm_and_si128(_mm_cmpgt_epi16(a, zero), _mm_cmplt_epi16(a, limit));
        const __m128i goodB = _mm_and_si128(_mm_cmpgt_epi16(b, zero), _mm_cmplt_epi16(b, limit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        const unsigned mask = (unsigned)_mm_movemask_epi8(_mm_packs_epi16(goodA, goodB));
        if (mask != 0xFFFF) return i + (unsigned)__builtin_ctz(~mask);
        i += 16;
    }
#endif
    // Four units at once: none may have bits above 7F, nor be U+0000.
    while (n - i >= 4) {
        uint64_t v;
        memcpy(&v, units + 2 * i, 8);
        if (!lvIsLittleEndian()) v = __builtin_bswap64(v);
        const uint64_t lanes = 0x0001000100010001ull;
        if ((v & 0xFF80FF80FF80FF80ull) || ((v - lanes) & ~v & (lanes << 15))) break;
        out[i] = (unsigned char)v;
        out[i + 1] = (unsigned char)(v >> 16);
        out[i + 2] = (unsigned char)(v >> 32);
        out[i + 3] = (unsigned char)(v >> 48);
        i += 4;
    }
    while (i < n) {
        const uint32_t u = unit16le(units + 2 * i);
        if (u == 0 || u >= 0x80) break;
        out[i++] = (unsigned char)u;
    }
    return i;
}

unsigned _lvUtf::utf16Units(const unsigned char* s) {
    unsigned units = 0;
#if defined(__SSE2__)
    // Whole aligned blocks never cross a page, so reading past the
    // terminator inside one cannot fault.
    if ((reinterpret_cast<uintptr_t>(s) & 1) == 0) {
        while (reinterpret_cast<uintptr_t>(s + 2 * units) & 15) {
            if (!unit16le(s + 2 * units)) return units;
            ++units;
        }
        return units + alignedUnitsBeforeNul(s + 2 * units);
    }
#endif
    while (s[2 * units] || s[2 * units + 1]) ++units;
    return units;
}

bool _lvUtf::utf16leToUtf8(const unsigned char* p, unsigned n, DataBuffer& out, bool fourByte) {
    if (!p || !n) return true;
    fourByte = fourByte && g_allow_4byte_utf8;
    const unsigned units = n / 2;
    unsigned i = 0;
    while (i < units) {
        unsigned slice = units - i < kSlice ? units - i : kSlice;
        // A pair begun at the slice's last unit reads one unit past it.
        unsigned char* start = appendRoom(out, 3 * (slice + 1));
        if (!start) return false;
        unsigned char* w = start;
        const unsigned end = i + slice;
        while (i < end) {
            const unsigned run = narrowAscii(p + 2 * i, end - i, w);
            i += run;
            w += run;
            if (i >= end) break;
            // A stretch of other units: the non-Latin scripts come in runs.
            uint32_t u = unit16le(p + 2 * i);
            do {
                if (u == 0) {
                    ++i;
                } else if (u < 0x800) {
                    w += putUtf8(u, w);
                    ++i;
                } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units &&
                           (unit16le(p + 2 * i + 2) & 0xFC00) == 0xDC00) {
                    const uint32_t next = unit16le(p + 2 * i + 2);
                    if (fourByte) {
                        w += putUtf8(0x10000 + ((u & 0x3FF) << 10 | (next & 0x3FF)), w);
                    } else {
                        w += putUtf8(u, w);
                        w += putUtf8(next, w);
                    }
                    i += 2;
                } else {
                    w += putUtf8(u, w);
                    ++i;
                }
            } while (i < end && (u = unit16le(p + 2 * i)) >= 0x80);
        }
        out.addToSize(static_cast<uint32_t>(w - start));
    }
    return (n & 1) == 0;
}

bool _lvUtf::utf8_to_gsm(const unsigned char* p, unsigned n, DataBuffer& out, LogBase&) {
    if (!p || !n) return true;
    unsigned char* start = appendRoom(out, 2 * n);
    if (!start) return true;
    unsigned char* w = start;
    unsigned i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c <= 0x80) {
            w += gsmFromAscii(c, w);
            ++i;
            continue;
        }
        if (n - i < 2) break;
        // A pair is taken only when its second byte continues it, so a
        // stray lead never swallows the character after it.
        unsigned char c1 = p[i + 1];
        if (isContinuation(c1) && (c == 0xC2 || c == 0xC3 || c == 0xCE)) {
            int septet = c == 0xC2 ? gsmFromC2(c1) : c == 0xCE ? gsmFromCE(c1) : kGsmFromC3[c1 & 0x3F];
            if (septet >= 0 && septet != 0xFF) *w++ = (unsigned char)septet;
            i += 2;
            continue;
        }
        if (c == 0xE2 && n - i >= 3 && c1 == 0x82 && p[i + 2] == 0xAC) {
            *w++ = 0x1B;
            *w++ = 0x65;
            i += 3;
            continue;
        }
        ++i;
    }
    out.addToSize(static_cast<uint32_t>(w - start));
    return true;
}

bool _lvUtf::gsm_to_utf8(const unsigned char* p, unsigned n, DataBuffer& out, LogBase&) {
    if (!p || !n) return true;
    unsigned char* start = appendRoom(out, 3 * n);
    if (!start) return true;
    unsigned char* w = start;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= 0x80) continue;
        if (c != 0x1B) {
            w += putUtf8(kGsmToUnicode[c], w);
            continue;
        }
        if (i + 1 >= n) break;
        unsigned char septet = p[++i];
        for (const GsmExtension& e : kGsmExtensions) {
            if (e.septet == septet) {
                w += putUtf8(e.ascii ? e.ascii : 0x20AC, w);
                break;
            }
        }
    }
    out.addToSize(static_cast<uint32_t>(w - start));
    return true;
}

bool _lvUtf::ensureModifiedUtf8(StringBuffer& sb, bool& changed) {
    changed = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sb.getString());
    const unsigned n = sb.getSize();
    unsigned first = 0;
    while (first < n && p[first] < 0xF0) ++first;
    if (first == n) return true;

    // Four-byte sequences grow to six bytes.
    StringBuffer rewritten;
    if (!rewritten.expectNumBytes(n + n / 2 + 4)) return false;
    if (!rewritten.appendN(sb.getString(), first)) return false;
    unsigned i = first;
    while (i < n) {
        unsigned run = i;
        while (i < n && p[i] < 0xF0) ++i;
        if (i > run && !rewritten.appendN(sb.getString() + run, i - run)) return false;
        if (i >= n) break;
        uint32_t cp;
        unsigned bad;
        unsigned length = decodeSequence(p + i, n - i, cp, bad, false);
        if (!length) {
            // The lead goes with the continuation bytes it announced, and
            // never with a byte that could start a character.
            unsigned announced = trailingBytesForUTF8[p[i]];
            ++i;
            for (unsigned k = 0; k < announced && i < n && isContinuation(p[i]); ++k) ++i;
            continue;
        }
        unsigned char six[6];
        putSurrogatePairUtf8(cp, six);
        if (!rewritten.appendN(reinterpret_cast<const char*>(six), 6)) return false;
        i += length;
    }
    changed = true;
    sb.takeSb(rewritten);
    return true;
}
