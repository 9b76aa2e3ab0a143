// The ChaCha20 block function and keystream (RFC 8439 section 2.3 and 2.4):
// 20 rounds over a 16-word state whose word 12 is the block counter.
#pragma once

#include <cstddef>
#include <cstdint>

class ChaChaCore {
public:
    // Words 0-11: the constant for a 32- or 16-byte key and the key (a
    // 16-byte key fills words 4-7 and 8-11 alike).
    static void keySetup(uint32_t state[16], const uint8_t* key, unsigned keyBytes);
    // Word 12 = counter, words 13-15 = the 12-byte nonce.
    static void ivSetup(uint32_t state[16], const uint8_t nonce[12], uint32_t counter);

    // One 64-byte keystream block of the state (the counter is not stepped).
    static void block(const uint32_t state[16], uint8_t out[64]);

    // out = in XOR keystream over n bytes, a fresh block at every 64 bytes;
    // the keystream left over in a last partial block is discarded. The
    // counter steps once per block, carrying into word 13 when it wraps.
    static void xorKeystream(uint32_t state[16], const uint8_t* in, uint8_t* out, size_t n);
};
