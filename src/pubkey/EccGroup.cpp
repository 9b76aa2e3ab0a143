#include "pubkey/EccGroup.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pubkey/EccFixedField.h"
#include "pubkey/EccPointFormulas.h"
#include "pubkey/P256Field.h"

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
     "86a272c24088be94769fd16650",
     false},
    {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f",
     "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "07",
     "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
     "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8", true},
};

}  // namespace

namespace {

// The width-5 NAF of a big-endian scalar, least significant digit first:
// odd digits in [-15, 15], each followed by at least four zeros. Returns the
// digit count.
unsigned wnaf5(const unsigned char* kBe, unsigned kLen, signed char* digits) {
    // The scalar as little-endian 32-bit words, with zero words above.
    uint32_t k[kEccMaxBytes / 4 + 3] = {};
    for (unsigned i = 0; i < kLen; ++i) k[i / 4] |= uint32_t(kBe[kLen - 1 - i]) << (8 * (i % 4));
    // Read from bit i upwards, what is left to recode is k >> i plus carry.
    const unsigned bits = 8 * kLen + 1;
    unsigned n = 0, carry = 0;
    for (unsigned i = 0; i < bits;) {
        const uint64_t pair = (uint64_t(k[i / 32 + 1]) << 32) | k[i / 32];
        const unsigned low = unsigned(pair >> (i % 32)) & 31;
        if (((low ^ carry) & 1) == 0) {
            // Even: a zero digit; a carry into an odd bit passes on.
            digits[i++] = 0;
            continue;
        }
        // Odd: the digit takes the low five bits, as a signed value when
        // they exceed 16, which borrows from above.
        int d = int((low + carry) & 31);
        carry = d > 16;
        if (carry) d -= 32;
        digits[i] = static_cast<signed char>(d);
        n = i + 1;
        for (unsigned j = 1; j < 5 && i + j < bits; ++j) digits[i + j] = 0;
        i += 5;
    }
    return n;
}

// Bits [low, low + count) of a big-endian scalar, count at most 8; bits
// outside it read as zero. The positions are public, the bits may be
// secret: no branch or index depends on them.
unsigned windowBits(const unsigned char* kBe, unsigned kLen, int low, unsigned count) {
    unsigned v = 0;
    for (unsigned i = 0; i < count; ++i) {
        const int bit = low + static_cast<int>(i);
        if (bit < 0 || static_cast<unsigned>(bit) >= 8 * kLen) continue;
        v |= ((kBe[kLen - 1 - static_cast<unsigned>(bit) / 8] >> (bit % 8)) & 1u) << i;
    }
    return v;
}

// The signed digit of a window of kBits: its kBits + 1 bits, the lowest
// being the top bit of the window below, stand for a digit in
// [-2^(kBits-1), 2^(kBits-1)] (Booth recoding), so a table holds only the
// positive multiples. Branch-free.
template <unsigned kBits>
void boothDigit(unsigned v, unsigned& magnitude, EccLimb& negative) {
    const unsigned sign = v >> kBits;
    const unsigned mask = 0u - sign;
    const unsigned up = (v + 1) >> 1, down = ((2u << kBits) - v) >> 1;
    magnitude = (up & ~mask) | (down & mask);
    negative = static_cast<EccLimb>(0) - static_cast<EccLimb>(sign);
}

// All-ones when a equals b, without a branch.
EccLimb equalMask(unsigned a, unsigned b) {
    const uint32_t x = a ^ b;
    return static_cast<EccLimb>(0) - static_cast<EccLimb>(((x | (0u - x)) >> 31) ^ 1u);
}

// The points as affine (X/Z, Y/Z, 1), or from Jacobian coordinates (X/Z^2,
// Y/Z^3, 1), with one inversion: prefix[i] takes the product of the first
// i + 1 Z coordinates, none of which may be zero.
template <bool kJacobian, class F, class Point>
void toAffineBatch(const F& f, const EccModulus& p, Point* pts, EccNum* prefix, size_t count) {
    prefix[0] = pts[0].z;
    for (size_t i = 1; i < count; ++i) f.mul(prefix[i], prefix[i - 1], pts[i].z);
    EccNum inv, zi;
    p.inv(inv, prefix[count - 1]);
    for (size_t i = count; i-- > 0;) {
        if (i > 0) {
            f.mul(zi, inv, prefix[i - 1]);
            f.mul(inv, inv, pts[i].z);
        } else {
            zi = inv;
        }
        if (kJacobian) {
            EccNum zz;
            f.sqr(zz, zi);
            f.mul(pts[i].x, pts[i].x, zz);
            f.mul(zi, zi, zz);
            eccWipe(&zz, sizeof zz);
        } else {
            f.mul(pts[i].x, pts[i].x, zi);
        }
        f.mul(pts[i].y, pts[i].y, zi);
        pts[i].z = p.montOne();
    }
    eccWipe(&inv, sizeof inv);
    eccWipe(&zi, sizeof zi);
}

}  // namespace

