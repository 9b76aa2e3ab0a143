#include "crypto/AesNi.h"

#include "crypto/AesCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/GcmCore.h"
#include "crypto/GhashClmulInline.h"
#include "crypto/HashWords.h"

#if defined(__i386__) || defined(__x86_64__)

#define LV_TARGET_AES __attribute__((target("aes,sse4.1")))

namespace {

// Eight blocks in flight hide the latency of the AES round instructions.
constexpr int kLanes = 8;

LV_TARGET_AES inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
LV_TARGET_AES inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

template <int R>
struct RoundKeys {
    __m128i k[R + 1];
    LV_TARGET_AES explicit RoundKeys(const uint8_t* bytes) {
        for (int i = 0; i <= R; ++i) k[i] = load(bytes + 16 * i);
    }
};

template <int R, int N>
LV_TARGET_AES inline void encryptLanes(const RoundKeys<R>& rk, __m128i* b) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], rk.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) b[j] = _mm_aesenc_si128(b[j], rk.k[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesenclast_si128(b[j], rk.k[R]);
}

template <int R, int N>
LV_TARGET_AES inline void decryptLanes(const RoundKeys<R>& rk, __m128i* b) {
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_xor_si128(b[j], rk.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) b[j] = _mm_aesdec_si128(b[j], rk.k[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) b[j] = _mm_aesdeclast_si128(b[j], rk.k[R]);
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

// Counter blocks are kept byte-reversed so that the counter is an integer in
// the low lane, stepped in a 64-bit or a 32-bit lane.
template <bool Wide>
LV_TARGET_AES inline __m128i add(__m128i v, int k) {
    return Wide ? _mm_add_epi64(v, _mm_set_epi32(0, 0, 0, k)) : _mm_add_epi32(v, _mm_set_epi32(0, 0, 0, k));
}

template <int R, bool Wide>
LV_TARGET_AES void ctr(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i value = _mm_shuffle_epi8(load(counter), reverse);
    __m128i b[kLanes];
    for (; n >= kLanes; n -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        for (int j = 0; j < kLanes; ++j) b[j] = _mm_shuffle_epi8(add<Wide>(value, j), reverse);
        value = add<Wide>(value, kLanes);
        encryptLanes<R, kLanes>(rk, b);
        for (int j = 0; j < kLanes; ++j) store(out + 16 * j, _mm_xor_si128(b[j], load(in + 16 * j)));
    }
    for (; n; --n, in += 16, out += 16) {
        b[0] = _mm_shuffle_epi8(value, reverse);
        value = add<Wide>(value, 1);
        encryptLanes<R, 1>(rk, b);
        store(out, _mm_xor_si128(b[0], load(in)));
    }
    store(counter, _mm_shuffle_epi8(value, reverse));
}

// One pass of GCM in groups of eight blocks. The loop is pipelined: the
// keystream of one group is computed while the GHASH of the group before is
// folded in with H^8 .. H^1 and a single reduction, the two being
// independent.
template <int R>
LV_TARGET_AES_CLMUL void gcm(const AesKeySchedule& ks, const GhashKey& key, bool encrypt, uint8_t counter[16],
                             uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
    RoundKeys<R> rk(ks.encBytes);
    const __m128i* powers = reinterpret_cast<const __m128i*>(key.m_powers);
    const __m128i* folded = reinterpret_cast<const __m128i*>(key.m_folded);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i value = _mm_shuffle_epi8(load(counter), reverse);
    __m128i hash = _mm_shuffle_epi8(load(x), reverse);
    __m128i b[kLanes], text[kLanes];
    bool pending = false;  // text[] holds a group not yet hashed
    while (n) {
        int count = n < size_t(kLanes) ? int(n) : kLanes;
        for (int j = 0; j < count; ++j)
            b[j] = _mm_shuffle_epi8(_mm_add_epi32(value, _mm_set_epi32(0, 0, 0, j)), reverse);
        value = _mm_add_epi32(value, _mm_set_epi32(0, 0, 0, count));
        if (count == kLanes) {
            encryptLanes<R, kLanes>(rk, b);
            if (pending) hash = ghashx86::absorbGroup(hash, text, kLanes, powers, folded);
        } else {
            if (pending) hash = ghashx86::absorbGroup(hash, text, kLanes, powers, folded);
            for (int j = 0; j < count; ++j) encryptLanes<R, 1>(rk, b + j);
        }
        for (int j = 0; j < count; ++j) {
            __m128i input = load(in + 16 * j);
            __m128i output = _mm_xor_si128(b[j], input);
            store(out + 16 * j, output);
            text[j] = _mm_shuffle_epi8(encrypt ? output : input, reverse);
        }
        pending = count == kLanes;
        if (!pending) hash = ghashx86::absorbGroup(hash, text, count, powers, folded);
        in += 16 * count;
        out += 16 * count;
        n -= size_t(count);
    }
    if (pending) hash = ghashx86::absorbGroup(hash, text, kLanes, powers, folded);
    store(counter, _mm_shuffle_epi8(value, reverse));
    store(x, _mm_shuffle_epi8(hash, reverse));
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
        gcm<R>(ks, key, encrypt, counter, x, in, out, n);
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
    byRounds<Ctr64Op>(ks.rounds, ks, counter, in, out, n);
}

void AesNi::ctr32(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    byRounds<Ctr32Op>(ks.rounds, ks, counter, in, out, n);
}

void AesNi::gcmCrypt(const AesKeySchedule& ks, const GhashKey& hashKey, bool encrypt, uint8_t counter[16],
                     uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n) {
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
