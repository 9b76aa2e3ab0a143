// AES (FIPS 197) for 128-, 192- and 256-bit keys: the key schedules and the
// block and bulk operations behind the AES cipher class, the GCM engine and
// key wrap.
//
// Each operation runs AES-NI when the key was expanded on a processor that
// has it (and the portable paths are not forced), otherwise a bit-sliced
// form that indexes no table by key or data, four blocks at a time; both
// give the same bytes. Input and output may be the same
// memory; counts are in 16-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct AesKeySchedule {
    // FIPS 197 key expansion as bytes, in the layout AES-NI loads, and the
    // equivalent inverse cipher's keys (FIPS 197 section 5.3.5).
    alignas(16) uint8_t encBytes[240];
    alignas(16) uint8_t decBytes[240];
    // The encryption round keys in the bit-sliced layout, repeated for the
    // four lanes; left unset in a schedule made for AES-NI.
    uint64_t sliced[15][8];
    int rounds = 0;
    bool hardware = false;
};

class AesCore {
public:
    // keyBytes is 16, 24 or 32; false (schedule untouched) otherwise.
    static bool expandKey(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks);
    // Overwrites the round keys.
    static void wipe(AesKeySchedule& ks);

    static void encryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
    static void decryptBlock(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);

    // ECB over n blocks.
    static void encryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n);
    static void decryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n);

    // CBC over n blocks; iv holds the chaining block and is left at the
    // last ciphertext block.
    static void cbcEncrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n);
    static void cbcDecrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n);

    // Counter mode over n whole blocks: out = in XOR E(counter), counter
    // incremented after each block and left at the next unused value. The
    // 128-bit form carries through the whole block (SP 800-38A, RFC 4344);
    // the 32-bit form increments the last four bytes only (inc32 of SP
    // 800-38D).
    static void ctr128(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n);
    static void ctr32(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n);

    // The bit-sliced rounds alone, whatever the processor (for the tests).
    static void encryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
    static void decryptBlockPortable(const AesKeySchedule& ks, const uint8_t in[16], uint8_t out[16]);
};
