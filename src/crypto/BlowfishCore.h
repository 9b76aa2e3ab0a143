// Blowfish (Schneier, 1993): 64-bit block, 16 rounds, P-array and S-boxes
// initialised from the hexadecimal digits of pi and keyed by the standard
// schedule. The block is two big-endian 32-bit halves; callers with other
// byte orders convert around encipher and decipher.
#pragma once

#include <cstdint>

struct BlowfishKeySchedule {
    uint32_t p[18];
    uint32_t s[4][256];
};

class BlowfishCore {
public:
    // The initial tables (18 and 1024 words), for bcrypt's schedule.
    static const uint32_t* initialP();
    static const uint32_t* initialS();

    // The standard key schedule over `length` key bytes (1 or more), cycling
    // through them.
    static void expandKey(const uint8_t* key, unsigned length, BlowfishKeySchedule& ks);

    static void encipher(const BlowfishKeySchedule& ks, uint32_t& left, uint32_t& right);
    static void decipher(const BlowfishKeySchedule& ks, uint32_t& left, uint32_t& right);
};
