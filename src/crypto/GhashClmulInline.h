// Inline PCLMULQDQ steps of GHASH, shared by the GHASH code and the one-pass
// AES-GCM loop. Values are bit-reflected blocks: the 16 bytes reversed into
// one 128-bit lane, so that the polynomial's x^0 is the top bit.
//
// Products are accumulated unreduced (Karatsuba: low, high and middle
// halves) and reduced once per group of blocks. The multiplier is stored as
// H^k times x^-1, so the 255-bit reflected product needs no extra shift; the
// reduction folds the low 128 bits D of x^128 + x^7 + x^2 + x + 1 twice:
// result = high ^ D ^ D>>1 ^ D>>2 ^ D>>7, with D the low half after its own
// overflow (bits shifted out past x^127) has been folded in the same way.
#pragma once

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define LV_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define LV_TARGET_AES_CLMUL __attribute__((target("aes,pclmul,sse4.1")))

namespace ghashx86 {

LV_TARGET_CLMUL inline __m128i reverseBytes(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

struct Accumulator {
    __m128i lo, mid, hi;
};

LV_TARGET_CLMUL inline void multiplyFirst(Accumulator& acc, __m128i a, __m128i key, __m128i folded) {
    acc.lo = _mm_clmulepi64_si128(a, key, 0x00);
    acc.hi = _mm_clmulepi64_si128(a, key, 0x11);
    acc.mid = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)), folded, 0x00);
}

LV_TARGET_CLMUL inline void multiplyAdd(Accumulator& acc, __m128i a, __m128i key, __m128i folded) {
    acc.lo = _mm_xor_si128(acc.lo, _mm_clmulepi64_si128(a, key, 0x00));
    acc.hi = _mm_xor_si128(acc.hi, _mm_clmulepi64_si128(a, key, 0x11));
    acc.mid = _mm_xor_si128(acc.mid, _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)), folded, 0x00));
}

// The three 64-bit shifts of one folding step, by 63, 62 and 57 to the left
// (the bits that cross into the other half) or by 1, 2 and 7 to the right.
LV_TARGET_CLMUL inline __m128i shiftLeftTaps(__m128i v) {
    return _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(v, 63), _mm_slli_epi64(v, 62)), _mm_slli_epi64(v, 57));
}

LV_TARGET_CLMUL inline __m128i reduce(const Accumulator& acc) {
    __m128i mid = _mm_xor_si128(acc.mid, _mm_xor_si128(acc.lo, acc.hi));
    __m128i lo = _mm_xor_si128(acc.lo, _mm_slli_si128(mid, 8));
    __m128i hi = _mm_xor_si128(acc.hi, _mm_srli_si128(mid, 8));
    __m128i d = _mm_xor_si128(lo, _mm_slli_si128(shiftLeftTaps(lo), 8));
    __m128i right = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(d, 1), _mm_srli_epi64(d, 2)), _mm_srli_epi64(d, 7));
    right = _mm_xor_si128(right, _mm_srli_si128(shiftLeftTaps(d), 8));
    return _mm_xor_si128(_mm_xor_si128(hi, d), right);
}

// x = (x ^ b[0]) H^n ^ b[1] H^(n-1) ^ ... ^ b[n-1] H for 1 <= n <= 8, the
// blocks already reflected. The key's tables are read unaligned: the object
// holding them may come from an allocator that keeps 8-byte alignment alone
// (32-bit Windows), whatever their declared alignment says.
LV_TARGET_CLMUL inline __m128i absorbGroup(__m128i x, const __m128i* b, int n, const __m128i* powers,
                                           const __m128i* folded) {
    Accumulator acc;
    multiplyFirst(acc, _mm_xor_si128(x, b[0]), _mm_loadu_si128(powers + n - 1), _mm_loadu_si128(folded + n - 1));
    for (int j = 1; j < n; ++j)
        multiplyAdd(acc, b[j], _mm_loadu_si128(powers + n - 1 - j), _mm_loadu_si128(folded + n - 1 - j));
    return reduce(acc);
}

}  // namespace ghashx86

#endif
