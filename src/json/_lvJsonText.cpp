/*
 * Scanners and copiers over a pointer and a byte count, so no terminator is needed. Number text is
 * checked by walking one index through the parts of the grammar. The string check and the escaping
 * copy both ask escapeLength at a backslash, so they agree on what a valid escape is. Output
 * content first gets a quick scan for control bytes and takes the slower escaping copy when one is
 * found. An append that fails ends the work with false and leaves in out what was already written.
 */
#include "json/_lvJsonText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/StringBuffer.h"
#include "text/CaseMapping.h"
#include "text/lvUtf.h"

namespace lvjson {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the valid escape at p (a backslash), or 0.
unsigned escapeLength(const char* p, unsigned n) {
    if (n < 2) return 0;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return 2;
        case 'u':
            if (n < 6) return 0;
            for (unsigned i = 2; i < 6; ++i)
                if (!isHex(p[i])) return 0;
            return 6;
        default: return 0;
    }
}

}  // namespace

bool isNumberText(const char* p, unsigned n) {
    unsigned i = 0;
    if (i < n && p[i] == '-') ++i;
    if (i >= n) return false;
    // A leading zero stands alone: for 01 the index stops at 1, neither a dot nor an exponent
    // follows, and the final comparison of 1 with 2 fails.
    if (p[i] == '0') {
        ++i;
    } else if (p[i] >= '1' && p[i] <= '9') {
        while (i < n && isDigit(p[i])) ++i;
    } else {
        return false;
    }
    if (i < n && p[i] == '.') {
        ++i;
        if (i >= n || !isDigit(p[i])) return false;
        while (i < n && isDigit(p[i])) ++i;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
        if (i >= n || !isDigit(p[i])) return false;
        while (i < n && isDigit(p[i])) ++i;
    }
    return i == n;
}

bool isNumberOrLiteral(const char* p, unsigned n) {
    if ((n == 4 && (memcmp(p, "true", 4) == 0 || memcmp(p, "null", 4) == 0)) || (n == 5 && memcmp(p, "false", 5) == 0))
        return true;
    return isNumberText(p, n);
}

bool isValidStringContent(const char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c < 0x20) return false;
        if (c == '\\') {
            const unsigned len = escapeLength(p + i, n - i);
            if (!len) return false;
            i += len - 1;
        }
    }
    return true;
}

bool appendStringContent(const char* p, unsigned n, StringBuffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    unsigned run = 0;  // start of the bytes not yet copied
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\\') {
            const unsigned len = escapeLength(p + i, n - i);
            if (len) {
                i += len - 1;
                continue;
            }
        } else if (c != '"' && c >= 0x20) {
            continue;
        }
        // Bytes that need no change are copied in runs. For a"b the quote at 1 flushes a, run
        // becomes 2, the escaped quote is written, and the final append copies b.
        if (!out.appendN(p + run, i - run)) return false;
        run = i + 1;
        bool ok;
        switch (c) {
            case '"': ok = out.appendChar2('\\', '"'); break;
            case '\\': ok = out.appendChar2('\\', '\\'); break;
            case '\b': ok = out.appendChar2('\\', 'b'); break;
            case '\t': ok = out.appendChar2('\\', 't'); break;
            case '\n': ok = out.appendChar2('\\', 'n'); break;
            case '\f': ok = out.appendChar2('\\', 'f'); break;
            case '\r': ok = out.appendChar2('\\', 'r'); break;
            default: {
                const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                ok = out.appendN(u, 6);
                break;
            }
        }
        if (!ok) return false;
    }
    return out.appendN(p + run, n - run);
}

namespace {

bool hasControlByte(const char* p, unsigned n) {
    unsigned i = 0;
#if defined(__SSE2__)
    // A byte is below 0x20 exactly when its maximum with 0x20 differs from it.
    const __m128i space = _mm_set1_epi8(0x20);
    // Comparing n - i cannot wrap, since i never exceeds n; i + 16 could for a very large n.
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v)) != 0xFFFF) return true;
    }
#endif
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) < 0x20) return true;
    return false;
}

}  // namespace

bool appendEmittedStringContent(const char* p, unsigned n, StringBuffer& out) {
    return hasControlByte(p, n) ? appendStringContent(p, n, out) : out.appendN(p, n);
}

bool appendLowerCaseUtf8(const char* p, unsigned n, StringBuffer& out) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    unsigned i = 0;
    while (i < n) {
        if (b[i] < 0x80) {
            char c = static_cast<char>(b[i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (!out.appendChar(c)) return false;
            ++i;
            continue;
        }
        uint32_t cp = 0;
        unsigned bad = 0;
        const unsigned len = _lvUtf::decodeSequence(b + i, n - i, cp, bad, false);
        if (!len) {
            // When the decoder reports no bad length, one byte is copied, so the loop still moves
            // forward.
            if (!out.appendN(p + i, bad ? bad : 1)) return false;
            i += bad ? bad : 1;
            continue;
        }
        // The mapping takes 16-bit units, so code points from 0x10000 up are encoded again
        // unchanged.
        if (cp < 0x10000) cp = CaseMapping::upperToLower(static_cast<uint16_t>(cp));
        char enc[6];
        unsigned encLen = 0;
        _lvUtf::oneUtf32ToUtf8(cp, enc, encLen);
        if (!out.appendN(enc, encLen)) return false;
        // Advances by the length read, not the length written, as the two cases of a letter may
        // differ in size.
        i += len;
    }
    return true;
}

}  // namespace lvjson
