/*
 * Expands a 16-, 24- or 32-byte key into 40 subkeys and four key-dependent tables, then encrypts
 * or decrypts single 16-byte blocks with them. The q permutations and matrix columns are
 * compile-time constants; expandKey runs them through h and sboxByte, and the block functions
 * afterwards read only the finished schedule. expandKey must have returned true before either
 * block function runs, and one schedule serves both directions. Each block function loads its
 * whole input before it stores, so in and out may be the same buffer.
 */
#include "crypto/TwofishCore.h"

#include "crypto/HashWords.h"

using lvhash::loadLe32;
using lvhash::rotl32;
using lvhash::rotr32;
using lvhash::storeLe32;

namespace {

// ---- The fixed tables, computed at compile time from the definitions in
// the Twofish paper. ----

// The 4-bit permutations t0..t3 behind q0 and q1.
constexpr uint8_t kQ0Nibbles[4][16] = {{8, 1, 7, 13, 6, 15, 3, 2, 0, 11, 5, 9, 14, 12, 10, 4},
                                       {14, 12, 11, 8, 1, 2, 3, 5, 15, 4, 10, 6, 7, 0, 9, 13},
                                       {11, 10, 5, 14, 6, 13, 9, 0, 12, 8, 15, 3, 2, 4, 7, 1},
                                       {13, 7, 15, 4, 1, 2, 6, 14, 9, 11, 3, 0, 8, 5, 12, 10}};
constexpr uint8_t kQ1Nibbles[4][16] = {{2, 8, 11, 13, 15, 7, 6, 14, 3, 1, 9, 4, 0, 10, 12, 5},
                                       {1, 14, 2, 11, 4, 12, 3, 7, 6, 13, 10, 5, 15, 9, 0, 8},
                                       {4, 12, 7, 5, 1, 6, 9, 10, 0, 14, 13, 8, 2, 11, 3, 15},
                                       {11, 9, 5, 1, 12, 3, 13, 14, 6, 4, 7, 15, 2, 0, 8, 10}};

constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

constexpr uint16_t kMdsPolynomial = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr uint16_t kRsPolynomial = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

// Shift-and-add multiplication in GF(2^8): x doubles each turn and is XORed into r wherever b has
// a bit set. The polynomial includes bit 8, so the XOR brings x back under 0x100. With the MDS
// polynomial, 0x80 times 2 becomes 0x100 ^ 0x169 = 0x69.
constexpr uint8_t gfMul(uint8_t a, uint8_t b, uint16_t poly) {
    uint16_t x = a, r = 0;
    while (b) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
        b >>= 1;
    }
    return uint8_t(r);
}

constexpr uint8_t ror4(uint8_t x) { return uint8_t(((x >> 1) | (x << 3)) & 0xF); }

struct Permutation {
    uint8_t v[256];
};

// Two rounds of nibble mixing, each followed by one look-up per nibble. For x = 0 in q0 the first
// look-ups give 8 and 14, the mixing turns them into 6 and 15, and the last look-ups give 9 (low)
// and 10 (high), hence 0xA9.
constexpr Permutation makeQ(const uint8_t (&t)[4][16]) {
    Permutation q{};
    for (int x = 0; x < 256; ++x) {
        uint8_t a = uint8_t(x >> 4), b = uint8_t(x & 0xF);
        uint8_t a1 = a ^ b, b1 = uint8_t(a ^ ror4(b) ^ ((a << 3) & 0xF));
        uint8_t a2 = t[0][a1], b2 = t[1][b1];
        uint8_t a3 = a2 ^ b2, b3 = uint8_t(a2 ^ ror4(b2) ^ ((a2 << 3) & 0xF));
        q.v[x] = uint8_t((t[3][b3] << 4) | t[2][a3]);
    }
    return q;
}

// Column c of a matrix times every byte value, packed little-endian.
struct ColumnTables {
    uint32_t v[8][256];
};

