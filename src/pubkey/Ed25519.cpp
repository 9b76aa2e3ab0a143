/*
 * Derives Ed25519 public keys, signs messages and checks signatures. One shared EdGroup, built on
 * first use, holds the curve constants, the group order and a table of base-point multiples;
 * afterwards it is only read. Points are computed in extended coordinates over the field type,
 * while scalars go through EccModulus in Montgomery form and return as little-endian bytes.
 * Signing expands the seed, multiplies the base point through the table, encodes the result and
 * combines hashes with the secret scalar. Checking decodes the public key, rebuilds the hash and
 * compares a recomputed point encoding with the first half of the signature.
 */
#include "pubkey/Ed25519.h"

#include <cstring>
#include <vector>

#include "crypto/Sha2.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519Field.h"
#include "pubkey/EccModArith.h"

namespace {

using F = Field25519Ops;
using Fe = F::Elem;
using Mask = F::Mask;

// Extended twisted Edwards coordinates (X : Y : Z : T), x = X/Z, y = Y/Z,
// xy = T/Z.
struct EdPoint {
    // The additions multiply by t, so whatever changes x or y has to keep t in step; negating a
    // point flips both x and t.
    Fe x, y, z, t;
};

// An affine point kept for mixed additions: (y + x, y - x, 2 d x y). The
// identity is (1, 1, 0); the negation swaps the first two and negates the
// third.
struct NielsPoint {
    Fe yPlusX, yMinusX, xy2d;
};

// A big-endian hex constant below p.
Fe constantHex(const char* hex) {
    // The text has to supply all 32 bytes, leading zeros included, because be is read whole. It is
    // turned round because load takes little-endian bytes.
    unsigned char be[32], le[32];
    eccHexToBytes(hex, be, 32);
    for (int i = 0; i < 32; ++i) le[i] = be[31 - i];
    Fe r;
    F::load(r, le);
    return r;
}

// All-ones when a == b (both below 16).
inline Mask selectMask(unsigned a, unsigned b) {
    // Equal inputs give 0 - 1, which wraps and sets bit 31. Different ones give a xor between 1
    // and 15, so 5 and 7 leave 2 - 1 = 1 and a clear top bit.
    return static_cast<Mask>(0) - static_cast<Mask>((((a ^ b) - 1u) >> 31) & 1u);
}

struct EdGroup {
    EccModulus l;
    // The d of -x^2 + y^2 = 1 + d x^2 y^2, from which decode solves x^2 = (y^2 - 1) / (d y^2 + 1).
    Fe d = constantHex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
    Fe d2;
    Fe sqrtM1 = constantHex("2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");  // 2^((p-1)/4)
    EdPoint base;
    // j * 16^w * B at [w * 8 + j - 1], j = 1..8, for the 64 signed digits
    // of a scalar.
    std::vector<NielsPoint> baseTable;

