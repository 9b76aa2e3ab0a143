// The operations of GF(2^255 - 19) that X25519 and Ed25519 are written
// over, as one policy type: 51-bit limbs where 128-bit products exist, the
// generic Montgomery routines elsewhere. Both are branch-free in secret
// values; both run the same tests (the 32-bit build takes the second).
#pragma once

#include <cstring>

#include "pubkey/Curve25519.h"
#include "pubkey/Curve25519Fe51.h"
#include "pubkey/Curve25519Fe64.h"
#include "pubkey/DivstepInverse.h"
#include "pubkey/EccModArith.h"

struct MontField25519 {
    using Elem = EccNum;
    using Mask = EccLimb;

    static const EccModulus& p() { return curve25519Field(); }
    // 32 little-endian bytes, top bit ignored, any value reduced.
    static void load(Elem& r, const unsigned char le[32]) {
        unsigned char be[32];
        for (int i = 0; i < 32; ++i) be[i] = le[31 - i];
        be[0] &= 0x7f;
        p().reduceToMont(r, be, 32);
        eccWipe(be, sizeof be);
    }
    static void store(unsigned char le[32], const Elem& a) {
        EccNum plain;
        p().fromMont(plain, a);
        unsigned char be[32];
        p().toBytes(plain, be);
        for (int i = 0; i < 32; ++i) le[i] = be[31 - i];
        eccWipe(be, sizeof be);
        eccWipe(&plain, sizeof plain);
    }
    static void one(Elem& r) { r = p().montOne(); }
    static void zero(Elem& r) { p().setZero(r); }
    static void add(Elem& r, const Elem& a, const Elem& b) { p().add(r, a, b); }
    static void sub(Elem& r, const Elem& a, const Elem& b) { p().sub(r, a, b); }
    static void subToMul(Elem& r, const Elem& a, const Elem& b) { p().sub(r, a, b); }
    static void addSub(Elem& s, Elem& d, const Elem& a, const Elem& b) {
        p().add(s, a, b);
        p().sub(d, a, b);
    }
    static void neg(Elem& r, const Elem& a) { p().neg(r, a); }
    static void mul(Elem& r, const Elem& a, const Elem& b) { p().mul(r, a, b); }
    static void sqr(Elem& r, const Elem& a) { p().sqr(r, a); }
    // r = 121665 a + b.
    static void mulA24Add(Elem& r, const Elem& a, const Elem& b) {
        static const EccNum a24 = [] {
            EccNum k;
            curve25519Field().montConst(k, 121665);
            return k;
        }();
        p().mul(r, a, a24);
        p().add(r, r, b);
    }
    static void invert(Elem& r, const Elem& a) { p().inv(r, a); }
    static void pow22523(Elem& r, const Elem& a) {
        static const unsigned char kExp[32] = {0x0f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd};
        p().pow(r, a, kExp, 32);
    }
    static void cswap(Elem& a, Elem& b, Mask mask) {
        for (unsigned j = 0; j < p().limbs(); ++j) {
            const EccLimb t = (a.v[j] ^ b.v[j]) & mask;
            a.v[j] ^= t;
            b.v[j] ^= t;
        }
    }
    static void cmov(Elem& r, const Elem& a, Mask mask) { p().cmov(r, a, mask); }
};

#if defined(__SIZEOF_INT128__)
struct Fe51Field25519 {
    using Elem = fe51::Fe;
    using Mask = uint64_t;

