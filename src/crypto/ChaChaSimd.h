// Vector forms of the ChaCha20 keystream: four, eight or sixteen blocks at
// a time, one block per 32-bit lane, chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

class ChaChaSimd {
public:
    // XORs the keystream of whole groups of blocks, at most nBlocks, and
    // returns the number of blocks done, stepping the counter by as many (0
    // without SSSE3, for fewer than four blocks, or when the block counter
    // would wrap inside a group; the portable code takes those).
    static size_t xorBlocks(uint32_t state[16], const uint8_t* in, uint8_t* out, size_t nBlocks);

    // One group of the state's blocks from counter word 12 on, in XOR out;
    // the state is not changed. For the dispatcher and the x86 files only.
    static void fourBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out);
    static void eightBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out);
    static void sixteenBlocks(const uint32_t state[16], const uint8_t* in, uint8_t* out);
};
