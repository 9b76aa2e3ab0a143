#include "crypto/AesCore.h"

#include <cstring>

#include "crypto/AesNi.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashWords.h"

using lvhash::loadBe32;
using lvhash::storeBe32;

namespace {

// ---- The AES constants, computed at compile time from their definitions
// in FIPS 197 (the S-box is the multiplicative inverse in GF(2^8) followed by
// the affine map; the T-tables fold SubBytes and MixColumns together). ----

constexpr uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
    return uint8_t((x << n) | (x >> (8 - n)));
}

struct ByteTable {
    uint8_t v[256];
};
struct WordTable {
    uint32_t v[256];
};

constexpr ByteTable makeSbox() {
    ByteTable s{};
    // p runs through the multiplicative group by powers of 3 while q runs
    // through it by powers of 3^-1, so q is always p's inverse.
    uint8_t p = 1, q = 1;
    do {
        p = uint8_t(p ^ xtime(p));
        q = uint8_t(q ^ (q << 1));
        q = uint8_t(q ^ (q << 2));
        q = uint8_t(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        s.v[p] = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    s.v[0] = 0x63;
    return s;
}

constexpr ByteTable invert(const ByteTable& s) {
    ByteTable r{};
    for (int i = 0; i < 256; ++i) r.v[s.v[i]] = uint8_t(i);
    return r;
}

constexpr uint32_t column(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Forward round: byte x of row 0 contributes (2, 1, 1, 3) * S(x) to its column.
constexpr WordTable makeForward(const ByteTable& sbox, int rotation) {
    WordTable t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t s = sbox.v[i];
        uint32_t w = column(gfMul(s, 2), s, s, gfMul(s, 3));
        t.v[i] = rotation ? rotr(w, rotation) : w;
    }
    return t;
}

// Inverse round: (14, 9, 13, 11) * S^-1(x).
constexpr WordTable makeInverse(const ByteTable& inv, int rotation) {
    WordTable t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t s = inv.v[i];
        uint32_t w = column(gfMul(s, 14), gfMul(s, 9), gfMul(s, 13), gfMul(s, 11));
        t.v[i] = rotation ? rotr(w, rotation) : w;
    }
    return t;
}

// InvMixColumns of a key word: entry j is the inverse-round entry of S(j),
// since the inverse round's S^-1 undoes S.
constexpr WordTable makeKeyTable(const WordTable& inverseRound, const ByteTable& sbox) {
    WordTable t{};
    for (int i = 0; i < 256; ++i) t.v[i] = inverseRound.v[sbox.v[i]];
    return t;
}

constexpr ByteTable _fSbox = makeSbox();
constexpr ByteTable _rSbox = invert(_fSbox);
constexpr WordTable _fTb0 = makeForward(_fSbox, 0);
constexpr WordTable _fTb1 = makeForward(_fSbox, 8);
constexpr WordTable _fTb2 = makeForward(_fSbox, 16);
constexpr WordTable _fTb3 = makeForward(_fSbox, 24);
constexpr WordTable _rTb0 = makeInverse(_rSbox, 0);
constexpr WordTable _rTb1 = makeInverse(_rSbox, 8);
constexpr WordTable _rTb2 = makeInverse(_rSbox, 16);
constexpr WordTable _rTb3 = makeInverse(_rSbox, 24);
constexpr WordTable _aesKt0 = makeKeyTable(_rTb0, _fSbox);
constexpr WordTable _aesKt1 = makeKeyTable(_rTb1, _fSbox);
constexpr WordTable _aesKt2 = makeKeyTable(_rTb2, _fSbox);
constexpr WordTable _aesKt3 = makeKeyTable(_rTb3, _fSbox);
constexpr uint32_t _rndCnst[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                   0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

static_assert(_fSbox.v[0x00] == 0x63 && _fSbox.v[0x53] == 0xED, "S-box of FIPS 197 figure 7");
static_assert(_rSbox.v[0x63] == 0x00, "inverse S-box");

inline uint32_t subWord(uint32_t w) {
    return column(_fSbox.v[w >> 24], _fSbox.v[(w >> 16) & 0xFF], _fSbox.v[(w >> 8) & 0xFF], _fSbox.v[w & 0xFF]);
}

inline uint32_t invMixColumn(uint32_t w) {
    return _aesKt0.v[w >> 24] ^ _aesKt1.v[(w >> 16) & 0xFF] ^ _aesKt2.v[(w >> 8) & 0xFF] ^ _aesKt3.v[w & 0xFF];
}

void encryptPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ks.enc;
    uint32_t s0 = loadBe32(in) ^ rk[0];
    uint32_t s1 = loadBe32(in + 4) ^ rk[1];
    uint32_t s2 = loadBe32(in + 8) ^ rk[2];
    uint32_t s3 = loadBe32(in + 12) ^ rk[3];
    for (int r = 1; r < ks.rounds; ++r) {
        rk += 4;
        uint32_t t0 =
            _fTb0.v[s0 >> 24] ^ _fTb1.v[(s1 >> 16) & 0xFF] ^ _fTb2.v[(s2 >> 8) & 0xFF] ^ _fTb3.v[s3 & 0xFF] ^ rk[0];
        uint32_t t1 =
            _fTb0.v[s1 >> 24] ^ _fTb1.v[(s2 >> 16) & 0xFF] ^ _fTb2.v[(s3 >> 8) & 0xFF] ^ _fTb3.v[s0 & 0xFF] ^ rk[1];
        uint32_t t2 =
            _fTb0.v[s2 >> 24] ^ _fTb1.v[(s3 >> 16) & 0xFF] ^ _fTb2.v[(s0 >> 8) & 0xFF] ^ _fTb3.v[s1 & 0xFF] ^ rk[2];
        uint32_t t3 =
            _fTb0.v[s3 >> 24] ^ _fTb1.v[(s0 >> 16) & 0xFF] ^ _fTb2.v[(s1 >> 8) & 0xFF] ^ _fTb3.v[s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = _fSbox.v;
    storeBe32(out, column(S[s0 >> 24], S[(s1 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s3 & 0xFF]) ^ rk[0]);
    storeBe32(out + 4, column(S[s1 >> 24], S[(s2 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s0 & 0xFF]) ^ rk[1]);
    storeBe32(out + 8, column(S[s2 >> 24], S[(s3 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s1 & 0xFF]) ^ rk[2]);
    storeBe32(out + 12, column(S[s3 >> 24], S[(s0 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s2 & 0xFF]) ^ rk[3]);
}

void decryptPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ks.dec;
    uint32_t s0 = loadBe32(in) ^ rk[0];
    uint32_t s1 = loadBe32(in + 4) ^ rk[1];
    uint32_t s2 = loadBe32(in + 8) ^ rk[2];
    uint32_t s3 = loadBe32(in + 12) ^ rk[3];
    for (int r = 1; r < ks.rounds; ++r) {
        rk += 4;
        uint32_t t0 =
            _rTb0.v[s0 >> 24] ^ _rTb1.v[(s3 >> 16) & 0xFF] ^ _rTb2.v[(s2 >> 8) & 0xFF] ^ _rTb3.v[s1 & 0xFF] ^ rk[0];
        uint32_t t1 =
            _rTb0.v[s1 >> 24] ^ _rTb1.v[(s0 >> 16) & 0xFF] ^ _rTb2.v[(s3 >> 8) & 0xFF] ^ _rTb3.v[s2 & 0xFF] ^ rk[1];
        uint32_t t2 =
            _rTb0.v[s2 >> 24] ^ _rTb1.v[(s1 >> 16) & 0xFF] ^ _rTb2.v[(s0 >> 8) & 0xFF] ^ _rTb3.v[s3 & 0xFF] ^ rk[2];
        uint32_t t3 =
            _rTb0.v[s3 >> 24] ^ _rTb1.v[(s2 >> 16) & 0xFF] ^ _rTb2.v[(s1 >> 8) & 0xFF] ^ _rTb3.v[s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = _rSbox.v;
    storeBe32(out, column(S[s0 >> 24], S[(s3 >> 16) & 0xFF], S[(s2 >> 8) & 0xFF], S[s1 & 0xFF]) ^ rk[0]);
    storeBe32(out + 4, column(S[s1 >> 24], S[(s0 >> 16) & 0xFF], S[(s3 >> 8) & 0xFF], S[s2 & 0xFF]) ^ rk[1]);
    storeBe32(out + 8, column(S[s2 >> 24], S[(s1 >> 16) & 0xFF], S[(s0 >> 8) & 0xFF], S[s3 & 0xFF]) ^ rk[2]);
    storeBe32(out + 12, column(S[s3 >> 24], S[(s2 >> 16) & 0xFF], S[(s1 >> 8) & 0xFF], S[s0 & 0xFF]) ^ rk[3]);
}

inline void xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) dst[i] = uint8_t(a[i] ^ b[i]);
}

// Adds one to the last `width` bytes as a big-endian number.
inline void increment(uint8_t counter[16], int width) {
    for (int i = 15; i >= 16 - width; --i) {
        if (++counter[i] != 0) break;
    }
}

void ctrPortable(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n, int width) {
    uint8_t keystream[16];
    for (size_t b = 0; b < n; ++b, in += 16, out += 16) {
        encryptPortable(ks, counter, keystream);
        increment(counter, width);
        xor16(out, in, keystream);
    }
    lvhash::secureZero(keystream, sizeof keystream);
}

}  // namespace

bool AesCore::expandKey(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks) {
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    const int nk = int(keyBytes / 4);
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t* w = ks.enc;
    for (int i = 0; i < nk; ++i) w[i] = loadBe32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = subWord((t << 8) | (t >> 24)) ^ _rndCnst[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }

    // Equivalent inverse cipher: round keys in reverse order, the middle ones
    // through InvMixColumns.
    uint32_t* d = ks.dec;
    for (int j = 0; j < 4; ++j) {
        d[j] = w[4 * rounds + j];
        d[4 * rounds + j] = w[j];
    }
    for (int r = 1; r < rounds; ++r)
        for (int j = 0; j < 4; ++j) d[4 * r + j] = invMixColumn(w[4 * (rounds - r) + j]);

    for (int i = 0; i < total; ++i) {
        storeBe32(ks.encBytes + 4 * i, w[i]);
        storeBe32(ks.decBytes + 4 * i, d[i]);
    }
    ks.rounds = rounds;
    ks.hardware = AesNi::available();
    return true;
}

void AesCore::wipe(AesKeySchedule& ks) {
    lvhash::secureZero(&ks, sizeof ks);
}

void AesCore::encryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    encryptPortable(ks, in, out);
}

void AesCore::decryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    decryptPortable(ks, in, out);
}

void AesCore::encryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    if (ks.hardware)
        AesNi::encryptBlocks(ks, in, out, 1);
    else
        encryptPortable(ks, in, out);
}

void AesCore::decryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    if (ks.hardware)
        AesNi::decryptBlocks(ks, in, out, 1);
    else
        decryptPortable(ks, in, out);
}

void AesCore::encryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::encryptBlocks(ks, in, out, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) encryptPortable(ks, in + 16 * i, out + 16 * i);
}

