// The one file that includes LibTomMath: its value type is also named
// mp_int, so it is renamed for this translation unit while the header is
// read; the functions have C linkage, so the name of the struct does not
// reach the linker.
#define mp_int lvTomMathInt
#include <tommath.h>
#undef mp_int

// Two of LibTomMath's tests are macros, which would rewrite LumvekMp's
// members of the same names.
namespace {
// These wrappers must be defined while the library's macros still exist, before the #undef lines
// that follow.
inline bool tomIsZero(const lvTomMathInt* a) { return mp_iszero(a) == MP_YES; }
inline bool tomIsNeg(const lvTomMathInt* a) { return mp_isneg(a) == MP_YES; }
}  // namespace
#undef mp_iszero
#undef mp_isneg

#include "pubkey/LumvekMp.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

// The LibTomMath value inside an mp_int's storage.
struct MpStorage {
    // mp_int holds the library's struct as raw bytes, so a library build with a larger struct has
    // to stop the compile here instead of overrunning m_storage.
    static_assert(sizeof(lvTomMathInt) <= mp_int::kStorageSize, "mp_int storage too small");
    static_assert(alignof(lvTomMathInt) <= alignof(void*), "mp_int storage misaligned");

    static lvTomMathInt* get(mp_int& mp) { return reinterpret_cast<lvTomMathInt*>(mp.m_storage); }
    static const lvTomMathInt* get(const mp_int& mp) { return reinterpret_cast<const lvTomMathInt*>(mp.m_storage); }
};

