// RC2 (RFC 2268): 64-bit block, key of 1 to 128 bytes, and an effective key
// length in bits (1 to 1024) that limits the expanded key independently of
// the key's length.
#pragma once

#include <cstdint>

struct Rc2KeySchedule {
    uint16_t k[64];
};

class Rc2Core {
public:
    // length 1..128 bytes, effectiveBits 1..1024; false (schedule untouched)
    // outside those ranges.
    static bool expandKey(const uint8_t* key, unsigned length, unsigned effectiveBits, Rc2KeySchedule& ks);
    static void encryptBlock(const Rc2KeySchedule& ks, const uint8_t in[8], uint8_t out[8]);
    static void decryptBlock(const Rc2KeySchedule& ks, const uint8_t in[8], uint8_t out[8]);
};