// Row r lands in byte r, so a matrix product is one look-up per column, XORed together; v[0][1] is
// 0xEFEF5B01. Only v[0] to v[3] are filled here, and the rest stays zero.
constexpr ColumnTables makeMdsColumns() {
    ColumnTables t{};
    for (int c = 0; c < 4; ++c)
        for (int x = 0; x < 256; ++x)
            for (int r = 0; r < 4; ++r) t.v[c][x] |= uint32_t(gfMul(kMds[r][c], uint8_t(x), kMdsPolynomial)) << (8 * r);
    return t;
}

// Four rows by eight columns: eight key bytes shrink to one word.
constexpr ColumnTables makeRsColumns() {
    ColumnTables t{};
    for (int c = 0; c < 8; ++c)
        for (int x = 0; x < 256; ++x)
            for (int r = 0; r < 4; ++r) t.v[c][x] |= uint32_t(gfMul(kRs[r][c], uint8_t(x), kRsPolynomial)) << (8 * r);
    return t;
}

constexpr Permutation kQ0 = makeQ(kQ0Nibbles);
constexpr Permutation kQ1 = makeQ(kQ1Nibbles);
constexpr ColumnTables kMdsColumns = makeMdsColumns();
constexpr ColumnTables kRsColumns = makeRsColumns();

static_assert(kQ0.v[0] == 0xA9 && kQ1.v[0] == 0x75, "q permutations of the Twofish paper");

inline uint8_t byteOf(uint32_t w, int i) { return uint8_t(w >> (8 * i)); }

// Byte j of input x through the q chain of h, keyed by the words of list
// (list[0] applied last), k = 2, 3 or 4 words.
uint8_t sboxByte(int j, uint8_t x, const uint32_t* list, int k) {
    static const Permutation* const kStage4[4] = {&kQ1, &kQ0, &kQ0, &kQ1};
    static const Permutation* const kStage3[4] = {&kQ1, &kQ1, &kQ0, &kQ0};
    static const Permutation* const kStage2[4] = {&kQ0, &kQ1, &kQ0, &kQ1};
    static const Permutation* const kStage1[4] = {&kQ0, &kQ0, &kQ1, &kQ1};
    static const Permutation* const kStage0[4] = {&kQ1, &kQ0, &kQ1, &kQ0};
    // Shorter keys join the chain late: k = 2 skips both conditional stages, k = 3 only the first.
    if (k == 4) x = kStage4[j]->v[x] ^ byteOf(list[3], j);
    if (k >= 3) x = kStage3[j]->v[x] ^ byteOf(list[2], j);
    x = kStage2[j]->v[x] ^ byteOf(list[1], j);
    x = kStage1[j]->v[x] ^ byteOf(list[0], j);
    return kStage0[j]->v[x];
}

uint32_t h(uint32_t x, const uint32_t* list, int k) {
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= kMdsColumns.v[j][sboxByte(j, byteOf(x, j), list, k)];
    return z;
}

inline uint32_t g0(const TwofishKeySchedule& ks, uint32_t x) {
    return ks.sbox[0][byteOf(x, 0)] ^ ks.sbox[1][byteOf(x, 1)] ^ ks.sbox[2][byteOf(x, 2)] ^ ks.sbox[3][byteOf(x, 3)];
}

// Equals g0 of x rotated left by 8 bits; picking the bytes in shifted order saves the rotation.
inline uint32_t g1(const TwofishKeySchedule& ks, uint32_t x) {
    return ks.sbox[0][byteOf(x, 3)] ^ ks.sbox[1][byteOf(x, 0)] ^ ks.sbox[2][byteOf(x, 1)] ^ ks.sbox[3][byteOf(x, 2)];
}

}  // namespace

