#include "crypto/AesCore.h"

#include <cstring>

#include "crypto/AesNi.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashWords.h"

using lvhash::loadBe32;
using lvhash::storeBe32;

namespace {

// ---- Bit-sliced AES: no table is indexed by a secret, and no branch depends
// on one. Four blocks are processed together as eight 64-bit words, word b
// holding bit b of every state byte; byte (row r, column c) of lane l sits at
// bit (4r + c) * 4 + l, so ShiftRows rotates nibbles inside a 16-bit row and
// MixColumns rotates whole rows. ----

using Slices = uint64_t[8];

// Transposes the 8x8 bit matrix whose rows are the bytes of x.
inline uint64_t transpose8x8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// blocks[l] is lane l's 16 bytes (FIPS 197 order: byte 4c + r); missing
// lanes read as zero.
void pack(const uint8_t* const blocks[4], Slices q) {
    for (int b = 0; b < 8; ++b) q[b] = 0;
    for (int g = 0; g < 8; ++g) {
        const int row = g >> 1, col = (g & 1) * 2;
        uint64_t x = 0;
        for (int k = 0; k < 8; ++k) {
            const uint8_t* lane = blocks[k & 3];
            if (lane) x |= uint64_t(lane[4 * (col + (k >> 2)) + row]) << (8 * k);
        }
        x = transpose8x8(x);
        for (int b = 0; b < 8; ++b) q[b] |= ((x >> (8 * b)) & 0xFF) << (8 * g);
    }
}

void unpack(const Slices q, uint8_t* const blocks[4]) {
    for (int g = 0; g < 8; ++g) {
        const int row = g >> 1, col = (g & 1) * 2;
        uint64_t x = 0;
        for (int b = 0; b < 8; ++b) x |= ((q[b] >> (8 * g)) & 0xFF) << (8 * b);
        x = transpose8x8(x);
        for (int k = 0; k < 8; ++k) {
            uint8_t* lane = blocks[k & 3];
            if (lane) lane[4 * (col + (k >> 2)) + row] = uint8_t(x >> (8 * k));
        }
    }
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, on every byte at once.
inline void gfMultiply(const Slices a, const Slices b, Slices out) {
    uint64_t p[15] = {};
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) p[i + j] ^= a[i] & b[j];
#pragma GCC unroll 8
    for (int k = 14; k >= 8; --k) {
        p[k - 4] ^= p[k];
        p[k - 5] ^= p[k];
        p[k - 7] ^= p[k];
        p[k - 8] ^= p[k];
    }
    for (int i = 0; i < 8; ++i) out[i] = p[i];
}

// Squaring is linear in GF(2^8): bit i moves to x^2i, then the reduction.
inline void gfSquare(const Slices a, Slices out) {
    uint64_t p[15] = {};
    for (int i = 0; i < 8; ++i) p[2 * i] = a[i];
#pragma GCC unroll 8
    for (int k = 14; k >= 8; --k) {
        p[k - 4] ^= p[k];
        p[k - 5] ^= p[k];
        p[k - 7] ^= p[k];
        p[k - 8] ^= p[k];
    }
    for (int i = 0; i < 8; ++i) out[i] = p[i];
}

// x^254, which is x^-1 for x != 0 and 0 for 0.
void gfInvert(Slices x) {
    Slices x2, x3, x6, x12, x15, t;
    gfSquare(x, x2);
    gfMultiply(x2, x, x3);
    gfSquare(x3, x6);
    gfSquare(x6, x12);
    gfMultiply(x12, x3, x15);
    gfSquare(x15, t);
    for (int i = 0; i < 3; ++i) gfSquare(t, t);  // x^240
    gfMultiply(t, x12, t);                       // x^252
    gfMultiply(t, x2, x);                        // x^254
}

// The S-box: inversion, then the affine map of FIPS 197 equation 5.1.
void subBytes(Slices q) {
    gfInvert(q);
    Slices s;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) s[i] = q[i] ^ q[(i + 4) & 7] ^ q[(i + 5) & 7] ^ q[(i + 6) & 7] ^ q[(i + 7) & 7];
    q[0] = ~s[0];
    q[1] = ~s[1];
    q[2] = s[2];
    q[3] = s[3];
    q[4] = s[4];
    q[5] = ~s[5];
    q[6] = ~s[6];
    q[7] = s[7];
}

