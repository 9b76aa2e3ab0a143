// AES counter mode on 256-bit vectors (VAES with AVX2, x86-64 only): two
// blocks per instruction, sixteen blocks per group, so that both AES units
// are kept busy on long runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct AesKeySchedule;

class CtrVaes {
public:
    static constexpr size_t kGroupBlocks = 16;

    static bool available();
    // Counter mode over the whole groups of the n blocks, the counter being
    // the last 8 bytes of counter, big-endian, which must not wrap within
    // them; returns the blocks done (n rounded down to a multiple of
    // kGroupBlocks) and leaves counter at the next block. in may equal out.
    static size_t crypt(const AesKeySchedule& ks, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n);
};
