// Byte classes shared by the signature subsystem's XML reader, DTD reader
// and canonicalizer: one table, so that the three agree on what ends a name
// and what counts as white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lvxml {

enum : uint8_t {
    kSpace = 1,    // the four XML white-space bytes
    kNameEnd = 2,  // ends an element or attribute name: white space, "/", ">", "=", quotes, "<", "&", NUL
};

struct ByteClassTable {
    uint8_t bits[256];
    constexpr ByteClassTable() : bits() {
        const char spaces[] = {' ', '\t', '\n', '\r'};
        for (char c : spaces) bits[(unsigned char)c] |= kSpace | kNameEnd;
        const char ends[] = {'/', '>', '=', '"', '\'', '<', '&', '\0'};
        for (char c : ends) bits[(unsigned char)c] |= kNameEnd;
    }
};

inline constexpr ByteClassTable kByteClass{};

inline bool isSpace(char c) { return kByteClass.bits[(unsigned char)c] & kSpace; }
inline bool isNameEnd(char c) { return kByteClass.bits[(unsigned char)c] & kNameEnd; }

inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(*p)) ++p;
    return p;
}

inline bool startsWith(const char* p, const char* end, const char* lit, size_t n) {
    if ((size_t)(end - p) < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != lit[i]) return false;
    return true;
}

template <size_t N>
inline bool startsWith(const char* p, const char* end, const char (&lit)[N]) {
    return startsWith(p, end, lit, N - 1);
}

// The first occurrence of lit in [p, end), or null.
inline const char* find(const char* p, const char* end, const char* lit, size_t n) {
    if (n == 0) return p;
    while ((size_t)(end - p) >= n) {
        const void* hit = memchr(p, lit[0], (size_t)(end - p) - n + 1);
        if (!hit) return nullptr;
        p = static_cast<const char*>(hit);
        if (startsWith(p, end, lit, n)) return p;
        ++p;
    }
    return nullptr;
}

template <size_t N>
inline const char* find(const char* p, const char* end, const char (&lit)[N]) {
    return find(p, end, lit, N - 1);
}

// Appends the UTF-8 form of a code point (callers check its range first).
template <class Out>
inline void appendUtf8(Out& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back((char)c);
    } else if (c < 0x800) {
        out.push_back((char)(0xC0 | (c >> 6)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back((char)(0xE0 | (c >> 12)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | (c >> 18)));
        out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    }
}

// A character XML allows in a document (XML 1.0 section 2.2).
inline bool isXmlChar(uint32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c < 0xD800) return true;
    if (c < 0xE000) return false;
    if (c < 0xFFFE) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

// Decodes a character reference's body (the text between "&#" and ";"):
// decimal digits, or "x" and hex digits. False when malformed or not an
// XML character.
bool decodeCharRef(const char* p, const char* end, uint32_t& code);

// The offset of the first byte that is not well-formed UTF-8 or that
// encodes a character XML forbids, or n when all of [p, p + n) is good.
size_t firstInvalidXmlByte(const unsigned char* p, size_t n);

}  // namespace lvxml
