// Modular inversion by Bernstein and Yang's divsteps ("Fast constant-time
// gcd computation and modular inversion", 2019) for odd moduli below
// 2^256: batches of 62 steps on the low words, each batch applied to the
// full values as one 2x2 matrix over signed 62-bit limbs. It needs 64-bit
// by 64-bit products of 128 bits, so it exists where the compiler has a
// 128-bit integer type.
#pragma once

#include <cstdint>

#if defined(__SIZEOF_INT128__)
#define LV_HAVE_DIVSTEP_INVERSE 1

namespace divstep {

// out = x^-1 mod m; m odd, x < m, both as four 64-bit limbs, least
// significant first; zero gives zero. A fixed 744 steps (the bound for
// 256-bit inputs is 741) with no branch or memory index on x, so x may be
// secret. out may alias x.
void inverse256(uint64_t out[4], const uint64_t x[4], const uint64_t m[4]);

// The same result for public x only: zero runs of the low word are skipped
// at once and the batches end once the gcd is found, so the time depends
// on x.
void inverse256Public(uint64_t out[4], const uint64_t x[4], const uint64_t m[4]);

}  // namespace divstep

#endif
