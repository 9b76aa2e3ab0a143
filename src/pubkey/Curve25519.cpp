#include "pubkey/Curve25519.h"

#include <cstring>

#include "platform/LogBase.h"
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

void cswap(const EccModulus& p, EccNum& a, EccNum& b, EccLimb mask)
{
    for (unsigned j = 0; j < p.limbs(); ++j) {
        const EccLimb t = (a.v[j] ^ b.v[j]) & mask;
        a.v[j] ^= t;
        b.v[j] ^= t;
    }
}

}  // namespace

const EccModulus& curve25519Field() { return field().p; }

void x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32])
{
    const Field25519& f = field();
    const EccModulus& p = f.p;

    unsigned char k[32], be[32];
    memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
    for (int i = 0; i < 32; ++i) be[i] = u[31 - i];
    be[0] &= 0x7f;

    EccNum x1, x2 = p.montOne(), z2{}, x3, z3 = p.montOne();
    p.reduceToMont(x1, be, 32);
    x3 = x1;
    EccNum a, aa, b, bb, e, c, d, da, cb, t;
    EccLimb swap = 0;
    for (int bit = 254; bit >= 0; --bit) {
        const EccLimb kt = (k[bit >> 3] >> (bit & 7)) & 1;
        swap ^= kt;
        cswap(p, x2, x3, static_cast<EccLimb>(0) - swap);
        cswap(p, z2, z3, static_cast<EccLimb>(0) - swap);
        swap = kt;
        p.add(a, x2, z2);
        p.sqr(aa, a);
        p.sub(b, x2, z2);
        p.sqr(bb, b);
        p.sub(e, aa, bb);
        p.add(c, x3, z3);
        p.sub(d, x3, z3);
        p.mul(da, d, a);
        p.mul(cb, c, b);
        p.add(t, da, cb);
        p.sqr(x3, t);
        p.sub(t, da, cb);
        p.sqr(t, t);
        p.mul(z3, x1, t);
        p.mul(x2, aa, bb);
        p.mul(t, f.a24, e);
        p.add(t, aa, t);
        p.mul(z2, e, t);
    }
    cswap(p, x2, x3, static_cast<EccLimb>(0) - swap);
    cswap(p, z2, z3, static_cast<EccLimb>(0) - swap);

    p.inv(z2, z2);
    p.mul(x2, x2, z2);
    p.fromMont(x2, x2);
    p.toBytes(x2, be);
    for (int i = 0; i < 32; ++i) out[i] = be[31 - i];

    eccWipe(k, sizeof k);
    eccWipe(be, sizeof be);
    EccNum* temps[] = {&x1, &x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &e, &c, &d, &da, &cb, &t};
    for (EccNum* n : temps) eccWipe(n, sizeof *n);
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
