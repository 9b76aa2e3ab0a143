/*
 * Encrypts and decrypts DES and Triple DES blocks with tables worked out at compile time from the
 * bit lists of the standard. Key setup stores each key's sixteen round keys twice, in forward and
 * in reversed order, and one routine runs both directions: only the lists it is handed differ. A
 * block passes the initial permutation, one or three runs of sixteen rounds, and the final
 * permutation. A set-key method must fill the schedule before a block method reads it; apart from
 * constant tables, nothing is kept between calls.
 */
#include "crypto/DesCore.h"

#include "crypto/HashWords.h"

namespace {

// ---- FIPS 46-3 tables; bit positions count from 1 at the most significant
// bit, as the standard writes them. ----

constexpr uint8_t kInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill C and the last 28 fill D. No multiple of 8 occurs, which is how the
// parity bits drop out.
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks 48 of the 56 bits of C and D. Entries up to 28 come from C and make the first four groups;
// the larger ones come from D and make the last four.
constexpr uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left shifts per round for C and D. They add up to 28, a full turn, so after round 16 both halves
// are back where they began.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes by row (outer bits) and column (inner four bits).
constexpr uint8_t kSBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Output bit k of `outBits` is input bit table[k-1] of `inBits`.
constexpr uint64_t permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
    uint64_t out = 0;
    for (int k = 0; k < outBits; ++k) {
        // Position 1 is the top bit, hence the subtraction: with 64 input bits, entry 58 is read
        // by a shift of 6, and for k = 0 it lands in bit 63.
        uint64_t bit = (in >> (inBits - table[k])) & 1;
        out |= bit << (outBits - 1 - k);
    }
    return out;
}

// A 64-bit permutation as sixteen look-ups, one per input nibble.
struct NibblePermutation {
    // v[pos][value] is the permuted image of a word that is zero except for value in nibble pos,
    // nibble 0 being the most significant.
    uint64_t v[16][16];
};

// Splitting by nibble works because a permutation sends each input bit to its own output bit, so
// the sixteen partial images never overlap and can be ORed together.
constexpr NibblePermutation makeNibblePermutation(const uint8_t* table) {
    NibblePermutation p{};
    for (int pos = 0; pos < 16; ++pos)
        for (int value = 0; value < 16; ++value)
            p.v[pos][value] = permute(uint64_t(value) << (60 - 4 * pos), 64, table, 64);
    return p;
}

struct FinalTable {
    uint8_t v[64];
};

constexpr FinalTable invertPermutation(const uint8_t* table) {
    FinalTable inv{};
    // If output bit k + 1 comes from input bit table[k], the inverse takes output bit table[k]
    // from bit k + 1. For example, table[0] = 58 gives inv.v[57] = 1. Each position from 1 to 64
    // must occur once in the table, or an entry would stay 0, which is no valid position.
    for (int k = 0; k < 64; ++k) inv.v[table[k] - 1] = uint8_t(k + 1);
    return inv;
}

constexpr FinalTable kFinalPermutation = invertPermutation(kInitialPermutation);
constexpr NibblePermutation kInitialByNibble = makeNibblePermutation(kInitialPermutation);
constexpr NibblePermutation kFinalByNibble = makeNibblePermutation(kFinalPermutation.v);

// S-box i followed by P, indexed by the six input bits of that box.
struct SpTables {
    uint32_t v[8][64];
};

constexpr SpTables makeSpTables() {
    SpTables t{};
    for (int box = 0; box < 8; ++box) {
        for (int six = 0; six < 64; ++six) {
            // The first and last of the six bits form the row, the middle four the column. For 27
            // (011011) the row is 1 and the column 13, so the first box gives 5.
            int row = ((six >> 4) & 2) | (six & 1);
            int col = (six >> 1) & 0xF;
            // Box 0 fills the top nibble and box 7 the lowest, the order in which P numbers its
            // input bits.
            uint64_t s = uint64_t(kSBoxes[box][row][col]) << (28 - 4 * box);
            t.v[box][six] = uint32_t(permute(s, 32, kPermutationP, 32));
        }
    }
    return t;
}

constexpr SpTables kSp = makeSpTables();

inline uint64_t applyNibbles(const NibblePermutation& p, uint64_t x) {
    uint64_t out = 0;
    for (int pos = 0; pos < 16; ++pos) out |= p.v[pos][(x >> (60 - 4 * pos)) & 0xF];
    return out;
}

