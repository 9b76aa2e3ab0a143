/*
 * Checks XML characters at two levels: the digits of a numeric reference become a code point, and
 * raw bytes are decoded as UTF-8. Both paths end in isXmlChar, so one rule decides which
 * characters are allowed.
 */
#include "xmldsig/XmlChars.h"

namespace lvxml {

bool decodeCharRef(const char* p, const char* end, uint32_t& code) {
    code = 0;
    if (p >= end) return false;
    const bool hex = *p == 'x';
    if (hex) ++p;
    if (p >= end) return false;
    for (; p < end; ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = (uint32_t)(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = (uint32_t)(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = (uint32_t)(c - 'A' + 10);
        else
            return false;
        code = code * (hex ? 16 : 10) + digit;
        // Checked after each digit, so code is at most 0x10FFFF before the next multiplication and
        // the 32-bit value can't wrap, however many digits follow.
        if (code > 0x10FFFF) return false;
    }
    return isXmlChar(code);
}

size_t firstInvalidXmlByte(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD) return i;
            ++i;
            continue;
        }
        uint32_t c;
        size_t len;
        // C0 and C1 could only start overlong two-byte forms, so leaving them out here lets the
        // later overlong check cover just three and four bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return i;
        }
        if (n - i < len) return i;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms and surrogates fail the range checks.
        if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || !isXmlChar(c)) return i;
        i += len;
    }
    return n;
}

}  // namespace lvxml
