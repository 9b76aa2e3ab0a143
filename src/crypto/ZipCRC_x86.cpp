// CRC-32 by carry-less multiplication (PCLMULQDQ): four 128-bit lanes are
// folded across 512 bits at a time, then into one lane, then reduced to 32
// bits with a Barrett step. The constants are x^k mod P for the reflected
// polynomial, bit-reflected and shifted left by one for the reflected
// product.
#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define LV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

namespace {

LV_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

LV_CLMUL_TARGET inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

LV_CLMUL_TARGET uint32_t lvCrc32FoldPclmul(uint32_t reg, const unsigned char* p, size_t len) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);     // x^(512-32), x^(512+32)
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);     // x^(128-32), x^(128+32)
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);                   // x^64
    const __m128i barrett = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);  // mu', P'
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    len -= 64;
    for (; len >= 64; p += 64, len -= 64) {
        x0 = fold(x0, k1k2, load(p));
        x1 = fold(x1, k1k2, load(p + 16));
        x2 = fold(x2, k1k2, load(p + 32));
        x3 = fold(x3, k1k2, load(p + 48));
    }

    __m128i x = fold(x0, k3k4, x1);
    x = fold(x, k3k4, x2);
    x = fold(x, k3k4, x3);
    for (; len >= 16; p += 16, len -= 16) x = fold(x, k3k4, load(p));

    // 128 to 64 bits, 64 to 32 bits, then the Barrett reduction.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

#endif
