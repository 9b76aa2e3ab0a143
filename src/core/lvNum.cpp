/*
 * Converts numbers to and from text in decimal, hexadecimal and octal, and splits 64-bit values
 * into 32-bit halves. The lvIntValue and lvUIntValue readers share parseDecimal, which wraps
 * modulo 2^32, while the lv_valHex and lv_valOctal readers share lv_strtoul, which saturates at
 * 0xFFFFFFFF instead. Decimal output goes through lv64::xtoa and fixed-width hex through
 * writeHexFixed. Formatters write into a caller's buffer without knowing its size, so the caller
 * must provide room for the longest result and its terminator.
 */
#include "core/lvNum.h"

#include "core/StringBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// All 36 digits are needed here because xtoa accepts radices up to 36; the upper-case table serves
// the hex writers alone, so 16 are enough.
const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEF";

// Reads decimal digits from p, at most limit of them (leading zeros
// included), wrapping modulo 2^32. Returns the position after them.
const char* readDigits(const char* p, unsigned limit, uint32_t& value) {
    uint32_t v = 0;
    // The limit counts leading zeros too: "00123" with a limit of 3 reads "001", giving 1 and
    // leaving p at "23".
    for (unsigned i = 0; i < limit && isDigit(*p); ++i, ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    value = v;
    return p;
}

// Common body of the four decimal parsers. allowMinus also admits '-'; the
// limit counts characters after the blanks and the sign.
uint32_t parseDecimal(const char* s, bool allowPlus, bool allowMinus, unsigned limit, unsigned& used, bool& negative) {
    negative = false;
    used = 0;
    if (!s) return 0;
    const char* p = s;
    while (isBlank(*p)) ++p;
    if ((allowPlus && *p == '+') || (allowMinus && *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint32_t v;
    p = readDigits(p, limit, v);
    // Counted from s, so blanks and sign are included: "  -42" gives 5. A lone "+" gives 1 with
    // value 0, so a nonzero count does not prove that a digit was read.
    used = static_cast<unsigned>(p - s);
    return v;
}

// Negates in unsigned arithmetic, where wrapping is defined. The magnitude 2147483648 is its own
// negation there and becomes the smallest int.
inline int applySign(uint32_t v, bool negative) { return static_cast<int>(negative ? 0u - v : v); }

constexpr unsigned kUnbounded = 0xFFFFFFFFu;

// Writes v in hex with exactly width digits (width 1..8), zero-terminated.
void writeHexFixed(uint32_t v, unsigned width, const char* digits, char* out) {
    // Fills from the right, lowest nibble first, so 0x1A at width 4 gives "001a". Bits above the
    // width are dropped, and out needs width + 1 bytes.
    for (unsigned i = width; i-- > 0; v >>= 4) out[i] = digits[v & 0xF];
    out[width] = 0;
}

void writeHexMinimal(uint32_t v, const char* digits, char* out) {
    // Starts at 1 so that zero still prints one digit. The bound of 8 in the loop also keeps the
    // shift below 32 bits. For 0x1A3 the loop stops at width 3, since a shift by 12 leaves 0.
    unsigned width = 1;
    while (width < 8 && (v >> (4 * width)) != 0) ++width;
    writeHexFixed(v, width, digits, out);
}

// Maps a hex digit of either case to 0..15 without checking it: 'a' is 0x61 - 0x57 = 10 and 'A' is
// 0x41 - 0x37 = 10. The caller must pass hex digits only.
inline unsigned hexNibble(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < ':') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 0x57u;
    return b - 0x37u;
}

}  // namespace

// ---- Decimal parsing ----

unsigned lvUIntValue2(const char* s, unsigned& used) {
    bool neg;
    // A minus sign is not admitted here, so "-5" stops at once with value 0 and used 0.
    return parseDecimal(s, true, false, kUnbounded, used, neg);
}

unsigned lvUIntValue(const char* s) {
    unsigned used;
    return lvUIntValue2(s, used);
}

int lvIntValue2(const char* s, unsigned& used) {
    bool neg;
    uint32_t v = parseDecimal(s, true, true, kUnbounded, used, neg);
    return applySign(v, neg);
}

int lvIntValue(const char* s) {
    unsigned used;
    return lvIntValue2(s, used);
}

unsigned lvUIntValueN(const char* s, unsigned n, unsigned& used) {
    used = 0;
    if (!s || n == 0) return 0;
    bool neg;
    // Unlike lvUIntValue2 this refuses a plus sign as well. Leading blanks do not count towards n:
    // "  123" with n of 2 gives 12 and used 4.
    return parseDecimal(s, false, false, n, used, neg);
}

int lvIntValueN(const char* s, unsigned n, unsigned& used) {
    used = 0;
    if (!s || n == 0) return 0;
    bool neg;
    uint32_t v = parseDecimal(s, true, true, n, used, neg);
    return applySign(v, neg);
}

int lv_atoi(const char* s) { return static_cast<int>(strtol(s, nullptr, 10)); }

double lv_atof(const char* s) { return strtod(s, nullptr); }

// For a null s the result is 0 and *end is not written.
long lv_strtol(const char* s, char** end, int base) { return s ? strtol(s, end, base) : 0; }

// last points at the final readable character, not one past it, so the text needs no terminator.
// The result is the position after the digits, which can be last + 1, or null when no digit is
// found.
const char* lvParseDecimalUInt32(const char* p, const char* last, unsigned& value) {
    value = 0;
    if (!p) return nullptr;
    while (p <= last && isLineSpace(*p)) ++p;
    if (p > last || !isDigit(*p)) return nullptr;
    uint32_t v = 0;
    for (; p <= last && isDigit(*p); ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    value = v;
    return p;
}

const char* lvParseDecimalInt64(const char* p, const char* last, long long& value) {
    value = 0;
    if (!p) return nullptr;
    while (p <= last && isLineSpace(*p)) ++p;
    if (p > last) return nullptr;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        // A sign in the last position has nothing after it; returning here keeps the digit test
        // below from reading past last.
        if (p == last) return nullptr;
        negative = *p == '-';
        ++p;
        if (!isDigit(*p)) return p;
    } else if (!isDigit(*p)) {
        return nullptr;
    }
    // Accumulated unsigned so that the magnitude of the smallest 64-bit value, one more than the
    // largest positive one, can be held and then negated.
    uint64_t v = 0;
    for (; p <= last && isDigit(*p); ++p) v = v * 10u + static_cast<uint64_t>(*p - '0');
    value = static_cast<long long>(negative ? 0u - v : v);
    return p;
}

// ---- Hexadecimal and octal parsing ----

unsigned lv_strtoul(const char* s, char** end, int base) {
    if (!s) return 0;
    // Bytes are compared as signed chars, so control characters, spaces and bytes from 0x80 up are
    // all skipped. The early returns for blank text or a lone sign leave *end unwritten, which is
    // why callers preset it.
    const char* p = s;
    while (*p && static_cast<signed char>(*p) <= 0x20) ++p;
    if (!*p) return 0;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
        if (!*p) return 0;
    }
    // A 0x prefix is accepted for base 16 and for base 0. Otherwise base 0 picks octal after a
    // leading 0, so "017" gives 15, and decimal for the rest.
    if (base == 0 || base == 16) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            if (!*p) return 0;
            base = 16;
        } else if (base == 0) {
            base = *p == '0' ? 8 : 10;
        }
    }

    bool anyDigit = false;
    bool overflow = false;
    uint32_t value = 0;
    if (base >= 1 && base <= 36) {
        const uint32_t ubase = static_cast<uint32_t>(base);
        // The largest value that can still take another digit, and the largest digit it can take.
        // In base 10 these are 429496729 and 5, so 4294967295 is accepted and 4294967296
        // overflows.
        const uint32_t cutoff = 0xFFFFFFFFu / ubase;
        const uint32_t cutlim = 0xFFFFFFFFu % ubase;
        for (;; ++p) {
            char c = *p;
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                break;
            if (d >= ubase) break;
            anyDigit = true;
            // Once set, overflow stays set while the loop goes on consuming digits, so that end
            // lands after the whole number.
            if (overflow || value > cutoff || (value == cutoff && d > cutlim))
                overflow = true;
            else
                value = value * ubase + d;
        }
    }
    if (end) *end = const_cast<char*>(anyDigit ? p : s);
    // Overflow takes precedence over the sign: a negative number that is too large also gives
    // 0xFFFFFFFF.
    if (overflow) return 0xFFFFFFFFu;
    return negative ? 0u - value : value;
}