// The inverse affine map (b = rotl(s,1) ^ rotl(s,3) ^ rotl(s,6) ^ 0x05), then
// inversion.
void invSubBytes(Slices q) {
    Slices b;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) b[i] = q[(i + 7) & 7] ^ q[(i + 5) & 7] ^ q[(i + 2) & 7];
    b[0] = ~b[0];
    b[2] = ~b[2];
    for (int i = 0; i < 8; ++i) q[i] = b[i];
    gfInvert(q);
}

// Row r moves left by r columns: nibble c takes nibble c + r of its row.
inline uint64_t shiftRows(uint64_t x) {
    return (x & 0x000000000000FFFFull) | ((x >> 4) & 0x000000000FFF0000ull) | ((x << 12) & 0x00000000F0000000ull) |
           ((x >> 8) & 0x000000FF00000000ull) | ((x << 8) & 0x0000FF0000000000ull) |
           ((x >> 12) & 0x000F000000000000ull) | ((x << 4) & 0xFFF0000000000000ull);
}

inline uint64_t invShiftRows(uint64_t x) {
    return (x & 0x000000000000FFFFull) | ((x << 4) & 0x00000000FFF00000ull) | ((x >> 12) & 0x00000000000F0000ull) |
           ((x >> 8) & 0x000000FF00000000ull) | ((x << 8) & 0x0000FF0000000000ull) |
           ((x << 12) & 0xF000000000000000ull) | ((x >> 4) & 0x0FFF000000000000ull);
}

// Brings row r + k to row r.
inline uint64_t rotateRows(uint64_t x, int k) { return (x >> (16 * k)) | (x << (64 - 16 * k)); }

// Multiplication by x (xtime) of every byte.
inline void times2(const Slices a, Slices out) {
    const uint64_t top = a[7];
    out[7] = a[6];
    out[6] = a[5];
    out[5] = a[4];
    out[4] = a[3] ^ top;
    out[3] = a[2] ^ top;
    out[2] = a[1];
    out[1] = a[0] ^ top;
    out[0] = top;
}

// out_r = 2 a_r + 3 a_r+1 + a_r+2 + a_r+3 = 2 (a_r + a_r+1) + a_r+1 + a_r+2 + a_r+3.
void mixColumns(Slices q) {
    Slices t, d;
    for (int b = 0; b < 8; ++b) t[b] = q[b] ^ rotateRows(q[b], 1);
    times2(t, d);
    for (int b = 0; b < 8; ++b) q[b] = d[b] ^ rotateRows(q[b], 1) ^ rotateRows(q[b], 2) ^ rotateRows(q[b], 3);
}

// The inverse matrix is the forward one times (4 x^2 + 5): a_r + 4 (a_r +
// a_r+2), then MixColumns.
void invMixColumns(Slices q) {
    Slices u, u2, u4;
    for (int b = 0; b < 8; ++b) u[b] = q[b] ^ rotateRows(q[b], 2);
    times2(u, u2);
    times2(u2, u4);
    for (int b = 0; b < 8; ++b) q[b] ^= u4[b];
    mixColumns(q);
}

inline void addRoundKey(Slices q, const uint64_t rk[8]) {
    for (int b = 0; b < 8; ++b) q[b] ^= rk[b];
}

// Packs up to four blocks of in into q and notes where each lane's result
// goes in out.
void loadLanes(const uint8_t* in, uint8_t* out, size_t n, uint8_t* dst[4], Slices q) {
    const uint8_t* src[4] = {};
    for (size_t l = 0; l < n; ++l) {
        src[l] = in + 16 * l;
        dst[l] = out + 16 * l;
    }
    pack(src, q);
}

