#include "crypto/CtrVaes.h"

#include "crypto/AesCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashWords.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define LV_TARGET_VAES __attribute__((target("avx2,aes,sse4.1,vaes")))

namespace {

constexpr int kPairs = int(CtrVaes::kGroupBlocks / 2);

// Each round key in both lanes, on the stack for the length of one call so
// that the rounds read them as memory operands; wiped when the call ends.
template <int R>
struct WideRoundKeys {
    __m256i k[R + 1];

    LV_TARGET_VAES explicit WideRoundKeys(const AesKeySchedule& ks) {
        for (int r = 0; r <= R; ++r)
            k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks.encBytes + 16 * r)));
    }
    ~WideRoundKeys() { lvhash::secureZero(k, sizeof k); }
};

// The counter pairs are kept byte-reversed, so that each lane's counter is
// the integer in its low 64 bits, stepped by one vector add.
template <int R>
LV_TARGET_VAES size_t ctrWide(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                              size_t n) {
    const size_t groups = n / CtrVaes::kGroupBlocks;
    if (!groups) return 0;
    const WideRoundKeys<R> rk(ks);
    const __m128i reverse128 = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i reverse = _mm256_broadcastsi128_si256(reverse128);
    const __m256i step = _mm256_set_epi64x(0, 2, 0, 2);
    const __m128i first = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), reverse128);
    __m256i value = _mm256_add_epi64(_mm256_broadcastsi128_si256(first), _mm256_set_epi64x(0, 1, 0, 0));
    for (size_t g = 0; g < groups; ++g, in += 16 * CtrVaes::kGroupBlocks, out += 16 * CtrVaes::kGroupBlocks) {
        __m256i b[kPairs];
#pragma GCC unroll 8
        for (int p = 0; p < kPairs; ++p) {
            b[p] = _mm256_xor_si256(_mm256_shuffle_epi8(value, reverse), rk.k[0]);
            value = _mm256_add_epi64(value, step);
        }
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
            for (int p = 0; p < kPairs; ++p) b[p] = _mm256_aesenc_epi128(b[p], rk.k[r]);
        }
        // AESENCLAST adds its key last: the last key and the text in one.
#pragma GCC unroll 8
        for (int p = 0; p < kPairs; ++p) {
            const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * p));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * p),
                                _mm256_aesenclast_epi128(b[p], _mm256_xor_si256(rk.k[R], text)));
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), _mm_shuffle_epi8(_mm256_castsi256_si128(value), reverse128));
    return groups * CtrVaes::kGroupBlocks;
}

}  // namespace

bool CtrVaes::available() {
    return CpuFeatures::has(CpuFeatures::kAvx2 | CpuFeatures::kVaes | CpuFeatures::kAesNi | CpuFeatures::kSse41);
}

size_t CtrVaes::crypt(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.rounds == 10) return ctrWide<10>(ks, counter, in, out, n);
    if (ks.rounds == 12) return ctrWide<12>(ks, counter, in, out, n);
    return ctrWide<14>(ks, counter, in, out, n);
}

#else

bool CtrVaes::available() { return false; }

// Never reached: available() is false on this processor.
size_t CtrVaes::crypt(const AesKeySchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) { return 0; }

#endif
