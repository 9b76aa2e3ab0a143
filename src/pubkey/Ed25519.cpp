#include "pubkey/Ed25519.h"

#include <cstring>
#include <vector>

#include "crypto/Sha2.h"
#include "platform/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccModArith.h"

namespace {

// Extended twisted Edwards coordinates (X : Y : Z : T), x = X/Z, y = Y/Z,
// xy = T/Z, all in Montgomery form.
struct EdPoint {
    EccNum x, y, z, t;
};

struct EdGroup {
    const EccModulus& p;
    EccModulus l;
    EccNum d2;      // 2d
    EccNum d;
    EccNum sqrtM1;  // 2^((p-1)/4)
    EdPoint base;
    // j * 16^w * B at [w * 16 + j] for the 64 windows of a scalar.
    std::vector<EdPoint> baseTable;
    unsigned char expSqrt[32];  // (p - 5) / 8, big-endian

    EdGroup() : p(curve25519Field())
    {
        l.initHex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
        p.montHex(d, "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
        p.add(d2, d, d);
        p.montHex(sqrtM1, "2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");
        eccHexToBytes("0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd", expSqrt, 32);
        static const unsigned char kBase[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
        decode(base, kBase);
        baseTable.resize(64 * 16);
        EdPoint step = base;
        for (unsigned w = 0; w < 64; ++w) {
            EdPoint* row = &baseTable[w * 16];
            identity(row[0]);
            row[1] = step;
            for (int j = 2; j < 16; ++j) add(row[j], row[j - 1], step);
            add(step, row[15], step);
        }
    }

    // [k]B for a 32-byte little-endian k: one addition per window.
    void baseMul(EdPoint& r, const unsigned char k[32]) const
    {
        EdPoint acc, sel;
        identity(acc);
        for (unsigned w = 0; w < 64; ++w) {
            const unsigned nib = (k[w >> 1] >> ((w & 1) * 4)) & 15;
            const EdPoint* row = &baseTable[w * 16];
            identity(sel);
            for (unsigned j = 1; j < 16; ++j) {
                const EccLimb mask = static_cast<EccLimb>(0) - static_cast<EccLimb>(((j ^ nib) - 1u) >> 31 & 1u);
                cmovPoint(sel, row[j], mask);
            }
            add(acc, acc, sel);
        }
        r = acc;
        eccWipe(&acc, sizeof acc);
        eccWipe(&sel, sizeof sel);
    }

    void identity(EdPoint& r) const
    {
        p.setZero(r.x);
        r.y = p.montOne();
        r.z = p.montOne();
        p.setZero(r.t);
    }

    // The unified addition of Hisil, Wong, Carter and Dawson for a = -1; it
    // also doubles, and holds for every pair of points.
    void add(EdPoint& r, const EdPoint& a, const EdPoint& b) const
    {
        EccNum A, B, C, D, E, F, G, H, t;
        p.sub(A, a.y, a.x);
        p.sub(t, b.y, b.x);
        p.mul(A, A, t);
        p.add(B, a.y, a.x);
        p.add(t, b.y, b.x);
        p.mul(B, B, t);
        p.mul(C, a.t, d2);
        p.mul(C, C, b.t);
        p.mul(D, a.z, b.z);
        p.add(D, D, D);
        p.sub(E, B, A);
        p.sub(F, D, C);
        p.add(G, D, C);
        p.add(H, B, A);
        p.mul(r.x, E, F);
        p.mul(r.y, G, H);
        p.mul(r.t, E, H);
        p.mul(r.z, F, G);
    }

    void cmovPoint(EdPoint& r, const EdPoint& a, EccLimb mask) const
    {
        p.cmov(r.x, a.x, mask);
        p.cmov(r.y, a.y, mask);
        p.cmov(r.z, a.z, mask);
        p.cmov(r.t, a.t, mask);
    }

    // [k]P for a 32-byte little-endian k: 4-bit windows, every table entry
    // read on every step.
    void scalarMul(EdPoint& r, const unsigned char k[32], const EdPoint& pt) const
    {
        EdPoint table[16];
        identity(table[0]);
        table[1] = pt;
        for (int i = 2; i < 16; ++i) add(table[i], table[i - 1], pt);
        EdPoint acc, sel;
        identity(acc);
        for (int i = 63; i >= 0; --i) {
            for (int j = 0; j < 4; ++j) add(acc, acc, acc);
            const unsigned nib = (k[i >> 1] >> ((i & 1) * 4)) & 15;
            identity(sel);
            for (unsigned w = 0; w < 16; ++w) {
                const EccLimb mask = static_cast<EccLimb>(0) - static_cast<EccLimb>(((w ^ nib) - 1u) >> 31 & 1u);
                cmovPoint(sel, table[w], mask);
            }
            add(acc, acc, sel);
        }
        r = acc;
        eccWipe(table, sizeof table);
        eccWipe(&acc, sizeof acc);
        eccWipe(&sel, sizeof sel);
    }

    void encode(unsigned char out[32], const EdPoint& pt) const
    {
        EccNum zi, x, y;
        p.inv(zi, pt.z);
        p.mul(x, pt.x, zi);
        p.mul(y, pt.y, zi);
        p.fromMont(x, x);
        p.fromMont(y, y);
        unsigned char be[32];
        p.toBytes(y, be);
        for (int i = 0; i < 32; ++i) out[i] = be[31 - i];
        out[31] |= static_cast<unsigned char>((x.v[0] & 1) << 7);
        eccWipe(be, sizeof be);
        eccWipe(&x, sizeof x);
        eccWipe(&y, sizeof y);
    }

    // RFC 8032 section 5.1.3, rejecting y >= p and the encoding of x = 0
    // with the sign bit set.
    bool decode(EdPoint& r, const unsigned char in[32]) const
    {
        unsigned char be[32];
        for (int i = 0; i < 32; ++i) be[i] = in[31 - i];
        const unsigned sign = be[0] >> 7;
        be[0] &= 0x7f;
        EccNum y;
        if (!p.fromBytes(y, be, 32)) return false;
        p.toMont(y, y);
        EccNum yy, u, v, v3, t, x, vxx;
        p.sqr(yy, y);
        p.sub(u, yy, p.montOne());
        p.mul(v, d, yy);
        p.add(v, v, p.montOne());
        // x = u v^3 (u v^7)^((p-5)/8)
        p.sqr(v3, v);
        p.mul(v3, v3, v);
        p.sqr(t, v3);
        p.mul(t, t, v);
        p.mul(t, t, u);
        p.pow(t, t, expSqrt, 32);
        p.mul(x, u, v3);
        p.mul(x, x, t);
        p.sqr(vxx, x);
        p.mul(vxx, vxx, v);
        EccNum negU;
        p.neg(negU, u);
        if (!p.equalMask(vxx, u)) {
            if (!p.equalMask(vxx, negU)) return false;
            p.mul(x, x, sqrtM1);
        }
        EccNum plain;
        p.fromMont(plain, x);
        const bool isZero = p.zeroMask(plain) != 0;
        if (isZero && sign) return false;
        if ((plain.v[0] & 1) != sign) p.neg(x, x);
        r.x = x;
        r.y = y;
        r.z = p.montOne();
        p.mul(r.t, x, y);
        return true;
    }

    // A little-endian value of up to 64 bytes reduced mod L, Montgomery form.
    void reduceLe(EccNum& out, const unsigned char* le, unsigned n) const
    {
        unsigned char be[64];
        for (unsigned i = 0; i < n; ++i) be[i] = le[n - 1 - i];
        l.reduceToMont(out, be, n);
        eccWipe(be, sizeof be);
    }

    void scalarToLe(unsigned char out[32], const EccNum& mont) const
    {
        EccNum plain;
        l.fromMont(plain, mont);
        unsigned char be[32];
        l.toBytes(plain, be);
        for (int i = 0; i < 32; ++i) out[i] = be[31 - i];
        eccWipe(be, sizeof be);
        eccWipe(&plain, sizeof plain);
    }
};

const EdGroup& group()
{
    static const EdGroup g;
    return g;
}

// "SigEd25519 no Ed25519 collisions", flag 0, empty context (RFC 8032
// section 5.1).
void addDom2(_lvSha2& sha, bool ctx)
{
    if (!ctx) return;
    static const char kDom[] = "SigEd25519 no Ed25519 collisions";
    static const unsigned char kFlags[2] = {0, 0};
    sha.AddData(kDom, sizeof kDom - 1);
    sha.AddData(kFlags, 2);
}

void expandSeed(const unsigned char seed[32], unsigned char h[64])
{
    _lvSha2::calcSha512_bytes(seed, 32, h);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
}

bool signCore(unsigned char sig[64], const unsigned char* msg, unsigned msgLen, const unsigned char seed[32],
              const unsigned char pub[32], bool ctx)
{
    const EdGroup& g = group();
    unsigned char h[64], digest[64], ownPub[32];
    expandSeed(seed, h);
    EdPoint pt;
    g.baseMul(pt, h);
    g.encode(ownPub, pt);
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

void _lvSignEd25519::ed25519_public_key(unsigned char pubOut[32], const unsigned char seed[32])
{
    const EdGroup& g = group();
    unsigned char h[64];
    expandSeed(seed, h);
    EdPoint pt;
    g.baseMul(pt, h);
    g.encode(pubOut, pt);
    eccWipe(h, sizeof h);
}

bool _lvEd25519::setSeed(const unsigned char* seed32, LogBase& log)
{
    if (!seed32) {
        log.LogError("Null Ed25519 seed.");
        return false;
    }
    unsigned char pub[32];
    _lvSignEd25519::ed25519_public_key(pub, seed32);
    m_privKey.secureClear();
    m_pubKey.clear();
    return m_privKey.append(seed32, 32) && m_pubKey.append(pub, 32);
}

bool _lvSignEd25519::ed25519_sign_2(unsigned char* sigOut, const unsigned char* msg, unsigned msgLen,
                                    const unsigned char* seed32, const unsigned char* pub32, DataBuffer& scratch,
                                    bool ctx)
{
    (void)scratch;
    if (!sigOut || !seed32 || (!msg && msgLen)) return false;
    return signCore(sigOut, msg, msgLen, seed32, pub32, ctx);
}

bool _lvSignEd25519::ed25519_sign(unsigned char* signedOut, unsigned* signedLen, const unsigned char* msg,
                                  unsigned msgLen, const unsigned char* secretKey64)
{
    if (!signedOut || !secretKey64 || (!msg && msgLen)) return false;
    // The message may already sit at signedOut + 64.
    if (msgLen) memmove(signedOut + 64, msg, msgLen);
    unsigned char sig[64];
    if (!signCore(sig, signedOut + 64, msgLen, secretKey64, secretKey64 + 32, false)) return false;
    memcpy(signedOut, sig, 64);
    if (signedLen) *signedLen = msgLen + 64;
    return true;
}

bool _lvSignEd25519::ed25519_verify_signature(const unsigned char* sig, const unsigned char* msg, unsigned msgLen,
                                              const unsigned char* pub32, DataBuffer& scratch, bool ctx,
                                              LogBase& log)
{
    (void)scratch;
    if (!sig || !pub32 || (!msg && msgLen)) {
        log.LogError("Null Ed25519 signature input.");
        return false;
    }
    const EdGroup& g = group();
    unsigned char sBe[32];
    for (int i = 0; i < 32; ++i) sBe[i] = sig[63 - i];
    EccNum s;
    if (!g.l.fromBytes(s, sBe, 32)) {
        log.LogError("Ed25519 signature S is not below the group order.");
        return false;
    }
    EdPoint a;
    if (!g.decode(a, pub32)) {
        log.LogError("Invalid Ed25519 public key.");
        return false;
    }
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
    g.p.neg(a.x, a.x);
    g.p.neg(a.t, a.t);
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