unsigned lv_valHex2(const char* s, unsigned& used) {
    used = 0;
    if (!s) return 0;
    // Preset to s because lv_strtoul can return without writing end; used then comes out as 0.
    char* end = const_cast<char*>(s);
    unsigned v = lv_strtoul(s, &end, 16);
    used = static_cast<unsigned>(end - s);
    return v;
}

unsigned lv_valHex(const char* s) {
    unsigned used;
    return lv_valHex2(s, used);
}

unsigned lv_valHexN2(const char* s, unsigned n, unsigned& used) {
    used = 0;
    if (!s) return 0;
    while (isBlank(s[used])) ++used;
    const char* start = s + used;
    // Never count characters beyond the text's terminator.
    unsigned take = 0;
    // Room for 8 digits and a terminator. The copy is what enforces n, since lv_strtoul has no
    // length limit, and 8 hex digits cannot overflow 32 bits.
    char work[9];
    while (take < n && take < 8 && start[take]) {
        work[take] = start[take];
        ++take;
    }
    work[take] = 0;
    char* end = work;
    unsigned v = lv_strtoul(work, &end, 16);
    // No digit was found, so used keeps only the count of leading blanks.
    if (end == work) return 0;
    used += take;
    return v;
}

unsigned lv_valHexN(const char* s, unsigned n) {
    unsigned used;
    return lv_valHexN2(s, n, used);
}

