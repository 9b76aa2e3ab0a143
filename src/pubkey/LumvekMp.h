// Big integers: the mp_int value and the conversions between it and bytes
// or text. The arithmetic is LibTomMath's; only LumvekMp.cpp sees its
// header, so the rest of the library depends on these names alone.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;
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

    // ---- Byte forms ----
    // mpint_to_db with a 00 byte in front when the first byte has its top
    // bit set (the content of a non-negative DER INTEGER, empty for zero).
    static bool unsigned_mpint_to_db(const mp_int& mp, DataBuffer& out);
    // Minimal two's complement, as DER INTEGER content (00 for zero).
    static bool mpint_to_signed_db(const mp_int& mp, DataBuffer& out);
    // Sets mp from n two's-complement big-endian bytes (no bytes: zero).
    static bool mpint_from_signed_bytes(mp_int& mp, const unsigned char* bytes, int n);
    // The number of bytes of |mp| (0 for zero).
    static int mp_unsigned_bin_size(const mp_int& mp);
    // Writes the mp_unsigned_bin_size bytes of |mp| at dst.
    static bool mpint_to_bytes(const mp_int& mp, unsigned char* dst);
    // |mp| as exactly width bytes, zeros in front; false when it is wider.
    static bool mpint_to_db_padded(const mp_int& mp, unsigned width, DataBuffer& out);
    // |mp| as exactly count little-endian words, zeros above; false when it
    // is wider. The word forms skip the bytes between the arithmetic's
    // digits and the limbs of modular exponentiation.
    static bool mpint_to_words(const mp_int& mp, uint32_t* out, unsigned count);
    static bool mpint_to_words(const mp_int& mp, uint64_t* out, unsigned count);
    // Sets mp from count little-endian words.
    static bool mpint_from_words(mp_int& mp, const uint32_t* in, unsigned count);
    static bool mpint_from_words(mp_int& mp, const uint64_t* in, unsigned count);
    // Appends the unpadded base64url of the big-endian bytes; a leading
    // zero byte is dropped from an odd length above 2.
    static bool mpint_to_base64url(const mp_int& mp, StringBuffer& out, LogBase& log);

    // ---- Arithmetic (c may be a or b) ----
    static bool mp_copy(const mp_int& a, mp_int& c);
    static void mp_zero(mp_int& a);
    static void mp_set_u32(mp_int& a, uint32_t v);
    static bool mp_add(const mp_int& a, const mp_int& b, mp_int& c);
    static bool mp_add_d(const mp_int& a, uint32_t d, mp_int& c);
    static bool mp_sub(const mp_int& a, const mp_int& b, mp_int& c);
    static bool mp_sub_d(const mp_int& a, uint32_t d, mp_int& c);
    static bool mp_mul(const mp_int& a, const mp_int& b, mp_int& c);
    // Non-negative remainder modulo m.
    static bool mp_mod(const mp_int& a, const mp_int& m, mp_int& c);
    // The non-negative remainder of a modulo d; -1 for d <= 0.
    static int mp_mod_i(const mp_int& a, int d);
    static bool mp_mulmod(const mp_int& a, const mp_int& b, const mp_int& m, mp_int& c);
    static bool mp_invmod(const mp_int& a, const mp_int& m, mp_int& c);
    static bool mp_gcd(const mp_int& a, const mp_int& b, mp_int& c);
    static bool mp_div_2d(const mp_int& a, int bits, mp_int& c);
    static bool mp_mul_2d(const mp_int& a, int bits, mp_int& c);
    // -1, 0 or 1 as a is below, equal to or above b.
    static int mp_cmp(const mp_int& a, const mp_int& b);
    static int mp_cmp_d(const mp_int& a, uint32_t d);
    static int mp_count_bits(const mp_int& a);
    static bool mp_iszero(const mp_int& a);
    static bool mp_isneg(const mp_int& a);
    static bool mp_isodd(const mp_int& a);
    // Miller-Rabin with the given rounds (after trial division); false on
    // failure, else isPrime tells.
    static bool mp_prime_is_prime(const mp_int& a, int rounds, bool& isPrime);
};
