// Number parsing and formatting helpers, and the 64-bit word helpers.
//
// The decimal parsers never detect overflow: values wrap modulo 2^32 (or 2^64).
// Their "used" count is the number of characters from the start of the text
// to the end of what they consumed (blanks, sign and leading zeros included).
// Formatting writes into caller buffers that must hold the text and its
// terminator.
#pragma once

// ---- Decimal parsing (blanks are space and tab) ----

unsigned lvUIntValue2(const char* s, unsigned& used);
unsigned lvUIntValue(const char* s);
int lvIntValue2(const char* s, unsigned& used);
int lvIntValue(const char* s);
// At most n characters after the blanks (and the sign); leading zeros count.
unsigned lvUIntValueN(const char* s, unsigned n, unsigned& used);
int lvIntValueN(const char* s, unsigned n, unsigned& used);

int lv_atoi(const char* s);                           // strtol base 10; non-null
double lv_atof(const char* s);                        // strtod; non-null
long lv_strtol(const char* s, char** end, int base);  // 0 for null s

// Parse a decimal number within p..last (inclusive), skipping space, tab, CR
// and LF first. Returns the position after the digits, or null when the first
// other character is not a digit (or nothing but whitespace is there).
const char* lvParseDecimalUInt32(const char* p, const char* last, unsigned& value);
// As above with one optional sign; a sign that is the last character gives
// null, a sign not followed by a digit gives the position after it, value 0.
const char* lvParseDecimalInt64(const char* p, const char* last, long long& value);

// ---- Hexadecimal and octal parsing ----

// The library's own unsigned conversion: skips every byte that is at most
// 0x20 as a signed char, takes one sign, a "0x" prefix for base 0 or 16, and
// saturates at 0xFFFFFFFF on overflow. *end gets the position after the
// digits, or s when no digit was read.
unsigned lv_strtoul(const char* s, char** end, int base);
unsigned lv_valHex2(const char* s, unsigned& used);
unsigned lv_valHex(const char* s);
// Skips spaces and tabs, then converts the next min(n, 8) characters.
unsigned lv_valHexN2(const char* s, unsigned n, unsigned& used);
unsigned lv_valHexN(const char* s, unsigned n);
unsigned lv_valOctal2(const char* s, unsigned& used);
unsigned lv_valOctal(const char* s);
// True when each of the n bytes is '0'..'7', a space or a zero byte (the
// filler of fixed-width octal fields).
bool _validOctal(const char* s, int n);
// Decodes the first n hex characters into (n + 1) / 2 bytes; an odd first
// character becomes a byte of its own. Always true.
bool lv_hexStringToBinary(const char* hex, unsigned n, unsigned char* out);

// ---- Number formatting ----

int lv_int_to_str(int v, char* out);          // returns the length
int lv_uint32_to_str(unsigned v, char* out);  // returns the length
void lv_int64_to_str(long long v, char* out);
void lv_02x(unsigned v, char* out);  // low 8 bits, 2 digits
void lv_02X(unsigned v, char* out);
void lv_04x(unsigned v, char* out);  // low 16 bits, 4 digits
void lv_04X(unsigned v, char* out);
void lv_08x(unsigned v, char* out);  // 8 digits
void lv_08X(unsigned v, char* out);
void lv_x(unsigned v, char* out);  // no leading zeros
void lv_X(unsigned v, char* out);
// Octal, zero-padded to width characters (width is capped at 11, the octal
// digits of 32 bits).
void lv_0o(unsigned v, int width, char* out);
void lv_swap_double(double& a, double& b);

// ---- 64-bit helpers ----

class StringBuffer;

class lv64 {
public:
    virtual ~lv64() {}

    static long long DwordsToInt64(unsigned low, unsigned high);
    static void Int64ToDwords(long long v, unsigned& low, unsigned& high);
    static unsigned LowWord(long long v);
    static unsigned HighWord(long long v);
    static bool TooBigForUnsigned32(long long v);  // true unless 0 <= v <= 0xFFFFFFFF
    static bool TooBigForSigned32(long long v);    // true unless 0 <= v <= 0x7FFFFFFF
    static unsigned toUnsignedLong(long long v);   // saturates at 0xFFFFFFFF
    static int toSignedInt(long long v);           // 0 outside +-2147483647

    static long long StringToInt64(const char* s);  // strtoll base 10; non-null
    static void StringToDwords(const char* s, unsigned& low, unsigned& high);
    // Octal field ending at a zero byte, space or tab, after leading blanks.
    static unsigned long long fromOctalString(const char* s);
    // Trimmed hex text; the last 8 digits are the low word, those before the
    // high word.
    static long long HexStrToInt64(const char* s);

    // v in radix (2..36, digits '0'-'9' then 'a' on); a '-' only in radix 10.
    // Other radixes write the two's-complement value. Returns out.
    static const char* itoa(long long v, char* out, int radix);
    // Writes '-' when negative is set, then the magnitude v.
    static const char* xtoa(unsigned long long v, char* out, int radix, bool negative);
    // Appends v in decimal.
    static void Int64ToString(long long v, StringBuffer& sb);
};
