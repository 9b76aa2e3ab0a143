// The byte classes of the PDF syntax, in one table shared by the scanners,
// the dictionary parser and the name codec.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace lvpdf {

enum : uint8_t {
    kWhite = 0x01,      // SP HT LF CR: whitespace for every scanner
    kNul = 0x02,        // NUL: skipped between dictionary entries only
    kNameEnd = 0x04,    // ends a name: whitespace, NUL and the delimiters
    kNumber = 0x08,     // 0-9 + - .
    kDigit = 0x10,      // 0-9
    kHexDigit = 0x20,   // 0-9 A-F a-f
    kNameQuote = 0x40,  // written as #xx inside a name: outside 0x21-0x7E, the delimiters and #
};

struct CharTable {
    uint8_t cls[256];
    constexpr CharTable() : cls() {
        for (unsigned c : {0x20u, 0x09u, 0x0Au, 0x0Du}) cls[c] |= kWhite | kNameEnd;
        cls[0] |= kNul | kNameEnd;
        for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) cls[c] |= kNameEnd | kNameQuote;
        for (unsigned c = '0'; c <= '9'; ++c) cls[c] |= kNumber | kDigit | kHexDigit;
        for (unsigned c = 'A'; c <= 'F'; ++c) cls[c] |= kHexDigit;
        for (unsigned c = 'a'; c <= 'f'; ++c) cls[c] |= kHexDigit;
        cls[static_cast<unsigned char>('+')] |= kNumber;
        cls[static_cast<unsigned char>('-')] |= kNumber;
        cls[static_cast<unsigned char>('.')] |= kNumber;
        cls[static_cast<unsigned char>('#')] |= kNameQuote;
        for (unsigned c = 0; c < 256; ++c)
            if (c < 0x21 || c > 0x7E) cls[c] |= kNameQuote;
    }
};

inline constexpr CharTable kChars{};

inline bool isWhite(unsigned char c) { return kChars.cls[c] & kWhite; }
inline bool isDigit(unsigned char c) { return kChars.cls[c] & kDigit; }
inline bool isNumberByte(unsigned char c) { return kChars.cls[c] & kNumber; }
inline bool isNameEnd(unsigned char c) { return kChars.cls[c] & kNameEnd; }
inline bool isHexDigit(unsigned char c) { return kChars.cls[c] & kHexDigit; }
inline bool needsNameQuote(unsigned char c) { return kChars.cls[c] & kNameQuote; }

inline unsigned hexValue(unsigned char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;  // only for hex digits
}

}  // namespace lvpdf
