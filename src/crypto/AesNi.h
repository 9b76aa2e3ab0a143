// The AES-NI forms of the AES and AES-GCM bulk operations (x86 only; on other
// processors available() is false and nothing else is called). Round keys
// come from AesKeySchedule's byte forms; the operations match AesCore's.
#pragma once

#include <cstddef>
#include <cstdint>

struct AesKeySchedule;
class GhashKey;

class AesNi {
public:
    // AES-NI with SSE4.1 present and the portable paths not forced.
    static bool available();

    // The encryption and inverse-cipher round keys of a 16- or 32-byte key
    // (encBytes, decBytes); false, with nothing written, for other sizes.
    static bool expandKey(const uint8_t* key, unsigned keyBytes, AesKeySchedule& ks);

    static void encryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n);
    static void decryptBlocks(const AesKeySchedule& ks, const uint8_t* in, uint8_t* out, size_t n);
    static void cbcEncrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n);
    static void cbcDecrypt(const AesKeySchedule& ks, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n);
    // Big-endian counter stepped in its last 8 bytes only; the caller splits
    // runs so that those bytes wrap at most at the very end.
    static void ctr64(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n);
    static void ctr32(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n);

    // GCM over n whole blocks in one pass: counter-mode with inc32 and the
    // GHASH of the ciphertext into x. Needs a key set up for PCLMULQDQ.
    static void gcmCrypt(const AesKeySchedule& ks, const GhashKey& hashKey, bool encrypt, uint8_t counter[16],
                         uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n);
};
