#include "pubkey/EccGroup.h"

#include <cstring>

#include "pubkey/EccFixedField.h"

namespace {

struct CurveHex {
    const char* p;
    const char* n;
    const char* b;
    const char* gx;
    const char* gy;
    bool aIsZero;
};

const CurveHex kCurves[] = {
    {},
    {"ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5", false},
    {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973",
     "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f", false},
    {"01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9"
     "b8899c47aebb6fb71e91386409",
     "0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df"
     "883d2c34f1ef451fd46b503f00",
     "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3"
     "c1856a429bf97e7e31c2e5bd66",
     "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c70"
     "86a272c24088be94769fd16650", false},
    {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f",
     "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "07",
     "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
     "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8", true},
};

}  // namespace

namespace {

// The complete formulas over a field with EccModulus's mul, add and sub.
template <class Field>
void addPoints(const Field& p, const EccGroup& g, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q)
{
    EccNum t0, t1, t2, t3, t4, x3, y3, z3;
    p.mul(t0, a.x, q.x);
    p.mul(t1, a.y, q.y);
    p.mul(t2, a.z, q.z);
    p.add(t3, a.x, a.y);
    p.add(t4, q.x, q.y);
    p.mul(t3, t3, t4);
    p.add(t4, t0, t1);
    p.sub(t3, t3, t4);
    p.add(t4, a.y, a.z);
    p.add(x3, q.y, q.z);
    p.mul(t4, t4, x3);
    p.add(x3, t1, t2);
    p.sub(t4, t4, x3);
    p.add(x3, a.x, a.z);
    p.add(y3, q.x, q.z);
    p.mul(x3, x3, y3);
    p.add(y3, t0, t2);
    p.sub(y3, x3, y3);
    if (g.aIsZero) {
        // Algorithm 7 (a = 0).
        p.add(x3, t0, t0);
        p.add(t0, x3, t0);
        p.mul(t2, g.b3, t2);
        p.add(z3, t1, t2);
        p.sub(t1, t1, t2);
        p.mul(y3, g.b3, y3);
        p.mul(x3, t4, y3);
        p.mul(t2, t3, t1);
        p.sub(x3, t2, x3);
        p.mul(y3, y3, t0);
        p.mul(t1, t1, z3);
        p.add(y3, t1, y3);
        p.mul(t0, t0, t3);
        p.mul(z3, z3, t4);
        p.add(z3, z3, t0);
    } else {
        // Algorithm 4 (a = -3).
        p.mul(z3, g.b, t2);
        p.sub(x3, y3, z3);
        p.add(z3, x3, x3);
        p.add(x3, x3, z3);
        p.sub(z3, t1, x3);
        p.add(x3, t1, x3);
        p.mul(y3, g.b, y3);
        p.add(t1, t2, t2);
        p.add(t2, t1, t2);
        p.sub(y3, y3, t2);
        p.sub(y3, y3, t0);
        p.add(t1, y3, y3);
        p.add(y3, t1, y3);
        p.add(t1, t0, t0);
        p.add(t0, t1, t0);
        p.sub(t0, t0, t2);
        p.mul(t1, t4, y3);
        p.mul(t2, t0, y3);
        p.mul(y3, x3, z3);
        p.add(y3, y3, t2);
        p.mul(x3, t3, x3);
        p.sub(x3, x3, t1);
        p.mul(z3, t4, z3);
        p.mul(t1, t3, t0);
        p.add(z3, z3, t1);
    }
    r.x = x3;
    r.y = y3;
    r.z = z3;
}

// Doubling, cheaper than adding a point to itself and also complete:
// Algorithms 6 (a = -3) and 9 (a = 0) of the same paper.
template <class Field>
void doublePoint(const Field& p, const EccGroup& g, EccProjPoint& r, const EccProjPoint& a)
{
    EccNum t0, t1, t2, t3, x3, y3, z3;
    if (g.aIsZero) {
        p.mul(t0, a.y, a.y);
        p.add(z3, t0, t0);
        p.add(z3, z3, z3);
        p.add(z3, z3, z3);
        p.mul(t1, a.y, a.z);
        p.mul(t2, a.z, a.z);
        p.mul(t2, g.b3, t2);
        p.mul(x3, t2, z3);
        p.add(y3, t0, t2);
        p.mul(z3, t1, z3);
        p.add(t1, t2, t2);
        p.add(t2, t1, t2);
        p.sub(t0, t0, t2);
        p.mul(y3, t0, y3);
        p.add(y3, x3, y3);
        p.mul(t1, a.x, a.y);
        p.mul(x3, t0, t1);
        p.add(x3, x3, x3);
    } else {
        p.mul(t0, a.x, a.x);
        p.mul(t1, a.y, a.y);
        p.mul(t2, a.z, a.z);
        p.mul(t3, a.x, a.y);
        p.add(t3, t3, t3);
        p.mul(z3, a.x, a.z);
        p.add(z3, z3, z3);
        p.mul(y3, g.b, t2);
        p.sub(y3, y3, z3);
        p.add(x3, y3, y3);
        p.add(y3, x3, y3);
        p.sub(x3, t1, y3);
        p.add(y3, t1, y3);
        p.mul(y3, x3, y3);
        p.mul(x3, x3, t3);
        p.add(t3, t2, t2);
        p.add(t2, t2, t3);
        p.mul(z3, g.b, z3);
        p.sub(z3, z3, t2);
        p.sub(z3, z3, t0);
        p.add(t3, z3, z3);
        p.add(z3, z3, t3);
        p.add(t3, t0, t0);
        p.add(t0, t3, t0);
        p.sub(t0, t0, t2);
        p.mul(t0, t0, z3);
        p.add(y3, y3, t0);
        p.mul(t0, a.y, a.z);
        p.add(t0, t0, t0);
        p.mul(z3, t0, z3);
        p.sub(x3, x3, z3);
        p.mul(z3, t0, t1);
        p.add(z3, z3, z3);
        p.add(z3, z3, z3);
    }
    r.x = x3;
    r.y = y3;
    r.z = z3;
}

template <unsigned N>
void addFixed(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q)
{
    addPoints(typename EccFixedField<N>::Bound{g.p}, g, r, a, q);
}

template <unsigned N>
void doubleFixed(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a)
{
    doublePoint(typename EccFixedField<N>::Bound{g.p}, g, r, a);
}

// The width-5 NAF of a big-endian scalar, least significant digit first:
// odd digits in [-15, 15], each followed by at least four zeros. Returns the
// digit count.
unsigned wnaf5(const unsigned char* kBe, unsigned kLen, signed char* digits)
{
    // The scalar as little-endian 32-bit words, with room for the carry.
    uint32_t k[kEccMaxBytes / 4 + 2] = {};
    const unsigned words = kLen / 4 + 2;
    for (unsigned i = 0; i < kLen; ++i) k[i / 4] |= uint32_t(kBe[kLen - 1 - i]) << (8 * (i % 4));
    unsigned n = 0;
    for (;;) {
        bool zero = true;
        for (unsigned i = 0; i < words; ++i) zero = zero && k[i] == 0;
        if (zero) break;
        int d = 0;
        if (k[0] & 1) {
            d = int(k[0] & 31);
            if (d > 16) d -= 32;
            // k -= d, so the low five bits become zero.
            if (d > 0) {
                uint64_t borrow = uint32_t(d);
                for (unsigned i = 0; i < words && borrow; ++i) {
                    const uint64_t v = uint64_t(k[i]) - borrow;
                    k[i] = uint32_t(v);
                    borrow = (v >> 63) & 1;
                }
            } else {
                uint64_t carry = uint32_t(-d);
                for (unsigned i = 0; i < words && carry; ++i) {
                    const uint64_t v = uint64_t(k[i]) + carry;
                    k[i] = uint32_t(v);
                    carry = v >> 32;
                }
            }
        }
        digits[n++] = static_cast<signed char>(d);
        for (unsigned i = 0; i < words; ++i) k[i] = (k[i] >> 1) | (i + 1 < words ? k[i + 1] << 31 : 0);
    }
    return n;
}

}  // namespace

