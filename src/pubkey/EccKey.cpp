/*
 * Loads, generates and exports elliptic-curve keys, and signs, verifies and agrees on secrets with
 * them, on top of the EccGroup arithmetic. A curve must be chosen first: its id selects both a row
 * of the name table and the group that does the calculations. Private keys enter through
 * loadPrivateScalar, which derives the public point from the scalar, and public points are stored
 * by setPublicPoint, which first checks that they lie on the curve. Signing and ECDH then read the
 * scalar as fixed-length big-endian bytes. The SSH blob, the fingerprints and the XML form all
 * start from the uncompressed point that exportEccPoint builds.
 */
#include "pubkey/EccKey.h"

#include <strings.h>

#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/DsaSigDer.h"
#include "pubkey/EccGroup.h"
#include "pubkey/SshKeyBlob.h"
#include "text/ContentCoding.h"

namespace {

// One curve under the names that different formats give it. The getters append these strings
// unchanged, so they must never be null.
struct CurveInfo {
    const char* name;
    const char* putty;
    const char* jwk;
    const char* oid;
    unsigned bits;
    // Slots without an initialiser are null, and the name lookup skips them.
    const char* aliases[4];
};

// Indexed by EccCurveId, so the rows must stay in the order of that enum. Row 0 stands for "no
// curve loaded": its empty strings and zero bits let the getters run on an empty curve without a
// test.
const CurveInfo kInfo[] = {
    {"", "", "", "", 0, {}},
    {"secp256r1", "nistp256", "P-256", lvoid::kPrime256v1, 256, {"prime256v1", "p256", "ecdsa-sha2-nistp256"}},
    {"secp384r1", "nistp384", "P-384", lvoid::kSecp384r1, 384, {"p384", "ecdsa-sha2-nistp384"}},
    {"secp521r1", "nistp521", "P-521", lvoid::kSecp521r1, 521, {"p521", "ecdsa-sha2-nistp521"}},
    {"secp256k1", "secp256k1", "secp256k1", lvoid::kSecp256k1, 256, {"ecdsa-sha2-secp256k1"}},
};
// The highest valid index of kInfo, not its length. A new curve needs a row, an enum value and a
// higher count here, or the lookup will not find it.
constexpr int kNumCurves = 4;

// Null while no curve is loaded, because id 0 is kEccNone. Callers must test for that unless a
// successful load has gone before.
const EccGroup* groupOf(const _lvEccCurve& c) { return eccGroup(static_cast<EccCurveId>(c.curveId())); }

// Leading bytes of the digest as an integer mod n, in Montgomery form. For
// the byte-aligned curves this is the leftmost-bits rule of ECDSA; the
// 521-bit curve never sees a digest longer than itself.
void digestToScalar(const EccGroup& g, const unsigned char* hash, unsigned hashLen, EccNum& e) {
    // A longer digest is cut, not reduced as a whole: with a 64-byte digest on secp256r1 only the
    // first 32 bytes count. Signing and verifying both come through here, so they derive the same
    // e.
    const unsigned nb = g.n.bytes();
    g.n.reduceToMont(e, hash, hashLen > nb ? nb : hashLen);
}

}  // namespace

// Accepts the standard, PuTTY and JWK names and the aliases in any letter case, or the dotted OID.
// The id is reset first, so a failed lookup leaves no curve loaded rather than the previous one. A
// null name fails without a log entry.
bool _lvEccCurve::loadCurveByName(const char* name, LogBase& log) {
    m_id = 0;
    if (!name) return false;
    for (int i = 1; i <= kNumCurves; ++i) {
        const CurveInfo& c = kInfo[i];
        bool match =
            !strcasecmp(name, c.name) || !strcasecmp(name, c.putty) || !strcasecmp(name, c.jwk) || !strcmp(name, c.oid);
        for (const char* a : c.aliases)
            if (a && !strcasecmp(name, a)) match = true;
        if (match) {
            m_id = i;
            return true;
        }
    }
    log.LogDataAnsi("unsupportedCurve", name);
    log.LogError("Unsupported ECC curve.");
    return false;
}

