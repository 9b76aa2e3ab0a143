#include "crypto/GcmVaes.h"

#include "crypto/AesCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/GcmCore.h"
#include "crypto/GhashClmulInline.h"
#include "crypto/HashWords.h"

#if defined(__x86_64__)

#define LV_TARGET_VAES __attribute__((target("avx2,aes,pclmul,sse4.1,vaes,vpclmulqdq")))
// The steps of a group are one stream of instructions with the vectors in
// registers: left out of line, the blocks would go through memory.
#define LV_VAES_STEP LV_TARGET_VAES __attribute__((always_inline)) inline

namespace {

constexpr int kPairs = int(GcmVaes::kGroupBlocks / 2);

LV_VAES_STEP __m256i load2(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
LV_VAES_STEP void store2(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// What one call keeps on the stack: each round key in both lanes, and for
// pair p of a group the powers that its two blocks are multiplied by,
// H^(16-2p) in the low lane and H^(15-2p) in the high one (with their
// Karatsuba halves). Wiped when the call ends.
struct WideKeys {
    __m256i round[15];
    __m256i power[kPairs];
    __m256i folded[kPairs];

    LV_TARGET_VAES WideKeys(const AesKeySchedule& ks, int rounds, const GhashKey& key) {
        for (int r = 0; r <= rounds; ++r)
            round[r] =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks.encBytes + 16 * r)));
        const uint8_t* pw = key.m_powers[0];
        const uint8_t* fd = key.m_folded[0];
        for (int p = 0; p < kPairs; ++p) {
            const int low = 2 * kPairs - 1 - 2 * p;
            power[p] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(pw + 16 * (low - 1)),
                                           reinterpret_cast<const __m128i*>(pw + 16 * low));
            folded[p] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(fd + 16 * (low - 1)),
                                            reinterpret_cast<const __m128i*>(fd + 16 * low));
        }
    }
    ~WideKeys() { lvhash::secureZero(this, sizeof *this); }
};

struct WideAccumulator {
    __m256i lo, mid, hi;
};