template <class Field>
struct EccCurveOps {
    using JacPoint = eccformulas::JacPoint;

    static void add(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q) {
        eccformulas::addPoints<false>(Field{g.p}, g, r, a, q);
    }

    static void dbl(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a) {
        eccformulas::doublePoint(Field{g.p}, g, r, a);
    }

    static const EccLimb* combEntry(const EccGroup& g, unsigned window, unsigned j) {
        return &g.comb[(window * EccGroup::kCombEntries + j) * 2 * g.p.limbs()];
    }

    static void baseMul(const EccGroup& g, EccProjPoint& r, const unsigned char* kBe, unsigned kLen) {
        const Field f{g.p};
        const unsigned limbs = g.p.limbs();
        EccProjPoint acc, sum, q;
        EccNum negY;
        g.infinity(acc);
        for (unsigned w = 0; w < g.combWindows; ++w) {
            unsigned magnitude;
            EccLimb negative;
            boothDigit<EccGroup::kCombBits>(
                windowBits(kBe, kLen, static_cast<int>(w * EccGroup::kCombBits) - 1, EccGroup::kCombBits + 1),
                magnitude, negative);
            g.p.setZero(q.x);
            g.p.setZero(q.y);
            for (unsigned j = 0; j < EccGroup::kCombEntries; ++j) {
                const EccLimb mask = equalMask(j + 1, magnitude);
                const EccLimb* e = combEntry(g, w, j);
                for (unsigned l = 0; l < limbs; ++l) {
                    q.x.v[l] |= e[l] & mask;
                    q.y.v[l] |= e[limbs + l] & mask;
                }
            }
            g.p.neg(negY, q.y);
            g.p.cmov(q.y, negY, negative);
            // A zero digit adds nothing: the sum is computed and dropped.
            eccformulas::addPoints<true>(f, g, sum, acc, q);
            const EccLimb keep = ~equalMask(0, magnitude);
            g.p.cmov(acc.x, sum.x, keep);
            g.p.cmov(acc.y, sum.y, keep);
            g.p.cmov(acc.z, sum.z, keep);
        }
        r = acc;
        eccWipe(&acc, sizeof acc);
        eccWipe(&sum, sizeof sum);
        eccWipe(&q, sizeof q);
        eccWipe(&negY, sizeof negY);
    }

    // r's X and Y = those of the affine table[magnitude - 1] of 16
    // entries, or of the point at infinity (0, 1) for 0, reading every
    // entry; Y negated when negative is all-ones. r's Z is left alone. The
    // scan runs over the field's fixed limb count.
    static void selectSigned(const Field& f, EccProjPoint& r, const JacPoint* table, unsigned magnitude,
                             EccLimb negative) {
        constexpr unsigned kLimbs = Field::Count::value;
#if defined(__SSE2__)
        if constexpr (kLimbs * sizeof(EccLimb) == 32) {
            scan32(r, table, magnitude);
        } else
#endif
        {
            scanLimbs(r, table, magnitude);
        }
        const EccLimb none = equalMask(0, magnitude);
        const EccNum& one = f.mod.montOne();
        for (unsigned l = 0; l < kLimbs; ++l) r.y.v[l] |= one.v[l] & none;
        EccNum negY;
        const EccNum zero{};
        f.sub(negY, zero, r.y);
        eccformulas::limbCmov<Field>(r.y, negY, negative);
        eccWipe(&negY, sizeof negY);
    }

