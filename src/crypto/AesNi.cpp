#include "crypto/AesNi.h"

#include "crypto/AesCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CtrVaes.h"
#include "crypto/GcmCore.h"
#include "crypto/GcmVaes.h"
#include "crypto/GhashClmulInline.h"
#include "crypto/HashWords.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)

#define LV_TARGET_AES __attribute__((target("aes,sse4.1")))

namespace {

// Eight blocks in flight hide the latency of the AES round instructions.
constexpr int kLanes = 8;

LV_TARGET_AES inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
LV_TARGET_AES inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The round keys are read from the schedule where each round uses them
// rather than held in registers: eight lanes in flight plus the GHASH
// accumulators leave no room for them, and a key load costs less than a
// lane spilled.
template <int R>
struct RoundKeys {
    const uint8_t* bytes;
    explicit RoundKeys(const uint8_t* b) : bytes(b) {}
    LV_TARGET_AES __m128i k(int r) const { return load(bytes + 16 * r); }
};

// Rounds 1 to R - 1; the caller has added round key 0.
template <int R, int N>
LV_TARGET_AES inline void middleRounds(const RoundKeys<R>& rk, __m128i* b) {
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) b[j] = _mm_aesenc_si128(b[j], rk.k(r));
    }
}

template <int R, int N>
LV_TARGET_AES inline void encryptLanes(const RoundKeys<R>& rk, __m128i* b) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], rk.k(0));
    middleRounds<R, N>(rk, b);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesenclast_si128(b[j], rk.k(R));
}

template <int R, int N>
LV_TARGET_AES inline void decryptLanes(const RoundKeys<R>& rk, __m128i* b) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], rk.k(0));
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) b[j] = _mm_aesdec_si128(b[j], rk.k(r));
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesdeclast_si128(b[j], rk.k(R));
}

template <int R>
LV_TARGET_AES void ecbEncrypt(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    __m128i b[kLanes];
    for (; n >= kLanes; n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (int j = 0; j < kLanes; ++j) b[j] = load(in + 16 * j);
        encryptLanes<R, kLanes>(rk, b);
        for (int j = 0; j < kLanes; ++j) store(out + 16 * j, b[j]);
    }
    for (; n; --n, in += 16, out += 16) {
        b[0] = load(in);
        encryptLanes<R, 1>(rk, b);
        store(out, b[0]);
    }
}

template <int R>
LV_TARGET_AES void ecbDecrypt(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.decBytes);
    __m128i b[kLanes];
    for (; n >= kLanes; n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (int j = 0; j < kLanes; ++j) b[j] = load(in + 16 * j);
        decryptLanes<R, kLanes>(rk, b);
        for (int j = 0; j < kLanes; ++j) store(out + 16 * j, b[j]);
    }
    for (; n; --n, in += 16, out += 16) {
        b[0] = load(in);
        decryptLanes<R, 1>(rk, b);
        store(out, b[0]);
    }
}

template <int R>
LV_TARGET_AES void cbcEnc(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    __m128i chain[1] = {load(iv)};
    for (; n; --n, in += 16, out += 16) {
        chain[0] = _mm_xor_si128(chain[0], load(in));
        encryptLanes<R, 1>(rk, chain);
        store(out, chain[0]);
    }
    store(iv, chain[0]);
}

template <int R>
LV_TARGET_AES void cbcDec(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.decBytes);
    __m128i previous = load(iv);
    __m128i c[kLanes], b[kLanes];
    for (; n >= kLanes; n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (int j = 0; j < kLanes; ++j) b[j] = c[j] = load(in + 16 * j);
        decryptLanes<R, kLanes>(rk, b);
        store(out, _mm_xor_si128(b[0], previous));
        for (int j = 1; j < kLanes; ++j) store(out + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
        previous = c[kLanes - 1];
    }
    for (; n; --n, in += 16, out += 16) {
        b[0] = c[0] = load(in);
        decryptLanes<R, 1>(rk, b);
        store(out, _mm_xor_si128(b[0], previous));
        previous = c[0];
    }
    store(iv, previous);
}