bool _lvEccCurve::loadCurveByName(const StringBuffer& name, LogBase& log) {
    return loadCurveByName(name.getString(), log);
}

// The name getters append to the output and do not clear it. toSshPublicBlob and calc_fingerprint
// rely on this to build prefixed names.
void _lvEccCurve::puttyCurveName(StringBuffer& out) const { out.append(kInfo[m_id].putty); }
void _lvEccCurve::getCurveName(StringBuffer& out) const { out.append(kInfo[m_id].name); }
void _lvEccCurve::getOid(StringBuffer& out) const { out.append(kInfo[m_id].oid); }
unsigned _lvEccCurve::bits() const { return kInfo[m_id].bits; }

// Writes the byte 4, then x and y, each left-padded with zeros to coordSize. The padding keeps the
// length fixed when a coordinate was stored without its leading zeros: with a coordSize of 66 the
// result always has 1 + 66 + 66 = 133 bytes.
bool _lvEccPoint::exportEccPoint(unsigned coordSize, DataBuffer& out, LogBase& log) const {
    if (m_x.empty() || m_x.getSize() > coordSize || m_y.getSize() > coordSize) {
        log.LogError("No ECC point to export.");
        return false;
    }
    return out.appendChar(4) && out.appendCharN(0, coordSize - m_x.getSize()) && out.append(m_x) &&
           out.appendCharN(0, coordSize - m_y.getSize()) && out.append(m_y);
}

// Splits the bytes after the leading 4 into two equal halves, so the total must be odd: 65 bytes
// give two coordinates of 32. Neither the curve nor the coordinate size is known here; the key's
// loader checks both afterwards.
bool _lvEccPoint::loadEccPoint(const DataBuffer& bytes, LogBase& log) {
    clear();
    const uint32_t n = bytes.getSize();
    if (n < 3 || (n & 1) == 0 || bytes.byteAt(0) != 4) {
        log.LogError("Not an uncompressed ECC point.");
        return false;
    }
    const uint32_t half = (n - 1) / 2;
    return m_x.append(bytes.getData2() + 1, half) && m_y.append(bytes.getData2() + 1 + half, half);
}

void _lvEccPoint::clear() {
    m_x.clear();
    m_y.clear();
}

void _lvEccKey::clear() {
    m_curve.clear();
    m_pub.clear();
    // The private scalar is wiped, while the curve and the public point are simply emptied.
    m_d.secureClear();
}

// Needs m_curve loaded and fieldBytes() readable bytes behind both x and y, since no lengths are
// passed. A rejected point leaves the stored one unchanged. The arguments must not point into
// m_pub, which is emptied before they are copied.
bool _lvEccKey::setPublicPoint(const unsigned char* x, const unsigned char* y, LogBase& log) {
    const EccGroup* g = groupOf(m_curve);
    EccProjPoint pt;
    if (!g || !g->fromAffineBytes(pt, x, y, g->fieldBytes())) {
        log.LogError("ECC point is not on the curve.");
        return false;
    }
    m_pub.clear();
    return m_pub.m_x.append(x, g->fieldBytes()) && m_pub.m_y.append(y, g->fieldBytes());
}

// Replaces the whole key. The scalar must lie in [1, n-1], and the public point is computed as
// [d]G, so the two halves always belong together. The input must not point into m_d, because
// clear() wipes that first. On failure the key is left empty.
bool _lvEccKey::loadPrivateScalar(const StringBuffer& curveName, const unsigned char* d, unsigned n, LogBase& log) {
    LogContextExitor ctx(log, "loadEccPrivate");
    clear();
    if (!m_curve.loadCurveByName(curveName, log)) return false;
    const EccGroup* g = groupOf(m_curve);
    EccNum k;
    if (!d || !g->n.fromBytes(k, d, n) || g->n.zeroMask(k)) {
        log.LogError("ECC private scalar is out of range.");
        clear();
        return false;
    }
    unsigned char kb[kEccMaxBytes], x[kEccMaxBytes], y[kEccMaxBytes];
    const unsigned nb = g->n.bytes();
    // Re-encodes the scalar at the full byte size of the order, which baseMul requires. The same
    // padded bytes go into m_d, so a later scalarMul, whose time depends on the length, takes no
    // hint from leading zeros.
    g->n.toBytes(k, kb);
    EccProjPoint q;
    g->baseMul(q, kb, nb);
    // The result is kept in a flag so that the wipes below run on failure too. An early return
    // here would leave the scalar on the stack.
    const bool ok = g->toAffineBytes(q, x, y) && setPublicPoint(x, y, log) && m_d.append(kb, nb);
    eccWipe(kb, sizeof kb);
    eccWipe(&k, sizeof k);
    eccWipe(&q, sizeof q);
    if (!ok) clear();
    return ok;
}