    EdGroup() {
        l.initHex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
        F::add(d2, d, d);
        static const unsigned char kBase[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
        // decode reads d and sqrtM1, and the additions that fill the table read d2, so those three
        // must be set before this point.
        decode(base, kBase);
        std::vector<EdPoint> multiples(64 * 8);
        EdPoint step = base, multiple;
        // step is 16^w * B at the top of each round. Row 1 therefore holds 16B, 32B and so on up
        // to 128B.
        for (unsigned w = 0; w < 64; ++w) {
            multiple = step;
            for (unsigned j = 0; j < 8; ++j) {
                multiples[w * 8 + j] = multiple;
                add(multiple, multiple, step);
            }
            // multiple is now 9 * step; step becomes 16 * step.
            for (int j = 9; j < 16; ++j) add(multiple, multiple, step);
            step = multiple;
        }
        toNiels(multiples);
    }

    // baseTable from the points, all their z inverted at the cost of one
    // inversion: the running products of z, inverted once, and unwound.
    void toNiels(const std::vector<EdPoint>& pts) {
        const size_t n = pts.size();
        std::vector<Fe> prefix(n);
        prefix[0] = pts[0].z;
        for (size_t i = 1; i < n; ++i) F::mul(prefix[i], prefix[i - 1], pts[i].z);
        Fe inv, zi, x, y;
        F::invert(inv, prefix[n - 1]);
        baseTable.resize(n);
        for (size_t i = n; i-- > 0;) {
            if (i > 0) {
                // Here inv is the inverse of z0 ... zi, so multiplying by the product before i
                // leaves 1 / zi. Only then may zi be dropped from inv for the next round. A single
                // zero z would spoil the whole table, and the list must not be empty.
                F::mul(zi, inv, prefix[i - 1]);
                F::mul(inv, inv, pts[i].z);
            } else {
                zi = inv;
            }
            NielsPoint& r = baseTable[i];
            F::mul(x, pts[i].x, zi);
            F::mul(y, pts[i].y, zi);
            F::add(r.yPlusX, y, x);
            F::sub(r.yMinusX, y, x);
            F::mul(r.xy2d, x, y);
            F::mul(r.xy2d, r.xy2d, d2);
        }
    }

    static void identity(EdPoint& r) {
        F::zero(r.x);
        F::one(r.y);
        F::one(r.z);
        F::zero(r.t);
    }

    // The unified addition of Hisil, Wong, Carter and Dawson for a = -1; it
    // also doubles, and holds for every pair of points.
    void add(EdPoint& r, const EdPoint& a, const EdPoint& b) const {
        // E / G is the new x and H / Fv the new y; the four products put both over the common z =
        // Fv * G with t = E * H. The inputs are read in full before r is written, so r may be a or
        // b.
        Fe A, B, C, D, E, Fv, G, H, t;
        F::sub(A, a.y, a.x);
        F::sub(t, b.y, b.x);
        F::mul(A, A, t);
        F::add(B, a.y, a.x);
        F::add(t, b.y, b.x);
        F::mul(B, B, t);
        F::mul(C, a.t, d2);
        F::mul(C, C, b.t);
        F::mul(D, a.z, b.z);
        F::add(D, D, D);
        F::sub(E, B, A);
        F::sub(Fv, D, C);
        F::add(G, D, C);
        F::add(H, B, A);
        F::mul(r.x, E, Fv);
        F::mul(r.y, G, H);
        F::mul(r.t, E, H);
        F::mul(r.z, Fv, G);
    }

    // r = a + b for an affine b, as add() with b's z = 1 and its products
    // kept.
    static void addNiels(EdPoint& r, const EdPoint& a, const NielsPoint& b) {
        // Seven multiplications instead of nine: the entry already contains the factor 2d, and z =
        // 1 turns the product of the z values into a plain doubling.
        Fe A, B, C, D, E, Fv, G, H;
        F::sub(A, a.y, a.x);
        F::mul(A, A, b.yMinusX);
        F::add(B, a.y, a.x);
        F::mul(B, B, b.yPlusX);
        F::mul(C, a.t, b.xy2d);
        F::add(D, a.z, a.z);
        F::sub(E, B, A);
        F::sub(Fv, D, C);
        F::add(G, D, C);
        F::add(H, B, A);
        F::mul(r.x, E, Fv);
        F::mul(r.y, G, H);
        F::mul(r.t, E, H);
        F::mul(r.z, Fv, G);
    }

    static void cmovPoint(EdPoint& r, const EdPoint& a, Mask mask) {
        F::cmov(r.x, a.x, mask);
        F::cmov(r.y, a.y, mask);
        F::cmov(r.z, a.z, mask);
        F::cmov(r.t, a.t, mask);
    }

    // [k]B for a 32-byte little-endian k below 2^255: one mixed addition
    // per window. The nibbles are recoded to digits in [-8, 8], whose
    // magnitude picks a row entry through masks and whose sign swaps and
    // negates it, so neither indexes or branches.
    void baseMul(EdPoint& r, const unsigned char k[32]) const {
        signed char digit[64];
        for (unsigned i = 0; i < 32; ++i) {
            digit[2 * i] = static_cast<signed char>(k[i] & 15);
            digit[2 * i + 1] = static_cast<signed char>(k[i] >> 4);
        }
        // A digit of 8 or more gives 16 away to the next one. The low byte 0x9c has nibbles 12 and
        // 9: 12 becomes -4 with carry 1, then 9 + 1 = 10 becomes -6 with carry 1, and 256 - 96 - 4
        // = 156. The last digit passes no carry on; k below 2^255 keeps it at 8 or less, within
        // the table row.
        for (unsigned i = 0; i < 63; ++i) {
            const signed char carry = static_cast<signed char>((digit[i] + 8) >> 4);
            digit[i] = static_cast<signed char>(digit[i] - carry * 16);
            digit[i + 1] = static_cast<signed char>(digit[i + 1] + carry);
        }
        EdPoint acc;
        NielsPoint sel;
        Fe negXy;
        identity(acc);
        // No doublings are needed, since row w already contains the factor 16^w.
        for (unsigned w = 0; w < 64; ++w) {
            // Two's complement negation without a branch: for -3 the xor with all-ones gives 2,
            // and adding isNeg gives 3.
            const unsigned isNeg = static_cast<unsigned>(static_cast<int>(digit[w])) >> 31;
            const Mask negative = static_cast<Mask>(0) - static_cast<Mask>(isNeg);
            const unsigned sign = 0u - isNeg;
            const unsigned magnitude = (static_cast<unsigned>(static_cast<int>(digit[w])) ^ sign) + isNeg;
            // Starting from the identity makes digit 0 work: no entry matches, and the addition
            // leaves acc unchanged in value. All eight entries are read whatever the digit is.
            F::one(sel.yPlusX);
            F::one(sel.yMinusX);
            F::zero(sel.xy2d);
            const NielsPoint* row = &baseTable[w * 8];
            for (unsigned j = 0; j < 8; ++j) {
                const Mask hit = selectMask(j + 1, magnitude);
                F::cmov(sel.yPlusX, row[j].yPlusX, hit);
                F::cmov(sel.yMinusX, row[j].yMinusX, hit);
                F::cmov(sel.xy2d, row[j].xy2d, hit);
            }
            F::cswap(sel.yPlusX, sel.yMinusX, negative);
            F::neg(negXy, sel.xy2d);
            F::cmov(sel.xy2d, negXy, negative);
            addNiels(acc, acc, sel);
        }
        r = acc;
        eccWipe(digit, sizeof digit);
        eccWipe(&acc, sizeof acc);
        eccWipe(&sel, sizeof sel);
        eccWipe(&negXy, sizeof negXy);
    }

    // [k]P for a 32-byte little-endian k: 4-bit windows, every table entry
    // read on every step.
    void scalarMul(EdPoint& r, const unsigned char k[32], const EdPoint& pt) const {
        EdPoint table[16];
        identity(table[0]);
        table[1] = pt;
        for (int i = 2; i < 16; ++i) add(table[i], table[i - 1], pt);
        EdPoint acc, sel;
        identity(acc);
        // Goes from the top nibble down, multiplying acc by 16 before each addition. Odd i is the
        // high half of byte i / 2, so i = 63 reads k[31] >> 4. Nibble 0 selects the identity, so
        // the addition is never skipped.
        for (int i = 63; i >= 0; --i) {
            for (int j = 0; j < 4; ++j) add(acc, acc, acc);
            const unsigned nib = (k[i >> 1] >> ((i & 1) * 4)) & 15;
            identity(sel);
            for (unsigned w = 0; w < 16; ++w) cmovPoint(sel, table[w], selectMask(w, nib));
            add(acc, acc, sel);
        }
        r = acc;
        eccWipe(table, sizeof table);
        eccWipe(&acc, sizeof acc);
        eccWipe(&sel, sizeof sel);
    }

    void encode(unsigned char out[32], const EdPoint& pt) const {
        Fe zi, x, y;
        F::invert(zi, pt.z);
        F::mul(x, pt.x, zi);
        F::mul(y, pt.y, zi);
        F::store(out, y);
        // A reduced y is below 2^255, which leaves the top bit free for the parity of x.
        out[31] |= static_cast<unsigned char>(fe25519IsOdd<F>(x) << 7);
        eccWipe(&x, sizeof x);
        eccWipe(&y, sizeof y);
    }

    // RFC 8032 section 5.1.3, rejecting y >= p and the encoding of x = 0
    // with the sign bit set.
    bool decode(EdPoint& r, const unsigned char in[32]) const {
        unsigned char yb[32], canon[32];
        memcpy(yb, in, 32);
        const unsigned sign = yb[31] >> 7;
        // The sign bit is taken off before y is loaded. store writes the reduced value, so an
        // encoding of p + 1 comes back as 1 and the comparison fails.
        yb[31] &= 0x7f;
        Fe y;
        F::load(y, yb);
        F::store(canon, y);
        if (memcmp(canon, yb, 32) != 0) return false;
        Fe one, yy, u, v, v3, t, x, vxx, negU;
        F::one(one);
        F::sqr(yy, y);
        F::sub(u, yy, one);
        F::mul(v, d, yy);
        F::add(v, v, one);
        // x = u v^3 (u v^7)^((p-5)/8)
        F::sqr(v3, v);
        F::mul(v3, v3, v);
        F::sqr(t, v3);
        F::mul(t, t, v);
        F::mul(t, t, u);
        F::pow22523(t, t);
        F::mul(x, u, v3);
        F::mul(x, x, t);
        F::sqr(vxx, x);
        F::mul(vxx, vxx, v);
        F::neg(negU, u);
        // The candidate satisfies v x^2 = u, or -u, or else u / v has no square root. In the
        // second case multiplying x by the root of -1 flips the sign of x^2 and gives the wanted
        // root.
        if (!fe25519Equal<F>(vxx, u)) {
            if (!fe25519Equal<F>(vxx, negU)) return false;
            F::mul(x, x, sqrtM1);
        }
        if (fe25519IsZero<F>(x) && sign) return false;
        // p is odd, so x and p - x differ in parity and exactly one matches the sign bit. Zero has
        // no second root, hence the refusal just above.
        if (fe25519IsOdd<F>(x) != sign) F::neg(x, x);
        r.x = x;
        r.y = y;
        F::one(r.z);
        F::mul(r.t, x, y);
        return true;
    }

    // A little-endian value of up to 64 bytes reduced mod L, Montgomery form.
    void reduceLe(EccNum& out, const unsigned char* le, unsigned n) const {
        // n may be at most 64, the size of be and also the widest input reduceToMont takes for a
        // four-limb, 256-bit R.
        unsigned char be[64];
        for (unsigned i = 0; i < n; ++i) be[i] = le[n - 1 - i];
        l.reduceToMont(out, be, n);
        eccWipe(be, sizeof be);
    }

    // The output is below the group order, and therefore below the 2^255 that baseMul demands.
    void scalarToLe(unsigned char out[32], const EccNum& mont) const {
        EccNum plain;
        l.fromMont(plain, mont);
        unsigned char be[32];
        l.toBytes(plain, be);
        for (int i = 0; i < 32; ++i) out[i] = be[31 - i];
        eccWipe(be, sizeof be);
        eccWipe(&plain, sizeof plain);
    }
};

const EdGroup& group() {
    static const EdGroup g;
    return g;
}

// "SigEd25519 no Ed25519 collisions", flag 0, empty context (RFC 8032
// section 5.1).
void addDom2(_lvSha2& sha, bool ctx) {
    if (!ctx) return;
    static const char kDom[] = "SigEd25519 no Ed25519 collisions";
    static const unsigned char kFlags[2] = {0, 0};
    sha.AddData(kDom, sizeof kDom - 1);
    sha.AddData(kFlags, 2);
}

// The first half of the hash becomes the secret scalar: its low three bits are cleared, making it
// a multiple of 8, bit 255 is cleared and bit 254 set. The second half is left alone for signCore,
// which hashes it into the nonce.
void expandSeed(const unsigned char seed[32], unsigned char h[64]) {
    _lvSha2::calcSha512_bytes(seed, 32, h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
}

bool signCore(unsigned char sig[64], const unsigned char* msg, unsigned msgLen, const unsigned char seed[32],
              const unsigned char pub[32], bool ctx) {
    const EdGroup& g = group();
    unsigned char h[64], digest[64], ownPub[32];
    expandSeed(seed, h);
    EdPoint pt;
    g.baseMul(pt, h);
    g.encode(ownPub, pt);
    // A public key passed in must match the seed. The nonce depends on the seed and message alone,
    // so hashing a different key with the same nonce would let two signatures reveal the secret
    // scalar.
    if (pub && memcmp(ownPub, pub, 32) != 0) {
        eccWipe(h, sizeof h);
        return false;
    }

    _lvSha2 sha(512);
    addDom2(sha, ctx);
    sha.AddData(h + 32, 32);
    sha.AddData(msg, msgLen);
    sha.FinalDigest(digest);
    EccNum r, k, a, s;
    g.reduceLe(r, digest, 64);
    unsigned char rLe[32];
    g.scalarToLe(rLe, r);
    g.baseMul(pt, rLe);
    g.encode(sig, pt);

    addDom2(sha, ctx);
    sha.AddData(sig, 32);
    sha.AddData(ownPub, 32);
    sha.AddData(msg, msgLen);
    sha.FinalDigest(digest);
    g.reduceLe(k, digest, 64);
    // The clamped scalar exceeds the group order, but B has that order, so reducing it changes no
    // multiple of B. In Montgomery form the next lines compute s = k * a + r, with one factor R
    // lost in mul and one kept.
    g.reduceLe(a, h, 32);
    g.l.mul(s, k, a);
    g.l.add(s, s, r);
    g.scalarToLe(sig + 32, s);

    eccWipe(h, sizeof h);
    eccWipe(digest, sizeof digest);
    eccWipe(rLe, sizeof rLe);
    eccWipe(&r, sizeof r);
    eccWipe(&a, sizeof a);
    eccWipe(&s, sizeof s);
    eccWipe(&pt, sizeof pt);
    return true;
}

}  // namespace

void _lvSignEd25519::ed25519_public_key(unsigned char pubOut[32], const unsigned char seed[32]) {
    const EdGroup& g = group();
    unsigned char h[64];
    expandSeed(seed, h);
    EdPoint pt;
    g.baseMul(pt, h);
    g.encode(pubOut, pt);
    eccWipe(h, sizeof h);
}

bool _lvEd25519::setSeed(const unsigned char* seed32, LogBase& log) {
    if (!seed32) {
        log.LogError("Null Ed25519 seed.");
        return false;
    }
    unsigned char pub[32];
    _lvSignEd25519::ed25519_public_key(pub, seed32);
    // The public key is derived first, and a null seed returns before the old key is touched.
    // seed32 must not point into m_privKey, because it is read again after the clearing.
    m_privKey.secureClear();
    m_pubKey.clear();
    return m_privKey.append(seed32, 32) && m_pubKey.append(pub, 32);
}

bool _lvSignEd25519::ed25519_sign_2(unsigned char* sigOut, const unsigned char* msg, unsigned msgLen,
                                    const unsigned char* seed32, const unsigned char* pub32, DataBuffer& scratch,
                                    bool ctx) {
    (void)scratch;
    // A null message is accepted when its length is 0, and a null pub32 skips the key comparison.
    // msg must not overlap sigOut: signCore writes the first signature half before it hashes the
    // message a second time.
    if (!sigOut || !seed32 || (!msg && msgLen)) return false;
    return signCore(sigOut, msg, msgLen, seed32, pub32, ctx);
}

bool _lvSignEd25519::ed25519_sign(unsigned char* signedOut, unsigned* signedLen, const unsigned char* msg,
                                  unsigned msgLen, const unsigned char* secretKey64) {
    if (!signedOut || !secretKey64 || (!msg && msgLen)) return false;
    // The message may already sit at signedOut + 64.
    if (msgLen) memmove(signedOut + 64, msg, msgLen);
    // secretKey64 is the seed followed by its public key, and signing fails if the two do not
    // belong together. In that case the first 64 bytes of signedOut stay as they were, though the
    // message has already been moved.
    unsigned char sig[64];
    if (!signCore(sig, signedOut + 64, msgLen, secretKey64, secretKey64 + 32, false)) return false;
    memcpy(signedOut, sig, 64);
    if (signedLen) *signedLen = msgLen + 64;
    return true;
}

bool _lvSignEd25519::ed25519_verify_signature(const unsigned char* sig, const unsigned char* msg, unsigned msgLen,
                                              const unsigned char* pub32, DataBuffer& scratch, bool ctx, LogBase& log) {
    (void)scratch;
    if (!sig || !pub32 || (!msg && msgLen)) {
        log.LogError("Null Ed25519 signature input.");
        return false;
    }
    const EdGroup& g = group();
    unsigned char sBe[32];
    for (int i = 0; i < 32; ++i) sBe[i] = sig[63 - i];
    EccNum s;
    // S plus the group order would satisfy the same equation, so only the value below the order is
    // accepted. This also meets the bound of baseMul, which later takes these bytes directly.
    if (!g.l.fromBytes(s, sBe, 32)) {
        log.LogError("Ed25519 signature S is not below the group order.");
        return false;
    }
    EdPoint a;
    if (!g.decode(a, pub32)) {
        log.LogError("Invalid Ed25519 public key.");
        return false;
    }
    // Hashes the same items in the same order as the second hash in signCore, using the signature
    // and key bytes as received.
    _lvSha2 sha(512);
    unsigned char digest[64];
    addDom2(sha, ctx);
    sha.AddData(sig, 32);
    sha.AddData(pub32, 32);
    sha.AddData(msg, msgLen);
    sha.FinalDigest(digest);
    EccNum k;
    g.reduceLe(k, digest, 64);
    unsigned char kLe[32];
    g.scalarToLe(kLe, k);

    // [S]B - [k]A must encode to R exactly; comparing encodings also
    // rejects a non-canonical R.
    F::neg(a.x, a.x);
    F::neg(a.t, a.t);
    // Signing made S = r + k * a, so adding [k](-A) to [S]B gives back [r]B, the point encoded in
    // the first 32 signature bytes.
    EdPoint sb, ka, sum;
    g.baseMul(sb, sig + 32);
    g.scalarMul(ka, kLe, a);
    g.add(sum, sb, ka);
    unsigned char rCheck[32];
    g.encode(rCheck, sum);
    if (memcmp(rCheck, sig, 32) != 0) {
        log.LogError("Ed25519 signature does not verify.");
        return false;
    }
    return true;
}