// Counter blocks with round key 0 already added, stepped with scalar
// stores: the vector ports stay free for the AES rounds. The counter is the
// last 8 (Wide) or 4 bytes, big-endian; XORing the key's bytes into a
// big-endian store is XORing their big-endian value into the integer. Each
// group is written one group ahead of its loads, so that a narrow store
// has left the store buffer before the wide load reads over it.
template <bool Wide>
struct CounterGroup {
    alignas(16) uint8_t blocks[kLanes][16];
    uint64_t next;  // the counter of blocks[0]
    uint64_t keyTail;

    LV_TARGET_AES CounterGroup(const uint8_t counter[16], const uint8_t* key0) {
        next = Wide ? lvhash::loadBe64(counter + 8) : lvhash::loadBe32(counter + 12);
        keyTail = Wide ? lvhash::loadBe64(key0 + 8) : lvhash::loadBe32(key0 + 12);
        for (int j = 0; j < kLanes; ++j) {
            for (int i = 0; i < 16; ++i) blocks[j][i] = uint8_t(counter[i] ^ key0[i]);
            setTail(j, next + uint64_t(j));
        }
    }
    ~CounterGroup() { lvhash::secureZero(blocks, sizeof blocks); }

    inline void setTail(int j, uint64_t value) {
        if (Wide)
            lvhash::storeBe64(blocks[j] + 8, value ^ keyTail);
        else
            lvhash::storeBe32(blocks[j] + 12, uint32_t(value) ^ uint32_t(keyTail));
    }

    // The next Count blocks (kLanes or 1) into b, whitened.
    template <int Count>
    LV_TARGET_AES inline void take(__m128i* b) {
#pragma GCC unroll 8
        for (int j = 0; j < Count; ++j) b[j] = load(blocks[j]);
        next += Count;
#pragma GCC unroll 8
        for (int j = 0; j < Count; ++j) setTail(j, next + uint64_t(j));
    }

    void storeCounter(uint8_t counter[16]) const {
        if (Wide)
            lvhash::storeBe64(counter + 8, next);
        else
            lvhash::storeBe32(counter + 12, uint32_t(next));
    }
};

// The last round with the text XORed in: AESENCLAST adds its key last, so
// the key and the text are added in one.
template <int R, int N>
LV_TARGET_AES inline void lastRoundXor(const RoundKeys<R>& rk, __m128i* b, const uint8_t* in, uint8_t* out) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        b[j] = _mm_aesenclast_si128(b[j], _mm_xor_si128(rk.k(R), load(in + 16 * j)));
        store(out + 16 * j, b[j]);
    }
}

// N counter blocks made in registers from value (the counter block
// byte-reversed, so that the counter is the integer in the low lane) and
// encrypted side by side; value steps past them.
template <int R, int N, bool Wide>
LV_TARGET_AES inline void ctrShort(const RoundKeys<R>& rk, __m128i& value, const uint8_t* in, uint8_t* out) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i one = Wide ? _mm_set_epi64x(0, 1) : _mm_set_epi32(0, 0, 0, 1);
    __m128i b[N];
#pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        b[j] = _mm_xor_si128(_mm_shuffle_epi8(value, reverse), rk.k(0));
        value = Wide ? _mm_add_epi64(value, one) : _mm_add_epi32(value, one);
    }
    middleRounds<R, N>(rk, b);
    lastRoundXor<R, N>(rk, b, in, out);
}

template <int R, bool Wide>
LV_TARGET_AES void ctr(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    if (n >= size_t(kLanes)) {
        CounterGroup<Wide> counters(counter, ks.encBytes);
        __m128i b[kLanes];
        for (; n >= kLanes; n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
            counters.template take<kLanes>(b);
            middleRounds<R, kLanes>(rk, b);
            lastRoundXor<R, kLanes>(rk, b, in, out);
        }
        counters.storeCounter(counter);
    }
    if (!n) return;
    // The last few blocks side by side, their counters made in registers:
    // the scalar stores of a group would stall the loads just behind them.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i value = _mm_shuffle_epi8(load(counter), reverse);
    if (n & 4) {
        ctrShort<R, 4, Wide>(rk, value, in, out);
        in += 64, out += 64;
    }
    if (n & 2) {
        ctrShort<R, 2, Wide>(rk, value, in, out);
        in += 32, out += 32;
    }
    if (n & 1) ctrShort<R, 1, Wide>(rk, value, in, out);
    store(counter, _mm_shuffle_epi8(value, reverse));
}

