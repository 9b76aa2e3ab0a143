// AVX2 form of the ChaCha20 keystream: eight blocks at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class ChaChaSimd {
public:
    // XORs the keystream of whole groups of eight blocks, at most nBlocks, and
    // returns the number of blocks done (0 without AVX2, for fewer than
    // eight blocks, or when the block counter would wrap inside a group; the
    // portable code takes those).
    static size_t xorBlocks(uint32_t state[16], const uint8_t* in, uint8_t* out, size_t nBlocks);
};