// The masks keep both shift counts below 32. feistel asks for up to 34, which acts as 2.
inline uint32_t rotl(uint32_t x, int n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

// The cipher function f: the expansion E takes six bits around each nibble
// of R, which are the low six bits of R rotated.
inline uint32_t feistel(uint32_t r, const uint8_t k[8]) {
    // Puts bit 32 of R in front of bit 1. Turning left by 6 then leaves bits 32, 1, 2, 3, 4, 5 at
    // the bottom, the first group of E; each further 4 brings the next group, and the last is 28
    // to 32 followed by 1.
    uint32_t rr = (r >> 1) | (r << 31);
    uint32_t f = 0;
    // P spreads the eight box outputs over separate bits, so OR joins them without loss. The mask
    // removes the rest of the rotated word before it is used as an index.
    for (int i = 0; i < 8; ++i) f |= kSp.v[i][(rotl(rr, 6 + 4 * i) ^ k[i]) & 0x3F];
    return f;
}

// Two rounds per step let the halves trade roles instead of being swapped. After the even number
// of rounds, left holds L16 and right holds R16.
inline void sixteenRounds(uint32_t& left, uint32_t& right, const uint8_t (*keys)[8]) {
    for (int r = 0; r < 16; r += 2) {
        left ^= feistel(right, keys[r]);
        right ^= feistel(left, keys[r + 1]);
    }
}

void roundKeys(const uint8_t key[8], uint8_t forward[16][8], uint8_t reverse[16][8]) {
    uint64_t cd = permute(lvhash::loadBe64(key), 64, kPermutedChoice1, 56);
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0x0FFFFFFF);
    for (int r = 0; r < 16; ++r) {
        int s = kRotations[r];
        // The halves are 28 bits wide in 32-bit words, so the mask must cut what the shift pushes
        // above bit 27, or it would leak into the next rotation and into C's neighbour D.
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        uint64_t k = permute((uint64_t(c) << 28) | d, 56, kPermutedChoice2, 48);
        for (int g = 0; g < 8; ++g) {
            uint8_t six = uint8_t((k >> (42 - 6 * g)) & 0x3F);
            forward[r][g] = six;
            // Decryption is the same rounds with the keys in opposite order, so round 0 here is
            // also round 15 of the reversed list.
            reverse[15 - r][g] = six;
        }
    }
}

// Runs the first count key lists in turn. The input is loaded whole before the output is stored,
// so in and out may be the same block.
void crypt(const uint8_t (*const stages[3])[8], int count, const uint8_t in[8], uint8_t out[8]) {
    uint64_t x = applyNibbles(kInitialByNibble, lvhash::loadBe64(in));
    uint32_t left = uint32_t(x >> 32), right = uint32_t(x);
    for (int s = 0; s < count; ++s) {
        // Between two passes the final permutation of one and the initial permutation of the next
        // cancel out, so only the exchange of halves remains to be done.
        if (s) {
            uint32_t t = left;  // the swap that ends one DES pass
            left = right;
            right = t;
        }
        sixteenRounds(left, right, stages[s]);
    }
    // The standard ends with R16 before L16, so right goes into the upper word.
    lvhash::storeBe64(out, applyNibbles(kFinalByNibble, (uint64_t(right) << 32) | left));
}

}  // namespace

// Only stage 0 is filled, so triple must be false for the block methods to stop after it.
void DesCore::setKey(const uint8_t key[8], DesKeySchedule& ks) {
    roundKeys(key, ks.enc[0], ks.dec[0]);
    ks.triple = false;
}

void DesCore::setKey2(const uint8_t key[16], DesKeySchedule& ks) {
    roundKeys(key, ks.enc[0], ks.dec[2]);
    // The middle stage of encryption is a decryption under K2, so the reversed list goes to enc
    // and the forward one to dec, contrary to the outer stages.
    roundKeys(key + 8, ks.dec[1], ks.enc[1]);
    roundKeys(key, ks.enc[2], ks.dec[0]);
    ks.triple = true;
}

void DesCore::setKey3(const uint8_t key[24], DesKeySchedule& ks) {
    roundKeys(key, ks.enc[0], ks.dec[2]);
    roundKeys(key + 8, ks.dec[1], ks.enc[1]);
    // Decryption undoes the stages last to first, so K3's reversed list is stage 0 of dec and K1's
    // is stage 2. With three equal keys the first two stages cancel and the result is single DES.
    roundKeys(key + 16, ks.enc[2], ks.dec[0]);
    ks.triple = true;
}

void DesCore::encryptBlock(const DesKeySchedule& ks, const uint8_t in[8], uint8_t out[8]) {
    const uint8_t(*const stages[3])[8] = {ks.enc[0], ks.enc[1], ks.enc[2]};
    crypt(stages, ks.triple ? 3 : 1, in, out);
}

void DesCore::decryptBlock(const DesKeySchedule& ks, const uint8_t in[8], uint8_t out[8]) {
    const uint8_t(*const stages[3])[8] = {ks.dec[0], ks.dec[1], ks.dec[2]};
    crypt(stages, ks.triple ? 3 : 1, in, out);
}