// Up to four blocks through the cipher; in and out may overlap block-wise.
void encryptSliced(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    uint8_t* dst[4] = {};
    Slices q;
    loadLanes(in, out, n, dst, q);
    addRoundKey(q, ks.sliced[0]);
    for (int r = 1; r <= ks.rounds; ++r) {
        subBytes(q);
        for (int b = 0; b < 8; ++b) q[b] = shiftRows(q[b]);
        if (r != ks.rounds) mixColumns(q);
        addRoundKey(q, ks.sliced[r]);
    }
    unpack(q, dst);
    lvhash::secureZero(q, sizeof q);
}

void decryptSliced(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    uint8_t* dst[4] = {};
    Slices q;
    loadLanes(in, out, n, dst, q);
    addRoundKey(q, ks.sliced[ks.rounds]);
    for (int r = ks.rounds - 1; r >= 0; --r) {
        for (int b = 0; b < 8; ++b) q[b] = invShiftRows(q[b]);
        invSubBytes(q);
        addRoundKey(q, ks.sliced[r]);
        if (r != 0) invMixColumns(q);
    }
    unpack(q, dst);
    lvhash::secureZero(q, sizeof q);
}

// Any number of blocks, four at a time.
void encryptPortable(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    for (; n;) {
        size_t take = n < 4 ? n : 4;
        encryptSliced(ks, in, out, take);
        in += 16 * take;
        out += 16 * take;
        n -= take;
    }
}

void decryptPortable(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    for (; n;) {
        size_t take = n < 4 ? n : 4;
        decryptSliced(ks, in, out, take);
        in += 16 * take;
        out += 16 * take;
        n -= take;
    }
}

// SubWord of the key schedule through the same circuit (lane 0, row 0 of
// the four columns).
uint32_t subWord(uint32_t w) {
    uint8_t block[16] = {};
    for (int c = 0; c < 4; ++c) block[4 * c] = uint8_t(w >> (24 - 8 * c));
    const uint8_t* src[4] = {block};
    uint8_t* dst[4] = {block};
    Slices q;
    pack(src, q);
    subBytes(q);
    unpack(q, dst);
    uint32_t r = 0;
    for (int c = 0; c < 4; ++c) r |= uint32_t(block[4 * c]) << (24 - 8 * c);
    lvhash::secureZero(q, sizeof q);
    lvhash::secureZero(block, sizeof block);
    return r;
}

inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ (0x1B & (0 - (x >> 7)))); }

// InvMixColumns of one round-key word, by arithmetic rather than tables.
uint32_t invMixColumn(uint32_t w) {
    uint8_t a[4], m9[4], m11[4], m13[4], m14[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = uint8_t(w >> (24 - 8 * i));
        uint8_t x2 = xtime(a[i]), x4 = xtime(x2), x8 = xtime(x4);
        m9[i] = uint8_t(x8 ^ a[i]);
        m11[i] = uint8_t(x8 ^ x2 ^ a[i]);
        m13[i] = uint8_t(x8 ^ x4 ^ a[i]);
        m14[i] = uint8_t(x8 ^ x4 ^ x2);
    }
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t v = uint8_t(m14[i] ^ m11[(i + 1) & 3] ^ m13[(i + 2) & 3] ^ m9[(i + 3) & 3]);
        r |= uint32_t(v) << (24 - 8 * i);
    }
    return r;
}

constexpr uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                          0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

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
    uint8_t keystream[64];
    while (n) {
        size_t take = n < 4 ? n : 4;
        for (size_t l = 0; l < take; ++l) {
            std::memcpy(keystream + 16 * l, counter, 16);
            increment(counter, width);
        }
        encryptSliced(ks, keystream, keystream, take);
        for (size_t l = 0; l < take; ++l) xor16(out + 16 * l, in + 16 * l, keystream + 16 * l);
        in += 16 * take;
        out += 16 * take;
        n -= take;
    }
    lvhash::secureZero(keystream, sizeof keystream);
}

