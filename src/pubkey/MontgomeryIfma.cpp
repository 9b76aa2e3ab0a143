#include "pubkey/MontgomeryIfma.h"

#if defined(LV_MONT_HAVE_IFMA)

// GCC 12's AVX-512 intrinsics pass an undefined operand on purpose, and it
// warns about that wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <type_traits>

#include "crypto/CpuFeatures.h"

#define LV_TARGET_IFMA __attribute__((target("avx512f,avx512ifma")))

namespace {

constexpr uint64_t kMask52 = (uint64_t(1) << kIfmaLimbBits) - 1;

// R registers of eight limbs. Word-serial Montgomery: each step adds
// a b[i] + q m and drops the lowest limb, which q makes divisible by 2^52.
// The vector's lane 0 never sees the carry out of the limb dropped before
// it; a scalar keeps that lane's true value instead, worked out one step
// ahead from lane 1 and the four products that reach it, so the next q
// waits on scalar multiplications only and the vector work of a few steps
// overlaps. Each step's low and high halves are summed apart from the
// accumulator, whose own chain is an add, the shift and an add. The limbs
// grow by less than 2^54 a step, so 80 steps stay below 2^61.
template <unsigned R>
LV_TARGET_IFMA void multiplyIfma(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m, EccLimb k0,
                                 unsigned n52) {
    typedef unsigned __int128 Wide;
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc[R], va[R], vm[R];
#pragma GCC unroll 10
    for (unsigned r = 0; r < R; ++r) {
        acc[r] = zero;
        va[r] = _mm512_loadu_si512(a + 8 * r);
        vm[r] = _mm512_loadu_si512(m + 8 * r);
    }
    const uint64_t a0 = a[0], a1 = a[1], m0 = m[0], m1 = m[1];
    uint64_t lane0 = 0;
    for (unsigned i = 0; i < n52; ++i) {
        const uint64_t bi = b[i];
        const uint64_t lane1 = static_cast<uint64_t>(_mm_extract_epi64(_mm512_castsi512_si128(acc[0]), 1));
        const Wide ab = static_cast<Wide>(a0) * bi;
        const uint64_t low = lane0 + (static_cast<uint64_t>(ab) & kMask52);
        const uint64_t q = (low * k0) & kMask52;
        // The dropped limb, low + m0 q, is a multiple of 2^52: the low half
        // of m0 q is 2^52 minus low's low limb, or zero with it, so the
        // carry comes from low alone, beside the multiplication.
        const uint64_t carry = (low >> kIfmaLimbBits) + (((low & kMask52) + kMask52) >> kIfmaLimbBits);
        const Wide mq = static_cast<Wide>(m0) * q;
        lane0 = lane1 + ((a1 * bi) & kMask52) + ((m1 * q) & kMask52) + static_cast<uint64_t>(ab >> kIfmaLimbBits) +
                carry + static_cast<uint64_t>(mq >> kIfmaLimbBits);
        const __m512i vb = _mm512_set1_epi64(static_cast<long long>(bi));
        const __m512i vq = _mm512_set1_epi64(static_cast<long long>(q));
        __m512i sum[R], high[R];
#pragma GCC unroll 10
        for (unsigned r = 0; r < R; ++r) {
            const __m512i low = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, va[r], vb), vm[r], vq);
            high[r] = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, va[r], vb), vm[r], vq);
            sum[r] = _mm512_add_epi64(acc[r], low);
        }
#pragma GCC unroll 10
        for (unsigned r = 0; r < R; ++r)
            acc[r] = _mm512_add_epi64(_mm512_alignr_epi64(r + 1 < R ? sum[r + 1] : zero, sum[r], 1), high[r]);
    }
    acc[0] = _mm512_mask_set1_epi64(acc[0], 1, static_cast<long long>(lane0));

    // Normalize. One pass moves each limb's excess up (at most 12 bits),
    // leaving limbs below 2^52 + 2^12, whose carries are single bits: a
    // limb at 2^52 or more makes one, a limb of all ones passes one on.
    // Adding the two masks as integers ripples those bits through every
    // limb at once. The top limb never carries out, as the value is below R.
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask52));
    __m512i excess[R];