LV_VAES_STEP __m256i reflect2(__m256i v) {
    const __m256i reverse =
        _mm256_broadcastsi128_si256(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return _mm256_shuffle_epi8(v, reverse);
}

// Pair p of a group (two ciphertext blocks at text) into acc; the first
// pair takes the running hash into its low block and starts acc afresh.
template <int P>
LV_VAES_STEP void hashPair(const WideKeys& keys, WideAccumulator& acc, const uint8_t* text, __m128i hash) {
    __m256i a = reflect2(load2(text + 32 * P));
    if (P == 0) a = _mm256_xor_si256(a, _mm256_inserti128_si256(_mm256_setzero_si256(), hash, 0));
    const __m256i lo = _mm256_clmulepi64_epi128(a, keys.power[P], 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(a, keys.power[P], 0x11);
    const __m256i mid =
        _mm256_clmulepi64_epi128(_mm256_xor_si256(a, _mm256_shuffle_epi32(a, 0x4E)), keys.folded[P], 0x00);
    if (P == 0) {
        acc.lo = lo, acc.mid = mid, acc.hi = hi;
    } else {
        acc.lo = _mm256_xor_si256(acc.lo, lo);
        acc.mid = _mm256_xor_si256(acc.mid, mid);
        acc.hi = _mm256_xor_si256(acc.hi, hi);
    }
}

LV_VAES_STEP __m128i foldLanes(__m256i v) {
    return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The two lanes' products summed, then one reduction for the group.
LV_VAES_STEP __m128i finish(const WideAccumulator& acc) {
    ghashx86::Accumulator sum{foldLanes(acc.lo), foldLanes(acc.mid), foldLanes(acc.hi)};
    return ghashx86::reduce(sum);
}

template <int P>
LV_VAES_STEP void hashPairs(const WideKeys& keys, WideAccumulator& acc, const uint8_t* text, __m128i hash) {
    hashPair<P>(keys, acc, text, hash);
    if constexpr (P + 1 < kPairs) hashPairs<P + 1>(keys, acc, text, hash);
}

// Rounds Round to R - 1 of the eight vectors, with pair Round - 1 of the
// text's GHASH beside each round while pairs are left.
template <int R, int Round, bool Hash>
LV_VAES_STEP void rounds(const WideKeys& keys, __m256i* b, WideAccumulator& acc, const uint8_t* text, __m128i hash) {
    if constexpr (Round < R) {
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j) b[j] = _mm256_aesenc_epi128(b[j], keys.round[Round]);
        if constexpr (Hash && Round - 1 < kPairs) hashPair<Round - 1>(keys, acc, text, hash);
        rounds<R, Round + 1, Hash>(keys, b, acc, text, hash);
    }
}

// The counter blocks with the 32-bit counter byte-swapped in place, so that
// vector adds step it (wrapping within its four bytes, as inc32 does); the
// same shuffle turns them back.
LV_VAES_STEP __m256i counterSwap() {
    return _mm256_broadcastsi128_si256(_mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

template <int R>
LV_TARGET_VAES size_t gcmWide(const AesKeySchedule& ks, const GhashKey& key, bool encrypt, uint8_t counter[16],
                              uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    static_assert(R > kPairs, "one pair of the hash beside each middle round");
    const WideKeys keys(ks, R, key);
    const __m256i swap = counterSwap();
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i step = _mm256_set_epi32(2, 0, 0, 0, 2, 0, 0, 0);
    const __m128i first =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), _mm256_castsi256_si128(swap));
    __m256i next = _mm256_add_epi32(_mm256_broadcastsi128_si256(first), _mm256_set_epi32(1, 0, 0, 0, 0, 0, 0, 0));
    __m128i hash = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), reverse);
    WideAccumulator acc;
    __m256i b[kPairs];

    const size_t groups = n / GcmVaes::kGroupBlocks;
    constexpr size_t kGroupBytes = 16 * GcmVaes::kGroupBlocks;
    for (size_t g = 0; g < groups; ++g, in += kGroupBytes, out += kGroupBytes) {
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j) {
            b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(next, swap), keys.round[0]);
            next = _mm256_add_epi32(next, step);
        }
        // Decrypting hashes this group's input before the output (which
        // may be the same memory) is written; encrypting hashes the group
        // written before.
        if (!encrypt)
            rounds<R, 1, true>(keys, b, acc, in, hash);
        else if (g)
            rounds<R, 1, true>(keys, b, acc, out - kGroupBytes, hash);
        else
            rounds<R, 1, false>(keys, b, acc, nullptr, hash);
        if (!encrypt || g) hash = finish(acc);
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j)
            store2(out + 32 * j, _mm256_aesenclast_epi128(b[j], _mm256_xor_si256(keys.round[R], load2(in + 32 * j))));
    }
    if (encrypt && groups) {
        hashPairs<0>(keys, acc, out - kGroupBytes, hash);
        hash = finish(acc);
    }
    lvhash::storeBe32(counter + 12, lvhash::loadBe32(counter + 12) + uint32_t(groups * GcmVaes::kGroupBlocks));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), _mm_shuffle_epi8(hash, reverse));
    lvhash::secureZero(b, sizeof b);
    return groups * GcmVaes::kGroupBlocks;
}

}  // namespace

bool GcmVaes::available() {
    return CpuFeatures::has(CpuFeatures::kAvx2 | CpuFeatures::kVaes | CpuFeatures::kVpclmul | CpuFeatures::kAesNi |
                            CpuFeatures::kPclmul | CpuFeatures::kSse41);
}

size_t GcmVaes::crypt(const AesKeySchedule& ks, const GhashKey& hashKey, bool encrypt, uint8_t counter[16],
                      uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.rounds == 10) return gcmWide<10>(ks, hashKey, encrypt, counter, x, in, out, n);
    if (ks.rounds == 12) return gcmWide<12>(ks, hashKey, encrypt, counter, x, in, out, n);
    return gcmWide<14>(ks, hashKey, encrypt, counter, x, in, out, n);
}

#else

bool GcmVaes::available() { return false; }

// Never reached: available() is false on this processor.
size_t GcmVaes::crypt(const AesKeySchedule&, const GhashKey&, bool, uint8_t*, uint8_t*, const uint8_t*, uint8_t*,
                      size_t) {
    return 0;
}

#endif