void AesCore::decryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::decryptBlocks(ks, in, out, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) decryptPortable(ks, in + 16 * i, out + 16 * i);
}

void AesCore::cbcEncrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::cbcEncrypt(ks, iv, in, out, n);
        return;
    }
    for (size_t b = 0; b < n; ++b, in += 16, out += 16) {
        xor16(iv, iv, in);
        encryptPortable(ks, iv, iv);
        std::memcpy(out, iv, 16);
    }
}

void AesCore::cbcDecrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::cbcDecrypt(ks, iv, in, out, n);
        return;
    }
    uint8_t saved[16], plain[16];
    for (size_t b = 0; b < n; ++b, in += 16, out += 16) {
        std::memcpy(saved, in, 16);  // in and out may be the same block
        decryptPortable(ks, saved, plain);
        xor16(out, plain, iv);
        std::memcpy(iv, saved, 16);
    }
    lvhash::secureZero(plain, sizeof plain);
}

void AesCore::ctr128(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        // The vector code steps the low 64 bits only; a carry into the high
        // half splits the run at the block where the low half wraps.
        while (n) {
            uint64_t low = lvhash::loadBe64(counter + 8);
            uint64_t untilWrap = ~low;  // blocks after this one before the low half wraps
            size_t run = (untilWrap < n - 1) ? size_t(untilWrap + 1) : n;
            AesNi::ctr64(ks, counter, in, out, run);
            in += 16 * run;
            out += 16 * run;
            n -= run;
            if (lvhash::loadBe64(counter + 8) == 0) {
                for (int i = 7; i >= 0; --i)
                    if (++counter[i] != 0) break;
            }
        }
        return;
    }
    ctrPortable(ks, counter, in, out, n, 16);
}

void AesCore::ctr32(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::ctr32(ks, counter, in, out, n);
        return;
    }
    ctrPortable(ks, counter, in, out, n, 4);
}