// Draws random scalars until one is in range, then hands it to loadPrivateScalar. The curve is
// looked up in a local object, so the existing key survives until a usable scalar has been found.
bool _lvEccKey::generateNewKey(const StringBuffer& curveName, _lvPrng& prng, LogBase& log) {
    LogContextExitor ctx(log, "generateEccKey");
    _lvEccCurve curve;
    if (!curve.loadCurveByName(curveName, log)) return false;
    const EccGroup* g = groupOf(curve);
    const unsigned nb = g->n.bytes();
    // Bits used in the top byte when the order does not fill it. For secp521r1, 521 % 8 = 1, so
    // the mask keeps one bit of the first of 66 bytes; without it only about one draw in 128 would
    // fall below n. The 256-bit and 384-bit orders give 0 and need no mask.
    const unsigned topBits = g->n.bits() % 8;
    DataBuffer rnd;
    rnd.setSecure(true);
    // Values out of range are thrown away, not reduced mod n, which keeps every scalar equally
    // likely. The limit stops the loop when the generator keeps returning unusable output.
    for (int attempt = 0; attempt < 64; ++attempt) {
        rnd.secureClear();
        if (!prng.prng_read(nb, rnd, log) || rnd.getSize() != nb) {
            log.LogError("Failed to get random bytes.");
            return false;
        }
        if (topBits) rnd.getData2()[0] &= static_cast<unsigned char>((1u << topBits) - 1);
        EccNum k;
        // Tested here although loadPrivateScalar tests again, because a failure there would clear
        // the key and end the attempt instead of leading to another draw.
        const bool inRange = g->n.fromBytes(k, rnd.getData2(), nb) && !g->n.zeroMask(k);
        eccWipe(&k, sizeof k);
        if (inRange) return loadPrivateScalar(curveName, rnd.getData2(), nb, log);
    }
    log.LogError("Random generator gave no usable scalar.");
    return false;
}

// Infers the curve from the length alone: one prefix byte plus two coordinates of 32, 48 or 66
// bytes. A secp256k1 point also has 65 bytes but is taken as secp256r1 here, so that curve must be
// loaded by name through loadSshPubKey.
bool _lvEccKey::loadEccPublicRaw(const DataBuffer& point, LogBase& log) {
    LogContextExitor ctx(log, "loadEccPublicRaw");
    clear();
    const char* name = nullptr;
    switch (point.getSize()) {
        case 65: name = "secp256r1"; break;
        case 97: name = "secp384r1"; break;
        case 133: name = "secp521r1"; break;
        default: log.LogError("Invalid ECC public key size."); return false;
    }
    if (point.byteAt(0) != 4) {
        log.LogError("Not a raw ECC public key.");
        return false;
    }
    StringBuffer sb(name);
    return loadSshPubKey(sb, point, log);
}

bool _lvEccKey::loadSshPubKey(const StringBuffer& curveName, const DataBuffer& point, LogBase& log) {
    clear();
    if (!m_curve.loadCurveByName(curveName, log)) return false;
    _lvEccPoint p;
    // The size must match before setPublicPoint runs, since that reads a full field element from
    // each coordinate and would run past the end of shorter ones.
    if (!p.loadEccPoint(point, log) || p.m_x.getSize() != m_curve.byteSize()) {
        log.LogError("Failed to load ECC point");
        clear();
        return false;
    }
    if (!setPublicPoint(p.m_x.getData2(), p.m_y.getData2(), log)) {
        clear();
        return false;
    }
    return true;
}