#pragma GCC unroll 10
    for (unsigned r = 0; r < R; ++r) {
        excess[r] = _mm512_srli_epi64(acc[r], kIfmaLimbBits);
        acc[r] = _mm512_and_si512(acc[r], mask);
    }
    // One bit a limb: past eight registers the masks take 128 bits.
    typedef typename std::conditional<(R > 8), Wide, uint64_t>::type Bits;
    Bits generate = 0, propagate = 0;
#pragma GCC unroll 10
    for (unsigned r = 0; r < R; ++r) {
        acc[r] = _mm512_add_epi64(acc[r], _mm512_alignr_epi64(excess[r], r ? excess[r - 1] : zero, 7));
        generate |= static_cast<Bits>(_mm512_cmpgt_epu64_mask(acc[r], mask)) << (8 * r);
        propagate |= static_cast<Bits>(_mm512_cmpeq_epu64_mask(acc[r], mask)) << (8 * r);
    }
    const Bits either = generate | propagate;
    const Bits carryIn = (either + generate) ^ either ^ generate;
    const __m512i one = _mm512_set1_epi64(1);
#pragma GCC unroll 10
    for (unsigned r = 0; r < R; ++r) {
        const __mmask8 in = static_cast<__mmask8>(carryIn >> (8 * r));
        _mm512_storeu_si512(out + 8 * r, _mm512_and_si512(_mm512_mask_add_epi64(acc[r], in, acc[r], one), mask));
    }
}

template <unsigned R>
LV_TARGET_IFMA void selectIfma(EccLimb* out, const EccLimb* table, unsigned entries, unsigned index) {
    __m512i r[R];
#pragma GCC unroll 10
    for (unsigned j = 0; j < R; ++j) r[j] = _mm512_setzero_si512();
    for (unsigned k = 0; k < entries; ++k) {
        // (k ^ index) - 1 has its top bit set exactly when they are equal.
        const uint64_t equal = uint64_t(0) - ((static_cast<uint64_t>(k ^ index) - 1) >> 63);
        const __m512i mask = _mm512_set1_epi64(static_cast<long long>(equal));
        const EccLimb* e = table + 8 * R * k;
#pragma GCC unroll 10
        for (unsigned j = 0; j < R; ++j)
            r[j] = _mm512_or_si512(r[j], _mm512_and_si512(_mm512_loadu_si512(e + 8 * j), mask));
    }
#pragma GCC unroll 10
    for (unsigned j = 0; j < R; ++j) _mm512_storeu_si512(out + 8 * j, r[j]);
}

template <unsigned R>
constexpr MontIfmaKernel kKernel{multiplyIfma<R>, selectIfma<R>};

}  // namespace

const MontIfmaKernel* montIfmaKernel(unsigned n52) {
    if (!CpuFeatures::has(CpuFeatures::kAvx512 | CpuFeatures::kAvx512Ifma)) return nullptr;
    switch (montIfmaLanes(n52) / 8) {
        case 2: return &kKernel<2>;
        case 3: return &kKernel<3>;
        case 4: return &kKernel<4>;
        case 5: return &kKernel<5>;
        case 6: return &kKernel<6>;
        case 7: return &kKernel<7>;
        case 8: return &kKernel<8>;
        case 9: return &kKernel<9>;
        case 10: return &kKernel<10>;
        default: return nullptr;
    }
}

void montIfmaFrom64(EccLimb* out, unsigned lanes, const EccLimb* in, unsigned n) {
    for (unsigned i = 0; i < lanes; ++i) {
        const unsigned word = i * kIfmaLimbBits / 64, shift = i * kIfmaLimbBits % 64;
        uint64_t v = word < n ? in[word] >> shift : 0;
        if (shift > 64 - kIfmaLimbBits && word + 1 < n) v |= in[word + 1] << (64 - shift);
        out[i] = v & kMask52;
    }
}

void montIfmaTo64(EccLimb* out, unsigned n, const EccLimb* in, unsigned n52) {
    for (unsigned j = 0; j < n; ++j) out[j] = 0;
    for (unsigned i = 0; i < n52; ++i) {
        const unsigned word = i * kIfmaLimbBits / 64, shift = i * kIfmaLimbBits % 64;
        if (word < n) out[word] |= in[i] << shift;
        if (shift > 64 - kIfmaLimbBits && word + 1 < n) out[word + 1] |= in[i] >> (64 - shift);
    }
}

#endif
