// A non-negative big integer as an array of 32-bit words, least significant
// first: the form the SSH packet code packs and unpacks. The words are
// wiped before they are released. A value never set is empty, which is not
// the same as zero.
#pragma once

#include <cstdint>

class DataBuffer;
class mp_int;

class LumvekBignum {
public:
    LumvekBignum() : m_words(nullptr), m_numWords(0) {}
    ~LumvekBignum() { clear(); }
    LumvekBignum(const LumvekBignum&) = delete;
    LumvekBignum& operator=(const LumvekBignum&) = delete;

    bool isEmpty() const { return m_words == nullptr; }
    void clear();

    // Sets the value from n unsigned big-endian bytes (no bytes: zero).
    bool bignum_from_bytes(const unsigned char* bytes, uint32_t n);
    // Appends the big-endian bytes without leading zeros (nothing for zero).
    bool bignum_to_bytes(DataBuffer& out) const;
    // Appends the shortest two's-complement bytes of the value, without a
    // length (an SSH mpint's body; nothing for zero). False when empty.
    bool ssh2_mpint_fmt(DataBuffer& out) const;
    bool copyFrom(const LumvekBignum& other);
    // A non-negative mp_int into this form; false for a negative one.
    bool bignum_from_mpint(const mp_int& value);
    bool bignum_to_mpint(mp_int& value) const;
    // The number of significant bits (0 for zero or empty).
    uint32_t bitLength() const;

private:
    // Words without the zero words on top.
    uint32_t usedWords() const;
    bool allocate(uint32_t numWords);

    uint32_t* m_words;
    uint32_t m_numWords;
};