EccGroup::EccGroup(EccCurveId which) : id(which), aIsZero(kCurves[which].aIsZero)
{
    const CurveHex& c = kCurves[which];
    p.initHex(c.p);
    n.initHex(c.n);
    p.montHex(b, c.b);
    EccNum two;
    p.add(two, b, b);
    p.add(b3, two, b);
    p.montHex(g.x, c.gx);
    p.montHex(g.y, c.gy);
    g.z = p.montOne();
    m_add = [](const EccGroup& grp, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q) {
        addPoints(grp.p, grp, r, a, q);
    };
    m_dbl = [](const EccGroup& grp, EccProjPoint& r, const EccProjPoint& a) { doublePoint(grp.p, grp, r, a); };
    eccForLimbCount(p.limbs(), [this](auto count) {
        m_add = addFixed<decltype(count)::value>;
        m_dbl = doubleFixed<decltype(count)::value>;
    });

    const unsigned windows = 2 * n.bytes();
    baseTable.resize(windows * 16);
    EccProjPoint step = g;
    for (unsigned w = 0; w < windows; ++w) {
        EccProjPoint* row = &baseTable[w * 16];
        infinity(row[0]);
        row[1] = step;
        for (int j = 2; j < 16; ++j) add(row[j], row[j - 1], step);
        add(step, row[15], step);
    }
}