// Loads a stored point together with its private part. An empty private part gives a public key
// only; otherwise the scalar is taken from the blob, the key is rebuilt from it, and the stored
// point serves only as a cross-check.
bool _lvEccKey::loadPrivateFromPuttySsh(const StringBuffer& curveName, const DataBuffer& point,
                                        const DataBuffer& privBytes, LogBase& log) {
    LogContextExitor ctx(log, "loadPrivateFromPuttySsh");
    clear();
    if (!m_curve.loadCurveByName(curveName, log)) return false;
    DataBuffer pointBytes, scalar;
    scalar.setSecure(true);
    pointBytes.append(point);
    if (!privBytes.empty()) {
        const unsigned char* p = privBytes.getData2();
        uint32_t left = privBytes.getSize();
        const unsigned char* s;
        uint32_t n;
        if (privBytes.getSize() <= 56) {
            if (!sshblob::readString(p, left, s, n)) {
                log.LogError("Failed to parse private key bytes");
                return false;
            }
            scalar.append(s, n);
        } else {
            // In this layout the scalar is the fourth string. The three before it must be read in
            // order to advance p and left; the names are only logged and the embedded point is
            // skipped, because the curve and the point come from the arguments.
            if (!sshblob::readString(p, left, s, n)) {
                log.LogError("no long curve name");
                return false;
            }
            log.LogTextN("curveName", reinterpret_cast<const char*>(s), n);
            if (!sshblob::readString(p, left, s, n)) {
                log.LogError("no alt curve name");
                return false;
            }
            log.LogTextN("altCurveName", reinterpret_cast<const char*>(s), n);
            if (!sshblob::readString(p, left, s, n)) {
                log.LogError("no embedded ecc point");
                return false;
            }
            if (!sshblob::readString(p, left, s, n)) {
                log.LogError("no private key within ecdsa private key blob");
                return false;
            }
            scalar.append(s, n);
        }
    }
    // Also reached when the blob held a scalar string of length zero, which is then treated as a
    // public key.
    if (scalar.empty()) return loadSshPubKey(curveName, pointBytes, log);
    if (!loadPrivateScalar(curveName, scalar.getData2(), scalar.getSize(), log)) {
        log.LogError("Failed to parse private key bytes");
        return false;
    }
    // The stored point must be the scalar's own.
    DataBuffer own;
    // The comparison is byte for byte against the uncompressed form, so a stored point in any
    // other encoding is refused as well. By now the private key is already loaded, hence the
    // clear() on a mismatch.
    if (!exportEccPoint(own, log) || !own.equals(pointBytes)) {
        log.LogError("Failed to load ECC point");
        clear();
        return false;
    }
    return true;
}

bool _lvEccKey::exportEccPoint(DataBuffer& out, LogBase& log) const {
    return m_curve.isLoaded() && m_pub.exportEccPoint(m_curve.byteSize(), out, log);
}

// Multiplies the peer's point by the own scalar and appends only the x coordinate. It always has
// the full field size with leading zeros kept, so both sides get identical bytes: 32 on secp256r1,
// 66 on secp521r1.
bool _lvEccKey::sharedSecret(const _lvEccKey& peer, DataBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "eccSharedSecret");
    if (!isPrivate() || !peer.m_curve.isLoaded() || peer.m_curve.curveId() != m_curve.curveId()) {
        log.LogError("ECDH needs an own private key and a peer key on the same curve.");
        return false;
    }
    const EccGroup* g = groupOf(m_curve);
    const unsigned fb = g->fieldBytes();
    EccProjPoint q, r;
    // The sizes come first because fromAffineBytes reads fb bytes from each coordinate. The curve
    // check is repeated before the secret scalar is used: a point off the curve belongs to another
    // group, where the product could give away parts of the scalar.
    if (peer.m_pub.m_x.getSize() != fb || peer.m_pub.m_y.getSize() != fb ||
        !g->fromAffineBytes(q, peer.m_pub.m_x.getData2(), peer.m_pub.m_y.getData2(), fb)) {
        log.LogError("Peer ECC point is not on the curve.");
        return false;
    }
    g->scalarMul(r, m_d.getData2(), m_d.getSize(), q);
    unsigned char x[kEccMaxBytes], y[kEccMaxBytes];
    // With cofactor 1 and a scalar in [1, n-1] the product of a valid point is finite, so the
    // failure branch is not expected for keys loaded here.
    const bool ok = g->toAffineBytes(r, x, y);
    if (ok)
        out.append(x, fb);
    else
        log.LogError("ECDH result is the point at infinity.");
    eccWipe(x, sizeof x);
    eccWipe(&r, sizeof r);
    return ok;
}

