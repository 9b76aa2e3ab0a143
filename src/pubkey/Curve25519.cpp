#include "pubkey/Curve25519.h"

#include <cstring>

#include "platform/LogBase.h"
#include "pubkey/Curve25519Fe51.h"
#include "pubkey/EccModArith.h"

namespace {

struct Field25519 {
    EccModulus p;
    EccNum a24;  // (486662 - 2) / 4
    Field25519()
    {
        p.initHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
        p.montConst(a24, 121665);
    }
};

const Field25519& field()
{
    static const Field25519 f;
    return f;
}

// The two fields the ladder runs over: 51-bit limbs where 128-bit
// products exist, the generic Montgomery routines elsewhere.
struct MontField {
    using Elem = EccNum;
    using Mask = EccLimb;
    static const EccModulus& p() { return field().p; }
    static void load(Elem& r, const unsigned char le[32])
    {
        unsigned char be[32];
        for (int i = 0; i < 32; ++i) be[i] = le[31 - i];
        be[0] &= 0x7f;
        p().reduceToMont(r, be, 32);
        eccWipe(be, sizeof be);
    }
    static void store(unsigned char le[32], const Elem& a)
    {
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
    static void mul(Elem& r, const Elem& a, const Elem& b) { p().mul(r, a, b); }
    static void sqr(Elem& r, const Elem& a) { p().sqr(r, a); }
    static void mulA24(Elem& r, const Elem& a) { p().mul(r, a, field().a24); }
    static void invert(Elem& r, const Elem& a) { p().inv(r, a); }
    static void cswap(Elem& a, Elem& b, Mask mask)
    {
        for (unsigned j = 0; j < p().limbs(); ++j) {
            const EccLimb t = (a.v[j] ^ b.v[j]) & mask;
            a.v[j] ^= t;
            b.v[j] ^= t;
        }
    }
};

#if defined(__SIZEOF_INT128__)
struct Fe51Field {
    using Elem = fe51::Fe;
    using Mask = uint64_t;
    static void load(Elem& r, const unsigned char le[32]) { fe51::fromBytes(r, le); }
    static void store(unsigned char le[32], const Elem& a) { fe51::toBytes(le, a); }
    static void one(Elem& r) { r = Elem{{1, 0, 0, 0, 0}}; }
    static void zero(Elem& r) { r = Elem{{0, 0, 0, 0, 0}}; }
    static void add(Elem& r, const Elem& a, const Elem& b) { fe51::add(r, a, b); }
    static void sub(Elem& r, const Elem& a, const Elem& b) { fe51::sub(r, a, b); }
    static void mul(Elem& r, const Elem& a, const Elem& b) { fe51::mul(r, a, b); }
    static void sqr(Elem& r, const Elem& a) { fe51::sqr(r, a); }
    static void mulA24(Elem& r, const Elem& a) { fe51::mulSmall(r, a, 121665); }
    static void invert(Elem& r, const Elem& a) { fe51::invert(r, a); }
    static void cswap(Elem& a, Elem& b, Mask mask) { fe51::cswap(a, b, mask); }
};
using LadderField = Fe51Field;
#else
using LadderField = MontField;
#endif

// RFC 7748 section 5: the Montgomery ladder with a constant-time swap.
template <class F>
void ladder(unsigned char out[32], const unsigned char k[32], const unsigned char u[32])
{
    using E = typename F::Elem;
    using M = typename F::Mask;
    E x1, x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb, t;
    F::load(x1, u);
    F::one(x2);
    F::zero(z2);
    x3 = x1;
    F::one(z3);
    M swap = 0;
    for (int bit = 254; bit >= 0; --bit) {
        const M kt = (k[bit >> 3] >> (bit & 7)) & 1;
        swap ^= kt;
        F::cswap(x2, x3, static_cast<M>(0) - swap);
        F::cswap(z2, z3, static_cast<M>(0) - swap);
        swap = kt;
        F::add(a, x2, z2);
        F::sqr(aa, a);
        F::sub(b, x2, z2);
        F::sqr(bb, b);
        F::sub(e, aa, bb);
        F::add(c, x3, z3);
        F::sub(d, x3, z3);
        F::mul(da, d, a);
        F::mul(cb, c, b);
        F::add(t, da, cb);
        F::sqr(x3, t);
        F::sub(t, da, cb);
        F::sqr(t, t);
        F::mul(z3, x1, t);
        F::mul(x2, aa, bb);
        F::mulA24(t, e);
        F::add(t, aa, t);
        F::mul(z2, e, t);
    }
    F::cswap(x2, x3, static_cast<M>(0) - swap);
    F::cswap(z2, z3, static_cast<M>(0) - swap);
    F::invert(z2, z2);
    F::mul(x2, x2, z2);
    F::store(out, x2);
    E* temps[] = {&x1, &x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &e, &c, &d, &da, &cb, &t};
    for (E* v : temps) eccWipe(v, sizeof *v);
}

}  // namespace

const EccModulus& curve25519Field() { return field().p; }

void x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32])
{
    unsigned char k[32];
    memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
    ladder<LadderField>(out, k, u);
    eccWipe(k, sizeof k);
}

bool _lvCurve25519b::genKeyAgreePair(const unsigned char* random32, unsigned char* pubOut32,
                                     unsigned char* privOut32, LogBase& log)
{
    if (!random32 || !pubOut32 || !privOut32) {
        log.LogError("Null key buffer.");
        return false;
    }
    static const unsigned char kBase[32] = {9};
    unsigned char priv[32];
    memcpy(priv, random32, 32);
    x25519(pubOut32, priv, kBase);
    memcpy(privOut32, priv, 32);
    eccWipe(priv, sizeof priv);
    return true;
}

bool _lvCurve25519b::genSharedSecret(const unsigned char* priv32, const unsigned char* peerPub32,
                                     unsigned char* out32, LogBase& log)
{
    if (!priv32 || !peerPub32 || !out32) {
        log.LogError("Null key buffer.");
        return false;
    }
    x25519(out32, priv32, peerPub32);
    unsigned char acc = 0;
    for (int i = 0; i < 32; ++i) acc |= out32[i];
    if (acc == 0) {
        log.LogError("X25519 shared secret is all zeros (small-order peer key).");
        return false;
    }
    return true;
}