void EccGroup::baseMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen) const
{
    EccProjPoint acc, sel;
    infinity(acc);
    const unsigned windows = 2 * kLen;
    for (unsigned w = 0; w < windows && w * 16 < baseTable.size(); ++w) {
        const unsigned byte = kLen - 1 - w / 2;
        const unsigned nib = (kBe[byte] >> ((w & 1) * 4)) & 15;
        select16(sel, &baseTable[w * 16], nib);
        add(acc, acc, sel);
    }
    r = acc;
    eccWipe(&acc, sizeof acc);
    eccWipe(&sel, sizeof sel);
}

void EccGroup::infinity(EccProjPoint& r) const
{
    p.setZero(r.x);
    r.y = p.montOne();
    p.setZero(r.z);
}

void EccGroup::add(EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q) const { m_add(*this, r, a, q); }

void EccGroup::dbl(EccProjPoint& r, const EccProjPoint& a) const { m_dbl(*this, r, a); }

void EccGroup::select16(EccProjPoint& r, const EccProjPoint* row, unsigned index) const
{
    infinity(r);
    for (unsigned j = 0; j < 16; ++j) {
        const EccLimb mask = static_cast<EccLimb>(0) - static_cast<EccLimb>((((j ^ index) - 1u) >> 31) & 1u);
        p.cmov(r.x, row[j].x, mask);
        p.cmov(r.y, row[j].y, mask);
        p.cmov(r.z, row[j].z, mask);
    }
}

void EccGroup::scalarMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen, const EccProjPoint& pt) const
{
    EccProjPoint table[16];
    infinity(table[0]);
    table[1] = pt;
    for (int i = 2; i < 16; ++i) add(table[i], table[i - 1], pt);
    EccProjPoint acc, sel;
    infinity(acc);
    for (unsigned i = 0; i < 2 * kLen; ++i) {
        for (int j = 0; j < 4; ++j) dbl(acc, acc);
        const unsigned nib = (kBe[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
        select16(sel, table, nib);
        add(acc, acc, sel);
    }
    r = acc;
    eccWipe(table, sizeof table);
    eccWipe(&acc, sizeof acc);
    eccWipe(&sel, sizeof sel);
}

void EccGroup::publicBaseMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen) const
{
    infinity(r);
    const unsigned windows = 2 * kLen;
    for (unsigned w = 0; w < windows && w * 16 < baseTable.size(); ++w) {
        const unsigned nib = (kBe[kLen - 1 - w / 2] >> ((w & 1) * 4)) & 15;
        if (nib) add(r, r, baseTable[w * 16 + nib]);
    }
}

void EccGroup::publicScalarMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen, const EccProjPoint& pt) const
{
    // pt, 3pt, ..., 15pt and their negatives.
    EccProjPoint odd[8], neg[8], twice;
    odd[0] = pt;
    dbl(twice, pt);
    for (int i = 1; i < 8; ++i) add(odd[i], odd[i - 1], twice);
    for (int i = 0; i < 8; ++i) {
        neg[i] = odd[i];
        p.neg(neg[i].y, odd[i].y);
    }
    signed char digits[8 * kEccMaxBytes + 2];
    unsigned n = wnaf5(kBe, kLen, digits);
    infinity(r);
    bool started = false;
    while (n-- > 0) {
        if (started) dbl(r, r);
        const int d = digits[n];
        if (d > 0) add(r, r, odd[(d - 1) / 2]);
        if (d < 0) add(r, r, neg[(-d - 1) / 2]);
        started = started || d != 0;
    }
}