// Eight whitened blocks through rounds 1 to R - 1 with the GHASH of the
// eight blocks before them folded into hash between the rounds: text[0]
// (with hash) times H^8 beside round 1, text[j] times H^(8-j) beside round
// j + 1, one reduction at the end. Written as one stream so that the AES
// and carry-less multiply units work at once instead of waiting on each
// other's latency.
template <int R>
LV_TARGET_AES_CLMUL inline void roundsAndHash(const RoundKeys<R>& rk, __m128i* b, const __m128i* text, __m128i& hash,
                                              const __m128i* powers, const __m128i* folded) {
    static_assert(R > kLanes, "one multiply beside each middle round");
    ghashx86::Accumulator acc;
    ghashx86::multiplyFirst(acc, _mm_xor_si128(hash, text[0]), _mm_loadu_si128(powers + kLanes - 1),
                            _mm_loadu_si128(folded + kLanes - 1));
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], rk.k(r));
        if (r < kLanes)
            ghashx86::multiplyAdd(acc, text[r], _mm_loadu_si128(powers + kLanes - 1 - r),
                                  _mm_loadu_si128(folded + kLanes - 1 - r));
    }
    hash = ghashx86::reduce(acc);
}

// Count blocks reflected for GHASH.
template <int Count>
LV_TARGET_AES_CLMUL inline void reflect(const __m128i* blocks, __m128i* reflected) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#pragma GCC unroll 8
    for (int j = 0; j < Count; ++j) reflected[j] = _mm_shuffle_epi8(blocks[j], reverse);
}

template <int Count>
LV_TARGET_AES_CLMUL inline void reflectInput(const uint8_t* in, __m128i* reflected) {
    __m128i blocks[Count];
#pragma GCC unroll 8
    for (int j = 0; j < Count; ++j) blocks[j] = load(in + 16 * j);
    reflect<Count>(blocks, reflected);
}

// One pass of GCM in groups of eight blocks, pipelined: the keystream of
// one group is computed while the GHASH of the group before is folded in
// (roundsAndHash). A last short group is hashed on its own. Compiled twice
// (gcmSse, gcmAvx): the three-operand AVX forms save the register copies
// that the two-operand ones need around every multiply.
template <int R>
LV_TARGET_AES_CLMUL __attribute__((always_inline)) inline void gcmPass(const AesKeySchedule& ks, const GhashKey& key,
                                                                       bool encrypt, uint8_t counter[16], uint8_t x[16],
                                                                       const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    CounterGroup<false> counters(counter, ks.encBytes);
    const __m128i* powers = reinterpret_cast<const __m128i*>(key.m_powers);
    const __m128i* folded = reinterpret_cast<const __m128i*>(key.m_folded);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i hash = _mm_shuffle_epi8(load(x), reverse);
    __m128i b[kLanes], text[kLanes];
    bool pending = false;  // text[] holds a group not yet hashed
    for (; n >= size_t(kLanes); n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        counters.take<kLanes>(b);
        if (pending)
            roundsAndHash<R>(rk, b, text, hash, powers, folded);
        else
            middleRounds<R, kLanes>(rk, b);
        // Decrypting hashes the input, which may be the output buffer.
        if (!encrypt) reflectInput<kLanes>(in, text);
        lastRoundXor<R, kLanes>(rk, b, in, out);
        if (encrypt) reflect<kLanes>(b, text);
        pending = true;
    }
    if (pending) hash = ghashx86::absorbGroup(hash, text, kLanes, powers, folded);
    if (n) {
        const int count = int(n);
        for (int j = 0; j < count; ++j) {
            counters.take<1>(b + j);
            middleRounds<R, 1>(rk, b + j);
            if (!encrypt) reflectInput<1>(in + 16 * j, text + j);
            lastRoundXor<R, 1>(rk, b + j, in + 16 * j, out + 16 * j);
            if (encrypt) reflect<1>(b + j, text + j);
        }
        hash = ghashx86::absorbGroup(hash, text, count, powers, folded);
    }
    counters.storeCounter(counter);
    store(x, _mm_shuffle_epi8(hash, reverse));
}

