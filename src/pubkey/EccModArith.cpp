/*
 * Gives a modulus object its arithmetic and moves numbers between big-endian bytes, limbs and
 * Montgomery form. init does the groundwork: it packs the modulus into limbs, binds function
 * pointers for that limb count, and only then derives R, R^2 and R^3 mod m through the add and mul
 * just bound. The other operations read this state without changing it, so init has to succeed
 * before they are called. Values enter through fromBytes with toMont, or through reduceToMont, and
 * leave through fromMont and toBytes. eccWipe clears temporaries such as the power table of an
 * inversion.
 */
#include "pubkey/EccModArith.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "crypto/CpuFeatures.h"
#include "pubkey/DivstepInverse.h"
#include "pubkey/EccFixedField.h"
#include "pubkey/MontgomeryLimbs.h"
#include "pubkey/P256Field.h"

void eccWipe(void* p, size_t n) {
    memset(p, 0, n);
    // The memory is treated as read afterwards, so the stores stay.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

bool eccAdxAvailable() {
#if defined(__x86_64__)
    // The processor is asked once, and leaf 7 only after the maximum leaf shows that it exists.
    // CpuFeatures is asked on each call, so forcing the portable paths later still takes effect.
    static const bool present = [] {
        unsigned eax, ebx, ecx, edx;
        if (__get_cpuid_max(0, nullptr) < 7) return false;
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        return (ebx & bit_ADX) != 0;
    }();
    return present && CpuFeatures::has(CpuFeatures::kBmi2);
#else
    return false;
#endif
}

unsigned eccHexToBytes(const char* hex, unsigned char* out, unsigned max) {
    unsigned n = 0;
    auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    // The loop stops at an unpaired last digit, which the return below turns into 0: "abc" stores
    // ab, then finds c left over.
    for (; hex[0] && hex[1]; hex += 2) {
        const int hi = nibble(hex[0]), lo = nibble(hex[1]);
        if (hi < 0 || lo < 0 || n >= max) return 0;
        out[n++] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return hex[0] ? 0 : n;
}

bool EccModulus::initHex(const char* hex) {
    unsigned char b[kEccMaxBytes];
    const unsigned n = eccHexToBytes(hex, b, sizeof b);
    return n > 0 && init(b, n);
}

void EccModulus::montHex(EccNum& out, const char* hex) const {
    unsigned char b[2 * kEccMaxBytes];
    const unsigned n = eccHexToBytes(hex, b, sizeof b);
    EccNum plain{};
    fromBytes(plain, b, n);
    toMont(out, plain);
}

namespace {

// a^(m - 2) in 4-bit windows; f chooses its path once.
template <class Field>
void invertWith(const Field& f, const EccModulus& mod, EccNum& out, const EccNum& a) {
    // Exponent m - 2; m is odd and above 2, so no borrow leaves limb 0.
    EccNum e = mod.modulus();
    e.v[0] -= 2;
    // a^1 .. a^15; the exponent is public, so its digits may index them
    // and its zero digits be skipped.
    EccNum powers[16];
    powers[0] = mod.montOne();
    powers[1] = a;
    for (unsigned j = 2; j < 16; ++j) f.mul(powers[j], powers[j - 1], a);
    EccNum r = mod.montOne();
    // Rounded up, so 521 bits take 131 windows, the top one holding a single bit. Limb widths are
    // multiples of 4, so a digit never straddles two limbs.
    const unsigned windows = (mod.bits() + 3) / 4;
    // Four squarings shift the exponent so far by one hex digit. For 0x2d, digit 2 gives a^2, the
    // squarings a^32, and the product with a^13 gives a^45.
    for (unsigned w = windows; w-- > 0;) {
        for (int s = 0; s < 4; ++s) f.sqr(r, r);
        const unsigned bit = 4 * w;
        const unsigned digit = static_cast<unsigned>(e.v[bit / kEccLimbBits] >> (bit % kEccLimbBits)) & 15u;
        if (digit) f.mul(r, r, powers[digit]);
    }
    out = r;
    eccWipe(&r, sizeof r);
    eccWipe(powers, sizeof powers);
}

// Square-and-multiply from the top bit down. It branches on the exponent bits, so the exponent
// must be public; an empty one gives one. The result builds up in r because a is read until the
// end and out may be the same object.
template <class Field>
void powerWith(const Field& f, const EccModulus& mod, EccNum& out, const EccNum& a, const unsigned char* expBe,
               unsigned n) {
    EccNum r = mod.montOne();
    for (unsigned i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            f.sqr(r, r);
            if ((expBe[i] >> bit) & 1) f.mul(r, r, a);
        }
    out = r;
    eccWipe(&r, sizeof r);
}

}  // namespace

template <class Field>
void EccModulus::bindPowers() {
    m_invert = [](const EccModulus& mod, EccNum& out, const EccNum& a) { invertWith(Field{mod}, mod, out, a); };
    m_invertPublic = m_invert;
    m_pow = [](const EccModulus& mod, EccNum& out, const EccNum& a, const unsigned char* expBe, unsigned n) {
        powerWith(Field{mod}, mod, out, a, expBe, n);
    };
}

bool EccModulus::init(const unsigned char* be, unsigned n) {
    // Stripping leading zeros leaves be[0] nonzero, without which the bit count below would not
    // end. An even modulus is refused because its low limb has no inverse mod 2^w.
    while (n > 0 && *be == 0) {
        ++be;
        --n;
    }
    if (n == 0 || n > kEccMaxBytes || (be[n - 1] & 1) == 0) return false;
    unsigned bits = n * 8;
    // A top byte of 0x01 is shifted seven times, so 66 bytes give 528 - 7 = 521 bits. The byte
    // limit alone would let 528 bits through, hence the second check.
    for (unsigned char top = be[0]; (top & 0x80) == 0; top = static_cast<unsigned char>(top << 1)) --bits;
    if (bits > kEccMaxBits || bits < 2) return false;
    m_bits = bits;
    m_limbs = (bits + kEccLimbBits - 1) / kEccLimbBits;
    memset(&m_mod, 0, sizeof m_mod);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned byteIndex = n - 1 - i;  // from the least significant
        m_mod.v[byteIndex / sizeof(EccLimb)] |= static_cast<EccLimb>(be[i]) << (8 * (byteIndex % sizeof(EccLimb)));
    }
    m_inv = montInverseOf(m_mod.v[0]);
    // The type of count carries the limb count as a compile-time constant, which selects the
    // fixed-size field. The result is false where no such size exists.
    const bool bound = eccForLimbCount(m_limbs, [this](auto count) {
        using Field = EccFixedField<decltype(count)::value>;
        m_mul = Field::mul;
        m_sqr = Field::sqr;
        m_add = Field::add;
        m_sub = Field::sub;
        this->template bindPowers<typename Field::Bound>();
    });
    if (!bound) return false;
    if (P256Field::matches(m_mod, m_limbs)) {
        m_mul = P256Field::mul;
        m_sqr = P256Field::sqr;
        m_add = P256Field::add;
        m_sub = P256Field::sub;
        bindPowers<P256Field::Bound>();
    }
    // Has to follow both bindPowers calls, since it replaces the inversions they set; the power
    // routine stays as bound.
    bindDivsteps();

    // R mod m and R^2 mod m by doubling 1; the modulus is public.
    EccNum acc{};
    // Each add doubles modulo m: with four 64-bit limbs, 256 doublings turn 1 into R and 256 more
    // give R^2. The product of R^2 with itself loses one R, leaving R^3.
    acc.v[0] = 1;
    for (unsigned i = 0; i < m_limbs * kEccLimbBits; ++i) add(acc, acc, acc);
    m_one = acc;
    for (unsigned i = 0; i < m_limbs * kEccLimbBits; ++i) add(acc, acc, acc);
    m_r2 = acc;
    mul(m_r3, m_r2, m_r2);
    return true;
}

void EccModulus::neg(EccNum& out, const EccNum& a) const {
    EccNum zero{};
    sub(out, zero, a);
}

void EccModulus::fromMont(EccNum& out, const EccNum& a) const {
    EccNum one{};
    one.v[0] = 1;
    mul(out, a, one);
}

void EccModulus::bindDivsteps() {
#if defined(LV_HAVE_DIVSTEP_INVERSE)
    static_assert(sizeof(EccLimb) == sizeof(uint64_t), "four 64-bit limbs");
    if (m_limbs != 4) return;
    // The plain inverse of a R is a^-1 R^-1; times R^3 / R it is a^-1 R.
    m_invert = [](const EccModulus& mod, EccNum& out, const EccNum& a) {
        EccNum t{};
        divstep::inverse256(t.v, a.v, mod.m_mod.v);
        mod.mul(out, t, mod.m_r3);
        eccWipe(&t, sizeof t);
    };
    m_invertPublic = [](const EccModulus& mod, EccNum& out, const EccNum& a) {
        EccNum t{};
        divstep::inverse256Public(t.v, a.v, mod.m_mod.v);
        mod.mul(out, t, mod.m_r3);
    };
#endif
}

void EccModulus::inv(EccNum& out, const EccNum& a) const { m_invert(*this, out, a); }

void EccModulus::invPublic(EccNum& out, const EccNum& a) const { m_invertPublic(*this, out, a); }

void EccModulus::pow(EccNum& out, const EccNum& a, const unsigned char* expBe, unsigned n) const {
    m_pow(*this, out, a, expBe, n);
}

void EccModulus::montConst(EccNum& out, uint32_t c) const {
    EccNum plain{};
    plain.v[0] = c;
    toMont(out, plain);
}

bool EccModulus::fromBytes(EccNum& out, const unsigned char* be, unsigned n) const {
    while (n > bytes()) {
        if (*be != 0) return false;
        ++be;
        --n;
    }
    EccNum x{};
    for (unsigned i = 0; i < n; ++i) {
        const unsigned k = n - 1 - i;
        x.v[k / sizeof(EccLimb)] |= static_cast<EccLimb>(be[i]) << (8 * (k % sizeof(EccLimb)));
    }
    // Subtracts m only to learn the final borrow, which is 1 exactly when x < m. A negative limb
    // difference wraps in the wide type and so sets the bit just above the limb.
    EccLimb borrow = 0;
    for (unsigned j = 0; j < m_limbs; ++j) {
        const EccWide s = static_cast<EccWide>(x.v[j]) - m_mod.v[j] - borrow;
        borrow = static_cast<EccLimb>(s >> kEccLimbBits) & 1;
    }
    // Written even when x is not below m, so callers must look at the result before using out.
    out = x;
    eccWipe(&x, sizeof x);
    return borrow == 1;
}

bool EccModulus::reduceToMont(EccNum& out, const unsigned char* be, unsigned n) const {
    const unsigned limbBytes = m_limbs * sizeof(EccLimb);
    if (n > 2 * limbBytes) return false;
    // Splits the input as hi * R + lo. Neither half need be below m, because mul accepts a first
    // factor of anything below R.
    EccNum lo{}, hi{};
    for (unsigned i = 0; i < n; ++i) {
        const unsigned k = n - 1 - i;
        EccNum& dst = k < limbBytes ? lo : hi;
        const unsigned kk = k < limbBytes ? k : k - limbBytes;
        dst.v[kk / sizeof(EccLimb)] |= static_cast<EccLimb>(be[i]) << (8 * (kk % sizeof(EccLimb)));
    }
    // lo * R^2 / R + hi * R^3 / R = (hi * R + lo) * R.
    EccNum a, b;
    mul(a, lo, m_r2);
    mul(b, hi, m_r3);
    add(out, a, b);
    eccWipe(&lo, sizeof lo);
    eccWipe(&hi, sizeof hi);
    eccWipe(&a, sizeof a);
    eccWipe(&b, sizeof b);
    return true;
}

void EccModulus::toBytes(const EccNum& a, unsigned char* out) const { limbsToBigEndian(a.v, bytes(), out); }

// The shifted top bit is 1 for a nonzero acc and 0 for zero; subtracting 1 gives 0 or wraps to
// all-ones.
EccLimb EccModulus::zeroMask(const EccNum& a) const {
    EccLimb acc = 0;
    for (unsigned j = 0; j < m_limbs; ++j) acc |= a.v[j];
    // acc | -acc has its top bit set exactly when acc is not zero.
    return ((acc | (static_cast<EccLimb>(0) - acc)) >> (kEccLimbBits - 1)) - 1;
}

EccLimb EccModulus::equalMask(const EccNum& a, const EccNum& b) const {
    EccNum d;
    for (unsigned j = 0; j < kEccMaxLimbs; ++j) d.v[j] = a.v[j] ^ b.v[j];
    return zeroMask(d);
}

void EccModulus::cmov(EccNum& r, const EccNum& a, EccLimb mask) const {
    for (unsigned j = 0; j < m_limbs; ++j) r.v[j] = (a.v[j] & mask) | (r.v[j] & ~mask);
}

void EccModulus::setZero(EccNum& r) const { memset(&r, 0, sizeof r); }
