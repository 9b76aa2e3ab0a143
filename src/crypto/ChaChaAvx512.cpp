/*
 * Computes sixteen ChaCha20 blocks at once and XORs them over 1024 bytes of input. State word i is
 * spread over the sixteen 32-bit lanes of x[i], so lane n carries block n and one vector
 * instruction advances sixteen blocks. ChaChaSimd::xorBlocks gets here through runGroups after
 * testing for AVX-512, and runGroups steps the counter afterwards. When the rounds end, the words
 * of one block lie in sixteen different registers, so a transpose of words and then one of 128-bit
 * lanes gathers them before the XOR.
 */
#include "crypto/ChaChaSimd.h"

#if defined(__i386__) || defined(__x86_64__)

// GCC 12's AVX-512 intrinsics pass an undefined operand on purpose, and it
// warns about that wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

// Enables AVX-512 per function, so the rest of the program can be built for older processors. The
// helpers need it as well, or the intrinsics could not be inlined into them.
#define LV_TARGET_AVX512 __attribute__((target("avx512f")))

namespace {

LV_TARGET_AVX512 inline void quarterRound(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

LV_TARGET_AVX512 inline void xorStore(uint8_t* out, const uint8_t* in, __m512i keystream) {
    _mm512_storeu_si512(out, _mm512_xor_si512(_mm512_loadu_si512(in), keystream));
}

}  // namespace

LV_TARGET_AVX512 void ChaChaSimd::sixteenBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out) {
    __m512i x[16], initial[16];
    for (int i = 0; i < 16; ++i) initial[i] = _mm512_set1_epi32(int(state[i]));
    // _mm512_set_epi32 lists the highest lane first, so lane 0 gets +0 and lane 15 gets +15. The
    // lanes wrap without a carry into word 13; runGroups therefore calls this only while the
    // counter has room for the whole group.
    initial[12] = _mm512_add_epi32(initial[12], _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    for (int i = 0; i < 16; ++i) x[i] = initial[i];
    for (int i = 0; i < 10; ++i) {
        quarterRound(x[0], x[4], x[8], x[12]);
        quarterRound(x[1], x[5], x[9], x[13]);
        quarterRound(x[2], x[6], x[10], x[14]);
        quarterRound(x[3], x[7], x[11], x[15]);
        quarterRound(x[0], x[5], x[10], x[15]);
        quarterRound(x[1], x[6], x[11], x[12]);
        quarterRound(x[2], x[7], x[8], x[13]);
        quarterRound(x[3], x[4], x[9], x[14]);
    }
    // The starting state added back includes the per-lane counter offsets, so initial[12] must be
    // used here and not state[12].
    for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], initial[i]);
    // rows[g][r], 128-bit lane L: words 4g..4g+3 of block 4L + r.
    __m512i rows[4][4];
    for (int g = 0; g < 4; ++g) {
        const __m512i* w = x + 4 * g;
        const __m512i t0 = _mm512_unpacklo_epi32(w[0], w[1]), t1 = _mm512_unpackhi_epi32(w[0], w[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(w[2], w[3]), t3 = _mm512_unpackhi_epi32(w[2], w[3]);
        // The unpacks work inside 128-bit lanes. In lane 0, t0 starts with words 4g and 4g+1 of
        // block 0 and t2 with words 4g+2 and 4g+3, so their low halves joined are four consecutive
        // words of block 0.
        rows[g][0] = _mm512_unpacklo_epi64(t0, t2);
        rows[g][1] = _mm512_unpackhi_epi64(t0, t2);
        rows[g][2] = _mm512_unpacklo_epi64(t1, t3);
        rows[g][3] = _mm512_unpackhi_epi64(t1, t3);
    }
    // Lane L of the four groups' rows r is block 4L + r: a 4x4 transpose of
    // 128-bit lanes.
    for (int r = 0; r < 4; ++r) {
        // 0x44 picks lanes 0 and 1 of both operands, 0xEE lanes 2 and 3. Below, 0x88 picks lanes 0
        // and 2, 0xDD lanes 1 and 3. For r = 1 the four stores are thus blocks 1, 5, 9 and 13.
        const __m512i ab01 = _mm512_shuffle_i32x4(rows[0][r], rows[1][r], 0x44);
        const __m512i cd01 = _mm512_shuffle_i32x4(rows[2][r], rows[3][r], 0x44);
        const __m512i ab23 = _mm512_shuffle_i32x4(rows[0][r], rows[1][r], 0xEE);
        const __m512i cd23 = _mm512_shuffle_i32x4(rows[2][r], rows[3][r], 0xEE);
        xorStore(out + 64 * r, in + 64 * r, _mm512_shuffle_i32x4(ab01, cd01, 0x88));
        xorStore(out + 64 * (4 + r), in + 64 * (4 + r), _mm512_shuffle_i32x4(ab01, cd01, 0xDD));
        xorStore(out + 64 * (8 + r), in + 64 * (8 + r), _mm512_shuffle_i32x4(ab23, cd23, 0x88));
        xorStore(out + 64 * (12 + r), in + 64 * (12 + r), _mm512_shuffle_i32x4(ab23, cd23, 0xDD));
    }
}

#endif
