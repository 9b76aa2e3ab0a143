// Poly1305 (RFC 8439 section 2.5): the one-time authenticator that turns a
// 32-byte key (r, clamped, then s) and a message into a 16-byte tag. Where
// the compiler has 128-bit integers the arithmetic is in three 44/44/42-bit
// limbs with 64x64-bit products, elsewhere in five 26-bit limbs with 32x32-bit
// products; long runs of blocks go eight at a time through the AVX-512
// multiply-add or four at a time through AVX2 when the processor has them.
// No path needs heap memory.
#pragma once

#include <cstddef>
#include <cstdint>

class _lvPoly1305 {
public:
    _lvPoly1305() = default;
    virtual ~_lvPoly1305();

    // False for a null key; otherwise keys the context and starts a message.
    bool poly1305_init(const unsigned char* key);
    // A null pointer or a count of 0 does nothing; true.
    bool poly1305_update(const unsigned char* data, unsigned int n);
    // Writes the tag and wipes the key copy; false for a null output.
    bool poly1305_final(unsigned char* tag);

    // The stored key copy (all zero after poly1305_final).
    const unsigned char* keyCopy() const { return m_key; }

private:
    // Whole blocks of data; the 2^128 term is left out for the padded final
    // block. Returns the bytes consumed (a multiple of 16).
    size_t poly1305_update2(bool finalBlock, const unsigned char* data, size_t n);

    unsigned char m_key[32] = {};
    // The accumulator as a little-endian 160-bit number (partly reduced) and
    // r^n in 26-bit limbs at index n - 1 (r^1 always set; r^2, r^3, r^4 and
    // r^8 once the four-lane path first runs in the message).
    uint32_t m_h[5] = {};
    uint32_t m_powers[8][5] = {};
    bool m_powersReady = false;
    unsigned char m_pending[16] = {};
    unsigned int m_pendingCount = 0;
};

// The tag of one whole message; false when key or tag is null (a null
// message is the empty message).
bool lv_poly1305(const unsigned char* key, const unsigned char* message, unsigned int n, unsigned char* tag);
