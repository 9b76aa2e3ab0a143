#include "crypto/ChaChaSimd.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define LV_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// The byte shuffles of the 16- and 8-bit rotations, per 128-bit lane.
alignas(32) const uint8_t kRotl16[32] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                         2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(32) const uint8_t kRotl8[32] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                        3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};

// The mask stays a memory operand: held in a register it would take one of
// the two the rounds need for temporaries.
LV_TARGET_AVX2 inline __m256i shuffleBytes(__m256i x, const uint8_t (&mask)[32]) {
    __asm__("vpshufb %1, %0, %0" : "+x"(x) : "m"(mask));
    return x;
}
LV_TARGET_AVX2 inline __m256i rotl16(__m256i x) { return shuffleBytes(x, kRotl16); }
LV_TARGET_AVX2 inline __m256i rotl8(__m256i x) { return shuffleBytes(x, kRotl8); }
template <int N>
LV_TARGET_AVX2 inline __m256i rotl(__m256i x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
}

// Sixteen words and the rotations' temporaries do not fit the sixteen
// registers, and the compiler's own spills land inside the dependency
// chains. So row c (words 8-11) lives in memory and comes in two words at a
// time: the two quarter rounds that use them, step by step, then back.
LV_TARGET_AVX2 inline void quarterRounds(__m256i& a, __m256i& b, __m256i* cSlot, __m256i& d, __m256i& e, __m256i& f,
                                         __m256i* gSlot, __m256i& h) {
    a = _mm256_add_epi32(a, b);
    e = _mm256_add_epi32(e, f);
    d = rotl16(_mm256_xor_si256(d, a));
    h = rotl16(_mm256_xor_si256(h, e));
    __m256i c = _mm256_loadu_si256(cSlot), g = _mm256_loadu_si256(gSlot);
    c = _mm256_add_epi32(c, d);
    g = _mm256_add_epi32(g, h);
    b = rotl<12>(_mm256_xor_si256(b, c));
    f = rotl<12>(_mm256_xor_si256(f, g));
    a = _mm256_add_epi32(a, b);
    e = _mm256_add_epi32(e, f);
    d = rotl8(_mm256_xor_si256(d, a));
    h = rotl8(_mm256_xor_si256(h, e));
    c = _mm256_add_epi32(c, d);
    g = _mm256_add_epi32(g, h);
    b = rotl<7>(_mm256_xor_si256(b, c));
    f = rotl<7>(_mm256_xor_si256(f, g));
    _mm256_storeu_si256(cSlot, c);
    _mm256_storeu_si256(gSlot, g);
    // The slots must really be memory here, or the compiler keeps them in
    // registers and spills others instead.
    __asm__ volatile("" : "+m"(*cSlot), "+m"(*gSlot));
}

// Words 4g..4g+3 of the eight blocks (x[4g..4g+3], one block per lane) into
// rows: row b holds block b's four words in its low half and block b + 4's
// in its high half.
LV_TARGET_AVX2 inline void transposeGroup(const __m256i* x, __m256i* rows) {
    __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
    __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
    __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
    __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
    rows[0] = _mm256_unpacklo_epi64(t0, t2);
    rows[1] = _mm256_unpackhi_epi64(t0, t2);
    rows[2] = _mm256_unpacklo_epi64(t1, t3);
    rows[3] = _mm256_unpackhi_epi64(t1, t3);
}

LV_TARGET_AVX2 inline void xorStore(uint8_t* out, const uint8_t* in, __m256i keystream) {
    __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(data, keystream));
}

}  // namespace

LV_TARGET_AVX2 void ChaChaSimd::eightBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out) {
    const __m256i counters = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256i x[16];
    alignas(32) __m256i c[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(int(state[i]));
    x[12] = _mm256_add_epi32(x[12], counters);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) c[i] = x[8 + i];
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
        quarterRounds(x[0], x[4], &c[0], x[12], x[1], x[5], &c[1], x[13]);
        quarterRounds(x[2], x[6], &c[2], x[14], x[3], x[7], &c[3], x[15]);
        quarterRounds(x[0], x[5], &c[2], x[15], x[1], x[6], &c[3], x[12]);
        quarterRounds(x[2], x[7], &c[0], x[13], x[3], x[4], &c[1], x[14]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const __m256i word = i >= 8 && i < 12 ? _mm256_loadu_si256(&c[i - 8]) : x[i];
        x[i] = _mm256_add_epi32(word, _mm256_set1_epi32(int(state[i])));
    }
    x[12] = _mm256_add_epi32(x[12], counters);
    // The slots hold keystream material: cleared, and kept cleared.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(&c[i], _mm256_setzero_si256());
    __asm__ volatile("" : "+m"(c));
    __m256i rows[4][4];
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) transposeGroup(x + 4 * g, rows[g]);
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
        uint8_t* lowBlock = out + 64 * b;
        uint8_t* highBlock = out + 64 * (b + 4);
        const uint8_t* lowIn = in + 64 * b;
        const uint8_t* highIn = in + 64 * (b + 4);
        xorStore(lowBlock, lowIn, _mm256_permute2x128_si256(rows[0][b], rows[1][b], 0x20));
        xorStore(lowBlock + 32, lowIn + 32, _mm256_permute2x128_si256(rows[2][b], rows[3][b], 0x20));
        xorStore(highBlock, highIn, _mm256_permute2x128_si256(rows[0][b], rows[1][b], 0x31));
        xorStore(highBlock + 32, highIn + 32, _mm256_permute2x128_si256(rows[2][b], rows[3][b], 0x31));
    }
}

#endif
