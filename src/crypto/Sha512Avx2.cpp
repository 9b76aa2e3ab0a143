// SHA-512 block compression with the message schedule in AVX2: the
// schedules of two blocks sit side by side in the halves of each register
// and are worked out between the first block's rounds (the vector unit is
// idle there), stored with K added; the rounds stay in scalar code, with
// the non-destructive BMI2 rotations, and read K + W from the stack.
#include "crypto/HashCompress.h"

#ifdef LV_HAVE_X86_HASH

#include <immintrin.h>

#include "crypto/HashWords.h"
#include "crypto/Sha512Constants.h"

#define LV_AVX2 __attribute__((target("avx2,bmi2")))

namespace lvhash {
namespace {

// Words per block pair: two schedules of 80.
constexpr size_t kPairWords = 160;

// K as the schedule registers hold it: each pair of words twice.
struct PairedK {
    alignas(32) uint64_t v[kPairWords];
};
constexpr PairedK pairK() {
    PairedK k{};
    for (int j = 0; j < 40; ++j)
        for (int half = 0; half < 2; ++half) {
            k.v[4 * j + 2 * half] = kSha512K[2 * j];
            k.v[4 * j + 2 * half + 1] = kSha512K[2 * j + 1];
        }
    return k;
}
constexpr PairedK kPairedK = pairK();

// Maj(a, b, c) is ((a ^ b) & (b ^ c)) ^ b, and this round's a ^ b is the
// next round's b ^ c: bc and ab alternate between two variables. T1 is
// summed once, for both the new e and the new a.
#define LV_ROUND(a, b, c, d, e, f, g, h, kw, bc, ab)                                                            \
    {                                                                                                           \
        const uint64_t t1 = (h + (kw)) + ((e & (f ^ g)) ^ g) + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)); \
        ab = a ^ b;                                                                                             \
        d += t1;                                                                                                \
        h = t1 + (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((ab & bc) ^ b);                             \
    }
// Sixteen rounds from kw (round r's K + W at kw[r]), STEP(m) after every
// second one.
#define LV_KW(r) kw[r]
#define LV_EIGHT(i, STEP)                                  \
    LV_ROUND(a, b, c, d, e, f, g, h, LV_KW((i)), p, q)     \
    LV_ROUND(h, a, b, c, d, e, f, g, LV_KW((i) + 1), q, p) \
    STEP((i) / 2)                                          \
    LV_ROUND(g, h, a, b, c, d, e, f, LV_KW((i) + 2), p, q) \
    LV_ROUND(f, g, h, a, b, c, d, e, LV_KW((i) + 3), q, p) \
    STEP((i) / 2 + 1)                                      \
    LV_ROUND(e, f, g, h, a, b, c, d, LV_KW((i) + 4), p, q) \
    LV_ROUND(d, e, f, g, h, a, b, c, LV_KW((i) + 5), q, p) \
    STEP((i) / 2 + 2)                                      \
    LV_ROUND(c, d, e, f, g, h, a, b, LV_KW((i) + 6), p, q) \
    LV_ROUND(b, c, d, e, f, g, h, a, LV_KW((i) + 7), q, p) \
    STEP((i) / 2 + 3)
#define LV_SIXTEEN(STEP) LV_EIGHT(0, STEP) LV_EIGHT(8, STEP)
#define LV_NO_STEP(m)

#define LV_LOAD_STATE()                                              \
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3]; \
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7]; \
    uint64_t p = b ^ c, q;
#define LV_ADD_STATE() addWorkingVariables(state, a, b, c, d, e, f, g, h);

template <int N>
LV_AVX2 inline __m256i rotr64x4(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

// Schedule pair m of both blocks from the eight before it, kept in a ring
// x[m % 8]. W[t-15] and W[t-7] straddle two registers, hence the byte
// alignment; a rotation by 8 is a byte shuffle. A macro, not a function:
// the ring's address is never taken, so it stays in registers.
#define LV_SCHEDULE_PAIR(m)                                                                                        \
    {                                                                                                              \
        const __m256i w2 = x[((m)-1) & 7];                                                                         \
        const __m256i s1 =                                                                                         \
            _mm256_xor_si256(_mm256_xor_si256(rotr64x4<19>(w2), rotr64x4<61>(w2)), _mm256_srli_epi64(w2, 6));      \
        const __m256i w15 = _mm256_alignr_epi8(x[((m)-7) & 7], x[(m)&7], 8);                                       \
        const __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(rotr64x4<1>(w15), _mm256_shuffle_epi8(w15, rotate8)), \
                                            _mm256_srli_epi64(w15, 7));                                            \
        const __m256i w7 = _mm256_alignr_epi8(x[((m)-3) & 7], x[((m)-4) & 7], 8);                                  \
        x[(m)&7] = _mm256_add_epi64(_mm256_add_epi64(s1, w7), _mm256_add_epi64(s0, x[(m)&7]));                     \
    }

// Pair v of both schedules into the first (kw) and the second (kw + 80).
LV_AVX2 inline void storePair(uint64_t* kw, __m256i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(kw), _mm256_castsi256_si128(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(kw + 80), _mm256_extracti128_si256(v, 1));
}

// The second block's rounds from the stored schedule. Out of line, the
// loops fit the decoded-instruction cache.
LV_AVX2 __attribute__((noinline)) void secondBlockRounds(uint64_t* state, const uint64_t* schedule) {
    LV_LOAD_STATE()
    for (const uint64_t* kw = schedule; kw != schedule + 80; kw += 16) {
        LV_SIXTEEN(LV_NO_STEP)
    }
    LV_ADD_STATE()
}

}  // namespace

// Two blocks a step; an odd last block is scheduled beside itself. The
// first block's rounds work out pairs 8..39 of both schedules between them,
// eight pairs ahead of the rounds that read them.
LV_AVX2 void sha512CompressAvx2(uint64_t* state, const unsigned char* data, size_t count) {
    const __m256i byteSwap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                              0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i rotate8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6, 7,
                                             0, 9, 10, 11, 12, 13, 14, 15, 8);
    // The first block's K + W, then the second's.
    alignas(32) uint64_t schedule[kPairWords];
    for (; count; count -= count > 1 ? 2 : 1, data += 256) {
        const unsigned char* second = count > 1 ? data + 128 : data;
        const __m256i* k = reinterpret_cast<const __m256i*>(kPairedK.v);
        __m256i x[8];
        for (int j = 0; j < 8; ++j) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * j));
            x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), byteSwap);
            storePair(schedule + 2 * j, _mm256_add_epi64(x[j], _mm256_load_si256(k + j)));
        }
        LV_LOAD_STATE()
        uint64_t* kw = schedule;
#define LV_STEP(m)      \
    LV_SCHEDULE_PAIR(m) \
    storePair(kw + 16 + 2 * (m), _mm256_add_epi64(x[m], _mm256_load_si256(k + 8 + (m))));
        for (; kw != schedule + 64; kw += 16, k += 8) {
            LV_SIXTEEN(LV_STEP)
        }
#undef LV_STEP
        LV_SIXTEEN(LV_NO_STEP)
        LV_ADD_STATE()
        if (count > 1) secondBlockRounds(state, schedule + 80);
    }
    secureZero(schedule, sizeof schedule);
}

}  // namespace lvhash

#endif