namespace {

lvTomMathInt* tom(mp_int& mp) { return MpStorage::get(mp); }
const lvTomMathInt* tom(const mp_int& mp) { return MpStorage::get(mp); }

void wipe(void* p, size_t n) {
    // The volatile stores stay in place even though the memory is freed right afterwards.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// The byte forms move bits straight between bytes and digits: the library's
// own conversions shift the whole value once per byte, which costs more
// than a public-key verification at RSA sizes.
mp_err fromBigEndian(lvTomMathInt* t, const unsigned char* bytes, size_t n) {
    // Rounds up to whole digits: with 60-bit digits, 32 bytes are 256 bits and (256 + 59) / 60
    // gives 5 digits.
    const size_t digits = (n * 8 + MP_DIGIT_BIT - 1) / MP_DIGIT_BIT;
    if (digits > 0x7FFFFFFu) return MP_VAL;
    const mp_err err = mp_grow(t, static_cast<int>(digits));
    if (err != MP_OKAY) return err;
    // The loop ORs bits into the digits, so what an earlier value left in them has to go first.
    memset(t->dp, 0, sizeof(mp_digit) * digits);
    for (size_t i = 0; i < n; ++i) {
        const mp_digit b = bytes[n - 1 - i];
        const size_t bit = 8 * i, d = bit / MP_DIGIT_BIT, off = bit % MP_DIGIT_BIT;
        t->dp[d] |= (b << off) & MP_MASK;
        // Handles a byte that straddles two digits. With 60-bit digits, byte 7 starts at bit 56:
        // its low 4 bits go to digit 0 and its high 4 bits to digit 1. That next digit exists
        // because the digit count was rounded up from the full bit count.
        if (off + 8 > static_cast<size_t>(MP_DIGIT_BIT)) t->dp[d + 1] |= b >> (MP_DIGIT_BIT - off);
    }
    t->used = static_cast<int>(digits);
    t->sign = MP_ZPOS;
    // Leading zero bytes leave zero digits on top; clamping lowers used past them, the form the
    // library expects.
    mp_clamp(t);
    return MP_OKAY;
}

// The low n bytes of |t|, big-endian.
void toBigEndian(const lvTomMathInt* t, unsigned char* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const size_t bit = 8 * i, d = bit / MP_DIGIT_BIT, off = bit % MP_DIGIT_BIT;
        // Digits beyond used read as zero, so an n larger than the value needs produces leading
        // zero bytes.
        mp_digit v = d < static_cast<size_t>(t->used) ? t->dp[d] >> off : 0;
        if (off + 8 > static_cast<size_t>(MP_DIGIT_BIT) && d + 1 < static_cast<size_t>(t->used))
            v |= t->dp[d + 1] << (MP_DIGIT_BIT - off);
        dst[n - 1 - i] = static_cast<unsigned char>(v);
    }
}

// The low count words of |t|, little-endian: each word gathers the digits'
// bits that fall in it.
template <class Word>
void toWords(const lvTomMathInt* t, Word* out, size_t count) {
    constexpr size_t kBits = sizeof(Word) * 8;
    const size_t used = static_cast<size_t>(t->used);
    for (size_t w = 0; w < count; ++w) {
        Word v = 0;
        // Each pass takes what is left of one digit. With 60-bit digits and 64-bit words, word 0
        // takes 60 bits of digit 0, then the low 4 bits of digit 1 shifted up by 60; the rest of
        // that digit falls off the top, and word 1 picks it up from offset 4.
        for (size_t got = 0; got < kBits;) {
            const size_t bit = w * kBits + got, d = bit / MP_DIGIT_BIT, off = bit % MP_DIGIT_BIT;
            const mp_digit digit = d < used ? t->dp[d] : 0;
            v |= static_cast<Word>(digit >> off) << got;
            got += MP_DIGIT_BIT - off;
        }
        out[w] = v;
    }
}

// The mirror of toWords: each digit gathers its bits from the words. With 60-bit digits and 64-bit
// words, digit 1 takes the top 4 bits of word 0 and then the low 56 bits of word 1. MP_MASK cuts
// off the surplus, which the next digit reads again.
template <class Word>
mp_err fromWords(lvTomMathInt* t, const Word* in, size_t count) {
    constexpr size_t kBits = sizeof(Word) * 8;
    const size_t digits = (count * kBits + MP_DIGIT_BIT - 1) / MP_DIGIT_BIT;
    if (digits > 0x7FFFFFFu) return MP_VAL;
    const mp_err err = mp_grow(t, static_cast<int>(digits));
    if (err != MP_OKAY) return err;
    for (size_t d = 0; d < digits; ++d) {
        mp_digit v = 0;
        for (size_t got = 0; got < static_cast<size_t>(MP_DIGIT_BIT);) {
            const size_t bit = d * MP_DIGIT_BIT + got, w = bit / kBits, off = bit % kBits;
            // The top digit can reach past the last word, where the input counts as zero.
            const Word word = w < count ? in[w] : 0;
            v |= static_cast<mp_digit>(word >> off) << got;
            got += kBits - off;
        }
        t->dp[d] = v & MP_MASK;
    }
    t->used = static_cast<int>(digits);
    t->sign = MP_ZPOS;
    mp_clamp(t);
    return MP_OKAY;
}

// Refuses a value that does not fit instead of truncating it: 257 bits into four 64-bit words
// fails. Negative values are refused because toWords drops the sign.
template <class Word>
bool mpToWords(const mp_int& mp, Word* out, unsigned count) {
    if (!mp.isUsable() || !out || LumvekMp::mp_isneg(mp) ||
        static_cast<size_t>(LumvekMp::mp_count_bits(mp)) > sizeof(Word) * 8 * count)
        return false;
    toWords(MpStorage::get(mp), out, count);
    return true;
}

template <class Word>
bool mpFromWords(mp_int& mp, const Word* in, unsigned count) {
    // A null input is accepted with a count of 0 and gives zero.
    if (!mp.isUsable() || (!in && count)) return false;
    if (fromWords(MpStorage::get(mp), in, count) != MP_OKAY) {
        ::mp_zero(MpStorage::get(mp));
        return false;
    }
    return true;
}

}  // namespace

bool LumvekMp::mpint_to_words(const mp_int& mp, uint32_t* out, unsigned count) { return mpToWords(mp, out, count); }
bool LumvekMp::mpint_to_words(const mp_int& mp, uint64_t* out, unsigned count) { return mpToWords(mp, out, count); }
bool LumvekMp::mpint_from_words(mp_int& mp, const uint32_t* in, unsigned count) { return mpFromWords(mp, in, count); }
bool LumvekMp::mpint_from_words(mp_int& mp, const uint64_t* in, unsigned count) { return mpFromWords(mp, in, count); }

// mp_init allocates and can fail. The constructor reports that through m_usable, which the
// LumvekMp functions test before they touch the storage.
mp_int::mp_int() : m_storage(), m_usable(false) { m_usable = mp_init(tom(*this)) == MP_OKAY; }