// Computes r = x([k]G) mod n and s = (e + r d) / k mod n for a fresh random k. Both outputs need
// room for the order's byte size and are written, big-endian and padded, only once a valid pair
// exists.
bool _lvEccKey::signRaw(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, unsigned char* rOut,
                        unsigned char* sOut, LogBase& log) const {
    if (!isPrivate() || !hash || hashLen == 0) {
        log.LogError("ECDSA signing needs a private key and a hash.");
        return false;
    }
    const EccGroup* g = groupOf(m_curve);
    const EccModulus& n = g->n;
    const unsigned nb = n.bytes();
    const unsigned topBits = n.bits() % 8;
    EccNum e, d, k, kInv, r, s, t;
    digestToScalar(*g, hash, hashLen, e);
    // The digest scalar e already comes in Montgomery form, so d is converted too; the products
    // and the sum below need all their operands in that form.
    n.fromBytes(d, m_d.getData2(), m_d.getSize());
    n.toMont(d, d);
    DataBuffer rnd;
    rnd.setSecure(true);
    unsigned char x[kEccMaxBytes], y[kEccMaxBytes];
    bool done = false;
    // Each attempt draws a new k, and a k is never carried over: two signatures sharing one would
    // reveal d. Out-of-range values are skipped rather than reduced, since even a slight skew in k
    // adds up over many signatures.
    for (int attempt = 0; attempt < 64 && !done; ++attempt) {
        rnd.secureClear();
        if (!prng.prng_read(nb, rnd, log) || rnd.getSize() != nb) {
            log.LogError("Failed to get random bytes.");
            break;
        }
        unsigned char* kb = rnd.getData2();
        if (topBits) kb[0] &= static_cast<unsigned char>((1u << topBits) - 1);
        if (!n.fromBytes(k, kb, nb) || n.zeroMask(k)) continue;
        EccProjPoint pr;
        g->baseMul(pr, kb, nb);
        if (!g->toAffineBytes(pr, x, y)) continue;
        // The x coordinate is a field element and can be n or larger, so it is reduced modulo the
        // order. Zero looks the same in Montgomery form, which lets r, and s further down, be
        // tested before conversion. With r = 0 the signature would not depend on d.
        n.reduceToMont(r, x, g->fieldBytes());
        if (n.zeroMask(r)) continue;
        // Must come after baseMul, which used the plain bytes in kb; the inversion and the
        // products want k in Montgomery form.
        n.toMont(k, k);
        n.inv(kInv, k);
        n.mul(t, r, d);
        n.add(t, t, e);
        n.mul(s, kInv, t);
        // A zero s has no inverse, and verification refuses it, so a new k is drawn.
        if (n.zeroMask(s)) continue;
        n.fromMont(r, r);
        n.fromMont(s, s);
        n.toBytes(r, rOut);
        n.toBytes(s, sOut);
        done = true;
    }
    EccNum* temps[] = {&e, &d, &k, &kInv, &r, &s, &t};
    // Runs after success and failure alike. Anyone holding k could solve d = (s k - e) / r from a
    // published signature, so k and its inverse are as secret as the key.
    for (EccNum* v : temps) eccWipe(v, sizeof *v);
    if (!done) log.LogError("ECDSA signing failed.");
    return done;
}

// Gives DER when asn is set, otherwise r followed by s at full size: 64 bytes on secp256r1, 132 on
// secp521r1. The curve's byte size can serve as the length of r and s because field and order take
// equally many bytes on all four curves.
bool _lvEccKey::eccSignHash(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, bool asn, DataBuffer& out,
                            LogBase& log) const {
    LogContextExitor ctx(log, "eccSignHash");
    unsigned char r[kEccMaxBytes], s[kEccMaxBytes];
    if (!signRaw(hash, hashLen, prng, r, s, log)) return false;
    const unsigned nb = m_curve.byteSize();
    if (asn) return dsaSigToDer(r, nb, s, nb, out, log);
    return out.append(r, nb) && out.append(s, nb);
}