// The encryption round keys in the bit-sliced layout, repeated for the
// four lanes.
void packRoundKeys(const AesKeySchedule& ks, uint64_t sliced[15][8]) {
    for (int r = 0; r <= ks.rounds; ++r) {
        const uint8_t* roundKey = ks.encBytes + 16 * r;
        const uint8_t* lanes[4] = {roundKey, roundKey, roundKey, roundKey};
        pack(lanes, sliced[r]);
    }
}

// Runs a bit-sliced operation on any schedule: one expanded for AES-NI
// lends its round keys to a wiped copy with the sliced keys packed.
template <class Op>
void withSlicedKeys(const AesKeySchedule& ks, Op op) {
    if (!ks.hardware) {
        op(ks);
        return;
    }
    AesKeySchedule copy = ks;
    packRoundKeys(copy, copy.sliced);
    op(copy);
    lvhash::secureZero(&copy, sizeof copy);
}

// FIPS 197 key expansion into encBytes and the equivalent inverse cipher's
// keys into decBytes, by the bit-sliced S-box.
void expandBytes(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks) {
    const int nk = int(keyBytes / 4);
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t w[60], d[60];
    for (int i = 0; i < nk; ++i) w[i] = loadBe32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = subWord((t << 8) | (t >> 24)) ^ kRoundConstants[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }

    // Equivalent inverse cipher (FIPS 197 section 5.3.5): round keys in
    // reverse order, the middle ones through InvMixColumns.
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
    lvhash::secureZero(w, sizeof w);
    lvhash::secureZero(d, sizeof d);
}

}  // namespace

bool AesCore::expandKey(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks) {
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    const int rounds = int(keyBytes / 4) + 6;
    ks.rounds = rounds;
    ks.hardware = AesNi::available();
    // The bit-sliced keys cost more than the rest and AES-NI never reads
    // them.
    if (ks.hardware && AesNi::expandKey(key, keyBytes, ks)) return true;
    expandBytes(key, keyBytes, ks);
    packRoundKeys(ks, ks.sliced);
    return true;
}

void AesCore::wipe(AesKeySchedule& ks) { lvhash::secureZero(&ks, sizeof ks); }

void AesCore::encryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    withSlicedKeys(ks, [&](const AesKeySchedule& sliced) { encryptSliced(sliced, in, out, 1); });
}

void AesCore::decryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    withSlicedKeys(ks, [&](const AesKeySchedule& sliced) { decryptSliced(sliced, in, out, 1); });
}

void AesCore::encryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    if (ks.hardware)
        AesNi::encryptBlocks(ks, in, out, 1);
    else
        encryptSliced(ks, in, out, 1);
}

void AesCore::decryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    if (ks.hardware)
        AesNi::decryptBlocks(ks, in, out, 1);
    else
        decryptSliced(ks, in, out, 1);
}

void AesCore::encryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::encryptBlocks(ks, in, out, n);
        return;
    }
    encryptPortable(ks, in, out, n);
}

void AesCore::decryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::decryptBlocks(ks, in, out, n);
        return;
    }
    decryptPortable(ks, in, out, n);
}

void AesCore::cbcEncrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::cbcEncrypt(ks, iv, in, out, n);
        return;
    }
    for (size_t b = 0; b < n; ++b, in += 16, out += 16) {
        xor16(iv, iv, in);
        encryptSliced(ks, iv, iv, 1);
        std::memcpy(out, iv, 16);
    }
}

void AesCore::cbcDecrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
    if (ks.hardware) {
        AesNi::cbcDecrypt(ks, iv, in, out, n);
        return;
    }
    // Four blocks at a time; the ciphertext is saved first since in and out
    // may be the same memory.
    uint8_t saved[64], plain[64];
    while (n) {
        size_t take = n < 4 ? n : 4;
        std::memcpy(saved, in, 16 * take);
        decryptSliced(ks, saved, plain, take);
        xor16(out, plain, iv);
        for (size_t l = 1; l < take; ++l) xor16(out + 16 * l, plain + 16 * l, saved + 16 * (l - 1));
        std::memcpy(iv, saved + 16 * (take - 1), 16);
        in += 16 * take;
        out += 16 * take;
        n -= take;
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