mp_int::~mp_int() {
    if (!m_usable) return;
    lvTomMathInt* t = tom(*this);
    // Covers alloc digits, not just used, because a longer earlier value may have left digits
    // above the current ones. It has to come before mp_clear, which frees dp.
    if (t->dp) wipe(t->dp, sizeof(mp_digit) * static_cast<size_t>(t->alloc));
    mp_clear(t);
    m_usable = false;
}

// No bytes means zero and counts as success, so a caller that needs a real value must check for
// it, as LumvekDh does with the bit count of p. A failed conversion leaves zero.
bool LumvekMp::mpint_from_bytes(mp_int& mp, const unsigned char* bytes, int n) {
    if (!mp.m_usable) return false;
    if (!bytes || n <= 0) {
        ::mp_zero(tom(mp));
        return true;
    }
    if (fromBigEndian(tom(mp), bytes, static_cast<size_t>(n)) != MP_OKAY) {
        ::mp_zero(tom(mp));
        return false;
    }
    return true;
}

// Appends the magnitude without its sign; zero appends nothing and still succeeds. The bytes are
// written into reserved space first and become part of the buffer with addToSize.
bool LumvekMp::mpint_to_db(const mp_int& mp, DataBuffer& out) {
    if (!mp.m_usable) return false;
    const size_t n = mp_ubin_size(tom(mp));
    if (tomIsZero(tom(mp)) || n == 0) return true;
    if (n > 0xFFFFFFFFu - 1) return false;
    unsigned char* dst = out.getAppendPtr(static_cast<uint32_t>(n));
    if (!dst) return false;
    toBigEndian(tom(mp), dst, n);
    out.addToSize(static_cast<uint32_t>(n));
    return true;
}

// On failure mp is set to zero, so no partly parsed number remains.
bool LumvekMp::mpint_from_radix(mp_int& mp, const char* text, int radix) {
    if (!mp.m_usable) return false;
    if (!text || radix < 2 || radix > 64 || mp_read_radix(tom(mp), text, radix) != MP_OKAY) {
        ::mp_zero(tom(mp));
        return false;
    }
    return true;
}

bool LumvekMp::mpint_to_radix(const mp_int& mp, StringBuffer& out, int radix) {
    if (!mp.m_usable || radix < 2 || radix > 64) return false;
    int size = 0;  // digits, sign and NUL
    if (mp_radix_size(tom(mp), radix, &size) != MP_OKAY || size <= 0) return false;
    char* text = new (std::nothrow) char[static_cast<size_t>(size)];
    if (!text) return false;
    size_t written = 0;
    const bool ok =
        mp_to_radix(tom(mp), text, static_cast<size_t>(size), &written, radix) == MP_OKAY && out.append(text);
    delete[] text;
    return ok;
}

namespace {

// LibTomMath's digits are 28 or 60 bits by platform; a 32-bit operand that
// does not fit one digit goes through a full integer.
bool fitsDigit(uint32_t d) { return static_cast<uint64_t>(d) <= static_cast<uint64_t>(MP_DIGIT_MAX); }

bool usable(const mp_int& a) { return a.isUsable(); }

int usedDigits(const mp_int& a) { return tom(a)->used; }

// Computes into a fresh value whose digits are allocated up front, then
// swaps it into c: LibTomMath would otherwise reallocate c's digits as the
// result grows, freeing the old ones unwiped. The fresh value, holding c's
// old digits after the swap, wipes them when it goes.
template <class Op>
bool intoFresh(mp_int& c, int digits, Op op) {
    // Because op writes only to fresh, c may be the same object as an operand, and a failed op
    // leaves c as it was.
    mp_int fresh;
    // Callers pass an upper estimate of the result's digits and two spare ones are added:
    // multiplying two 5-digit values asks for 5 + 5 + 1 + 2 = 13.
    if (!fresh.isUsable() || mp_grow(tom(fresh), digits + 2) != MP_OKAY) return false;
    if (op(tom(fresh)) != MP_OKAY) return false;
    mp_exch(tom(fresh), tom(c));
    return true;
}

int larger(int a, int b) { return a > b ? a : b; }

}  // namespace

