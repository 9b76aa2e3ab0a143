// The field operations for one limb count, as inline templates: the curve
// formulas are instantiated over them, so a point addition is one call
// rather than one call per field operation.
#pragma once

#include <type_traits>

#include "pubkey/EccFieldAdx.h"
#include "pubkey/EccModArith.h"
#include "pubkey/MontgomeryLimbs.h"

// out = a / 2 mod m for a < m and odd m: a, plus m when a is odd, shifted
// down one bit with the sum's carry on top; no branch. out may alias a.
template <unsigned N>
inline void eccHalve(EccLimb* out, const EccLimb* a, const EccLimb* m) {
    const EccLimb odd = static_cast<EccLimb>(0) - (a[0] & 1);
    EccLimb t[N], carry = 0;
    for (unsigned j = 0; j < N; ++j) {
        const EccWide s = static_cast<EccWide>(a[j]) + (m[j] & odd) + carry;
        t[j] = static_cast<EccLimb>(s);
        carry = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    for (unsigned j = 0; j + 1 < N; ++j) out[j] = (t[j] >> 1) | (t[j + 1] << (kEccLimbBits - 1));
    out[N - 1] = (t[N - 1] >> 1) | (carry << (kEccLimbBits - 1));
}

template <unsigned N>
struct EccFixedField {
    using Count = std::integral_constant<unsigned, N>;

    static void mulWith(bool fast, const EccModulus& mod, EccNum& out, const EccNum& a, const EccNum& b) {
#if defined(LV_ECC_HAVE_ADX)
        if constexpr (N == 4) {
            if (fast) {
                mont4MulAdx(out.v, a.v, b.v, mod.limbsOfModulus(), mod.montInverse());
                return;
            }
        }
#endif
        (void)fast;
        EccLimb t[N + 2], d[N];
        montMultiply(out.v, a.v, b.v, mod.limbsOfModulus(), mod.montInverse(), Count{}, t, d);
    }

    static void sqrWith(bool fast, const EccModulus& mod, EccNum& out, const EccNum& a) {
        // Four limbs square fastest as a multiplication in assembly.
        if (N == 4 && fast) {
            mulWith(true, mod, out, a, a);
            return;
        }
        EccLimb t[N + 2], d[N];
        montSquare(out.v, a.v, mod.limbsOfModulus(), mod.montInverse(), Count{}, t, d);
    }

    static void mul(const EccModulus& mod, EccNum& out, const EccNum& a, const EccNum& b) {
        mulWith(eccAdxAvailable(), mod, out, a, b);
    }
    static void sqr(const EccModulus& mod, EccNum& out, const EccNum& a) { sqrWith(eccAdxAvailable(), mod, out, a); }

    static void add(const EccModulus& mod, EccNum& out, const EccNum& a, const EccNum& b) {
        EccLimb t[N], d[N];
        montAdd(out.v, a.v, b.v, mod.limbsOfModulus(), Count{}, t, d);
    }

    static void sub(const EccModulus& mod, EccNum& out, const EccNum& a, const EccNum& b) {
        EccLimb t[N];
        montSub(out.v, a.v, b.v, mod.limbsOfModulus(), Count{}, t);
    }

    // The same operations bound to one modulus, in the shape of
    // EccModulus's members, for formulas written once over either; the
    // path is chosen once per object.
    struct Bound {
        using Count = EccFixedField::Count;
        const EccModulus& mod;
        bool fast = eccAdxAvailable();
        void mul(EccNum& out, const EccNum& a, const EccNum& b) const { mulWith(fast, mod, out, a, b); }
        void sqr(EccNum& out, const EccNum& a) const { sqrWith(fast, mod, out, a); }
        void add(EccNum& out, const EccNum& a, const EccNum& b) const { EccFixedField::add(mod, out, a, b); }
        void sub(EccNum& out, const EccNum& a, const EccNum& b) const { EccFixedField::sub(mod, out, a, b); }
        void triple(EccNum& out, const EccNum& a) const {
            EccNum twice;
            add(twice, a, a);
            add(out, twice, a);
        }
        void half(EccNum& out, const EccNum& a) const { eccHalve<N>(out.v, a.v, mod.limbsOfModulus()); }
    };
};

template <unsigned N, class F>
bool eccCallIfFits(unsigned limbs, F& f) {
    if constexpr (N > kEccMaxLimbs) {
        return false;
    } else {
        if (limbs != N) return false;
        f(std::integral_constant<unsigned, N>{});
        return true;
    }
}

// Calls f(std::integral_constant<unsigned, N>) for the limb count of the
// moduli in use (256, 384 and 521 bits, and 253 for the Ed25519 order, on
// 64-bit and on 32-bit limbs); false for any other count.
template <class F>
bool eccForLimbCount(unsigned limbs, F f) {
    return eccCallIfFits<4>(limbs, f) || eccCallIfFits<6>(limbs, f) || eccCallIfFits<8>(limbs, f) ||
           eccCallIfFits<9>(limbs, f) || eccCallIfFits<12>(limbs, f) || eccCallIfFits<17>(limbs, f);
}