    // r's X and Y = table[magnitude - 1]'s, or zeros for 0.
    static void scanLimbs(EccProjPoint& r, const JacPoint* table, unsigned magnitude) {
        constexpr unsigned kLimbs = Field::Count::value;
        EccLimb x[kLimbs] = {}, y[kLimbs] = {};
        for (unsigned j = 0; j < 16; ++j) {
            const EccLimb mask = equalMask(j + 1, magnitude);
            for (unsigned l = 0; l < kLimbs; ++l) {
                x[l] |= table[j].x.v[l] & mask;
                y[l] |= table[j].y.v[l] & mask;
            }
        }
        for (unsigned l = 0; l < kLimbs; ++l) {
            r.x.v[l] = x[l];
            r.y.v[l] = y[l];
        }
        // Four limbs a coordinate stay in registers, where the scan keeps
        // no chain through memory; wider sums may spill, so they are wiped.
        if constexpr (kLimbs > 4) {
            eccWipe(x, sizeof x);
            eccWipe(y, sizeof y);
        }
    }

#if defined(__SSE2__)
    // The same for 32-byte coordinates on 16-byte lanes: the sums stay in
    // vector registers and the masks come from a vector compare.
    static void scan32(EccProjPoint& r, const JacPoint* table, unsigned magnitude) {
        const __m128i want = _mm_set1_epi32(static_cast<int>(magnitude));
        __m128i x0 = _mm_setzero_si128(), x1 = x0, y0 = x0, y1 = x0;
        for (unsigned j = 0; j < 16; ++j) {
            const __m128i mask = _mm_cmpeq_epi32(_mm_set1_epi32(static_cast<int>(j + 1)), want);
            const __m128i* x = reinterpret_cast<const __m128i*>(table[j].x.v);
            const __m128i* y = reinterpret_cast<const __m128i*>(table[j].y.v);
            x0 = _mm_or_si128(x0, _mm_and_si128(_mm_loadu_si128(x), mask));
            x1 = _mm_or_si128(x1, _mm_and_si128(_mm_loadu_si128(x + 1), mask));
            y0 = _mm_or_si128(y0, _mm_and_si128(_mm_loadu_si128(y), mask));
            y1 = _mm_or_si128(y1, _mm_and_si128(_mm_loadu_si128(y + 1), mask));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.x.v), x0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.x.v) + 1, x1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.y.v), y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.y.v) + 1, y1);
    }