bool LumvekMp::unsigned_mpint_to_db(const mp_int& mp, DataBuffer& out) {
    if (!mp.isUsable()) return false;
    const uint32_t start = out.getSize();
    if (!mpint_to_db(mp, out)) return false;
    // Tests the byte at start, not the first byte of out, because out may already hold earlier
    // data. 127 stays 7F, while 128 becomes 00 80 so that it does not read as negative.
    if (out.getSize() > start && (out.byteAt(start) & 0x80)) {
        const unsigned char zero = 0;
        return out.insertAt(start, &zero, 1);
    }
    return true;
}

bool LumvekMp::mpint_to_signed_db(const mp_int& mp, DataBuffer& out) {
    if (!mp.isUsable()) return false;
    // Zero takes one 00 byte here, whereas mpint_to_db appends nothing for it.
    if (mp_iszero(mp)) return out.appendChar(0);
    if (!mp_isneg(mp)) return unsigned_mpint_to_db(mp, out);
    // -v: the bytes of 2^(8k) - v for the smallest k whose top bit is set.
    const uint32_t start = out.getSize();
    if (!mpint_to_db(mp, out)) return false;
    const uint32_t n = out.getSize() - start;
    unsigned char* p = out.getData2() + start;
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(~p[i]);
    // Adds 1 to the inverted bytes, carrying from the last byte upwards. For -256, 01 00 inverts
    // to FE FF and becomes FF 00. The carry cannot run off the front, since a non-zero magnitude
    // never inverts to all FF bytes.
    for (uint32_t i = n; i-- > 0;) {
        if (++p[i] != 0) break;
    }
    // A clear top bit would read as positive: for -129, 81 inverts to 7E, becomes 7F and needs the
    // prefix, giving FF 7F. For -128 the result is 80 and stays one byte.
    if (!(p[0] & 0x80)) {
        const unsigned char ff = 0xFF;
        if (!out.insertAt(start, &ff, 1)) return false;
        // The pointer is taken again after the insertion, since the loop below reads the buffer
        // with its new first byte.
        p = out.getData2() + start;
    }
    // Drop redundant FF bytes: FF followed by a byte with its top bit set.
    uint32_t drop = 0;
    while (drop + 1 < out.getSize() - start && p[drop] == 0xFF && (p[drop + 1] & 0x80)) ++drop;
    if (drop) return out.removeChunk(static_cast<int>(start), static_cast<int>(drop));
    return true;
}

bool LumvekMp::mpint_from_signed_bytes(mp_int& mp, const unsigned char* bytes, int n) {
    if (!mp.isUsable()) return false;
    // With the top bit clear, the signed and unsigned readings agree.
    if (!bytes || n <= 0 || !(bytes[0] & 0x80)) return mpint_from_bytes(mp, bytes, n);
    // Negative: -(~x + 1), computed on a wiped copy.
    DataBuffer inverted;
    inverted.setSecure(true);
    unsigned char* p = inverted.getAppendPtr(static_cast<uint32_t>(n));
    if (!p) return false;
    for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(~bytes[i]);
    inverted.addToSize(static_cast<uint32_t>(n));
    // Undoes mpint_to_signed_db: FF 7F inverts to 00 80, which is 128; adding 1 and negating gives
    // -129.
    if (!mpint_from_bytes(mp, p, n) || ::mp_add_d(tom(mp), 1, tom(mp)) != MP_OKAY ||
        ::mp_neg(tom(mp), tom(mp)) != MP_OKAY) {
        ::mp_zero(tom(mp));
        return false;
    }
    return true;
}

// An unusable value gives 0 just as zero does, so callers that must tell them apart check isUsable
// themselves.
int LumvekMp::mp_unsigned_bin_size(const mp_int& mp) {
    if (!mp.isUsable()) return 0;
    return mp_iszero(mp) ? 0 : static_cast<int>(mp_ubin_size(tom(mp)));
}

// dst must have room for mp_unsigned_bin_size bytes. Zero writes nothing, so a caller wanting a
// zero byte must put it there first.
bool LumvekMp::mpint_to_bytes(const mp_int& mp, unsigned char* dst) {
    if (!mp.isUsable() || !dst) return false;
    if (mp_iszero(mp)) return true;
    toBigEndian(tom(mp), dst, mp_ubin_size(tom(mp)));
    return true;
}

