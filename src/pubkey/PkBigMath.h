// LibTomMath for the RSA, DSA and Diffie-Hellman code: its value type is
// renamed while its header is read (our mp_int is the library's own key
// number), and TomInt holds one value and wipes its digits when it goes.
#pragma once

// LumvekMp.h comes first: LibTomMath's mp_iszero and mp_isneg macros
// would rewrite its members of those names.
#include "pubkey/LumvekMp.h"

#define mp_int lvTomMathInt
#include <tommath.h>
#undef mp_int

#include <cstddef>

class TomInt {
public:
    TomInt();
    ~TomInt();
    TomInt(const TomInt&) = delete;
    TomInt& operator=(const TomInt&) = delete;

    lvTomMathInt* get() { return &m_v; }
    const lvTomMathInt* get() const { return &m_v; }
    bool ok() const { return m_ok; }

    bool fromBytes(const unsigned char* be, size_t n);
    bool fromMp(const mp_int& mp);
    bool toMp(mp_int& mp) const;
    // n big-endian bytes, left-padded; false when the value does not fit.
    bool toBytesPadded(unsigned char* out, size_t n) const;
    size_t byteSize() const;
    int bits() const;
    bool isZero() const;

private:
    lvTomMathInt m_v;
    bool m_ok;
};

// Random value in [1, limit - 1] drawn by rejection from the process's
// random source.
bool tomRandomBelow(TomInt& out, const TomInt& limit);
