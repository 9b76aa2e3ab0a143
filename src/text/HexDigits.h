// Hex digits of the escape-based transfer encodings (quoted-printable, Q
// words, percent-encoding). Whole bytes are compared: 0xB1 is no digit.
#pragma once

namespace lvhex {

constexpr char kUpper[] = "0123456789ABCDEF";

// The value of one hex digit of either case, or -1.
inline int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte spelled by two hex digits at p, or -1 when either is no digit.
inline int pairValue(const unsigned char* p) {
    const int hi = digitValue(p[0]);
    const int lo = digitValue(p[1]);
    return hi < 0 || lo < 0 ? -1 : (hi << 4) | lo;
}

}  // namespace lvhex
