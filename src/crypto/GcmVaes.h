// AES-GCM on 256-bit vectors (VAES and VPCLMULQDQ with AVX2, x86-64 only):
// two blocks per instruction, sixteen blocks per group, so that the AES
// units run at full rate and GHASH costs half the multiplies per block.
#pragma once

#include <cstddef>
#include <cstdint>

struct AesKeySchedule;
class GhashKey;

class GcmVaes {
public:
    static constexpr size_t kGroupBlocks = 16;

    static bool available();
    // Counter mode with inc32 and the GHASH of the ciphertext into x over
    // the whole groups of the n blocks; returns the blocks done (n rounded
    // down to a multiple of kGroupBlocks), the rest is the caller's. in may
    // equal out. Needs a key set up for PCLMULQDQ.
    static size_t crypt(const AesKeySchedule& ks, const GhashKey& hashKey, bool encrypt, uint8_t counter[16],
                        uint8_t x[16], const uint8_t* in, uint8_t* out, size_t n);
};