#endif

    // (X : Y : Z) is (X Z, Y Z^2, Z) in Jacobian terms and back (X Z, Y,
    // Z^3); the point at infinity comes back as (0, 0, 0) and takes Y = 1
    // again.
    static void toJacobian(const Field& f, JacPoint& r, const EccProjPoint& a) {
        EccNum zz;
        f.sqr(zz, a.z);
        f.mul(r.x, a.x, a.z);
        f.mul(r.y, a.y, zz);
        r.z = a.z;
        eccWipe(&zz, sizeof zz);
    }
    static void toProjective(const EccGroup& g, const Field& f, EccProjPoint& r, const JacPoint& a) {
        EccNum zz;
        f.sqr(zz, a.z);
        f.mul(r.z, zz, a.z);
        f.mul(r.x, a.x, a.z);
        r.y = a.y;
        g.p.cmov(r.y, g.p.montOne(), g.p.zeroMask(r.z));
        eccWipe(&zz, sizeof zz);
    }

    // Signed 5-bit windows over P .. 16P, made affine: the doublings in
    // Jacobian coordinates, which double for fewer products. In the upper
    // windows the sum is 32 m P + d P with |d| <= 16 and |32 m| + 16 below
    // the order (m from the digits above), so the two points are equal
    // only when m = 0, where the accumulator is the point at infinity: the
    // mixed Jacobian addition, which only fails on equal points, holds
    // there. The lowest windows, where the accumulator may reach the entry,
    // take the complete mixed addition.
    static void scalarMul(const EccGroup& g, EccProjPoint& r, const unsigned char* kBe, unsigned kLen,
                          const EccProjPoint& pt) {
        using eccformulas::addPoints;
        using eccformulas::jacAddAffineDistinct;
        using eccformulas::jacDouble;
        constexpr unsigned kBits = 5;
        const Field f{g.p};
        JacPoint table[16], jac;
        EccProjPoint sel, acc, sum;
        EccNum prefix[16];
        buildTable(g, f, table, prefix, pt);
        // |32 m| stays below 2^(8 kLen - 5 w) + 32; window `low` and above
        // keep that under half the order.
        const int excess = static_cast<int>(8 * kLen) - static_cast<int>(g.n.bits()) + 2;
        const unsigned low = excess <= static_cast<int>(kBits) ? 1u : static_cast<unsigned>(excess + kBits - 1) / kBits;
        jac.x = jac.y = g.p.montOne();
        g.p.setZero(jac.z);
        // The top window reaches past the scalar, so its digit needs no
        // carry from above; the point at infinity below it needs no
        // doubling.
        const unsigned top = 8 * kLen / kBits;
        for (unsigned w = top + 1; w-- > 0;) {
            if (w != top)
                for (unsigned j = 0; j < kBits; ++j) jacDouble(f, g.aIsZero, jac, jac);
            unsigned magnitude;
            EccLimb negative;
            boothDigit<kBits>(windowBits(kBe, kLen, static_cast<int>(w * kBits) - 1, kBits + 1), magnitude, negative);
            selectSigned(f, sel, table, magnitude, negative);
            const EccLimb none = equalMask(0, magnitude);
            if (w >= low) {
                jacAddAffineDistinct(f, g.p, jac, jac, sel.x, sel.y, none);
                continue;
            }
            // A zero digit adds nothing: the sum is computed and dropped.
            toProjective(g, f, acc, jac);
            addPoints<true>(f, g, sum, acc, sel);
            eccformulas::limbCmov<Field>(acc.x, sum.x, ~none);
            eccformulas::limbCmov<Field>(acc.y, sum.y, ~none);
            eccformulas::limbCmov<Field>(acc.z, sum.z, ~none);
            if (w > 0) toJacobian(f, jac, acc);
        }
        // The point at infinity has no affine form (its table came out as
        // zeros), so its product is set here.
        const EccLimb ptInf = g.p.zeroMask(pt.z);
        EccProjPoint inf;
        g.infinity(inf);
        g.p.cmov(acc.x, inf.x, ptInf);
        g.p.cmov(acc.y, inf.y, ptInf);
        g.p.cmov(acc.z, inf.z, ptInf);
        r = acc;
        eccWipe(table, sizeof table);
        eccWipe(prefix, sizeof prefix);
        eccWipe(&acc, sizeof acc);
        eccWipe(&sum, sizeof sum);
        eccWipe(&sel, sizeof sel);
        eccWipe(&jac, sizeof jac);
    }

    // table[i] = (i + 1) P, affine: the even multiples doubled from the
    // half, the odd ones P added to the one below. P has prime order
    // (above 17), so no sum meets equal or opposite points; the point at
    // infinity gives zeros throughout.
    static void buildTable(const EccGroup& g, const Field& f, JacPoint* table, EccNum* prefix, const EccProjPoint& pt) {
        toJacobian(f, table[0], pt);
        EccNum h, rr;
        for (unsigned i = 1; i < 16; ++i) {
            if (i % 2)
                eccformulas::jacDouble(f, g.aIsZero, table[i], table[i / 2]);
            else
                eccformulas::jacAddSum(f, table[i], h, rr, table[i - 1], table[0]);
        }
        toAffineBatch<true>(f, g.p, table, prefix, 16);
        eccWipe(&h, sizeof h);
        eccWipe(&rr, sizeof rr);
    }

    static bool publicCheckX(const EccGroup& g, const unsigned char* u1, const unsigned char* u2, const EccProjPoint& q,
                             const EccNum& r) {
        using namespace eccformulas;
        const Field f{g.p};
        const EccModulus& p = g.p;
        const unsigned limbs = p.limbs(), nb = g.n.bytes();

        // u1 G from the comb, skipping zero digits.
        JacPoint acc;
        acc.x = acc.y = p.montOne();
        p.setZero(acc.z);
        EccNum x, y;
        p.setZero(x);
        p.setZero(y);
        for (unsigned w = 0; w < g.combWindows; ++w) {
            unsigned magnitude;
            EccLimb negative;
            boothDigit<EccGroup::kCombBits>(
                windowBits(u1, nb, static_cast<int>(w * EccGroup::kCombBits) - 1, EccGroup::kCombBits + 1), magnitude,
                negative);
            if (magnitude == 0) continue;
            const EccLimb* e = combEntry(g, w, magnitude - 1);
            for (unsigned l = 0; l < limbs; ++l) {
                x.v[l] = e[l];
                y.v[l] = e[limbs + l];
            }
            if (negative) p.neg(y, y);
            jacAddAffine(f, p, g.aIsZero, acc, acc, x, y);
        }

        // u2 Q by its width-5 NAF over Q, 3Q, ..., 15Q.
        JacPoint odd[8], twice, acc2;
        p.mul(odd[0].x, q.x, q.z);
        p.sqr(odd[0].y, q.z);
        p.mul(odd[0].y, odd[0].y, q.y);
        odd[0].z = q.z;
        jacDouble(f, g.aIsZero, twice, odd[0]);
        for (int i = 1; i < 8; ++i) jacAdd(f, p, g.aIsZero, odd[i], odd[i - 1], twice);
        signed char digits[8 * kEccMaxBytes + 2];
        unsigned count = wnaf5(u2, nb, digits);
        acc2 = acc;
        p.setZero(acc2.z);
        bool started = false;
        while (count-- > 0) {
            if (started) jacDouble(f, g.aIsZero, acc2, acc2);
            const int d = digits[count];
            if (d == 0) continue;
            JacPoint t = odd[(d > 0 ? d : -d) / 2];
            if (d < 0) p.neg(t.y, t.y);
            jacAdd(f, p, g.aIsZero, acc2, acc2, t);
            started = true;
        }
        jacAdd(f, p, g.aIsZero, acc, acc, acc2);
        if (p.zeroMask(acc.z)) return false;

        // x = X / Z^2 is r or, when that is still below p, r + n.
        EccNum z2, t;
        p.sqr(z2, acc.z);
        p.toMont(t, r);
        p.mul(t, t, z2);
        if (p.equalMask(t, acc.x)) return true;
        EccNum rn;
        p.setZero(rn);
        EccLimb carry = 0, borrow = 0;
        for (unsigned l = 0; l < limbs; ++l) {
            const EccWide s = static_cast<EccWide>(r.v[l]) + g.n.modulus().v[l] + carry;
            rn.v[l] = static_cast<EccLimb>(s);
            carry = static_cast<EccLimb>(s >> kEccLimbBits);
            const EccWide d = static_cast<EccWide>(rn.v[l]) - p.modulus().v[l] - borrow;
            borrow = static_cast<EccLimb>(d >> kEccLimbBits) & 1;
        }
        if (carry || !borrow) return false;
        p.toMont(t, rn);
        p.mul(t, t, z2);
        return p.equalMask(t, acc.x) != 0;
    }
};

