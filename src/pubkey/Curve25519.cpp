/*
 * Computes X25519 and builds key pairs and shared secrets on it. Both key functions check their
 * pointers and call x25519, which picks a field implementation at run time where the faster one is
 * built in. clampedLadder then fixes the scalar bits in a private copy and runs the ladder
 * template over the chosen field. Copies and temporaries that depend on the scalar are wiped
 * before return.
 */
#include "pubkey/Curve25519.h"

#include <cstring>

#include "core/LogBase.h"
#include "pubkey/Curve25519Field.h"
#include "pubkey/EccModArith.h"

namespace {

// RFC 7748 section 5: the Montgomery ladder with a constant-time swap.
template <class F>
void ladder(unsigned char out[32], const unsigned char k[32], const unsigned char u[32]) {
    using E = typename F::Elem;
    using M = typename F::Mask;
    E x1, x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb, t, w;
    F::load(x1, u);
    F::one(x2);
    F::zero(z2);
    x3 = x1;
    F::one(z3);
    M swap = 0;
    for (int bit = 254; bit >= 0; --bit) {
        const M kt = (k[bit >> 3] >> (bit & 7)) & 1;
        // Swaps when this bit differs from the previous one: for bits 1, 1 the second step leaves
        // the pairs alone. Subtracting 1 from zero gives the all-ones mask.
        swap ^= kt;
        F::cswap(x2, x3, static_cast<M>(0) - swap);
        F::cswap(z2, z3, static_cast<M>(0) - swap);
        swap = kt;
        // The chain to z3 (a product, the sum and difference, a square, the
        // product by x1) is the longest, so it goes first and the rest fills
        // in beside it.
        F::addSub(a, b, x2, z2);
        F::addSub(c, d, x3, z3);
        F::mul(da, d, a);
        F::mul(cb, c, b);
        F::sqr(aa, a);
        F::sqr(bb, b);
        F::addSub(t, w, da, cb);
        F::sqr(w, w);
        F::sqr(x3, t);
        F::mul(z3, x1, w);
        F::subToMul(e, aa, bb);
        F::mul(x2, aa, bb);
        F::mulA24Add(t, e, aa);
        F::mul(z2, e, t);
    }
    // Undoes the swap still pending from the last bit, so the result is in x2 and z2.
    F::cswap(x2, x3, static_cast<M>(0) - swap);
    F::cswap(z2, z3, static_cast<M>(0) - swap);
    // The result is the fraction x2/z2, so one inversion at the end replaces a division per step.
    F::invert(z2, z2);
    F::mul(x2, x2, z2);
    F::store(out, x2);
    // A new field temporary in this function must be added here to be wiped.
    E* temps[] = {&x1, &x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &e, &c, &d, &da, &cb, &t, &w};
    for (E* v : temps) eccWipe(v, sizeof *v);
}

}  // namespace

const EccModulus& curve25519Field() {
    static const EccModulus p = [] {
        EccModulus m;
        m.initHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
        return m;
    }();
    return p;
}

namespace {

template <class F>
void clampedLadder(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]) {
    unsigned char k[32];
    memcpy(k, scalar, 32);
    // Clears the low three bits, making the scalar a multiple of 8. The next lines clear bit 255
    // and set bit 254, so a last byte of 80 becomes 40.
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
    ladder<F>(out, k, u);
    eccWipe(k, sizeof k);
}

}  // namespace

void x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]) {
#if defined(LV_HAVE_FE64_FIELD)
    if (eccAdxAvailable()) return x25519Adx(out, scalar, u);
#endif
    clampedLadder<Field25519Ops>(out, scalar, u);
}

#if defined(LV_HAVE_FE64_FIELD)
void x25519Adx(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]) {
    clampedLadder<Fe64Field25519>(out, scalar, u);
}
#endif

bool _lvCurve25519b::genKeyAgreePair(const unsigned char* random32, unsigned char* pubOut32, unsigned char* privOut32,
                                     LogBase& log) {
    if (!random32 || !pubOut32 || !privOut32) {
        log.LogError("Null key buffer.");
        return false;
    }
    static const unsigned char kBase[32] = {9};
    unsigned char priv[32];
    // Copied before pubOut32 is written, so the two buffers may overlap. The key is stored
    // unclamped, as x25519 clamps its own copy.
    memcpy(priv, random32, 32);
    x25519(pubOut32, priv, kBase);
    memcpy(privOut32, priv, 32);
    eccWipe(priv, sizeof priv);
    return true;
}

bool _lvCurve25519b::genSharedSecret(const unsigned char* priv32, const unsigned char* peerPub32, unsigned char* out32,
                                     LogBase& log) {
    if (!priv32 || !peerPub32 || !out32) {
        log.LogError("Null key buffer.");
        return false;
    }
    x25519(out32, priv32, peerPub32);
    unsigned char acc = 0;
    // Reads the full output without stopping early, so the timing does not show where a nonzero
    // byte lies.
    for (int i = 0; i < 32; ++i) acc |= out32[i];
    if (acc == 0) {
        log.LogError("X25519 shared secret is all zeros (small-order peer key).");
        return false;
    }
    return true;
}
