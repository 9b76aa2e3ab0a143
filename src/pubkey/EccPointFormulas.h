// Point formulas over a field type with mul, sqr, add and sub (EccModulus's
// shape), instantiated per field so the field operations inline.
//
// Projective (X : Y : Z), x = X/Z: the complete formulas of Renes, Costello
// and Batina (2016), free of branches and exceptions, for secret scalars.
// Jacobian (X : Y : Z), x = X/Z^2, y = Y/Z^3: the cheaper formulas with
// their exceptional cases taken by branches, for public inputs only.
#pragma once

#include "pubkey/EccGroup.h"

namespace eccformulas {

// The complete formulas over a field with EccModulus's mul, add and sub.
// With Mixed, q's Z is taken as one (an affine point, never infinity): the
// products with it drop out.
template <bool Mixed, class Field>
void addPoints(const Field& p, const EccGroup& g, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q) {
    EccNum t0, t1, t2, t3, t4, x3, y3, z3;
    p.mul(t0, a.x, q.x);
    p.mul(t1, a.y, q.y);
    p.add(t3, a.x, a.y);
    p.add(t4, q.x, q.y);
    p.mul(t3, t3, t4);
    p.add(t4, t0, t1);
    p.sub(t3, t3, t4);
    if (Mixed) {
        t2 = a.z;
        p.mul(t4, q.y, a.z);
        p.add(t4, t4, a.y);
        p.mul(y3, q.x, a.z);
        p.add(y3, y3, a.x);
    } else {
        p.mul(t2, a.z, q.z);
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
    }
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
void doublePoint(const Field& p, const EccGroup& g, EccProjPoint& r, const EccProjPoint& a) {
    EccNum t0, t1, t2, t3, x3, y3, z3;
    if (g.aIsZero) {
        p.sqr(t0, a.y);
        p.add(z3, t0, t0);
        p.add(z3, z3, z3);
        p.add(z3, z3, z3);
        p.mul(t1, a.y, a.z);
        p.sqr(t2, a.z);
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
        p.sqr(t0, a.x);
        p.sqr(t1, a.y);
        p.sqr(t2, a.z);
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

// r = a where mask is all-ones, over the field's fixed limb count, inline
// (the formulas' steps are too short for a call).
template <class Field>
inline void limbCmov(EccNum& r, const EccNum& a, EccLimb mask) {
    for (unsigned l = 0; l < Field::Count::value; ++l) r.v[l] = (a.v[l] & mask) | (r.v[l] & ~mask);
}

// All-ones when a is zero, else zero; no branch.
template <class Field>
inline EccLimb limbZeroMask(const EccNum& a) {
    EccLimb acc = 0;
    for (unsigned l = 0; l < Field::Count::value; ++l) acc |= a.v[l];
    return ((acc | (static_cast<EccLimb>(0) - acc)) >> (kEccLimbBits - 1)) - 1;
}

// A point in Jacobian coordinates; Z = 0 is the point at infinity.
struct JacPoint {
    EccNum x, y, z;
};

template <class Field>
void jacDouble(const Field& p, bool aIsZero, JacPoint& r, const JacPoint& a) {
    EccNum t0, t1, t2, t3, x3;
    if (aIsZero) {
        // A = X^2 (t0), B = Y^2, C = B^2, D = 2 ((X + B)^2 - A - C) (t1),
        // E = 3 A (t2), F = E^2 (t3); X3 = F - 2 D, Y3 = E (D - X3) - 8 C.
        EccNum b, c;
        p.sqr(t0, a.x);
        p.sqr(b, a.y);
        p.sqr(c, b);
        p.add(t1, a.x, b);
        p.sqr(t1, t1);
        p.sub(t1, t1, t0);
        p.sub(t1, t1, c);
        p.add(t1, t1, t1);
        p.triple(t2, t0);
        p.sqr(t3, t2);
        p.sub(x3, t3, t1);
        p.sub(x3, x3, t1);
        p.mul(r.z, a.y, a.z);
        p.add(r.z, r.z, r.z);
        p.sub(t1, t1, x3);
        p.mul(t1, t2, t1);
        p.add(c, c, c);
        p.add(c, c, c);
        p.add(c, c, c);
        p.sub(r.y, t1, c);
        r.x = x3;
        return;
    }
    // a = -3: alpha = 3 (X - Z^2)(X + Z^2), beta = X Y^2; the double is
    // (alpha^2 - 8 beta, alpha (4 beta - X3) - 8 Y^4, 2 Y Z), taken here as
    // the same point scaled by 1/2 (X by 1/4, Y by 1/8, Z by 1/2): with
    // alpha halved, as m + m / 2 for m = (X - Z^2)(X + Z^2), X3 = alpha^2 -
    // 2 beta, Y3 = alpha (beta - X3) - Y^4 and Z3 = Y Z, which spares five
    // additions for one halving. The products off the path through alpha
    // sit beside those on it, so they overlap.
    EccNum delta, gamma, beta, alpha, yz;
    p.sqr(delta, a.z);
    p.sqr(gamma, a.y);
    p.sub(t0, a.x, delta);
    p.add(t1, a.x, delta);
    p.mul(t0, t0, t1);
    p.mul(beta, a.x, gamma);
    p.half(alpha, t0);
    p.add(alpha, alpha, t0);
    p.sqr(x3, alpha);
    p.mul(yz, a.y, a.z);
    p.add(t2, beta, beta);
    p.sub(x3, x3, t2);
    p.sub(t2, beta, x3);
    p.mul(t2, alpha, t2);
    p.sqr(gamma, gamma);
    p.sub(r.y, t2, gamma);
    r.x = x3;
    r.z = yz;
}

// X3 = R^2 - H^3 - 2 U1 H^2 and Y3 = R (U1 H^2 - X3) - S1 H^3 of a sum into
// r, from U1, S1, H = U2 - U1 and R = S2 - S1; Z3 is the caller's.
template <class Field>
void jacAddTail(const Field& p, JacPoint& r, const EccNum& u1, const EccNum& s1, const EccNum& h, const EccNum& rr) {
    EccNum hh, hhh, v, t;
    p.sqr(hh, h);
    p.mul(hhh, hh, h);
    p.mul(v, u1, hh);
    p.sqr(r.x, rr);
    p.sub(r.x, r.x, hhh);
    p.add(t, v, v);
    p.sub(r.x, r.x, t);
    p.sub(v, v, r.x);
    p.mul(v, v, rr);
    p.mul(t, hhh, s1);
    p.sub(r.y, v, t);
}

// The sum a + b into sum (neither a nor b), with H = U2 - U1 and R = S2 - S1
// for the cases it does not cover: either point at infinity, H = 0 (equal
// points when R = 0 too, else opposite ones). Z3 = Z1 Z2 H.
template <class Field>
void jacAddSum(const Field& p, JacPoint& sum, EccNum& h, EccNum& rr, const JacPoint& a, const JacPoint& b) {
    EccNum z1z1, z2z2, u1, s1;
    p.sqr(z1z1, a.z);
    p.sqr(z2z2, b.z);
    p.mul(u1, a.x, z2z2);
    p.mul(h, b.x, z1z1);
    p.mul(s1, a.y, b.z);
    p.mul(s1, s1, z2z2);
    p.mul(rr, b.y, a.z);
    p.mul(rr, rr, z1z1);
    p.sub(h, h, u1);
    p.sub(rr, rr, s1);
    p.mul(sum.z, a.z, b.z);
    p.mul(sum.z, sum.z, h);
    jacAddTail(p, sum, u1, s1, h, rr);
}

template <class Field>
void jacAdd(const Field& p, const EccModulus& mod, bool aIsZero, JacPoint& r, const JacPoint& a, const JacPoint& b) {
    if (mod.zeroMask(a.z)) {
        r = b;
        return;
    }
    if (mod.zeroMask(b.z)) {
        r = a;
        return;
    }
    EccNum h, rr;
    JacPoint sum;
    jacAddSum(p, sum, h, rr, a, b);
    if (mod.zeroMask(h)) {
        if (mod.zeroMask(rr)) {
            jacDouble(p, aIsZero, r, a);
        } else {
            mod.setZero(r.z);
        }
        return;
    }
    r = sum;
}

// The mixed sum a + (x, y) into sum (not a), with H = x Z^2 - X and
// R = y Z^3 - Y for the cases it does not cover: a at infinity, H = 0 (equal
// points when R = 0 too, else opposite ones). Z3 = Z H.
template <class Field>
void jacAddAffineSum(const Field& p, JacPoint& sum, EccNum& h, EccNum& rr, const JacPoint& a, const EccNum& x,
                     const EccNum& y) {
    EccNum zz, zzz;
    p.sqr(zz, a.z);
    p.mul(zzz, zz, a.z);
    p.mul(h, x, zz);
    p.mul(rr, y, zzz);
    p.sub(h, h, a.x);
    p.sub(rr, rr, a.y);
    p.mul(sum.z, a.z, h);
    jacAddTail(p, sum, a.x, a.y, h, rr);
}

// a + (x, y) for an affine point.
template <class Field>
void jacAddAffine(const Field& p, const EccModulus& mod, bool aIsZero, JacPoint& r, const JacPoint& a, const EccNum& x,
                  const EccNum& y) {
    if (mod.zeroMask(a.z)) {
        r.x = x;
        r.y = y;
        r.z = mod.montOne();
        return;
    }
    EccNum h, rr;
    JacPoint sum;
    jacAddAffineSum(p, sum, h, rr, a, x, y);
    if (mod.zeroMask(h)) {
        if (mod.zeroMask(rr)) {
            jacDouble(p, aIsZero, r, a);
        } else {
            mod.setZero(r.z);
        }
        return;
    }
    r = sum;
}

// a + (x, y) without a branch, for a caller that rules out equal points
// (the sum is (0, 0, 0) there); opposite ones give Z = 0. (x, y) stands
// for the point at infinity where bInf is all-ones, and a at infinity gives
// (x, y).
template <class Field>
void jacAddAffineDistinct(const Field& p, const EccModulus& mod, JacPoint& r, const JacPoint& a, const EccNum& x,
                          const EccNum& y, EccLimb bInf) {
    EccNum h, rr;
    JacPoint sum;
    jacAddAffineSum(p, sum, h, rr, a, x, y);
    const EccLimb aInf = limbZeroMask<Field>(a.z);
    limbCmov<Field>(sum.x, x, aInf);
    limbCmov<Field>(sum.y, y, aInf);
    limbCmov<Field>(sum.z, mod.montOne(), aInf);
    limbCmov<Field>(sum.x, a.x, bInf);
    limbCmov<Field>(sum.y, a.y, bInf);
    limbCmov<Field>(sum.z, a.z, bInf);
    r = sum;
}

}  // namespace eccformulas