// Appends just the two mpints, r then s. The algorithm name and the outer string of an SSH
// signature are left to the caller.
bool _lvEccKey::eccSignHash_forSsh(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, DataBuffer& out,
                                   LogBase& log) const {
    LogContextExitor ctx(log, "eccSignHash_forSsh");
    unsigned char r[kEccMaxBytes], s[kEccMaxBytes];
    if (!signRaw(hash, hashLen, prng, r, s, log)) return false;
    const unsigned nb = m_curve.byteSize();
    return sshblob::appendMpint(out, r, nb) && sshblob::appendMpint(out, s, nb);
}

// The return value says whether the check could be carried out, and valid holds the verdict, so
// callers must look at both. Missing input, a wrong raw length or a bad key return false; a
// signature that is malformed DER under asn, out of range or not matching returns true with valid
// false.
bool _lvEccKey::eccVerifyHash(const unsigned char* sig, unsigned sigLen, bool asn, const unsigned char* hash,
                              unsigned hashLen, bool& valid, LogBase& log, unsigned rLen) const {
    LogContextExitor ctx(log, "eccVerifyHash");
    valid = false;
    const EccGroup* g = groupOf(m_curve);
    if (!g || m_pub.m_x.empty() || !sig || !hash || hashLen == 0) {
        log.LogError("ECDSA verification needs a public key, a signature and a hash.");
        return false;
    }
    // A DER signature is recognised by itself; with the flag set nothing
    // else is accepted.
    const EccModulus& n = g->n;
    // Declared outside the block because sig points into derR after a DER parse and is read until
    // r and s are loaded.
    DataBuffer derR, derS;
    bool fromDer = false;
    // A raw signature can start with 0x30 by chance. If the parse then fails and asn is not set,
    // sig, sigLen and rLen are still untouched and the raw path takes over; the quiet log keeps
    // that failed try out of the caller's log.
    if (asn || (sigLen > 6 && sig[0] == 0x30)) {
        LogNull quiet(log);
        if (dsaSigFromDer(sig, sigLen, derR, derS, quiet)) {
            // Joins both numbers so that DER and raw input share the code below. As derR has grown
            // by then, subtracting gives back r's own length: 31 and 32 bytes make 63, and 63 - 32
            // = 31. This replaces any rLen from the caller.
            derR.append(derS);
            rLen = derR.getSize() - derS.getSize();
            sig = derR.getData2();
            sigLen = derR.getSize();
            fromDer = true;
        } else if (asn) {
            log.LogInfo("Not a DER ECDSA signature.");
            return true;
        }
    }
    // A raw signature without a given r length is r and s of exactly the
    // group order's size each (IEEE P1363): any other length is refused,
    // not split somewhere. With rLen the caller says where r ends.
    if (!fromDer && (rLen == 0 || rLen >= sigLen)) {
        const unsigned half = n.bytes();
        if (sigLen != 2 * half) {
            log.LogError("A raw ECDSA signature must be r and s of the curve's size each.");
            log.LogDataUint32("signatureLength", sigLen);
            log.LogDataUint32("expectedLength", 2 * half);
            return false;
        }
        rLen = half;
    }
    EccNum r, s, e, w, u1, u2;
    // r and s must lie in [1, n-1]; anything else is a bad signature.
    if (!n.fromBytes(r, sig, rLen) || !n.fromBytes(s, sig + rLen, sigLen - rLen) || n.zeroMask(r) || n.zeroMask(s)) {
        log.LogInfo("ECDSA r or s is out of range.");
        return true;
    }
    EccProjPoint q;
    const unsigned fb = g->fieldBytes();
    if (!g->fromAffineBytes(q, m_pub.m_x.getData2(), m_pub.m_y.getData2(), fb)) {
        log.LogError("ECC public point is not on the curve.");
        return false;
    }
    digestToScalar(*g, hash, hashLen, e);
    // The Montgomery copies are separate because publicCheckX compares against r as a plain value.
    EccNum rm, sm;
    n.toMont(rm, r);
    n.toMont(sm, s);
    // With w = 1/s, the scalars are u1 = e w and u2 = r w. For a genuine signature u1 G + u2 Q =
    // [(e + r d) / s]G = [k]G, whose x coordinate mod n is r again.
    n.invPublic(w, sm);
    n.mul(u1, e, w);
    n.mul(u2, rm, w);
    n.fromMont(u1, u1);
    n.fromMont(u2, u2);
    unsigned char b1[kEccMaxBytes], b2[kEccMaxBytes];
    n.toBytes(u1, b1);
    n.toBytes(u2, b2);
    // u1, u2, r and the key are public: the variable-time check serves.
    valid = g->publicCheckX(b1, b2, q, r);
    if (!valid) log.LogInfo("ECDSA signature does not match.");
    return true;
}