// Fixed-width output: a 31-byte value with width 32 gets one zero byte in front, and zero becomes
// all zero bytes. A value wider than width fails instead of losing its top bytes.
bool LumvekMp::mpint_to_db_padded(const mp_int& mp, unsigned width, DataBuffer& out) {
    const int n = mp_unsigned_bin_size(mp);
    if (!mp.isUsable() || static_cast<unsigned>(n) > width) return false;
    unsigned char* dst = out.getAppendPtr(width);
    if (!dst) return false;
    memset(dst, 0, width - static_cast<unsigned>(n));
    if (!mpint_to_bytes(mp, dst + (width - static_cast<unsigned>(n)))) return false;
    // The size grows only after all bytes are written, so a failure above adds nothing to out.
    out.addToSize(width);
    return true;
}

bool LumvekMp::mpint_to_base64url(const mp_int& mp, StringBuffer& out, LogBase& log) {
    DataBuffer bytes;
    if (!mpint_to_db(mp, bytes)) {
        log.LogError("Failed to get the bytes of a big integer.");
        return false;
    }
    const unsigned char* p = bytes.getData2();
    uint32_t n = bytes.getSize();
    if (n > 2 && (n & 1) && p[0] == 0) {
        ++p;
        --n;
    }
    StringBuffer b64;
    if (!ContentCoding::encodeModBase64_noCrLf(p, n, b64)) return false;
    const char* s = b64.getString();
    for (uint32_t i = 0; i < b64.getSize(); ++i) {
        // The '=' padding is left out: 32 bytes encode to 44 characters, of which 43 are appended.
        if (s[i] != '=' && !out.appendChar(s[i])) return false;
    }
    return true;
}

bool LumvekMp::mp_copy(const mp_int& a, mp_int& c) {
    return usable(a) && usable(c) && ::mp_copy(tom(a), tom(c)) == MP_OKAY;
}

void LumvekMp::mp_zero(mp_int& a) {
    if (usable(a)) ::mp_zero(tom(a));
}

void LumvekMp::mp_set_u32(mp_int& a, uint32_t v) {
    if (usable(a)) ::mp_set_u32(tom(a), v);
}

bool LumvekMp::mp_add(const mp_int& a, const mp_int& b, mp_int& c) {
    // The sum can be one digit longer than the longer operand, hence the + 1.
    return usable(a) && usable(b) && usable(c) &&
           intoFresh(c, larger(usedDigits(a), usedDigits(b)) + 1,
                     [&](lvTomMathInt* r) { return ::mp_add(tom(a), tom(b), r); });
}

bool LumvekMp::mp_add_d(const mp_int& a, uint32_t d, mp_int& c) {
    if (!usable(a) || !usable(c)) return false;
    // With 28-bit digits, a d of 2^28 or more takes the route through a full integer below.
    if (fitsDigit(d)) return ::mp_add_d(tom(a), static_cast<mp_digit>(d), tom(c)) == MP_OKAY;
    mp_int big;
    mp_set_u32(big, d);
    return mp_add(a, big, c);
}

bool LumvekMp::mp_sub(const mp_int& a, const mp_int& b, mp_int& c) {
    return usable(a) && usable(b) && usable(c) &&
           intoFresh(c, larger(usedDigits(a), usedDigits(b)) + 1,
                     [&](lvTomMathInt* r) { return ::mp_sub(tom(a), tom(b), r); });
}

// The result may be negative: 0 - 1 gives -1 and succeeds, so callers check the range of a
// themselves.
bool LumvekMp::mp_sub_d(const mp_int& a, uint32_t d, mp_int& c) {
    if (!usable(a) || !usable(c)) return false;
    if (fitsDigit(d)) return ::mp_sub_d(tom(a), static_cast<mp_digit>(d), tom(c)) == MP_OKAY;
    mp_int big;
    mp_set_u32(big, d);
    return mp_sub(a, big, c);
}

bool LumvekMp::mp_mul(const mp_int& a, const mp_int& b, mp_int& c) {
    return usable(a) && usable(b) && usable(c) && intoFresh(c, usedDigits(a) + usedDigits(b) + 1, [&](lvTomMathInt* r) {
               return ::mp_mul(tom(a), tom(b), r);
           });
}