    static void load(Elem& r, const unsigned char le[32]) { fe51::fromBytes(r, le); }
    static void store(unsigned char le[32], const Elem& a) { fe51::toBytes(le, a); }
    static void one(Elem& r) { r = Elem{{1, 0, 0, 0, 0}}; }
    static void zero(Elem& r) { r = Elem{{0, 0, 0, 0, 0}}; }
    static void add(Elem& r, const Elem& a, const Elem& b) { fe51::add(r, a, b); }
    static void sub(Elem& r, const Elem& a, const Elem& b) { fe51::sub(r, a, b); }
    // a - b for operands fresh from mul or sqr whose result is only
    // multiplied.
    static void subToMul(Elem& r, const Elem& a, const Elem& b) { fe51::subToMul(r, a, b); }
    // a + b and a - b of operands fresh from mul or sqr, the difference
    // only multiplied.
    static void addSub(Elem& s, Elem& d, const Elem& a, const Elem& b) {
        fe51::add(s, a, b);
        fe51::subToMul(d, a, b);
    }
    static void neg(Elem& r, const Elem& a) { fe51::sub(r, Elem{{0, 0, 0, 0, 0}}, a); }
    static void mul(Elem& r, const Elem& a, const Elem& b) { fe51::mul(r, a, b); }
    static void sqr(Elem& r, const Elem& a) { fe51::sqr(r, a); }
    static void mulA24Add(Elem& r, const Elem& a, const Elem& b) {
        fe51::mulSmall(r, a, 121665);
        fe51::add(r, r, b);
    }
    static void invert(Elem& r, const Elem& a) { fe51::invert(r, a); }
    static void pow22523(Elem& r, const Elem& a) { fe51::pow22523(r, a); }
    static void cswap(Elem& a, Elem& b, Mask mask) { fe51::cswap(a, b, mask); }
    static void cmov(Elem& r, const Elem& a, Mask mask) { fe51::cmov(r, a, mask); }
};
using Field25519Ops = Fe51Field25519;
#else
using Field25519Ops = MontField25519;
#endif

#if defined(LV_HAVE_FE64_25519) && defined(LV_HAVE_DIVSTEP_INVERSE)
#define LV_HAVE_FE64_FIELD 1
// The operations of the X25519 ladder in four 64-bit limbs, for processors
// with BMI2 and ADX; the inverse by divsteps on the canonical value.
struct Fe64Field25519 {
    using Elem = fe64::Fe;
    using Mask = uint64_t;

    static void load(Elem& r, const unsigned char le[32]) { fe64::fromBytes(r, le); }
    static void store(unsigned char le[32], const Elem& a) { fe64::toBytes(le, a); }
    static void one(Elem& r) { r = Elem{{1, 0, 0, 0}}; }
    static void zero(Elem& r) { r = Elem{{0, 0, 0, 0}}; }
    // Operands below 2^256 - 38: fresh from mul or sqr, or small.
    static void subToMul(Elem& r, const Elem& a, const Elem& b) { fe64::subProducts(r, a, b); }
    __attribute__((always_inline)) static void addSub(Elem& s, Elem& d, const Elem& a, const Elem& b) {
        fe64::addSub(s, d, a, b);
    }
    __attribute__((always_inline)) static void mul(Elem& r, const Elem& a, const Elem& b) { fe64::mul(r, a, b); }
    __attribute__((always_inline)) static void sqr(Elem& r, const Elem& a) { fe64::sqr(r, a); }
    static void mulA24Add(Elem& r, const Elem& a, const Elem& b) { fe64::mulSmallAdd(r, a, 121665, b); }
    static void invert(Elem& r, const Elem& a) {
        static const uint64_t kP[4] = {0xffffffffffffffedu, ~uint64_t(0), ~uint64_t(0), 0x7fffffffffffffffu};
        uint64_t x[4];
        fe64::canonical(x, a);
        divstep::inverse256(r.v, x, kP);
        eccWipe(x, sizeof x);
    }
    static void cswap(Elem& a, Elem& b, Mask mask) { fe64::cswap(a, b, mask); }
};
#endif

// Helpers over either policy: comparisons go through the canonical bytes.
template <class F>
inline bool fe25519Equal(const typename F::Elem& a, const typename F::Elem& b) {
    unsigned char x[32], y[32];
    F::store(x, a);
    F::store(y, b);
    return memcmp(x, y, 32) == 0;
}

template <class F>
inline bool fe25519IsZero(const typename F::Elem& a) {
    unsigned char x[32];
    F::store(x, a);
    unsigned char acc = 0;
    for (unsigned char c : x) acc |= c;
    return acc == 0;
}

template <class F>
inline unsigned fe25519IsOdd(const typename F::Elem& a) {
    unsigned char x[32];
    F::store(x, a);
    return x[0] & 1;
}