bool TwofishCore::expandKey(const uint8_t* key, unsigned keyBytes, TwofishKeySchedule& ks) {
    if (!key || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return false;
    const int k = int(keyBytes / 8);
    uint32_t even[4], odd[4], s[4];
    for (int i = 0; i < k; ++i) {
        even[i] = loadLe32(key + 8 * i);
        odd[i] = loadLe32(key + 8 * i + 4);
        uint32_t rs = 0;
        for (int c = 0; c < 8; ++c) rs ^= kRsColumns.v[c][key[8 * i + c]];
        s[k - 1 - i] = rs;  // the S vector lists the words in reverse order
    }
    const uint32_t rho = 0x01010101;
    for (int i = 0; i < 20; ++i) {
        // Multiplying by rho repeats the index in all four bytes, so i = 3 gives 0x06060606 here;
        // the highest index, 39, cannot carry between bytes. The sums below wrap modulo 2^32.
        uint32_t a = h(uint32_t(2 * i) * rho, even, k);
        uint32_t b = rotl32(h(uint32_t(2 * i + 1) * rho, odd, k), 8);
        ks.k[2 * i] = a + b;
        ks.k[2 * i + 1] = rotl32(a + 2 * b, 9);
    }
    // Tabulates each byte's whole path through h under the S words, MDS column included, so the
    // key length no longer matters to the block functions.
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x) ks.sbox[j][x] = kMdsColumns.v[j][sboxByte(j, uint8_t(x), s, k)];
    lvhash::secureZero(even, sizeof even);
    lvhash::secureZero(odd, sizeof odd);
    lvhash::secureZero(s, sizeof s);
    return true;
}

void TwofishCore::encryptBlock(const TwofishKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    uint32_t r0 = loadLe32(in) ^ ks.k[0], r1 = loadLe32(in + 4) ^ ks.k[1];
    uint32_t r2 = loadLe32(in + 8) ^ ks.k[2], r3 = loadLe32(in + 12) ^ ks.k[3];
    // Each pass does two rounds in which the halves trade roles, which saves swapping them. The
    // first pass uses k[8] to k[11], the last k[36] to k[39].
    for (int round = 0; round < 16; round += 2) {
        uint32_t t0 = g0(ks, r0), t1 = g1(ks, r1);
        r2 = rotr32(r2 ^ (t0 + t1 + ks.k[2 * round + 8]), 1);
        r3 = rotl32(r3, 1) ^ (t0 + 2 * t1 + ks.k[2 * round + 9]);
        t0 = g0(ks, r2);
        t1 = g1(ks, r3);
        r0 = rotr32(r0 ^ (t0 + t1 + ks.k[2 * round + 10]), 1);
        r1 = rotl32(r1, 1) ^ (t0 + 2 * t1 + ks.k[2 * round + 11]);
    }
    // r2 and r3 go out first, which undoes the swap of the last round.
    storeLe32(out, r2 ^ ks.k[4]);
    storeLe32(out + 4, r3 ^ ks.k[5]);
    storeLe32(out + 8, r0 ^ ks.k[6]);
    storeLe32(out + 12, r1 ^ ks.k[7]);
}

void TwofishCore::decryptBlock(const TwofishKeySchedule& ks, const uint8_t in[16], uint8_t out[16]) {
    uint32_t r2 = loadLe32(in) ^ ks.k[4], r3 = loadLe32(in + 4) ^ ks.k[5];
    uint32_t r0 = loadLe32(in + 8) ^ ks.k[6], r1 = loadLe32(in + 12) ^ ks.k[7];
    for (int round = 14; round >= 0; round -= 2) {
        uint32_t t0 = g0(ks, r2), t1 = g1(ks, r3);
        // Encryption XORed and then rotated right, so r0 rotates left before the XOR; r1 is the
        // mirror case. r2 and r3 still hold the values that fed g at that point, so t0 and t1 come
        // out the same.
        r0 = rotl32(r0, 1) ^ (t0 + t1 + ks.k[2 * round + 10]);
        r1 = rotr32(r1 ^ (t0 + 2 * t1 + ks.k[2 * round + 11]), 1);
        t0 = g0(ks, r0);
        t1 = g1(ks, r1);
        r2 = rotl32(r2, 1) ^ (t0 + t1 + ks.k[2 * round + 8]);
        r3 = rotr32(r3 ^ (t0 + 2 * t1 + ks.k[2 * round + 9]), 1);
    }
    storeLe32(out, r0 ^ ks.k[0]);
    storeLe32(out + 4, r1 ^ ks.k[1]);
    storeLe32(out + 8, r2 ^ ks.k[2]);
    storeLe32(out + 12, r3 ^ ks.k[3]);
}