// The routines over two fields, one with the assembly and one without,
// chosen per call: a whole point product then compiles to one path instead
// of testing for it in every field operation.
template <class Fast, class Portable>
struct EccPathOps {
    static void add(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a, const EccProjPoint& q) {
        (eccAdxAvailable() ? EccCurveOps<Fast>::add : EccCurveOps<Portable>::add)(g, r, a, q);
    }
    static void dbl(const EccGroup& g, EccProjPoint& r, const EccProjPoint& a) {
        (eccAdxAvailable() ? EccCurveOps<Fast>::dbl : EccCurveOps<Portable>::dbl)(g, r, a);
    }
    static void scalarMul(const EccGroup& g, EccProjPoint& r, const unsigned char* kBe, unsigned kLen,
                          const EccProjPoint& pt) {
        (eccAdxAvailable() ? EccCurveOps<Fast>::scalarMul : EccCurveOps<Portable>::scalarMul)(g, r, kBe, kLen, pt);
    }
    static void baseMul(const EccGroup& g, EccProjPoint& r, const unsigned char* kBe, unsigned kLen) {
        (eccAdxAvailable() ? EccCurveOps<Fast>::baseMul : EccCurveOps<Portable>::baseMul)(g, r, kBe, kLen);
    }
    static bool publicCheckX(const EccGroup& g, const unsigned char* u1, const unsigned char* u2, const EccProjPoint& q,
                             const EccNum& r) {
        return (eccAdxAvailable() ? EccCurveOps<Fast>::publicCheckX : EccCurveOps<Portable>::publicCheckX)(g, u1, u2, q,
                                                                                                           r);
    }
};