bool LumvekMp::mp_mod(const mp_int& a, const mp_int& m, mp_int& c) {
    // The remainder is smaller than m, so m's digits set the size however long a is.
    return usable(a) && usable(m) && usable(c) && !mp_iszero(m) &&
           intoFresh(c, usedDigits(m) + 1, [&](lvTomMathInt* r) { return ::mp_mod(tom(a), tom(m), r); });
}

// The library's remainder takes the sign of the modulus, so -7 mod 3 gives 2. A result is
// therefore never negative, and -1 can only mean failure.
int LumvekMp::mp_mod_i(const mp_int& a, int d) {
    if (!usable(a) || d <= 0) return -1;
    mp_int m, r;
    mp_set_u32(m, static_cast<uint32_t>(d));
    if (!mp_mod(a, m, r)) return -1;
    return static_cast<int>(::mp_get_mag_u32(tom(r)));
}

bool LumvekMp::mp_mulmod(const mp_int& a, const mp_int& b, const mp_int& m, mp_int& c) {
    // Sized for the whole product, which exists before it is reduced.
    return usable(a) && usable(b) && usable(m) && usable(c) && !mp_iszero(m) &&
           intoFresh(c, larger(usedDigits(a) + usedDigits(b), usedDigits(m)) + 1,
                     [&](lvTomMathInt* r) { return ::mp_mulmod(tom(a), tom(b), tom(m), r); });
}

// Fails when a and m share a factor, as no inverse exists then; c keeps its old value.
bool LumvekMp::mp_invmod(const mp_int& a, const mp_int& m, mp_int& c) {
    return usable(a) && usable(m) && usable(c) &&
           intoFresh(c, usedDigits(m) + 1, [&](lvTomMathInt* r) { return ::mp_invmod(tom(a), tom(m), r); });
}

bool LumvekMp::mp_gcd(const mp_int& a, const mp_int& b, mp_int& c) {
    return usable(a) && usable(b) && usable(c) && ::mp_gcd(tom(a), tom(b), tom(c)) == MP_OKAY;
}

bool LumvekMp::mp_div_2d(const mp_int& a, int bits, mp_int& c) {
    // The null argument discards the remainder: 13 shifted by 2 gives 3.
    return usable(a) && usable(c) && bits >= 0 && ::mp_div_2d(tom(a), bits, tom(c), nullptr) == MP_OKAY;
}

bool LumvekMp::mp_mul_2d(const mp_int& a, int bits, mp_int& c) {
    return usable(a) && usable(c) && bits >= 0 && ::mp_mul_2d(tom(a), bits, tom(c)) == MP_OKAY;
}

int LumvekMp::mp_cmp(const mp_int& a, const mp_int& b) {
    // Unusable operands compare as equal, so a 0 proves equality only when both are usable.
    if (!usable(a) || !usable(b)) return 0;
    const mp_ord o = ::mp_cmp(tom(a), tom(b));
    return o == MP_LT ? -1 : o == MP_GT ? 1 : 0;
}

int LumvekMp::mp_cmp_d(const mp_int& a, uint32_t d) {
    // Going through a full integer lets every 32-bit d work, whatever the digit size.
    mp_int big;
    mp_set_u32(big, d);
    return mp_cmp(a, big);
}

int LumvekMp::mp_count_bits(const mp_int& a) { return usable(a) ? ::mp_count_bits(tom(a)) : 0; }

// An unusable value counts as zero, so the zero checks on a modulus or private value also stop one
// whose allocation failed.
bool LumvekMp::mp_iszero(const mp_int& a) { return !usable(a) || tomIsZero(tom(a)); }

bool LumvekMp::mp_isneg(const mp_int& a) { return usable(a) && tomIsNeg(tom(a)); }

bool LumvekMp::mp_isodd(const mp_int& a) { return usable(a) && ::mp_isodd(tom(a)) == MP_YES; }

// The return value says whether the test ran and isPrime holds its verdict. isPrime is false on
// failure, so an error cannot pass for a prime.
bool LumvekMp::mp_prime_is_prime(const mp_int& a, int rounds, bool& isPrime) {
    isPrime = false;
    mp_bool result = MP_NO;
    if (!usable(a) || ::mp_prime_is_prime(tom(a), rounds, &result) != MP_OKAY) return false;
    isPrime = result == MP_YES;
    return true;
}
