// DES (FIPS 46-3) and Triple DES in the encrypt-decrypt-encrypt form of NIST
// SP 800-67: key schedules and the block function.
//
// The parity bit of each key byte is ignored, as the key schedule drops it;
// weak keys and K1 = K2 are accepted. Triple DES runs its three stages
// between one initial and one final permutation, which equals three DES
// passes.
#pragma once

#include <cstdint>

struct DesKeySchedule {
    // Per stage and round the eight 6-bit subkey groups; single DES uses
    // stage 0 only.
    uint8_t enc[3][16][8];
    uint8_t dec[3][16][8];
    bool triple = false;
};

class DesCore {
public:
    static void setKey(const uint8_t key[8], DesKeySchedule& ks);
    // K1 = bytes 0-7, K2 = bytes 8-15, K3 = K1.
    static void setKey2(const uint8_t key[16], DesKeySchedule& ks);
    // K1, K2, K3 = bytes 0-7, 8-15, 16-23.
    static void setKey3(const uint8_t key[24], DesKeySchedule& ks);

    static void encryptBlock(const DesKeySchedule& ks, const uint8_t in[8], uint8_t out[8]);
    static void decryptBlock(const DesKeySchedule& ks, const uint8_t in[8], uint8_t out[8]);
};