template <class Ops>
void EccGroup::bind() {
    m_add = Ops::add;
    m_dbl = Ops::dbl;
    m_scalarMul = Ops::scalarMul;
    m_baseMul = Ops::baseMul;
    m_publicCheckX = Ops::publicCheckX;
}

EccGroup::EccGroup(EccCurveId which) : id(which), aIsZero(kCurves[which].aIsZero) {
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
    if (P256Field::matches(p.modulus(), p.limbs())) {
#if defined(LV_ECC_HAVE_ADX)
        bind<EccPathOps<P256Field::Adx, P256Field::Portable>>();
#else
        bind<EccCurveOps<P256Field::Portable>>();
#endif
    } else {
        eccForLimbCount(p.limbs(), [this](auto count) {
            this->template bind<EccCurveOps<typename EccFixedField<decltype(count)::value>::Bound>>();
        });
    }
    buildComb();
}

void EccGroup::buildComb() {
    const unsigned limbs = p.limbs();
    combWindows = (n.bits() + kCombBits) / kCombBits;
    std::vector<EccProjPoint> points(combWindows * kCombEntries);
    EccProjPoint step = g;
    for (unsigned w = 0; w < combWindows; ++w) {
        EccProjPoint* row = &points[w * kCombEntries];
        row[0] = step;
        for (unsigned j = 1; j < kCombEntries; ++j) add(row[j], row[j - 1], step);
        dbl(step, row[kCombEntries - 1]);
    }
    // None of the Z coordinates is zero: the order is a prime above 2^6.
    std::vector<EccNum> prefix(points.size());
    toAffineBatch<false>(p, p, points.data(), prefix.data(), points.size());
    comb.assign(points.size() * 2 * limbs, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        for (unsigned l = 0; l < limbs; ++l) {
            comb[i * 2 * limbs + l] = points[i].x.v[l];
            comb[i * 2 * limbs + limbs + l] = points[i].y.v[l];
        }
    }
}

void EccGroup::infinity(EccProjPoint& r) const {
    p.setZero(r.x);
    r.y = p.montOne();
    p.setZero(r.z);
}

bool EccGroup::toAffineBytes(const EccProjPoint& pt, unsigned char* xOut, unsigned char* yOut) const {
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

bool EccGroup::fromAffineBytes(EccProjPoint& r, const unsigned char* xb, const unsigned char* yb, unsigned len) const {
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

const EccGroup* eccGroup(EccCurveId id) {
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
        default: return nullptr;
    }
}

bool eccCurveParameters(EccCurveId id, EccCurveParams& out) {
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
