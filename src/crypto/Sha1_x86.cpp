// SHA-1 and SHA-256 block compression with the x86 SHA extensions.
#include "crypto/HashCompress.h"

#ifdef LV_HAVE_X86_HASH

#include <immintrin.h>

#define LV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace lvhash {

// Four rounds per SHA1RNDS4; the message schedule runs three groups ahead
// of the rounds: group G (words 4G..4G+3) is W[G-4] via SHA1MSG1 with
// W[G-3], XOR W[G-2], then SHA1MSG2 with W[G-1], kept in slot G mod 4.
LV_SHA_TARGET void sha1CompressShaNi(uint32_t* state, const unsigned char* data, size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count; --count, data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i w[4];
        __m128i e1;

#define LV_LOAD(i) w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (i))), byteSwap)
#define LV_SCHEDULE(g)                                                                            \
    if ((g) >= 1 && (g) <= 16) w[((g) + 3) & 3] = _mm_sha1msg1_epu32(w[((g) + 3) & 3], w[(g)&3]); \
    if ((g) >= 2 && (g) <= 17) w[((g) + 2) & 3] = _mm_xor_si128(w[((g) + 2) & 3], w[(g)&3]);      \
    if ((g) >= 3 && (g) <= 18) w[((g) + 1) & 3] = _mm_sha1msg2_epu32(w[((g) + 1) & 3], w[(g)&3]);
// Even groups take their E from e0 and leave the old ABCD in e1; odd ones
// the other way round.
#define LV_GROUP_EVEN(g)                           \
    e0 = _mm_sha1nexte_epu32(e0, w[(g)&3]);        \
    e1 = abcd;                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, e0, (g) / 5); \
    LV_SCHEDULE(g)
#define LV_GROUP_ODD(g)                            \
    e1 = _mm_sha1nexte_epu32(e1, w[(g)&3]);        \
    e0 = abcd;                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, e1, (g) / 5); \
    LV_SCHEDULE(g)

        LV_LOAD(0);
        LV_LOAD(1);
        LV_LOAD(2);
        LV_LOAD(3);
        // Group 0 adds E to the first words directly.
        e0 = _mm_add_epi32(e0, w[0]);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        LV_GROUP_ODD(1)
        LV_GROUP_EVEN(2)
        LV_GROUP_ODD(3)
        LV_GROUP_EVEN(4)
        LV_GROUP_ODD(5)
        LV_GROUP_EVEN(6)
        LV_GROUP_ODD(7)
        LV_GROUP_EVEN(8)
        LV_GROUP_ODD(9)
        LV_GROUP_EVEN(10)
        LV_GROUP_ODD(11)
        LV_GROUP_EVEN(12)
        LV_GROUP_ODD(13)
        LV_GROUP_EVEN(14)
        LV_GROUP_ODD(15)
        LV_GROUP_EVEN(16)
        LV_GROUP_ODD(17)
        LV_GROUP_EVEN(18)
        LV_GROUP_ODD(19)

#undef LV_GROUP_ODD
#undef LV_GROUP_EVEN
#undef LV_SCHEDULE
#undef LV_LOAD

        // After group 19 e0 holds the ABCD that entered it.
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

alignas(16) static const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Two rounds per SHA256RNDS2 on the state split as ABEF and CDGH. Group G
// (words 4G..4G+3) is W[G-4] via SHA256MSG1 with W[G-3], plus words
// 4G-7..4G-4, then SHA256MSG2 with W[G-1], kept in slot G mod 4.
LV_SHA_TARGET void sha256CompressShaNi(uint32_t* state, const unsigned char* data, size_t count) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

    for (; count; --count, data += 64) {
        const __m128i abefSave = abef;
        const __m128i cdghSave = cdgh;
        __m128i w[4];

#define LV_GROUP(g)                                                                                                    \
    {                                                                                                                  \
        if ((g) < 4)                                                                                                   \
            w[(g)&3] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (g))), byteSwap); \
        __m128i msg = _mm_add_epi32(w[(g)&3], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (g))));   \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);                                                                 \
        if ((g) >= 3 && (g) <= 14) {                                                                                   \
            __m128i t = _mm_alignr_epi8(w[(g)&3], w[((g) + 3) & 3], 4);                                                \
            w[((g) + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[((g) + 1) & 3], t), w[(g)&3]);                     \
        }                                                                                                              \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));                                        \
        if ((g) >= 1 && (g) <= 12) w[((g) + 3) & 3] = _mm_sha256msg1_epu32(w[((g) + 3) & 3], w[(g)&3]);                \
    }

        // clang-format off
        LV_GROUP(0) LV_GROUP(1) LV_GROUP(2) LV_GROUP(3)
        LV_GROUP(4) LV_GROUP(5) LV_GROUP(6) LV_GROUP(7)
        LV_GROUP(8) LV_GROUP(9) LV_GROUP(10) LV_GROUP(11)
        LV_GROUP(12) LV_GROUP(13) LV_GROUP(14) LV_GROUP(15)
#undef LV_GROUP

        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
        // clang-format on
    }

    tmp = _mm_shuffle_epi32(abef, 0x1B);                                                     // FEBA
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);                                                    // DCHG
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, cdgh, 0xF0));   // DCBA
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(cdgh, tmp, 8));  // HGFE
}

}  // namespace lvhash

#endif
