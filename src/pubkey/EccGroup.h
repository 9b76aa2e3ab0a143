// The short-Weierstrass groups behind the EC keys: secp256r1, secp384r1,
// secp521r1 (a = -3) and secp256k1 (a = 0), in projective coordinates with
// the complete addition formulas of Renes, Costello and Batina (2016), so
// one branch-free routine adds, doubles and handles the point at infinity.
#pragma once

#include <vector>

#include "core/DataBuffer.h"
#include "pubkey/EccModArith.h"

enum EccCurveId { kEccNone = 0, kEccP256 = 1, kEccP384 = 2, kEccP521 = 3, kEccSecp256k1 = 4 };

// (X : Y : Z) with x = X/Z and y = Y/Z, in Montgomery form; Z = 0 is the
// point at infinity.
struct EccProjPoint {
    EccNum x, y, z;
};

struct EccGroup {
    EccCurveId id;
    EccModulus p;  // the field
    EccModulus n;  // the group order
    EccNum b, b3;
    EccProjPoint g;
    bool aIsZero;
    // j * 16^w * G at [w * 16 + j], for every 4-bit window w of a scalar.
    std::vector<EccProjPoint> baseTable;

    explicit EccGroup(EccCurveId which);

    unsigned fieldBytes() const { return p.bytes(); }

    void add(EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& b) const;
    // 2a, complete as add is.
    void dbl(EccProjPoint& r, const EccProjPoint& a) const;
    void infinity(EccProjPoint& r) const;
    // [k]P, k big-endian of any length up to the order's byte size; the
    // time depends on that length only.
    void scalarMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen, const EccProjPoint& pt) const;
    // [k]G from the precomputed multiples of G: one addition per 4-bit
    // window and no doublings; k must be exactly the order's byte size.
    void baseMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen) const;
    // The same two products for public scalars only (signature checks):
    // their time depends on the scalar's digits.
    void publicBaseMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen) const;
    void publicScalarMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen, const EccProjPoint& pt) const;
    // Affine x and y as plain big-endian bytes of fieldBytes() each; false
    // for the point at infinity.
    bool toAffineBytes(const EccProjPoint& pt, unsigned char* xOut, unsigned char* yOut) const;
    // Loads affine coordinates, checking that each is below p and that the
    // point is on the curve (so it is not the point at infinity either).
    bool fromAffineBytes(EccProjPoint& r, const unsigned char* x, const unsigned char* y, unsigned len) const;

private:
    // r = row[index] of a 16-entry table, reading every entry.
    void select16(EccProjPoint& r, const EccProjPoint* row, unsigned index) const;
    // add, with the field operations inlined for the field's limb count.
    void (*m_add)(const EccGroup&, EccProjPoint&, const EccProjPoint&, const EccProjPoint&);
    void (*m_dbl)(const EccGroup&, EccProjPoint&, const EccProjPoint&);
};

// The group of a curve, built on first use; null for kEccNone.
const EccGroup* eccGroup(EccCurveId id);

// The domain parameters of a curve as big-endian bytes of the field size
// (the order n of its own size), for the explicit ECParameters form
// (SEC 1 section C.2); the cofactor of every supported curve is 1.
struct EccCurveParams {
    DataBuffer p, a, b, gx, gy, n;
};
bool eccCurveParameters(EccCurveId id, EccCurveParams& out);
