// Modular exponentiation for odd moduli of any size, in Montgomery form over
// the limbs of the curve arithmetic. The secret form runs in time that
// depends only on the sizes of its inputs, never on their values.
#pragma once

#include <vector>

#include "pubkey/EccModArith.h"
#include "pubkey/MontgomeryIfma.h"

class mp_int;

class MontExp {
public:
    // Limbs of scratch that powLimbs needs for an n-limb modulus: the
    // larger of the 64-bit form's (the table, three values and the
    // products' 5n + 5) and the 52-bit form's (which aligns its start to
    // 64 bytes).
    static constexpr unsigned scratchLimbs(unsigned n) {
        const unsigned wide = (kTable + 8) * n + 5;
#if defined(LV_MONT_HAVE_IFMA)
        const unsigned narrow = (kTable + 4) * montIfmaLanes(montIfmaLimbs(kEccLimbBits * n)) + 3 * n + 8;
        return wide > narrow ? wide : narrow;
#else
        return wide;
#endif
    }

    // y = g^x mod m, all little-endian n-limb values: m odd with its top bit
    // at position bits - 1 (bits > 1), g below m; x is expLen big-endian
    // bytes. secret: fixed 4- or 5-bit windows with the table read through
    // masks, so every value takes the same path; otherwise square-and-multiply
    // for public exponents. scratch holds scratchLimbs(n) limbs and is wiped.
    // r2, when given, is R^2 mod m (R = 2^(w n)); otherwise, and on the
    // 52-bit path, which has its own R, it is derived in constant time.
    static void powLimbs(EccLimb* y, const EccLimb* g, const EccLimb* m, unsigned n, unsigned bits,
                         const unsigned char* x, unsigned expLen, bool secret, EccLimb* scratch,
                         const EccLimb* r2 = nullptr);

#if defined(__x86_64__)
    // powLimbs on the BMI2 and ADX kernels (for n a multiple of 4) whatever
    // the processor check says: for a caller that knows the processor runs
    // them, such as the timing check under valgrind, which hides ADX from
    // that check but executes it.
    static void powLimbsAdx(EccLimb* y, const EccLimb* g, const EccLimb* m, unsigned n, unsigned bits,
                            const unsigned char* x, unsigned expLen, bool secret, EccLimb* scratch);
#endif

    // y = g^x mod m for a non-negative g and x and an odd m above 1; false
    // otherwise or when memory runs out. r2, from montgomeryR2, saves its
    // derivation for a public modulus used again and again.
    static bool exptmod(const mp_int& g, const mp_int& x, const mp_int& m, mp_int& y, bool secret,
                        const mp_int* r2 = nullptr);
    // R^2 mod m for the limb width of an odd m, by division: for public
    // moduli only.
    static bool montgomeryR2(const mp_int& m, mp_int& r2);

private:
    static constexpr unsigned kTable = 32;
};

// Wipes the limbs v holds (a secret's); its size stays.
inline void wipeLimbs(std::vector<EccLimb>& v) {
    if (!v.empty()) eccWipe(v.data(), v.size() * sizeof(EccLimb));
}

// An odd modulus above 1 in the exponentiation's limbs, with R^2 mod m,
// for a modulus used again and again: values pass in and out as big-endian
// bytes without going through mp_int. Everything runs in time that depends
// only on the sizes, so m may be a secret prime; its limbs are wiped with it.
class MontModulus {
public:
    MontModulus() = default;
    MontModulus(const MontModulus&) = delete;
    MontModulus& operator=(const MontModulus&) = delete;
    ~MontModulus();

    // False for an even, negative or tiny m, or when memory runs out.
    bool set(const mp_int& m);
    unsigned limbs() const { return m_limbs; }
    unsigned bits() const { return m_bits; }
    // The length of m in bytes, which toBytes writes.
    unsigned bytes() const { return (m_bits + 7) / 8; }
    const EccLimb* modulus() const { return m_m.data(); }
    const EccLimb* r2() const { return m_r2.data(); }

    // out = the big-endian bytes in as limbs(); false when the value is not
    // below m.
    bool fromBytes(const unsigned char* in, unsigned len, EccLimb* out) const;
    // bytes() big-endian bytes of v.
    void toBytes(const EccLimb* v, unsigned char* out) const;
    // out = a b / R mod m, below m, for a below R and b below m; out may
    // alias either.
    bool multiply(EccLimb* out, const EccLimb* a, const EccLimb* b) const;
    // out = v mod m for v of len limbs, by Montgomery reduction and products
    // by R^2; false when memory runs out.
    bool reduce(EccLimb* out, const EccLimb* v, unsigned len) const;
    // y = g^x mod m for g below m and x big-endian bytes, as
    // MontExp::powLimbs; false when memory runs out.
    bool pow(EccLimb* y, const EccLimb* g, const unsigned char* x, unsigned xLen, bool secret) const;

private:
    std::vector<EccLimb> m_m, m_r2;
    unsigned m_limbs = 0;
    unsigned m_bits = 0;
};
