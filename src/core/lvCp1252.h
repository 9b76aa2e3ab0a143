// Windows-1252 characters as Unicode, and the UTF-8 form of one code point,
// for the core text operations that write UTF-8 themselves.
#pragma once

#include <cstdint>

// Unicode of the Windows-1252 codes 0x80-0x9F; the five codes the page leaves
// undefined stay the C1 control of the same value.
constexpr uint16_t kLvCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The code point of a Windows-1252 byte (from 0xA0 on, the byte itself).
inline uint32_t lvCp1252ToUnicode(unsigned char code) {
    return (code >= 0x80 && code < 0xA0) ? kLvCp1252High[code - 0x80] : code;
}

// Writes the UTF-8 form of a code point below 0x110000 into out (room for 4
// bytes) and returns its length.
inline unsigned lvUtf8Encode(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