unsigned lv_valOctal2(const char* s, unsigned& used) {
    used = 0;
    if (!s) return 0;
    char* end = const_cast<char*>(s);
    unsigned v = lv_strtoul(s, &end, 8);
    used = static_cast<unsigned>(end - s);
    return v;
}

unsigned lv_valOctal(const char* s) { return s ? lv_strtoul(s, nullptr, 8) : 0; }

bool _validOctal(const char* s, int n) {
    if (n <= 0) return true;
    if (!s) return false;
    // A zero byte is accepted and does not end the scan, so all n bytes must be readable.
    for (int i = 0; i < n; ++i) {
        char c = s[i];
        if (!((c >= '0' && c <= '7') || c == ' ' || c == 0)) return false;
    }
    return true;
}

bool lv_hexStringToBinary(const char* hex, unsigned n, unsigned char* out) {
    if (!hex || !out || n == 0 || !*hex) return true;
    unsigned i = 0;
    // With an odd count the first digit makes a byte of its own: "ABC" becomes 0x0A, 0xBC. out
    // needs room for (n + 1) / 2 bytes.
    if (n & 1) {
        *out++ = static_cast<unsigned char>(hexNibble(hex[0]));
        i = 1;
    }
    // Stop at a terminator as well, so a text shorter than n is not overread.
    for (; i + 1 < n && hex[i] && hex[i + 1]; i += 2)
        *out++ = static_cast<unsigned char>((hexNibble(hex[i]) << 4) + hexNibble(hex[i + 1]));
    return true;
}

// ---- Number formatting ----

int lv_int_to_str(int v, char* out) {
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    if (!out) return 0;
    return static_cast<int>(strlen(lv64::itoa(v, out, 10)));
}

int lv_uint32_to_str(unsigned v, char* out) {
    if (!out) return 0;
    return static_cast<int>(strlen(lv64::xtoa(v, out, 10, false)));
}

void lv_int64_to_str(long long v, char* out) {
    // Needs up to 21 bytes: a sign, 19 digits and the terminator.
    if (out) lv64::itoa(v, out, 10);
}

void lv_02x(unsigned v, char* out) {
    // Only the low byte is printed: 0x1FF gives "ff".
    if (out) writeHexFixed(v & 0xFFu, 2, kLowerDigits, out);
}
void lv_02X(unsigned v, char* out) {
    if (out) writeHexFixed(v & 0xFFu, 2, kUpperDigits, out);
}
void lv_04x(unsigned v, char* out) {
    if (out) writeHexFixed(v & 0xFFFFu, 4, kLowerDigits, out);
}
void lv_04X(unsigned v, char* out) {
    if (out) writeHexFixed(v & 0xFFFFu, 4, kUpperDigits, out);
}
void lv_08x(unsigned v, char* out) {
    if (out) writeHexFixed(v, 8, kLowerDigits, out);
}
void lv_08X(unsigned v, char* out) {
    if (out) writeHexFixed(v, 8, kUpperDigits, out);
}
void lv_x(unsigned v, char* out) {
    if (out) writeHexMinimal(v, kLowerDigits, out);
}
void lv_X(unsigned v, char* out) {
    if (out) writeHexMinimal(v, kUpperDigits, out);
}

// Octal with at least width digits, zero-padded: 8 at width 4 gives "0010". Longer values are not
// cut. A 32-bit value has at most 11 octal digits, and width is capped to the same number, so out
// never needs more than 12 bytes.
void lv_0o(unsigned v, int width, char* out) {
    if (!out) return;
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + (v & 7u));
        v >>= 3;
    } while (v);
    if (width > 11) width = 11;
    int pad = width > n ? width - n : 0;
    memset(out, '0', static_cast<size_t>(pad));
    for (int i = 0; i < n; ++i) out[pad + i] = digits[n - 1 - i];
    out[pad + n] = 0;
}

void lv_swap_double(double& a, double& b) {
    double t = a;
    a = b;
    b = t;
}

