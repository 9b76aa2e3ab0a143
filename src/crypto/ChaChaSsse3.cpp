/*
 * Computes four ChaCha20 blocks at once and XORs them over 256 bytes. Lane n of each vector
 * belongs to block n, so the rounds read like the scalar ones in ChaChaCore. ChaChaSimd::xorBlocks
 * uses this form for what the wider ones leave, and runGroups steps the counter after the call.
 * The output loop adds the starting state, transposes four words at a time and writes them to
 * their places in the four blocks.
 */
#include "crypto/ChaChaSimd.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define LV_TARGET_SSSE3 __attribute__((target("ssse3")))

namespace {

// The byte rotations take one shuffle; 12 and 7 take two shifts.
LV_TARGET_SSSE3 inline __m128i rotl16(__m128i x) {
    // Indices are listed from byte 15 down, so result bytes 0 to 3 come from bytes 2, 3, 0 and 1:
    // 0xAABBCCDD becomes 0xCCDDAABB.
    return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
LV_TARGET_SSSE3 inline __m128i rotl8(__m128i x) {
    // Result byte 0 comes from byte 3 and the others move up one: 0xAABBCCDD becomes 0xBBCCDDAA.
    return _mm_shuffle_epi8(x, _mm_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
}
template <int N>
LV_TARGET_SSSE3 inline __m128i rotl(__m128i x) {
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
}

LV_TARGET_SSSE3 inline void quarterRound(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    a = _mm_add_epi32(a, b);
    d = rotl16(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = rotl<12>(_mm_xor_si128(b, c));
    a = _mm_add_epi32(a, b);
    d = rotl8(_mm_xor_si128(d, a));
    c = _mm_add_epi32(c, d);
    b = rotl<7>(_mm_xor_si128(b, c));
}

}  // namespace

LV_TARGET_SSSE3 void ChaChaSimd::fourBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out) {
    __m128i x[16], initial[16];
    for (int i = 0; i < 16; ++i) initial[i] = _mm_set1_epi32(int(state[i]));
    // Lanes 0 to 3 get counters +0 to +3, with no carry into word 13; runGroups keeps a group from
    // crossing the wrap.
    initial[12] = _mm_add_epi32(initial[12], _mm_set_epi32(3, 2, 1, 0));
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
    // Words 4g..4g+3 of the four blocks into one row per block.
    for (int g = 0; g < 4; ++g) {
        const __m128i* w = x + 4 * g;
        const __m128i* s = initial + 4 * g;
        const __m128i a = _mm_add_epi32(w[0], s[0]), b = _mm_add_epi32(w[1], s[1]);
        const __m128i c = _mm_add_epi32(w[2], s[2]), d = _mm_add_epi32(w[3], s[3]);
        const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
        const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
        const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                 _mm_unpackhi_epi64(t1, t3)};
        // This b is the block index and hides the vector b above, which is no longer needed once
        // t0 and t1 exist.
        for (int b = 0; b < 4; ++b) {
            // Blocks are 64 bytes apart and word groups 16: block 2, group 3 lands at byte 176.
            // The same offset is read before it is written, so in and out may be the same buffer.
            const size_t at = size_t(64 * b + 16 * g);
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(data, rows[b]));
        }
    }
}

#endif