// Cuts the raw signature in the middle, so r and s must be padded to equal size: 132 bytes give
// two numbers of 66. No curve is involved, and the length is not compared with one.
bool _lvEccKey::eccWrapSigAsn_forTls(const unsigned char* rawSig, unsigned len, DataBuffer& out, LogBase& log) {
    if (!rawSig || len == 0 || (len & 1)) {
        log.LogError("Raw ECDSA signature has an odd length.");
        return false;
    }
    return dsaSigToDer(rawSig, len / 2, rawSig + len / 2, len / 2, out, log);
}

void _lvEccKey::getJwkCurveName(StringBuffer& out, LogBase& log) const {
    (void)log;
    out.append(kInfo[m_curve.curveId()].jwk);
}

// Builds the SSH public key blob of three strings: the key type such as ecdsa-sha2-nistp256, the
// short curve name nistp256, and the uncompressed point. Both fingerprint methods hash these
// bytes, so any change here alters the fingerprints.
bool _lvEccKey::toSshPublicBlob(DataBuffer& out, LogBase& log) const {
    if (!m_curve.isLoaded()) return false;
    StringBuffer shortName, type("ecdsa-sha2-");
    m_curve.puttyCurveName(shortName);
    type.append(shortName);
    DataBuffer point;
    return exportEccPoint(point, log) && sshblob::appendString(out, type.getString()) &&
           sshblob::appendString(out, shortName.getString()) &&
           sshblob::appendString(out, point.getData2(), point.getSize());
}

// Passes on the key type followed by a space, the curve's bit size and the blob; the text is put
// together by fingerprintText.
bool _lvEccKey::calc_fingerprint(StringBuffer& out, LogBase& log) const {
    DataBuffer blob;
    if (!toSshPublicBlob(blob, log)) return false;
    StringBuffer prefix("ecdsa-sha2-");
    m_curve.puttyCurveName(prefix);
    prefix.appendChar(' ');
    sshblob::fingerprintText(prefix.getString(), m_curve.bits(), blob, out);
    return true;
}

// Hashes the same blob with the hash that hashId selects and returns the digest as raw bytes, not
// as text.
bool _lvEccKey::calc_fingerprint_digest(int hashId, DataBuffer& out, LogBase& log) const {
    DataBuffer blob;
    return toSshPublicBlob(blob, log) && _lvHash::doHash(blob.getData2(), blob.getSize(), hashId, out);
}

// The point is exported and encoded before anything is appended, so a failure in either step
// leaves out unchanged. The base64 text has no line breaks: a 65-byte point becomes 88 characters.
bool _lvEccKey::toEccPublicKeyXmlDSig(StringBuffer& out, LogBase& log) const {
    DataBuffer point;
    if (!exportEccPoint(point, log)) return false;
    StringBuffer b64;
    if (!ContentCoding::encodeBase64_noCrLf(point.getData2(), point.getSize(), b64)) return false;
    out.append("<ECKeyValue xmlns=\"http://www.w3.org/2009/xmldsig11#\"><NamedCurve URI=\"urn:oid:");
    m_curve.getOid(out);
    out.append("\" /><PublicKey>");
    out.append(b64);
    out.append("</PublicKey></ECKeyValue>");
    return true;
}
