#include "crypto/Poly1305Simd.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "crypto/HashWords.h"

#define LV_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// Five 26-bit limbs, each in the 64-bit lanes of one register: lane i holds
// the accumulator of every fourth block. Loading 32 bytes twice and pairing
// the low and the high halves puts blocks 0, 2, 1, 3 of a group in lanes 0-3.
struct Lanes {
    __m256i l[5];
};

LV_TARGET_AVX2 inline Lanes loadGroup(const unsigned char* m) {
    const __m256i mask = _mm256_set1_epi64x(poly1305::kLimb);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    Lanes t;
    t.l[0] = _mm256_and_si256(lo, mask);
    t.l[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
    t.l[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
    t.l[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
    t.l[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24));
    return t;
}

// acc + column j of h * r, where s holds 5 * r1 .. 5 * r4 for the terms
// past 2^130. A column at a time keeps few products alive at once; the
// empty asm stops the compiler from regrouping the sums, which computes
// every product first and spills most of them.
template <int J>
LV_TARGET_AVX2 inline __m256i column(const Lanes& h, const __m256i r[5], const __m256i s[5], __m256i acc) {
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        acc = _mm256_add_epi64(acc, _mm256_mul_epu32(h.l[i], i <= J ? r[J - i] : s[J - i + 5]));
        __asm__("" : "+x"(acc));
    }
    return acc;
}

// The five 64-bit column sums of h * r.
LV_TARGET_AVX2 inline void multiply(const Lanes& h, const __m256i r[5], const __m256i s[5], __m256i d[5]) {
    const __m256i zero = _mm256_setzero_si256();
    d[0] = column<0>(h, r, s, zero);
    d[1] = column<1>(h, r, s, zero);
    d[2] = column<2>(h, r, s, zero);
    d[3] = column<3>(h, r, s, zero);
    d[4] = column<4>(h, r, s, zero);
}

// Carries the column sums back to limbs a little over 26 bits, two chains
// interleaved.
LV_TARGET_AVX2 inline Lanes carry(__m256i d[5]) {
    const __m256i mask = _mm256_set1_epi64x(poly1305::kLimb);
    d[1] = _mm256_add_epi64(d[1], _mm256_srli_epi64(d[0], 26));
    d[0] = _mm256_and_si256(d[0], mask);
    d[4] = _mm256_add_epi64(d[4], _mm256_srli_epi64(d[3], 26));
    d[3] = _mm256_and_si256(d[3], mask);
    d[2] = _mm256_add_epi64(d[2], _mm256_srli_epi64(d[1], 26));
    d[1] = _mm256_and_si256(d[1], mask);
    __m256i c = _mm256_srli_epi64(d[4], 26);
    d[4] = _mm256_and_si256(d[4], mask);
    d[0] = _mm256_add_epi64(d[0], _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));
    d[3] = _mm256_add_epi64(d[3], _mm256_srli_epi64(d[2], 26));
    d[2] = _mm256_and_si256(d[2], mask);
    d[1] = _mm256_add_epi64(d[1], _mm256_srli_epi64(d[0], 26));
    d[0] = _mm256_and_si256(d[0], mask);
    d[4] = _mm256_add_epi64(d[4], _mm256_srli_epi64(d[3], 26));
    d[3] = _mm256_and_si256(d[3], mask);
    Lanes h;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) h.l[i] = d[i];
    return h;
}

}  // namespace

LV_TARGET_AVX2 void Poly1305Simd::fourLanes(uint32_t w[5], const uint32_t powers[kPowers][5], const unsigned char* m,
                                            size_t nGroups) {
    uint32_t start[5];
    poly1305::toLimbs(w, start);
    __m256i r4[5], s4[5], rLast[5], sLast[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        r4[i] = _mm256_set1_epi64x(powers[3][i]);
        s4[i] = _mm256_set1_epi64x(uint64_t(powers[3][i]) * 5);
        // Lanes 0-3 hold blocks 0, 2, 1, 3 of the last group: r^4, r^2, r^3, r^1.
        rLast[i] = _mm256_set_epi64x(powers[0][i], powers[2][i], powers[1][i], powers[3][i]);
        sLast[i] = _mm256_set_epi64x(uint64_t(powers[0][i]) * 5, uint64_t(powers[2][i]) * 5, uint64_t(powers[1][i]) * 5,
                                     uint64_t(powers[3][i]) * 5);
    }
    Lanes h = loadGroup(m);
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) h.l[i] = _mm256_add_epi64(h.l[i], _mm256_set_epi64x(0, 0, 0, start[i]));
    __m256i d[5];
    size_t g = 1;
    if (nGroups >= 3) {
        // Two groups a step: h r^8 + m1 r^4 + m2, whose two products do not
        // wait for each other, and one carry.
        __m256i r8[5], s8[5];
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) {
            r8[i] = _mm256_set1_epi64x(powers[7][i]);
            s8[i] = _mm256_set1_epi64x(uint64_t(powers[7][i]) * 5);
        }
        for (; nGroups - g >= 2; g += 2) {
            const Lanes t = loadGroup(m + 64 * g), u = loadGroup(m + 64 * (g + 1));
            d[0] = column<0>(t, r4, s4, column<0>(h, r8, s8, u.l[0]));
            d[1] = column<1>(t, r4, s4, column<1>(h, r8, s8, u.l[1]));
            d[2] = column<2>(t, r4, s4, column<2>(h, r8, s8, u.l[2]));
            d[3] = column<3>(t, r4, s4, column<3>(h, r8, s8, u.l[3]));
            d[4] = column<4>(t, r4, s4, column<4>(h, r8, s8, u.l[4]));
            h = carry(d);
        }
    }
    for (; g < nGroups; ++g) {
        multiply(h, r4, s4, d);
        h = carry(d);
        const Lanes t = loadGroup(m + 64 * g);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i) h.l[i] = _mm256_add_epi64(h.l[i], t.l[i]);
    }
    multiply(h, rLast, sLast, d);

    // Sum the lanes, then carry in scalar code.
    uint64_t col[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        alignas(32) uint64_t lane[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), d[i]);
        col[i] = lane[0] + lane[1] + lane[2] + lane[3];
        lvhash::secureZero(lane, sizeof lane);
    }
    col[1] += col[0] >> 26;
    col[2] += col[1] >> 26;
    col[3] += col[2] >> 26;
    col[4] += col[3] >> 26;
    const uint64_t c0 = (col[0] & poly1305::kLimb) + (col[4] >> 26) * 5;
    uint32_t l[5] = {uint32_t(c0) & poly1305::kLimb, uint32_t(col[1] & poly1305::kLimb) + uint32_t(c0 >> 26),
                     uint32_t(col[2]) & poly1305::kLimb, uint32_t(col[3]) & poly1305::kLimb,
                     uint32_t(col[4]) & poly1305::kLimb};
    poly1305::fromLimbs(l, w);
    lvhash::secureZero(l, sizeof l);
    lvhash::secureZero(col, sizeof col);
    lvhash::secureZero(start, sizeof start);
}

#endif
