// Big integers: the mp_int value and the conversions between it and bytes
// or text. The arithmetic is LibTomMath's; only LumvekMp.cpp sees its
// header, so the rest of the library depends on these names alone.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class StringBuffer;

// A non-negative or negative integer of any size, zero when constructed.
// Its digits are wiped before their memory is released, since these values
// hold key material. A value whose digit array could not be allocated is
// unusable: every conversion on it fails.
class mp_int {
public:
    mp_int();
    ~mp_int();
    mp_int(const mp_int&) = delete;
    mp_int& operator=(const mp_int&) = delete;

    bool isUsable() const { return m_usable; }

private:
    friend class LumvekMp;
    friend struct MpStorage;

    // Room for LibTomMath's value record (two ints, a sign and a digit
    // pointer); LumvekMp.cpp checks that it fits.
    static constexpr size_t kStorageSize = 4 * sizeof(void*) + 16;
    alignas(void*) unsigned char m_storage[kStorageSize];
    bool m_usable;
};

class LumvekMp {
public:
    virtual ~LumvekMp() {}

    // Sets mp from n big-endian unsigned bytes (no bytes: zero).
    static bool mpint_from_bytes(mp_int& mp, const unsigned char* bytes, int n);
    // Appends the big-endian bytes of |mp| without leading zeros; nothing
    // for zero. False when memory runs out.
    static bool mpint_to_db(const mp_int& mp, DataBuffer& out);
    // Sets mp from text in the radix (2 to 64), with an optional leading
    // '-'. False, mp zero, for a null text, a bad radix or a character that
    // is not a digit of the radix.
    static bool mpint_from_radix(mp_int& mp, const char* text, int radix);
    // Appends mp written in the radix (2 to 64), '-' first when negative.
    static bool mpint_to_radix(const mp_int& mp, StringBuffer& out, int radix);
};