#define LV_TARGET_AVX_AES_CLMUL __attribute__((target("avx,aes,pclmul,sse4.1")))

template <int R>
LV_TARGET_AES_CLMUL void gcmSse(const AesKeySchedule& ks, const GhashKey& key, bool encrypt, uint8_t counter[16],
                                uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    gcmPass<R>(ks, key, encrypt, counter, x, in, out, n);
}

template <int R>
LV_TARGET_AVX_AES_CLMUL void gcmAvx(const AesKeySchedule& ks, const GhashKey& key, bool encrypt, uint8_t counter[16],
                                    uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    gcmPass<R>(ks, key, encrypt, counter, x, in, out, n);
}

template <template <int> class Op, typename... Args>
void byRounds(int rounds, Args&&... args) {
    if (rounds == 10)
        Op<10>::run(args...);
    else if (rounds == 12)
        Op<12>::run(args...);
    else
        Op<14>::run(args...);
}

// Adapters so that byRounds can pick the instantiation for the key size.
template <int R>
struct EcbEncryptOp {
    static void run(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
        ecbEncrypt<R>(ks, in, out, n);
    }
};
template <int R>
struct EcbDecryptOp {
    static void run(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
        ecbDecrypt<R>(ks, in, out, n);
    }
};
template <int R>
struct CbcEncryptOp {
    static void run(const AesKeySchedule& ks, uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n) {
        cbcEnc<R>(ks, iv, in, out, n);
    }
};
template <int R>
struct CbcDecryptOp {
    static void run(const AesKeySchedule& ks, uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n) {
        cbcDec<R>(ks, iv, in, out, n);
    }
};
template <int R>
struct Ctr64Op {
    static void run(const AesKeySchedule& ks, uint8_t* counter, const uint8_t* in, uint8_t* out, size_t n) {
        ctr<R, true>(ks, counter, in, out, n);
    }
};
template <int R>
struct Ctr32Op {
    static void run(const AesKeySchedule& ks, uint8_t* counter, const uint8_t* in, uint8_t* out, size_t n) {
        ctr<R, false>(ks, counter, in, out, n);
    }
};
template <int R>
struct GcmOp {
    static void run(const AesKeySchedule& ks, const GhashKey& key, bool encrypt, uint8_t* counter, uint8_t* x,
                    const uint8_t* in, uint8_t* out, size_t n) {
        if (CpuFeatures::has(CpuFeatures::kAvx))
            gcmAvx<R>(ks, key, encrypt, counter, x, in, out, n);
        else
            gcmSse<R>(ks, key, encrypt, counter, x, in, out, n);
    }
};

// One step of the key expansion: each word of k takes the XOR of the
// words below it (the byte shifts), then the transformed word in t.
LV_TARGET_AES inline __m128i expandStep(__m128i k, __m128i t) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 8));
    return _mm_xor_si128(k, t);
}

// The round constant must be an immediate, hence one instantiation per
// round.
template <int Rcon>
LV_TARGET_AES inline __m128i nextKey128(__m128i k) {
    return expandStep(k, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, Rcon), 0xff));
}

// A 256-bit key's schedule alternates: RotWord and SubWord with the round
// constant on the word before from the odd key, SubWord alone from the even.
template <int Rcon>
LV_TARGET_AES inline void nextKeys256(__m128i& even, __m128i& odd) {
    even = expandStep(even, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(odd, Rcon), 0xff));
    odd = expandStep(odd, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xaa));
}

