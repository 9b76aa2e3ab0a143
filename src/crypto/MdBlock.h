// Block buffering and final padding shared by the Merkle-Damgard hashes
// (SHA-1, SHA-2, MD4, MD5, RIPEMD): input is gathered into whole blocks and
// handed to the compression function, whole blocks straight from the
// caller's memory; the last block gets 0x80, zeros and the message length in
// bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/HashWords.h"

namespace lvhash {

// compress(const unsigned char* blocks, size_t count) absorbs whole blocks.
template <size_t BlockSize, class Compress>
inline void mdAbsorb(unsigned char* block, unsigned& buffered, const unsigned char* data, size_t len,
                     Compress&& compress) {
    if (buffered) {
        size_t take = BlockSize - buffered;
        if (take > len) take = len;
        std::memcpy(block + buffered, data, take);
        buffered += static_cast<unsigned>(take);
        data += take;
        len -= take;
        if (buffered < BlockSize) return;
        compress(block, 1);
        buffered = 0;
    }
    size_t whole = len / BlockSize;
    if (whole) {
        compress(data, whole);
        data += whole * BlockSize;
        len -= whole * BlockSize;
    }
    if (len) std::memcpy(block, data, len);
    buffered = static_cast<unsigned>(len);
}

// Pads and compresses the last block(s). The bit length goes into the last 8
// bytes, big- or little-endian; for 128-byte blocks the 16-byte length field
// has its upper half zero (messages stay below 2^64 bits).
template <size_t BlockSize, class Compress>
inline void mdFinish(unsigned char* block, unsigned buffered, uint64_t bitLength, bool bigEndianLength,
                     Compress&& compress) {
    constexpr size_t kLengthField = BlockSize / 8;  // 8 bytes, or 16 for SHA-384/512
    block[buffered++] = 0x80;
    if (buffered > BlockSize - kLengthField) {
        std::memset(block + buffered, 0, BlockSize - buffered);
        compress(block, 1);
        buffered = 0;
    }
    std::memset(block + buffered, 0, BlockSize - 8 - buffered);
    if (bigEndianLength)
        storeBe64(block + BlockSize - 8, bitLength);
    else
        storeLe64(block + BlockSize - 8, bitLength);
    compress(block, 1);
}

}  // namespace lvhash
