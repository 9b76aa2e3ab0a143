// The short-Weierstrass groups behind the EC keys: secp256r1, secp384r1,
// secp521r1 (a = -3) and secp256k1 (a = 0). Products with secret scalars
// run in projective coordinates with the complete addition formulas of
// Renes, Costello and Batina (2016), so one branch-free routine adds,
// doubles and handles the point at infinity; signature checks, on public
// values only, take the cheaper Jacobian formulas and branch freely.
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
    // The fixed-base comb: for every signed 6-bit window w of a scalar, the
    // affine points j * 64^w * G for j = 1 .. 32, each x then y in
    // Montgomery form over p.limbs() limbs.
    static constexpr unsigned kCombBits = 6;
    static constexpr unsigned kCombEntries = 1u << (kCombBits - 1);
    std::vector<EccLimb> comb;
    unsigned combWindows = 0;

    explicit EccGroup(EccCurveId which);

    unsigned fieldBytes() const { return p.bytes(); }

    void add(EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& b) const { m_add(*this, r, a, b); }
    // 2a, complete as add is.
    void dbl(EccProjPoint& r, const EccProjPoint& a) const { m_dbl(*this, r, a); }
    void infinity(EccProjPoint& r) const;
    // [k]P, k big-endian of any length up to the order's byte size; the
    // time depends on that length only.
    void scalarMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen, const EccProjPoint& pt) const {
        m_scalarMul(*this, r, kBe, kLen, pt);
    }
    // [k]G from the comb: one addition per window, no doublings, every
    // table entry of a window read; k big-endian of the order's byte size.
    void baseMul(EccProjPoint& r, const unsigned char* kBe, unsigned kLen) const { m_baseMul(*this, r, kBe, kLen); }
    // For public inputs only (ECDSA verification), in time that depends on
    // them: whether u1 G + u2 Q is a finite point whose x coordinate,
    // reduced mod n, equals r (a plain value below n). u1 and u2 are
    // big-endian of the order's byte size.
    bool publicCheckX(const unsigned char* u1, const unsigned char* u2, const EccProjPoint& q, const EccNum& r) const {
        return m_publicCheckX(*this, u1, u2, q, r);
    }
    // Affine x and y as plain big-endian bytes of fieldBytes() each; false
    // for the point at infinity.
    bool toAffineBytes(const EccProjPoint& pt, unsigned char* xOut, unsigned char* yOut) const;
    // Loads affine coordinates, checking that each is below p and that the
    // point is on the curve (so it is not the point at infinity either).
    bool fromAffineBytes(EccProjPoint& r, const unsigned char* x, const unsigned char* y, unsigned len) const;

private:
    template <class Field>
    friend struct EccCurveOps;
    template <class Field>
    void bind();
    void buildComb();

    // The routines instantiated for this group's field, chosen at
    // construction.
    void (*m_add)(const EccGroup&, EccProjPoint&, const EccProjPoint&, const EccProjPoint&) = nullptr;
    void (*m_dbl)(const EccGroup&, EccProjPoint&, const EccProjPoint&) = nullptr;
    void (*m_scalarMul)(const EccGroup&, EccProjPoint&, const unsigned char*, unsigned, const EccProjPoint&) = nullptr;
    void (*m_baseMul)(const EccGroup&, EccProjPoint&, const unsigned char*, unsigned) = nullptr;
    bool (*m_publicCheckX)(const EccGroup&, const unsigned char*, const unsigned char*, const EccProjPoint&,
                           const EccNum&) = nullptr;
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