bool EccGroup::toAffineBytes(const EccProjPoint& pt, unsigned char* xOut, unsigned char* yOut) const
{
    if (p.zeroMask(pt.z)) return false;
    EccNum zi, x, y;
    p.inv(zi, pt.z);
    p.mul(x, pt.x, zi);
    p.mul(y, pt.y, zi);
    p.fromMont(x, x);
    p.fromMont(y, y);
    p.toBytes(x, xOut);
    p.toBytes(y, yOut);
    eccWipe(&x, sizeof x);
    eccWipe(&y, sizeof y);
    return true;
}

bool EccGroup::fromAffineBytes(EccProjPoint& r, const unsigned char* xb, const unsigned char* yb, unsigned len) const
{
    EccNum x, y;
    if (!p.fromBytes(x, xb, len) || !p.fromBytes(y, yb, len)) return false;
    p.toMont(x, x);
    p.toMont(y, y);
    // y^2 = x^3 + a x + b
    EccNum lhs, rhs, t;
    p.sqr(lhs, y);
    p.sqr(rhs, x);
    p.mul(rhs, rhs, x);
    if (!aIsZero) {
        p.add(t, x, x);
        p.add(t, t, x);
        p.sub(rhs, rhs, t);
    }
    p.add(rhs, rhs, b);
    if (!p.equalMask(lhs, rhs)) return false;
    r.x = x;
    r.y = y;
    r.z = p.montOne();
    return true;
}

const EccGroup* eccGroup(EccCurveId id)
{
    switch (id) {
    case kEccP256: {
        static const EccGroup g(kEccP256);
        return &g;
    }
    case kEccP384: {
        static const EccGroup g(kEccP384);
        return &g;
    }
    case kEccP521: {
        static const EccGroup g(kEccP521);
        return &g;
    }
    case kEccSecp256k1: {
        static const EccGroup g(kEccSecp256k1);
        return &g;
    }
    default:
        return nullptr;
    }
}

bool eccCurveParameters(EccCurveId id, EccCurveParams& out)
{
    const EccGroup* g = eccGroup(id);
    if (!g) return false;
    const unsigned fb = g->p.bytes(), nb = g->n.bytes();
    unsigned char buf[2][80];
    EccNum plain;
    g->p.toBytes(g->p.modulus(), buf[0]);
    out.p.clear();
    out.p.append(buf[0], fb);
    // a is -3 (p - 3) or 0.
    out.a.clear();
    out.a.append(buf[0], fb);
    if (g->aIsZero) {
        memset(out.a.getData2(), 0, fb);
    } else {
        out.a.getData2()[fb - 1] = static_cast<unsigned char>(out.a.getData2()[fb - 1] - 3);
    }
    g->p.fromMont(plain, g->b);
    g->p.toBytes(plain, buf[0]);
    out.b.clear();
    out.b.append(buf[0], fb);
    if (!g->toAffineBytes(g->g, buf[0], buf[1])) return false;
    out.gx.clear();
    out.gx.append(buf[0], fb);
    out.gy.clear();
    out.gy.append(buf[1], fb);
    g->n.toBytes(g->n.modulus(), buf[0]);
    out.n.clear();
    return out.n.append(buf[0], nb);
}
