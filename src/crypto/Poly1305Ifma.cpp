#include "crypto/Poly1305Simd.h"

#if defined(__i386__) || defined(__x86_64__)

// GCC 12's AVX-512 intrinsics pass an undefined operand on purpose, and it
// warns about that wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "crypto/HashWords.h"

#define LV_TARGET_IFMA __attribute__((target("avx512f,avx512ifma")))

using poly1305::k42;
using poly1305::k44;

namespace {

// Three limbs of 44, 44 and 42 bits, each in the 64-bit lanes of one
// register. Pairing the low and the high halves of two 64-byte loads puts
// blocks 0, 4, 1, 5, 2, 6, 3, 7 of a group in lanes 0-7.
struct Lanes {
    __m512i l[3];
};

// A power of r for every lane and the multiples 20 * r1, 20 * r2 (a product
// at 2^132 comes back as 20).
struct Power {
    __m512i r[3], s[3];
};

LV_TARGET_IFMA inline Lanes loadGroup(const unsigned char* m) {
    const __m512i mask = _mm512_set1_epi64(k44);
    const __m512i a = _mm512_loadu_si512(m), b = _mm512_loadu_si512(m + 64);
    const __m512i lo = _mm512_unpacklo_epi64(a, b), hi = _mm512_unpackhi_epi64(a, b);
    Lanes t;
    t.l[0] = _mm512_and_si512(lo, mask);
    t.l[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), mask);
    t.l[2] = _mm512_or_si512(_mm512_srli_epi64(hi, 24), _mm512_set1_epi64(int64_t(1) << 40));
    return t;
}

// Adds the 52-bit halves of h * p to the column sums: lo[i] counts at
// 2^(44 i), hi[i] at 2^(44 i + 52). Every operand stays below 2^52, so the
// multiply-add sees all its bits.
LV_TARGET_IFMA inline void multiply(const Lanes& h, const Power& p, __m512i lo[3], __m512i hi[3]) {
    lo[0] = _mm512_madd52lo_epu64(lo[0], h.l[0], p.r[0]);
    hi[0] = _mm512_madd52hi_epu64(hi[0], h.l[0], p.r[0]);
    lo[1] = _mm512_madd52lo_epu64(lo[1], h.l[0], p.r[1]);
    hi[1] = _mm512_madd52hi_epu64(hi[1], h.l[0], p.r[1]);
    lo[2] = _mm512_madd52lo_epu64(lo[2], h.l[0], p.r[2]);
    hi[2] = _mm512_madd52hi_epu64(hi[2], h.l[0], p.r[2]);

    lo[0] = _mm512_madd52lo_epu64(lo[0], h.l[1], p.s[2]);
    hi[0] = _mm512_madd52hi_epu64(hi[0], h.l[1], p.s[2]);
    lo[1] = _mm512_madd52lo_epu64(lo[1], h.l[1], p.r[0]);
    hi[1] = _mm512_madd52hi_epu64(hi[1], h.l[1], p.r[0]);
    lo[2] = _mm512_madd52lo_epu64(lo[2], h.l[1], p.r[1]);
    hi[2] = _mm512_madd52hi_epu64(hi[2], h.l[1], p.r[1]);

    lo[0] = _mm512_madd52lo_epu64(lo[0], h.l[2], p.s[1]);
    hi[0] = _mm512_madd52hi_epu64(hi[0], h.l[2], p.s[1]);
    lo[1] = _mm512_madd52lo_epu64(lo[1], h.l[2], p.s[2]);
    hi[1] = _mm512_madd52hi_epu64(hi[1], h.l[2], p.s[2]);
    lo[2] = _mm512_madd52lo_epu64(lo[2], h.l[2], p.r[0]);
    hi[2] = _mm512_madd52hi_epu64(hi[2], h.l[2], p.r[0]);
}

// Folds the column sums back into limbs a little over 44, 44 and 42 bits:
// hi[i] moves up one limb as hi[i] * 2^8, the top one round to the bottom
// as hi[2] * 2^8 * 20.
LV_TARGET_IFMA inline Lanes carry(const __m512i lo[3], const __m512i hi[3]) {
    const __m512i mask44 = _mm512_set1_epi64(k44), mask42 = _mm512_set1_epi64(k42);
    __m512i t0 = _mm512_add_epi64(lo[0], _mm512_add_epi64(_mm512_slli_epi64(hi[2], 12), _mm512_slli_epi64(hi[2], 10)));
    __m512i t1 = _mm512_add_epi64(lo[1], _mm512_slli_epi64(hi[0], 8));
    __m512i t2 = _mm512_add_epi64(lo[2], _mm512_slli_epi64(hi[1], 8));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, mask44);
    t2 = _mm512_add_epi64(t2, _mm512_srli_epi64(t1, 44));
    t1 = _mm512_and_si512(t1, mask44);
    const __m512i c = _mm512_srli_epi64(t2, 42);
    t2 = _mm512_and_si512(t2, mask42);
    t0 = _mm512_add_epi64(t0, _mm512_add_epi64(c, _mm512_slli_epi64(c, 2)));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, mask44);
    return Lanes{{t0, t1, t2}};
}

