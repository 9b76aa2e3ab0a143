/*
 * Encrypts and decrypts 64-bit blocks held as two 32-bit halves, using a table set that must be
 * filled before either direction runs. expandKey fills it by mixing the key into the initial words
 * and then replacing them all with encipher's own output.
 */
#include "crypto/BlowfishCore.h"

#include <cstring>

namespace {

#include "crypto/BlowfishPi.inc"

inline uint32_t feistel(const BlowfishKeySchedule& ks, uint32_t x) {
    return ((ks.s[0][x >> 24] + ks.s[1][(x >> 16) & 0xFF]) ^ ks.s[2][(x >> 8) & 0xFF]) + ks.s[3][x & 0xFF];
}

}  // namespace

const uint32_t* BlowfishCore::initialP() { return kPiWords; }

const uint32_t* BlowfishCore::initialS() { return kPiWords + 18; }

void BlowfishCore::encipher(const BlowfishKeySchedule& ks, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= ks.p[i];
        r ^= feistel(ks, l);
        r ^= ks.p[i + 1];
        l ^= feistel(ks, r);
    }
    // Each loop step does two rounds by exchanging the roles of the halves instead of swapping
    // them, so the final order is set by this crossed assignment.
    left = r ^ ks.p[17];
    right = l ^ ks.p[16];
}

void BlowfishCore::decipher(const BlowfishKeySchedule& ks, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= ks.p[i];
        r ^= feistel(ks, l);
        r ^= ks.p[i - 1];
        l ^= feistel(ks, r);
    }
    left = r ^ ks.p[0];
    right = l ^ ks.p[1];
}

void BlowfishCore::expandKey(const uint8_t* key, unsigned length, BlowfishKeySchedule& ks) {
    std::memcpy(ks.p, kPiWords, sizeof ks.p);
    std::memcpy(ks.s, kPiWords + 18, sizeof ks.s);
    unsigned k = 0;
    for (int j = 0; j < 18; ++j) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // Key bytes wrap around: a 5-byte key gives bytes 0 1 2 3, then 4 0 1 2. A length of 0
            // would divide by zero.
            word = (word << 8) | key[k];
            k = (k + 1) % length;
        }
        ks.p[j] ^= word;
    }
    uint32_t l = 0, r = 0;
    for (int j = 0; j < 18; j += 2) {
        // Each call encrypts the previous result under the entries replaced so far, so the order
        // of these loops is fixed.
        encipher(ks, l, r);
        ks.p[j] = l;
        ks.p[j + 1] = r;
    }
    for (int box = 0; box < 4; ++box) {
        for (int j = 0; j < 256; j += 2) {
            encipher(ks, l, r);
            ks.s[box][j] = l;
            ks.s[box][j + 1] = r;
        }
    }
}
