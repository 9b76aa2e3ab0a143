#include "text/BigDecimal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace lvdecimal {

namespace {

constexpr uint32_t kChunk = 1000000000u;  // nine decimal digits per division

}  // namespace

bool appendDecimal(const unsigned char* p, uint32_t n, StringBuffer& out) {
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (!n) return out.appendChar('0');

    // Big-endian 32-bit words; the first takes the bytes beyond a multiple
    // of four.
    const size_t numWords = (size_t(n) + 3) / 4;
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[numWords]);
    // Each division by 10^9 removes at least 29 bits.
    const size_t maxChunks = (size_t(n) * 8) / 29 + 2;
    std::unique_ptr<uint32_t[]> chunks(new (std::nothrow) uint32_t[maxChunks]);
    if (!words || !chunks) return false;
    size_t w = 0;
    uint32_t acc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        acc = (acc << 8) | p[i];
        if ((n - 1 - i) % 4 == 0) {
            words[w++] = acc;
            acc = 0;
        }
    }

    size_t numChunks = 0, start = 0;
    while (start < numWords) {
        uint64_t rem = 0;
        for (size_t i = start; i < numWords; ++i) {
            const uint64_t cur = (rem << 32) | words[i];
            words[i] = uint32_t(cur / kChunk);
            rem = cur % kChunk;
        }
        chunks[numChunks++] = uint32_t(rem);
        while (start < numWords && words[start] == 0) ++start;
    }

    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", unsigned(chunks[numChunks - 1]));
    if (!out.append(digits)) return false;
    for (size_t i = numChunks - 1; i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%09u", unsigned(chunks[i]));
        if (!out.append(digits)) return false;
    }
    return true;
}

bool appendBytesOfDecimal(const char* text, DataBuffer& out, bool& wellFormed) {
    wellFormed = false;
    if (!text) return true;
    if (*text == '-') ++text;
    size_t numDigits = 0;
    while (text[numDigits] >= '0' && text[numDigits] <= '9') ++numDigits;
    const char end = text[numDigits];
    if (end != '\0' && end != '\r' && end != '\n') return true;
    wellFormed = true;
    if (!numDigits) return true;

    // Little-endian limbs; ten digits need at most 34 bits.
    const size_t maxLimbs = numDigits / 9 + 2;
    std::unique_ptr<uint32_t[]> limbs(new (std::nothrow) uint32_t[maxLimbs]);
    if (!limbs) return false;
    size_t numLimbs = 0;
    for (size_t i = 0; i < numDigits;) {
        uint32_t value = 0, scale = 1;
        for (int k = 0; k < 9 && i < numDigits; ++k, ++i) {
            value = value * 10 + uint32_t(text[i] - '0');
            scale *= 10;
        }
        uint64_t carry = value;
        for (size_t j = 0; j < numLimbs; ++j) {
            const uint64_t cur = uint64_t(limbs[j]) * scale + carry;
            limbs[j] = uint32_t(cur);
            carry = cur >> 32;
        }
        if (carry) limbs[numLimbs++] = uint32_t(carry);
    }
    while (numLimbs && limbs[numLimbs - 1] == 0) --numLimbs;
    if (!numLimbs) return true;

    uint32_t top = limbs[numLimbs - 1];
    unsigned topBytes = top >> 24 ? 4 : top >> 16 ? 3 : top >> 8 ? 2 : 1;
    unsigned char* dst = out.getAppendPtr(uint32_t(topBytes + 4 * (numLimbs - 1)));
    if (!dst) return false;
    unsigned char* q = dst;
    for (unsigned b = topBytes; b-- > 0;) *q++ = uint8_t(top >> (8 * b));
    for (size_t j = numLimbs - 1; j-- > 0;)
        for (int b = 3; b >= 0; --b) *q++ = uint8_t(limbs[j] >> (8 * b));
    out.addToSize(uint32_t(q - dst));
    return true;
}

}  // namespace lvdecimal