LV_TARGET_IFMA inline Power withMultiples(const Lanes& p) {
    Power q;
    for (int i = 0; i < 3; ++i) {
        q.r[i] = p.l[i];
        q.s[i] = _mm512_add_epi64(_mm512_slli_epi64(p.l[i], 4), _mm512_slli_epi64(p.l[i], 2));
    }
    return q;
}

LV_TARGET_IFMA inline Lanes mulLanes(const Lanes& a, const Lanes& b) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i lo[3] = {zero, zero, zero}, hi[3] = {zero, zero, zero};
    multiply(a, withMultiples(b), lo, hi);
    return carry(lo, hi);
}

LV_TARGET_IFMA inline Lanes blend(__mmask8 takeB, const Lanes& a, const Lanes& b) {
    Lanes t;
    for (int i = 0; i < 3; ++i) t.l[i] = _mm512_mask_blend_epi64(takeB, a.l[i], b.l[i]);
    return t;
}

LV_TARGET_IFMA inline Lanes permute(const __m512i index, const Lanes& a) {
    Lanes t;
    for (int i = 0; i < 3; ++i) t.l[i] = _mm512_permutexvar_epi64(index, a.l[i]);
    return t;
}

// r^1 .. r^8 in lanes 0-7, made by three lane-wise products from r.
LV_TARGET_IFMA inline Lanes powersOf(const uint32_t r26[5]) {
    uint32_t w[5];
    uint64_t l[3];
    poly1305::fromLimbs(r26, w);
    poly1305::toLimbs44(w, l);
    const Lanes r = {
        {_mm512_set1_epi64(int64_t(l[0])), _mm512_set1_epi64(int64_t(l[1])), _mm512_set1_epi64(int64_t(l[2]))}};
    lvhash::secureZero(w, sizeof w);
    lvhash::secureZero(l, sizeof l);
    const __m512i zero = _mm512_setzero_si512();
    const Lanes one = {{_mm512_set1_epi64(1), zero, zero}};
    const Lanes r2 = mulLanes(r, r);
    // r, r^2 alternating, times 1, 1, r^2, r^2: r^1 .. r^4 twice.
    const Lanes p4 = mulLanes(blend(0xAA, r, r2), blend(0xCC, one, r2));
    // Times 1 in the low four lanes and r^4 in the high four.
    return mulLanes(p4, blend(0xF0, one, permute(_mm512_set1_epi64(3), p4)));
}

}  // namespace

LV_TARGET_IFMA void Poly1305Simd::eightLanes(uint32_t w[5], const uint32_t r[5], const unsigned char* m,
                                             size_t nGroups) {
    const __m512i zero = _mm512_setzero_si512();
    uint64_t start[3];
    poly1305::toLimbs44(w, start);
    const Lanes p = powersOf(r);
    const Lanes p8 = permute(_mm512_set1_epi64(7), p);
    const Power r8 = withMultiples(p8);
    Lanes h = loadGroup(m);
    for (int i = 0; i < 3; ++i)
        h.l[i] = _mm512_add_epi64(h.l[i], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, int64_t(start[i])));
    size_t g = 1;
    if (nGroups >= 3) {
        // Two groups a step: h r^16 + m1 r^8 + m2, where only the first
        // product waits for the step before, and one carry.
        const Power r16 = withMultiples(mulLanes(p8, p8));
        for (; nGroups - g >= 2; g += 2) {
            const Lanes m2 = loadGroup(m + 128 * (g + 1));
            __m512i lo[3] = {m2.l[0], m2.l[1], m2.l[2]}, hi[3] = {zero, zero, zero};
            multiply(loadGroup(m + 128 * g), r8, lo, hi);
            multiply(h, r16, lo, hi);
            h = carry(lo, hi);
        }
    }
    for (; g < nGroups; ++g) {
        const Lanes t = loadGroup(m + 128 * g);
        __m512i lo[3] = {t.l[0], t.l[1], t.l[2]}, hi[3] = {zero, zero, zero};
        multiply(h, r8, lo, hi);
        h = carry(lo, hi);
    }

    // Lanes 0-7 hold blocks 0, 4, 1, 5, 2, 6, 3, 7 of the last group:
    // r^8, r^4, r^7, r^3, r^6, r^2, r^5, r^1.
    const Power last = withMultiples(permute(_mm512_set_epi64(0, 4, 1, 5, 2, 6, 3, 7), p));
    __m512i lo[3] = {zero, zero, zero}, hi[3] = {zero, zero, zero};
    multiply(h, last, lo, hi);
    h = carry(lo, hi);

    // Sum the lanes (each below 2^46), then carry in scalar code.
    uint64_t col[3];
    for (int i = 0; i < 3; ++i) col[i] = uint64_t(_mm512_reduce_add_epi64(h.l[i]));
    col[1] += col[0] >> 44;
    col[0] &= k44;
    col[2] += col[1] >> 44;
    col[1] &= k44;
    col[0] += (col[2] >> 42) * 5;
    col[2] &= k42;
    col[1] += col[0] >> 44;
    col[0] &= k44;
    poly1305::fromLimbs44(col, w);
    lvhash::secureZero(col, sizeof col);
    lvhash::secureZero(start, sizeof start);
}

#endif