// ---- lv64 ----

long long lv64::DwordsToInt64(unsigned low, unsigned high) {
    // high is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return static_cast<long long>((static_cast<uint64_t>(high) << 32) | low);
}

void lv64::Int64ToDwords(long long v, unsigned& low, unsigned& high) {
    low = LowWord(v);
    high = HighWord(v);
}

unsigned lv64::LowWord(long long v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

unsigned lv64::HighWord(long long v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }

bool lv64::TooBigForUnsigned32(long long v) { return v < 0 || v > 0xFFFFFFFFLL; }

bool lv64::TooBigForSigned32(long long v) { return v < 0 || v > 0x7FFFFFFFLL; }

// Negative values count as too big as well, so they also give 0xFFFFFFFF.
unsigned lv64::toUnsignedLong(long long v) { return TooBigForUnsigned32(v) ? 0xFFFFFFFFu : static_cast<unsigned>(v); }

// Values outside -2147483647..2147483647 become 0 instead of being clamped.
int lv64::toSignedInt(long long v) { return (v >= -2147483647LL && v <= 2147483647LL) ? static_cast<int>(v) : 0; }

long long lv64::StringToInt64(const char* s) { return strtoll(s, nullptr, 10); }

void lv64::StringToDwords(const char* s, unsigned& low, unsigned& high) { Int64ToDwords(StringToInt64(s), low, high); }

unsigned long long lv64::fromOctalString(const char* s) {
    if (!s) return 0;
    while (isBlank(*s)) ++s;
    size_t len = 0;
    while (s[len] && !isBlank(s[len])) ++len;
    // Digits are read from the last one backwards; a character's value is its
    // code minus '0', unchecked.
    uint64_t value = 0;
    uint64_t scale = 1;
    // The last digit has scale 1 and each one before it 8 times more: "17" is 7 + 8 = 15. After 22
    // digits scale has been shifted out to 0, so earlier characters add nothing.
    for (size_t i = len; i-- > 0; scale <<= 3) value += static_cast<uint64_t>(static_cast<int64_t>(s[i] - '0')) * scale;
    return value;
}

long long lv64::HexStrToInt64(const char* s) {
    if (!s) return 0;
    const char* begin = s;
    while (isLineSpace(*begin)) ++begin;
    const char* end = begin + strlen(begin);
    while (end > begin && isLineSpace(end[-1])) --end;
    size_t len = static_cast<size_t>(end - begin);

    char low[9];
    // Up to 8 characters fit one 32-bit read, which is widened without sign extension: "FFFFFFFF"
    // gives 4294967295, not -1.
    if (len <= 8) {
        memcpy(low, begin, len);
        low[len] = 0;
        return static_cast<long long>(lv_valHex(low));
    }
    // Longer text is split 8 characters from its end: "123456789A" gives low "3456789A" and high
    // "12".
    memcpy(low, end - 8, 8);
    low[8] = 0;
    // The high part is read from a work buffer of 31 characters; more than 8
    // digits there overflow to 0xFFFFFFFF.
    char high[32];
    size_t highLen = len - 8 < 31 ? len - 8 : 31;
    memcpy(high, begin, highLen);
    high[highLen] = 0;
    return DwordsToInt64(lv_valHex(low), lv_valHex(high));
}

// Takes a magnitude; negative merely adds the minus sign. Radix 2 can need 66 bytes: sign, 64
// digits and terminator.
const char* lv64::xtoa(unsigned long long v, char* out, int radix, bool negative) {
    if (!out) return out;
    if (radix < 2 || radix > 36) {
        out[0] = 0;
        return out;
    }
    char* p = out;
    if (negative) *p++ = '-';
    // Marks the position after the sign, so that the reversal below leaves the minus in front.
    char* digitsStart = p;
    do {
        *p++ = kLowerDigits[v % static_cast<unsigned>(radix)];
        v /= static_cast<unsigned>(radix);
    } while (v);
    *p = 0;
    // Digits came least significant first.
    for (char* hi = p - 1; digitsStart < hi; ++digitsStart, --hi) {
        char t = *digitsStart;
        *digitsStart = *hi;
        *hi = t;
    }
    return out;
}

const char* lv64::itoa(long long v, char* out, int radix) {
    uint64_t bits = static_cast<uint64_t>(v);
    // Only radix 10 shows a sign. In other radices a negative value prints its two's complement
    // bits, so -1 in radix 16 is sixteen f's.
    if (radix == 10 && v < 0) return xtoa(0u - bits, out, radix, true);
    return xtoa(bits, out, radix, false);
}

void lv64::Int64ToString(long long v, StringBuffer& sb) { sb.appendInt64(v); }