LV_TARGET_AES void expandRoundKeys(const uint8_t* key, unsigned keyBytes, __m128i* k) {
    k[0] = load(key);
    if (keyBytes == 16) {
        k[1] = nextKey128<0x01>(k[0]);
        k[2] = nextKey128<0x02>(k[1]);
        k[3] = nextKey128<0x04>(k[2]);
        k[4] = nextKey128<0x08>(k[3]);
        k[5] = nextKey128<0x10>(k[4]);
        k[6] = nextKey128<0x20>(k[5]);
        k[7] = nextKey128<0x40>(k[6]);
        k[8] = nextKey128<0x80>(k[7]);
        k[9] = nextKey128<0x1b>(k[8]);
        k[10] = nextKey128<0x36>(k[9]);
        return;
    }
    __m128i even = k[0], odd = load(key + 16);
    k[1] = odd;
    nextKeys256<0x01>(even, odd);
    k[2] = even, k[3] = odd;
    nextKeys256<0x02>(even, odd);
    k[4] = even, k[5] = odd;
    nextKeys256<0x04>(even, odd);
    k[6] = even, k[7] = odd;
    nextKeys256<0x08>(even, odd);
    k[8] = even, k[9] = odd;
    nextKeys256<0x10>(even, odd);
    k[10] = even, k[11] = odd;
    nextKeys256<0x20>(even, odd);
    k[12] = even, k[13] = odd;
    k[14] = expandStep(even, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(odd, 0x40), 0xff));
}

LV_TARGET_AES bool expandWithAesNi(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks) {
    if (keyBytes != 16 && keyBytes != 32) return false;
    const int rounds = keyBytes == 16 ? 10 : 14;
    __m128i k[15];
    expandRoundKeys(key, keyBytes, k);
    // The equivalent inverse cipher's keys: reversed, the middle ones
    // through InvMixColumns.
    for (int r = 0; r <= rounds; ++r) {
        store(ks.encBytes + 16 * r, k[r]);
        store(ks.decBytes + 16 * r, r == 0 || r == rounds ? k[rounds - r] : _mm_aesimc_si128(k[rounds - r]));
    }
    lvhash::secureZero(k, sizeof k);
    return true;
}

}  // namespace

bool AesNi::available() { return CpuFeatures::has(CpuFeatures::kAesNi | CpuFeatures::kSse41); }

bool AesNi::expandKey(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks) {
    return expandWithAesNi(key, keyBytes, ks);
}

void AesNi::encryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<EcbEncryptOp>(ks.rounds, ks, in, out, n);
}

void AesNi::decryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<EcbDecryptOp>(ks.rounds, ks, in, out, n);
}

void AesNi::cbcEncrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<CbcEncryptOp>(ks.rounds, ks, iv, in, out, n);
}

void AesNi::cbcDecrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<CbcDecryptOp>(ks.rounds, ks, iv, in, out, n);
}

void AesNi::ctr64(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (n >= CtrVaes::kGroupBlocks && CtrVaes::available()) {
        const size_t done = CtrVaes::crypt(ks, counter, in, out, n);
        in += 16 * done;
        out += 16 * done;
        n -= done;
        if (!n) return;
    }
    byRounds<Ctr64Op>(ks.rounds, ks, counter, in, out, n);
}

void AesNi::ctr32(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<Ctr32Op>(ks.rounds, ks, counter, in, out, n);
}

void AesNi::gcmCrypt(const AesKeySchedule& ks, const GhashKey& hashKey, bool encrypt, uint8_t counter[16],
                     uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (n >= GcmVaes::kGroupBlocks && GcmVaes::available()) {
        const size_t done = GcmVaes::crypt(ks, hashKey, encrypt, counter, x, in, out, n);
        in += 16 * done;
        out += 16 * done;
        n -= done;
        if (!n) return;
    }
    byRounds<GcmOp>(ks.rounds, ks, hashKey, encrypt, counter, x, in, out, n);
}

#else

bool AesNi::available() { return false; }

// Never reached: available() is false on this processor.
bool AesNi::expandKey(const uint8_t*, unsigned, AesKeySchedule&) { return false; }
void AesNi::encryptBlocks(const AesKeySchedule&, const uint8_t*, uint8_t*, size_t) {}
void AesNi::decryptBlocks(const AesKeySchedule&, const uint8_t*, uint8_t*, size_t) {}
void AesNi::cbcEncrypt(const AesKeySchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void AesNi::cbcDecrypt(const AesKeySchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void AesNi::ctr64(const AesKeySchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void AesNi::ctr32(const AesKeySchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void AesNi::gcmCrypt(const AesKeySchedule&, const GhashKey&, bool, uint8_t*, uint8_t*, const uint8_t*, uint8_t*,
                     size_t) {}

#endif
