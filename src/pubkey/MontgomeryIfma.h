// Montgomery multiplication on 52-bit limbs with the AVX-512 52-bit
// multiply-add instructions, for the moduli of modular exponentiation from
// about 420 to 4150 bits. A value of n52 limbs sits in whole 512-bit
// registers (montIfmaLanes words, the unused ones zero); R = 2^(52 n52).
// The product is "almost" reduced: inputs below 2m give a result below 2m,
// which holds because R > 4m, so no step subtracts or compares. The kernel
// branches on and indexes by nothing but n52.
#pragma once

#include <cstdint>

#include "pubkey/EccModArith.h"

constexpr unsigned kIfmaLimbBits = 52;

// Limbs for a modulus of the given bit length: two bits of room for 4m.
constexpr unsigned montIfmaLimbs(unsigned bits) { return (bits + 2 + kIfmaLimbBits - 1) / kIfmaLimbBits; }
// 64-bit words that hold n52 limbs in whole 512-bit registers.
constexpr unsigned montIfmaLanes(unsigned n52) { return (n52 + 7) / 8 * 8; }

#if defined(__x86_64__)
#define LV_MONT_HAVE_IFMA 1

static_assert(sizeof(EccLimb) == sizeof(uint64_t), "the 52-bit form packs 64-bit limbs");

// The routines for one register count.
struct MontIfmaKernel {
    // out = a b / R mod m, almost (see above), for a, b < 2m; m's inverse
    // k0 = -m^-1 mod 2^52. All operands montIfmaLanes(n52) words; out may
    // alias a or b.
    void (*multiply)(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m, EccLimb k0, unsigned n52);
    // out = table[index] of entries values, reading every entry through a
    // mask so that the index stays hidden.
    void (*select)(EccLimb* out, const EccLimb* table, unsigned entries, unsigned index);
};

// The kernel for n52 limbs, or null when the processor lacks the
// instructions (or they are turned off) or no kernel has that size.
const MontIfmaKernel* montIfmaKernel(unsigned n52);

// n 64-bit limbs to the 52-bit form in lanes words (zero above the value).
void montIfmaFrom64(EccLimb* out, unsigned lanes, const EccLimb* in, unsigned n);
// n52 normalized 52-bit limbs back to n 64-bit limbs; the value must fit.
void montIfmaTo64(EccLimb* out, unsigned n, const EccLimb* in, unsigned n52);

#endif
