// Fixed-width arithmetic modulo an odd number of at most 521 bits, in
// Montgomery form. Every operation touches all limbs of the modulus and
// branches on nothing but the modulus size, so the curve, scalar and
// Ed25519 code built on it runs in time independent of secret values.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SIZEOF_INT128__)
typedef uint64_t EccLimb;
__extension__ typedef unsigned __int128 EccWide;
#else
typedef uint32_t EccLimb;
typedef uint64_t EccWide;
#endif

constexpr unsigned kEccLimbBits = sizeof(EccLimb) * 8;
constexpr unsigned kEccMaxBits = 521;
constexpr unsigned kEccMaxLimbs = (kEccMaxBits + kEccLimbBits - 1) / kEccLimbBits;
constexpr unsigned kEccMaxBytes = (kEccMaxBits + 7) / 8;

// A residue; only the modulus's limb count is meaningful.
struct EccNum {
    EccLimb v[kEccMaxLimbs];
};

void eccWipe(void* p, size_t n);
// Whether the mulx/adcx/adox field multiplications serve: an x86-64
// processor with BMI2 and ADX, and the portable paths not forced
// (CpuFeatures::setPortableOnly).
bool eccAdxAvailable();
// Hex text (even length, no separators) to at most max bytes; the count, or
// 0 for bad text. Used for the built-in curve constants.
unsigned eccHexToBytes(const char* hex, unsigned char* out, unsigned max);

class EccModulus {
public:
    // The modulus as big-endian bytes; false when it is even, too long,
    // below 3, or of a limb count without routines (the curve sizes have
    // them: 253 to 256, 384 and 521 bits).
    bool init(const unsigned char* be, unsigned n);

    unsigned limbs() const { return m_limbs; }
    unsigned bits() const { return m_bits; }
    unsigned bytes() const { return (m_bits + 7) / 8; }
    const EccNum& modulus() const { return m_mod; }
    const EccNum& montOne() const { return m_one; }

    // out = a * b / R mod m; a < R and b < m. Any argument may alias out.
    void mul(EccNum& out, const EccNum& a, const EccNum& b) const { m_mul(*this, out, a, b); }
    void sqr(EccNum& out, const EccNum& a) const { m_sqr(*this, out, a); }
    void add(EccNum& out, const EccNum& a, const EccNum& b) const { m_add(*this, out, a, b); }
    void sub(EccNum& out, const EccNum& a, const EccNum& b) const { m_sub(*this, out, a, b); }
    void neg(EccNum& out, const EccNum& a) const;
    void toMont(EccNum& out, const EccNum& a) const { mul(out, a, m_r2); }
    void fromMont(EccNum& out, const EccNum& a) const;
    // The inverse, in time independent of a; zero gives zero. Montgomery
    // form in and out. Moduli of up to 256 bits take the divsteps
    // inversion where there are 128-bit products; the others raise a to
    // m - 2 in fixed 4-bit windows of the public exponent, so they must be
    // prime.
    void inv(EccNum& out, const EccNum& a) const;
    // The same for a public a, in time that may depend on it.
    void invPublic(EccNum& out, const EccNum& a) const;
    // a raised to a public big-endian exponent; Montgomery form in and out.
    void pow(EccNum& out, const EccNum& a, const unsigned char* expBe, unsigned n) const;
    // Montgomery form of a small constant.
    void montConst(EccNum& out, uint32_t c) const;

    // Sets the modulus from its hex text.
    bool initHex(const char* hex);
    // Montgomery form of a constant below the modulus given as hex text.
    void montHex(EccNum& out, const char* hex) const;

    // Reads a big-endian value that must be below the modulus (at most
    // bytes() long, shorter is left-padded). False when it is not.
    bool fromBytes(EccNum& out, const unsigned char* be, unsigned n) const;
    // Reduces a big-endian value of up to twice the modulus width into
    // Montgomery form.
    bool reduceToMont(EccNum& out, const unsigned char* be, unsigned n) const;
    // bytes() big-endian bytes of a plain (not Montgomery) value.
    void toBytes(const EccNum& a, unsigned char* out) const;

    // All-ones when a is zero, else zero.
    EccLimb zeroMask(const EccNum& a) const;
    // All-ones when a equals b.
    EccLimb equalMask(const EccNum& a, const EccNum& b) const;
    // r = a where mask is all-ones, unchanged where it is zero.
    void cmov(EccNum& r, const EccNum& a, EccLimb mask) const;
    void setZero(EccNum& r) const;

    // The routines for one limb count, chosen at init; public for the
    // fixed-size implementations in the source file.
    using BinaryOp = void (*)(const EccModulus&, EccNum&, const EccNum&, const EccNum&);
    using UnaryOp = void (*)(const EccModulus&, EccNum&, const EccNum&);
    using PowerOp = void (*)(const EccModulus&, EccNum&, const EccNum&, const unsigned char*, unsigned);
    const EccLimb* limbsOfModulus() const { return m_mod.v; }
    EccLimb montInverse() const { return m_inv; }

private:
    template <class Field>
    void bindPowers();
    void bindDivsteps();

    BinaryOp m_mul = nullptr;
    UnaryOp m_sqr = nullptr;
    BinaryOp m_add = nullptr;
    BinaryOp m_sub = nullptr;
    // The inverse and the power: each picks its multiplication path per call.
    UnaryOp m_invert = nullptr;
    UnaryOp m_invertPublic = nullptr;
    PowerOp m_pow = nullptr;

    EccNum m_mod{};
    EccNum m_r2{};
    EccNum m_r3{};
    EccNum m_one{};
    EccLimb m_inv = 0;  // -m^-1 mod 2^w
    unsigned m_limbs = 0;
    unsigned m_bits = 0;
};
