// Arithmetic modulo p = 2^256 - 2^224 + 2^192 + 2^96 - 1 in the Montgomery
// form EccModulus uses (R = 2^256), so the values mix freely with the
// generic code. The prime's shape makes reduction cheap: -p^-1 is 1 mod
// 2^w, so each step's quotient is the low limb itself, and the zero limbs
// of p drop out. Like the generic field it branches on nothing.
#pragma once

#include <type_traits>

#include "pubkey/EccFieldAdx.h"
#include "pubkey/EccFixedField.h"
#include "pubkey/EccModArith.h"
#include "pubkey/MontgomeryLimbs.h"

#define LV_P256_INLINE __attribute__((always_inline)) inline

struct P256Field {
    static constexpr unsigned kLimbs = 256 / kEccLimbBits;
    using Count = std::integral_constant<unsigned, kLimbs>;

#if defined(__SIZEOF_INT128__)
    static constexpr EccLimb kP[kLimbs] = {0xffffffffffffffffu, 0x00000000ffffffffu, 0, 0xffffffff00000001u};
#else
    static constexpr EccLimb kP[kLimbs] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0, 0, 0, 1, 0xffffffffu};
#endif

    // True when a modulus of the given limb count is this prime.
    static bool matches(const EccNum& m, unsigned limbs) {
        if (limbs != kLimbs) return false;
        for (unsigned j = 0; j < kLimbs; ++j)
            if (m.v[j] != kP[j]) return false;
        return true;
    }

    // out = t / R mod p for t < p R, given as 2 kLimbs limbs; t is
    // overwritten.
    LV_P256_INLINE static void reduce(EccLimb* out, EccLimb* t) {
        EccLimb top = 0;
#pragma GCC unroll 8
        for (unsigned i = 0; i < kLimbs; ++i) {
            const EccLimb q = t[i];
            EccWide carry = 0;
#if defined(__SIZEOF_INT128__)
            // q p = q 2^256 - q 2^224 + q 2^192 + q 2^96 - q: the low limb
            // cancels with carry q, which with q (2^32 - 1) in limb 1 makes
            // q 2^32; limb 2 of p is zero.
            EccWide acc = static_cast<EccWide>(t[i + 1]) + (static_cast<EccWide>(q) << 32);
            t[i + 1] = static_cast<EccLimb>(acc);
            acc = static_cast<EccWide>(t[i + 2]) + (acc >> kEccLimbBits);
            t[i + 2] = static_cast<EccLimb>(acc);
            acc = static_cast<EccWide>(t[i + 3]) + static_cast<EccWide>(q) * kP[3] + (acc >> kEccLimbBits);
            t[i + 3] = static_cast<EccLimb>(acc);
            carry = acc >> kEccLimbBits;
#else
#pragma GCC unroll 8
            for (unsigned j = 0; j < kLimbs; ++j) {
                EccWide s = static_cast<EccWide>(t[i + j]) + carry;
                if (kP[j] != 0) s += static_cast<EccWide>(q) * kP[j];
                t[i + j] = static_cast<EccLimb>(s);
                carry = s >> kEccLimbBits;
            }
#endif
            const EccWide s = static_cast<EccWide>(t[i + kLimbs]) + carry + top;
            t[i + kLimbs] = static_cast<EccLimb>(s);
            top = static_cast<EccLimb>(s >> kEccLimbBits);
        }
        EccLimb d[kLimbs];
        montCondSubtract(out, t + kLimbs, top, kP, Count{}, d);
    }

    LV_P256_INLINE static void mulWith(bool fast, EccNum& out, const EccNum& a, const EccNum& b) {
#if defined(LV_ECC_HAVE_ADX)
        if (fast) {
            p256MulAdx(out.v, a.v, b.v);
            return;
        }
#else
        (void)fast;
#endif
        EccLimb t[2 * kLimbs];
#pragma GCC unroll 8
        for (unsigned i = 0; i < kLimbs; ++i) {
            EccLimb carry = 0;
#pragma GCC unroll 8
            for (unsigned j = 0; j < kLimbs; ++j) {
                const EccWide s = static_cast<EccWide>(a.v[i]) * b.v[j] + (i ? t[i + j] : 0) + carry;
                t[i + j] = static_cast<EccLimb>(s);
                carry = static_cast<EccLimb>(s >> kEccLimbBits);
            }
            t[i + kLimbs] = carry;
        }
        reduce(out.v, t);
    }

    LV_P256_INLINE static void sqrWith(bool fast, EccNum& out, const EccNum& a) {
#if defined(LV_ECC_HAVE_ADX)
        if (fast) {
            p256SqrAdx(out.v, a.v);
            return;
        }
#else
        (void)fast;
#endif
        // The products below the diagonal once, doubled, then the squares.
        EccLimb t[2 * kLimbs] = {};
#pragma GCC unroll 8
        for (unsigned i = 0; i < kLimbs; ++i) {
            EccLimb carry = 0;
#pragma GCC unroll 8
            for (unsigned j = i + 1; j < kLimbs; ++j) {
                const EccWide s = static_cast<EccWide>(a.v[i]) * a.v[j] + t[i + j] + carry;
                t[i + j] = static_cast<EccLimb>(s);
                carry = static_cast<EccLimb>(s >> kEccLimbBits);
            }
            t[i + kLimbs] = carry;
        }
        EccLimb shifted = 0;
#pragma GCC unroll 16
        for (unsigned j = 0; j < 2 * kLimbs; ++j) {
            const EccLimb v = t[j];
            t[j] = (v << 1) | shifted;
            shifted = v >> (kEccLimbBits - 1);
        }
        EccLimb carry = 0;
#pragma GCC unroll 8
        for (unsigned i = 0; i < kLimbs; ++i) {
            const EccWide sq = static_cast<EccWide>(a.v[i]) * a.v[i];
            EccWide s = static_cast<EccWide>(t[2 * i]) + static_cast<EccLimb>(sq) + carry;
            t[2 * i] = static_cast<EccLimb>(s);
            s = static_cast<EccWide>(t[2 * i + 1]) + static_cast<EccLimb>(sq >> kEccLimbBits) + (s >> kEccLimbBits);
            t[2 * i + 1] = static_cast<EccLimb>(s);
            carry = static_cast<EccLimb>(s >> kEccLimbBits);
        }
        reduce(out.v, t);
    }

    static void mul(const EccModulus&, EccNum& out, const EccNum& a, const EccNum& b) {
        mulWith(eccAdxAvailable(), out, a, b);
    }
    static void sqr(const EccModulus&, EccNum& out, const EccNum& a) { sqrWith(eccAdxAvailable(), out, a); }

    LV_P256_INLINE static void add(const EccModulus&, EccNum& out, const EccNum& a, const EccNum& b) {
#if defined(LV_ECC_HAVE_ADX)
        p256AddAsm(out.v, a.v, b.v);
#else
        EccLimb t[kLimbs], d[kLimbs];
        montAdd(out.v, a.v, b.v, kP, Count{}, t, d);
#endif
    }

    LV_P256_INLINE static void sub(const EccModulus&, EccNum& out, const EccNum& a, const EccNum& b) {
#if defined(LV_ECC_HAVE_ADX)
        p256SubAsm(out.v, a.v, b.v);
#else
        EccLimb t[kLimbs];
        montSub(out.v, a.v, b.v, kP, Count{}, t);
#endif
    }

    // out = 3 a mod p for a < p, in one pass where there is assembly.
    LV_P256_INLINE static void triple(const EccModulus& mod, EccNum& out, const EccNum& a) {
#if defined(LV_ECC_HAVE_ADX)
        (void)mod;
        p256TripleAsm(out.v, a.v);
#else
        EccNum twice;
        add(mod, twice, a, a);
        add(mod, out, twice, a);
#endif
    }

    // out = a / 2 mod p for a < p.
    LV_P256_INLINE static void half(EccNum& out, const EccNum& a) {
#if defined(LV_ECC_HAVE_ADX)
        p256HalfAsm(out.v, a.v);
#else
        eccHalve<kLimbs>(out.v, a.v, kP);
#endif
    }

    // The operations in the shape of EccModulus's members, inlined into the
    // point formulas, whose steps are too short for a call each. Fast is
    // bool for a path chosen once per object, or std::true_type or
    // std::false_type for one fixed by the type, so that a whole formula
    // compiles to one path.
    template <class Fast>
    struct On {
        using Count = P256Field::Count;
        const EccModulus& mod;
        Fast fast = initialPath<Fast>();
        LV_P256_INLINE void mul(EccNum& out, const EccNum& a, const EccNum& b) const { mulWith(fast, out, a, b); }
        LV_P256_INLINE void sqr(EccNum& out, const EccNum& a) const { sqrWith(fast, out, a); }
        LV_P256_INLINE void add(EccNum& out, const EccNum& a, const EccNum& b) const { P256Field::add(mod, out, a, b); }
        LV_P256_INLINE void sub(EccNum& out, const EccNum& a, const EccNum& b) const { P256Field::sub(mod, out, a, b); }
        LV_P256_INLINE void triple(EccNum& out, const EccNum& a) const { P256Field::triple(mod, out, a); }
        LV_P256_INLINE void half(EccNum& out, const EccNum& a) const { P256Field::half(out, a); }
    };
    using Bound = On<bool>;
    using Adx = On<std::true_type>;
    using Portable = On<std::false_type>;

private:
    template <class Fast>
    static Fast initialPath() {
        if constexpr (std::is_same<Fast, bool>::value) {
            return eccAdxAvailable();
        } else {
            return Fast{};
        }
    }
};

#undef LV_P256_INLINE
