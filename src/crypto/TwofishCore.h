// Twofish (Schneier, Kelsey, Whiting, Wagner, Hall and Ferguson, 1998):
// 128-bit block, 16 rounds, 128-, 192- or 256-bit keys, with the
// key-dependent S-boxes and the MDS multiplication folded into four tables at
// key set-up (full keying), so that g costs four look-ups.
#pragma once

#include <cstdint>

struct TwofishKeySchedule {
    uint32_t sbox[4][256];
    uint32_t k[40];  // input whitening, output whitening, round keys
};

class TwofishCore {
public:
    // keyBytes is 16, 24 or 32; false (schedule untouched) otherwise.
    static bool expandKey(const uint8_t* key, unsigned keyBytes, TwofishKeySchedule& ks);
    static void encryptBlock(const TwofishKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
    static void decryptBlock(const TwofishKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
};
