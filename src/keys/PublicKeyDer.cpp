// The DER forms of keys: PKCS#1 (RFC 8017 appendix A.1), SEC 1 ECPrivateKey
// (RFC 5915), OpenSSL's DSA sequence, PKCS#8 PrivateKeyInfo and
// OneAsymmetricKey (RFC 5958), SubjectPublicKeyInfo (RFC 5280, RFC 5480,
// RFC 8410) and the raw Ed25519 private key (RFC 8410 section 7).
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/EccGroup.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/MontExp.h"

namespace {

// Accepts null and nodes of another type and answers false, so callers can pass an optional part
// straight in.
bool oidIs(const Asn1* node, const char* dotted) {
    StringBuffer oid;
    return node && node->isOid() && node->GetOid(oid) && oid.equals(dotted);
}

bool isInteger(const Asn1* n) { return n && n->isUniversal(Asn1::kTagInteger) && !n->isConstructed(); }
bool isOctets(const Asn1* n) { return n && n->isUniversal(Asn1::kTagOctetString); }

// The unsigned big-endian value of a non-negative INTEGER.
bool intBytes(const Asn1* n, DataBuffer& out) {
    // Marked secure for every caller, because the same helper reads private numbers such as the
    // DSA x. It is cleared first, so a failure leaves no old value.
    out.clear();
    out.setSecure(true);
    if (!isInteger(n)) return false;
    const DataBuffer* c = n->contentBytes();
    // DER integers are two's complement: a set top bit means negative. The value 0x80 is therefore
    // stored as 00 80, and that leading zero stays in out, so later size limits and comparisons
    // have to allow for it.
    if (!c || c->empty() || (c->byteAt(0) & 0x80)) return false;
    return out.append(*c);
}

bool octets(const Asn1* n, DataBuffer& out) {
    out.clear();
    out.setSecure(true);
    // Nothing is checked about the length; an empty string passes, and callers that need a certain
    // size test it themselves.
    return isOctets(n) && n->getAsnContent(out);
}

Asn1* bitString(const DataBuffer& bytes) {
    DataBuffer c;
    // The first content byte of a BIT STRING counts the unused bits at its end. Whole bytes leave
    // none, so it is 0, and a 65-byte point becomes 66 content bytes.
    if (!c.appendChar(0) || !c.append(bytes)) return nullptr;
    return Asn1::newNode(Asn1::kUniversal, Asn1::kTagBitString, false, c.getData2(), c.getSize());
}

// SEQUENCE { OID, optional parameters }; parameters take over the reference.
Asn1* algorithmId(const char* oid, Asn1* params) {
    // Takes ownership at once, so that each early return below also releases the parameters. With
    // null params the field is left out altogether, which is what the Ed25519 callers want.
    Asn1Owner p(params);
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->appendOid(oid) || (params && !seq->AppendPart(p.release()))) return nullptr;
    return seq.release();
}

// A null node gives false, so callers may pass a node whose creation failed.
bool encode(const Asn1Owner& node, DataBuffer& out, LogBase& log) { return node && node->EncodeToDer(out, false, log); }

bool appendInts(Asn1* seq, const mp_int* const* values, int n) {
    // The order of the pointers is the order in the DER. On failure the integers already added
    // stay in seq, and the caller has to drop it.
    for (int i = 0; i < n; ++i)
        if (!seq->AppendPart(Asn1::newMpInt(*values[i]))) return false;
    return true;
}

// ---- Explicit EC domain parameters (SEC 1 section C.2) ----

void stripZeros(DataBuffer& b) {
    // Counts the zeros first and removes them in one step: 00 00 05 becomes 05, and a value of
    // zeros alone becomes empty.
    unsigned i = 0;
    while (i < b.getSize() && b.byteAt(i) == 0) ++i;
    b.removeHead(i);
}

// The arguments are taken by value because stripping changes them; the caller's buffers stay as
// they were. 00 FF and FF compare equal.
bool sameNumber(DataBuffer a, DataBuffer b) {
    stripZeros(a);
    stripZeros(b);
    return a.equals(b);
}

// The supported curve whose parameters an ECParameters SEQUENCE gives.
bool curveOfExplicit(const Asn1* params, StringBuffer& curveOid, LogBase& log) {
    DataBuffer p, a, b, base, order, cofactor;
    // The parts used are 1 the field, 2 the curve coefficients, 3 the base point, 4 the order and
    // 5 the cofactor. Just the first five are needed to parse; the cofactor gets its own test and
    // message below.
    const Asn1* field = params->getAsnPart(1);
    const Asn1* curve = params->getAsnPart(2);
    // When this is false, the cofactor test and the loop are both skipped, and control falls
    // through to the error at the end.
    const bool parsed = params->numAsnParts() >= 5 && field && field->isSequence() &&
                        oidIs(field->getAsnPart(0), lvoid::kPrimeField) && intBytes(field->getAsnPart(1), p) && curve &&
                        curve->isSequence() && octets(curve->getAsnPart(0), a) && octets(curve->getAsnPart(1), b) &&
                        octets(params->getAsnPart(3), base) && intBytes(params->getAsnPart(4), order);
    // Every supported curve has cofactor 1; parameters that give another,
    // or none, describe a different group and must not pass as the curve.
    DataBuffer one;
    one.appendChar(1);
    if (parsed && !(intBytes(params->getAsnPart(5), cofactor) && sameNumber(cofactor, one))) {
        log.LogError("The explicit EC parameters give no cofactor, or one that is not the curve's.");
        return false;
    }
    // Walks the curve ids in numeric order, so a curve added outside this range would not be found
    // here.
    for (int id = kEccP256; parsed && id <= kEccSecp256k1; ++id) {
        EccCurveParams c;
        DataBuffer g;
        if (!eccCurveParameters(EccCurveId(id), c)) continue;
        // The base point is compared in its uncompressed form: 04, then x, then y, which makes 65
        // bytes for a 256-bit curve. Unlike the numbers, it has to match byte for byte.
        g.appendChar(4);
        g.append(c.gx);
        g.append(c.gy);
        // All five values have to agree. Matching the field and coefficients alone would let a
        // foreign base point pass under the name of a known curve.
        if (sameNumber(p, c.p) && sameNumber(a, c.a) && sameNumber(b, c.b) && sameNumber(order, c.n) &&
            base.equals(g)) {
            _lvEccCurve named;
            // Indexed by curve id, with a blank in place 0, so the order here must follow the
            // enum.
            static const char* names[] = {"", "secp256r1", "secp384r1", "secp521r1", "secp256k1"};
            if (!named.loadCurveByName(names[id], log)) return false;
            named.getOid(curveOid);
            return true;
        }
    }
    log.LogError("The explicit EC parameters are not those of a supported curve.");
    return false;
}

// The curve named by an OID, or given by explicit parameters.
bool curveOfParams(const Asn1* params, StringBuffer& curveOid, LogBase& log) {
    // Both forms end up as an OID, so the key loaders handle just one way of naming a curve.
    curveOid.clear();
    if (params && params->isOid()) return params->GetOid(curveOid);
    if (params && params->isSequence()) return curveOfExplicit(params, curveOid, log);
    log.LogError("The EC key names no curve.");
    return false;
}

// The writing counterpart of curveOfExplicit: the parts must keep the order read there, and the
// closing cofactor 1 is needed because that reader refuses parameters without it.
Asn1* explicitParams(const _lvEccCurve& curve) {
    EccCurveParams c;
    if (!eccCurveParameters(EccCurveId(curve.curveId()), c)) return nullptr;
    DataBuffer g;
    g.appendChar(4);
    g.append(c.gx);
    g.append(c.gy);
    Asn1Owner seq(Asn1::newSequence());
    Asn1* field = Asn1::newSequence();
    Asn1* cv = Asn1::newSequence();
    // The field and curve sequences are attached before they are filled. From then on seq owns
    // them, so a later failure releases the whole tree.
    const bool ok = seq && seq->AppendPart(Asn1::newInteger(1)) && seq->AppendPart(field) &&
                    field->appendOid(lvoid::kPrimeField) &&
                    field->AppendPart(Asn1::newUnsignedInteger2(c.p.getData2(), c.p.getSize())) &&
                    seq->AppendPart(cv) && cv->appendOctet(c.a.getData2(), c.a.getSize()) &&
                    cv->appendOctet(c.b.getData2(), c.b.getSize()) && seq->appendOctet(g.getData2(), g.getSize()) &&
                    seq->AppendPart(Asn1::newUnsignedInteger2(c.n.getData2(), c.n.getSize())) &&
                    seq->AppendPart(Asn1::newInteger(1));
    return ok ? seq.release() : nullptr;
}

// ---- Readers of the inner forms; each sets the key on success ----

bool loadRsa(_lvPublicKey& key, const DataBuffer& der, LogBase& log) {
    // Loads into a new object and adopts it on success alone, so a failure never puts a half-read
    // key into the holder. Callers pass the complete outer DER, wrapper included, not the inner
    // key bytes.
    std::unique_ptr<rsa_key> rsa(new (std::nothrow) rsa_key());
    if (!rsa || !rsa->loadRsaDer(der, log)) return false;
    key.adoptRsa(std::move(rsa));
    return true;
}

// p, q, g from a Dss-Parms SEQUENCE.
bool dsaParams(const Asn1* params, DataBuffer v[3]) {
    // Fills v in the order p, q, g, which setDsa and setDsaPrivate rely on. A fourth part is
    // refused.
    return params && params->isSequence() && params->numAsnParts() == 3 && intBytes(params->getAsnPart(0), v[0]) &&
           intBytes(params->getAsnPart(1), v[1]) && intBytes(params->getAsnPart(2), v[2]);
}

// An empty x makes this a public key; loadSpki calls it that way.
bool setDsa(_lvPublicKey& key, DataBuffer v[3], const DataBuffer& y, const DataBuffer& x, LogBase& log) {
    std::unique_ptr<dsa_key> dsa(new (std::nothrow) dsa_key());
    if (!dsa || !dsa->setKey(v[0], v[1], v[2], y, x, log)) return false;
    key.adoptDsa(std::move(dsa));
    return true;
}

// A private DSA key from its parameters and x: y = g^x mod p.
bool setDsaPrivate(_lvPublicKey& key, DataBuffer v[3], const DataBuffer& x, LogBase& log) {
    // The PKCS#8 form stores x but not y, so y is computed here. With p = 23, g = 4 and x = 3, y
    // is 64 mod 23 = 18. The 65-byte limit on q is 64 bytes plus the leading zero that intBytes
    // keeps.
    mp_int p, g, xm, y;
    DataBuffer yb;
    // x is below q, which no DSA standard makes longer than 256 bits; the
    // bound keeps g^x affordable for any p that setKey accepts.
    if (x.getSize() > 64 || v[1].getSize() > 65 ||
        !LumvekMp::mpint_from_bytes(p, v[0].getData2(), int(v[0].getSize())) ||
        !LumvekMp::mpint_from_bytes(g, v[2].getData2(), int(v[2].getSize())) ||
        !LumvekMp::mpint_from_bytes(xm, x.getData2(), int(x.getSize())) || LumvekMp::mp_iszero(p) ||
        !MontExp::exptmod(g, xm, p, y, true) || !LumvekMp::mpint_to_db(y, yb)) {
        log.LogError("Invalid DSA key.");
        return false;
    }
    return setDsa(key, v, yb, x, log);
}

// ECPrivateKey: version 1, the scalar, [0] the curve, [1] the public point.
// curveOid comes from the PKCS#8 wrapper when the [0] part is absent.
bool loadSec1(_lvPublicKey& key, const Asn1* root, const char* curveOid, LogBase& log) {
    uint32_t version = 0;
    DataBuffer d;
    // The scalar is part 1 and has to hold at least one byte.
    if (!root->isSequence() || !root->getChildUnsignedLong(0, version) || version != 1 ||
        !octets(root->getAsnPart(1), d) || d.empty()) {
        log.LogError("Invalid EC private key.");
        return false;
    }
    // A curve from the wrapper takes precedence: the loop below reads the [0] part just when this
    // is still blank.
    StringBuffer curve(curveOid ? curveOid : "");
    const Asn1* pub = nullptr;
    // The optional parts are found by tag, not by position, so either may be missing. Parts of
    // another class, or without a child, are passed over.
    for (int i = 2; i < root->numAsnParts(); ++i) {
        const Asn1* part = root->getAsnPart(i);
        if (part->getAsnClass() != Asn1::kContextSpecific || part->numAsnParts() < 1) continue;
        if (part->getAsnTag() == 0 && curve.getSize() == 0) {
            if (!curveOfParams(part->getAsnPart(0), curve, log)) return false;
        } else if (part->getAsnTag() == 1) {
            // Borrowed from the tree under root, which must outlive its use below.
            pub = part->getAsnPart(0);
        }
    }
    if (curve.getSize() == 0) {
        log.LogError("The EC private key names no curve.");
        return false;
    }
    std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
    // The public point comes from the scalar here, so a key without a [1] part still gets one.
    if (!ecc || !ecc->loadPrivateScalar(curve, d.getData2(), d.getSize(), log)) return false;
    // A stored public point that is not the scalar's own means a damaged
    // or mixed-up key: using it would sign under the wrong identity.
    DataBuffer stored, derived;
    // Runs before the key is adopted, so a mismatch leaves the holder without this key.
    if (pub && pub->getBitString(stored) && ecc->exportEccPoint(derived, log) && !stored.equals(derived)) {
        log.LogError("The EC public key does not match the private key.");
        return false;
    }
    key.adoptEcc(std::move(ecc));
    return true;
}

bool loadEd25519Private(_lvPublicKey& key, const DataBuffer& curvePrivateKey, LogBase& log) {
    // CurvePrivateKey ::= OCTET STRING (the 32-byte seed).
    uint32_t used = 0;
    // The whole input must be one OCTET STRING of 32 bytes: 04 20 and the seed, 34 bytes together.
    // Comparing used with the size refuses trailing bytes.
    Asn1Owner inner(Asn1::DecodeToAsnStrict(curvePrivateKey.getData2(), curvePrivateKey.getSize(), used, log));
    DataBuffer seed;
    if (!inner || used != curvePrivateKey.getSize() || !octets(inner.get(), seed) || seed.getSize() != 32) {
        log.LogError("Invalid Ed25519 private key.");
        return false;
    }
    std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
    // setSeed is given no length, so the size test above has to come first.
    if (!ed || !ed->setSeed(seed.getData2(), log)) return false;
    key.adoptEd25519(std::move(ed));
    return true;
}

bool loadSpki(_lvPublicKey& key, const Asn1* alg, const Asn1* bits, const DataBuffer& der, LogBase& log) {
    // The caller has checked that alg is a SEQUENCE with at least one part.
    const Asn1* oid = alg->getAsnPart(0);
    DataBuffer pub;
    if (!bits->isUniversal(Asn1::kTagBitString) || !bits->getBitString(pub)) {
        log.LogError("Invalid SubjectPublicKeyInfo.");
        return false;
    }
    // RSA starts over from the full DER, so the bits unpacked above serve the other algorithms.
    if (oidIs(oid, lvoid::kRsaEncryption) || oidIs(oid, lvoid::kRsaPss)) return loadRsa(key, der, log);
    if (oidIs(oid, lvoid::kDsa)) {
        DataBuffer v[3], y, none;
        uint32_t used = 0;
        // For DSA the BIT STRING holds a further DER INTEGER, y, while p, q and g sit in the
        // algorithm parameters.
        Asn1Owner yNode(Asn1::DecodeToAsnStrict(pub.getData2(), pub.getSize(), used, log));
        if (!dsaParams(alg->getAsnPart(1), v) || !yNode || !intBytes(yNode.get(), y)) {
            log.LogError("Invalid DSA public key.");
            return false;
        }
        return setDsa(key, v, y, none, log);
    }
    if (oidIs(oid, lvoid::kEcPublicKey)) {
        StringBuffer curve;
        if (!curveOfParams(alg->getAsnPart(1), curve, log)) return false;
        std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
        // For EC the BIT STRING holds the point itself, with no DER around it, so it goes to the
        // loader as it is.
        if (!ecc || !ecc->loadSshPubKey(curve, pub, log)) return false;
        key.adoptEcc(std::move(ecc));
        return true;
    }
    if (oidIs(oid, lvoid::kEd25519)) {
        if (pub.getSize() != 32) {
            log.LogError("Invalid Ed25519 public key.");
            return false;
        }
        std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
        // Just the public half is filled in.
        if (!ed || !ed->m_pubKey.append(pub)) return false;
        key.adoptEd25519(std::move(ed));
        return true;
    }
    log.LogError("Unsupported public key algorithm.");
    StringBuffer name;
    if (oid) oid->GetOid(name);
    log.LogDataSb("oid", name);
    return false;
}

// PrivateKeyInfo / OneAsymmetricKey: version, algorithm, OCTET STRING key,
// optional [0] attributes and [1] public key.
bool loadPkcs8(_lvPublicKey& key, const Asn1* root, const DataBuffer& der, LogBase& log) {
    // loadAnyDer has checked that part 1 is a SEQUENCE with at least one part before calling this.
    const Asn1* alg = root->getAsnPart(1);
    const Asn1* oid = alg->getAsnPart(0);
    DataBuffer inner;
    if (!octets(root->getAsnPart(2), inner)) {
        log.LogError("Invalid PKCS#8 private key.");
        return false;
    }
    if (oidIs(oid, lvoid::kRsaEncryption) || oidIs(oid, lvoid::kRsaPss)) return loadRsa(key, der, log);
    if (oidIs(oid, lvoid::kDsa)) {
        DataBuffer v[3], x;
        uint32_t used = 0;
        // The inner bytes are the INTEGER x alone; p, q and g come from the algorithm parameters,
        // and setDsaPrivate works out y.
        Asn1Owner xNode(Asn1::DecodeToAsnStrict(inner.getData2(), inner.getSize(), used, log));
        if (!dsaParams(alg->getAsnPart(1), v) || !xNode || !intBytes(xNode.get(), x)) {
            log.LogError("Invalid DSA private key.");
            return false;
        }
        return setDsaPrivate(key, v, x, log);
    }
    if (oidIs(oid, lvoid::kEcPublicKey)) {
        StringBuffer curve;
        const Asn1* params = alg->getAsnPart(1);
        // Missing parameters are no error yet, since the inner key may name the curve in its [0]
        // part. Parameters that are there but cannot be resolved end the load.
        if (params && !curveOfParams(params, curve, log)) return false;
        uint32_t used = 0;
        Asn1Owner sec1(Asn1::DecodeToAsn(inner.getData2(), inner.getSize(), used, log));
        if (!sec1) {
            log.LogError("Invalid EC private key.");
            return false;
        }
        // Null tells loadSec1 that the wrapper named no curve. The decoded tree stays owned here
        // for the length of the call.
        return loadSec1(key, sec1.get(), curve.getSize() ? curve.getString() : nullptr, log);
    }
    // The key is wrapped twice: inner is the DER of another OCTET STRING, which loadEd25519Private
    // opens.
    if (oidIs(oid, lvoid::kEd25519)) return loadEd25519Private(key, inner, log);
    log.LogError("Unsupported private key algorithm.");
    StringBuffer name;
    if (oid) oid->GetOid(name);
    log.LogDataSb("oid", name);
    return false;
}

}  // namespace

bool _lvPublicKey::loadAnyDer(const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "loadAnyDer");
    // Dropped before parsing, so a failed load leaves no key, not the earlier one.
    clearPublicKey();
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    if (!root) {
        log.LogError("Not DER.");
        return false;
    }
    const Asn1* r = root.get();
    // From here the form is chosen by shape alone: the number of parts and the types of the first
    // two. The order of the tests matters, because the later ones are looser.
    const int n = r->numAsnParts();
    const Asn1* p0 = r->getAsnPart(0);
    const Asn1* p1 = r->getAsnPart(1);
    bool ok = false;
    // A bare OCTET STRING at the top is the raw Ed25519 form, and the loader gets the full DER
    // because it decodes that string itself.
    if (isOctets(r)) {
        ok = loadEd25519Private(*this, der, log);
    } else if (!r->isSequence() || n < 2) {
        // This branch also protects the ones after it: with two parts or more, p0 and p1 can be
        // used without a null test.
        log.LogError("Not a key in DER.");
    } else if (n == 2 && p0->isSequence() && p0->numAsnParts() >= 1) {
        // A PKCS#1 public key has two parts as well, but its first is an INTEGER, so it goes on to
        // the RSA branch further down.
        ok = loadSpki(*this, p0, p1, der, log);
    } else if (n >= 3 && isInteger(p0) && p1->isSequence() && p1->numAsnParts() >= 1) {
        // Version, then the algorithm SEQUENCE. The third part has to exist, as it carries the
        // key.
        ok = loadPkcs8(*this, r, der, log);
    } else if (isInteger(p0) && isOctets(p1)) {
        // No wrapper here, so null is passed and the [0] part has to name the curve.
        ok = loadSec1(*this, r, nullptr, log);
    } else if (n == 6 && isInteger(p0)) {
        // OpenSSL's DSA private key: version 0, p, q, g, y, x.
        DataBuffer v[6];
        // The version is read like the rest, so a negative or non-integer part anywhere refuses
        // the key.
        for (int i = 0; i < 6; ++i)
            if (!intBytes(r->getAsnPart(i), v[i])) {
                log.LogError("Invalid DSA private key.");
                return false;
            }
        // v + 1 skips the version, which puts p, q and g at places 0 to 2 as setDsa expects. The
        // stored y is used, not computed.
        ok = setDsa(*this, v + 1, v[4], v[5], log);
    } else if (isInteger(p0)) {
        // Takes what is left that begins with an INTEGER: two parts for a public key, nine for a
        // private one. It must stay after the six-part DSA test, which it would otherwise swallow.
        ok = loadRsa(*this, der, log);
    } else {
        log.LogError("Not a key in DER.");
    }
    if (ok) logKeyType(log);
    return ok;
}

bool _lvPublicKey::loadAnyDerPw(const DataBuffer& der, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadAnyDerPw");
    const unsigned n = der.getSize();
    if (n == 32 || n == 48 || n == 66) {
        // A bare private scalar: the length tells the curve, except that 32
        // bytes are P-256 unless the password names secp256k1.
        const char* pw = password.getUtf8();
        const char* curve = n == 48                                                        ? "secp384r1"
                            : n == 66                                                      ? "secp521r1"
                            : (strcmp(pw, "bitcoin") == 0 || strcmp(pw, "secp256k1") == 0) ? "secp256k1"
                                                                                           : "secp256r1";
        std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
        StringBuffer name(curve);
        if (ecc && ecc->loadPrivateScalar(name, der.getData2(), n, log)) {
            adoptEcc(std::move(ecc));
            return true;
        }
    }
    // The first try logs nowhere, because failing is the normal course for an encrypted key and
    // its errors would mislead.
    LogNull quiet;
    if (loadAnyDer(der, quiet)) {
        logKeyType(log);
        return true;
    }
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    // A SEQUENCE that did not load as a plain key is taken to be an encrypted one.
    if (root && root->isSequence() && root->numAsnParts() >= 2) {
        DataBuffer plain;
        // Set before decryption, as the buffer receives the private key in the clear.
        plain.setSecure(true);
        int failPoint = 0;
        if (!Pkcs8::pkcs8_decrypt(*root.get(), password, false, plain, this, failPoint, log)) return false;
        // The decrypted bytes go through the plain loader, so a second layer of encryption is not
        // opened.
        return loadAnyDer(plain, log);
    }
    // Repeats the load that failed quietly, this time with the real log, so that the reason is
    // reported.
    return loadAnyDer(der, log);
}

bool _lvPublicKey::loadEccPublicRaw(const DataBuffer& point, LogBase& log) {
    // Clearing comes first here too: a point that fails to load leaves the holder without a key.
    clearPublicKey();
    std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
    if (!ecc || !ecc->loadEccPublicRaw(point, log)) return false;
    adoptEcc(std::move(ecc));
    return true;
}

bool _lvPublicKey::toPrivKeyDer(bool traditional, DataBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toPrivKeyDer");
    // Done before the checks, so a refused call does not leave older bytes that could be taken for
    // the key.
    out.clear();
    out.setSecure(true);
    if (isEmpty()) {
        log.LogError("No private key.");
        return false;
    }
    if (!isPrivateKey()) {
        if (log.m_verboseLogging) log.LogInfo("This is a public key, not a private key...");
        log.LogError("No private key.");
        return false;
    }
    // The switch fills two nodes: keyNode, the key's own structure, and alg, the identifier that
    // the PKCS#8 wrapper needs. The traditional form uses keyNode alone.
    Asn1Owner keyNode;
    Asn1Owner alg;
    switch (m_type) {
        case kRsa: {
            const rsa_key& k = *m_rsa;
            // The order is fixed by PKCS#1. With the version in front it makes nine integers,
            // which loadAnyDer sends to its RSA branch.
            const mp_int* v[] = {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dP, &k.dQ, &k.qInv};
            keyNode.reset(Asn1::newSequence());
            if (!keyNode || !keyNode->AppendPart(Asn1::newInteger(0)) || !appendInts(keyNode.get(), v, 8)) return false;
            alg.reset(algorithmId(lvoid::kRsaEncryption, Asn1::newNull()));
            break;
        }
        case kDsa: {
            const dsa_key& k = *m_dsa;
            if (traditional) {
                // With the version this gives the six parts that loadAnyDer recognises as a DSA
                // key. Here y is written before x.
                const mp_int* v[] = {&k.p, &k.q, &k.g, &k.y, &k.x};
                keyNode.reset(Asn1::newSequence());
                if (!keyNode || !keyNode->AppendPart(Asn1::newInteger(0)) || !appendInts(keyNode.get(), v, 5))
                    return false;
            } else {
                const mp_int* v[] = {&k.p, &k.q, &k.g};
                Asn1* params = Asn1::newSequence();
                if (!params || !appendInts(params, v, 3)) {
                    // Nothing owns params yet, so it is released by hand. Once passed to
                    // algorithmId it must not be released here.
                    if (params) params->decRefCount();
                    return false;
                }
                alg.reset(algorithmId(lvoid::kDsa, params));
                // Just x goes into the key; y is left out, and loadPkcs8 has it computed again.
                keyNode.reset(Asn1::newMpInt(k.x));
            }
            break;
        }
        case kEcc: {
            const _lvEccKey& k = *m_ecc;
            StringBuffer curve;
            DataBuffer point;
            k.getCurveOid(curve);
            keyNode.reset(Asn1::newSequence());
            if (!keyNode || !k.exportEccPoint(point, log) || !keyNode->AppendPart(Asn1::newInteger(1)) ||
                !keyNode->appendOctet(k.m_d.getData2(), k.m_d.getSize()))
                return false;
            // In PKCS#8 the algorithm identifier names the curve, so the [0] part is written for
            // the traditional form alone, where nothing else would tell it.
            if (traditional) {
                Asn1* tag0 = Asn1::newContextSpecificContructed(0);
                if (!keyNode->AppendPart(tag0) || !tag0->appendOid(curve.getString())) return false;
            }
            Asn1* tag1 = Asn1::newContextSpecificContructed(1);
            // Attached before being filled, so keyNode releases it if the point cannot be added.
            if (!keyNode->AppendPart(tag1) || !tag1->AppendPart(bitString(point))) return false;
            alg.reset(algorithmId(lvoid::kEcPublicKey, Asn1::newOid(curve.getString())));
            break;
        }
        case kEd25519:
            // In the traditional form this OCTET STRING is the entire output; in PKCS#8 it is
            // wrapped in a second one below.
            keyNode.reset(Asn1::newOctetString(m_ed->m_privKey.getData2(), m_ed->m_privKey.getSize()));
            alg.reset(algorithmId(lvoid::kEd25519, nullptr));
            break;
        default: return false;
    }
    if (traditional) return encode(keyNode, out, log);
    DataBuffer inner;
    // The encoded private key passes through this buffer on its way into the wrapper.
    inner.setSecure(true);
    Asn1Owner info(Asn1::newSequence());
    // The key is encoded to bytes first because PKCS#8 carries it as the content of an OCTET
    // STRING, not as a nested node. Releasing alg hands it to info.
    if (!alg || !encode(keyNode, inner, log) || !info || !info->AppendPart(Asn1::newInteger(0)) ||
        !info->AppendPart(alg.release()) || !info->appendOctet(inner.getData2(), inner.getSize()))
        return false;
    return encode(info, out, log);
}

// Reads public numbers alone, so it works for a private key as well. DSA and Ed25519 have one form
// here and ignore shortForm.
bool _lvPublicKey::toPubKeyDer(bool shortForm, DataBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toPubKeyDer");
    out.clear();
    DataBuffer pub;
    Asn1Owner alg;
    switch (m_type) {
        case kRsa: {
            const mp_int* v[] = {&m_rsa->n, &m_rsa->e};
            Asn1Owner seq(Asn1::newSequence());
            if (!seq || !appendInts(seq.get(), v, 2) || !encode(seq, pub, log)) return false;
            // The modulus and exponent by themselves, without an algorithm identifier; the long
            // form wraps these same bytes.
            if (shortForm) return out.append(pub);
            alg.reset(algorithmId(lvoid::kRsaEncryption, Asn1::newNull()));
            break;
        }
        case kDsa: {
            const dsa_key& k = *m_dsa;
            const mp_int* v[] = {&k.p, &k.q, &k.g};
            Asn1* params = Asn1::newSequence();
            if (!params || !appendInts(params, v, 3)) {
                if (params) params->decRefCount();
                return false;
            }
            alg.reset(algorithmId(lvoid::kDsa, params));
            // y is encoded as a DER INTEGER before it goes into the BIT STRING, which is how
            // loadSpki unpacks it.
            Asn1Owner y(Asn1::newMpInt(k.y));
            if (!encode(y, pub, log)) return false;
            break;
        }
        case kEcc: {
            StringBuffer curve;
            m_ecc->getCurveOid(curve);
            if (!m_ecc->exportEccPoint(pub, log)) return false;
            alg.reset(algorithmId(lvoid::kEcPublicKey,
                                  shortForm ? Asn1::newOid(curve.getString()) : explicitParams(m_ecc->m_curve)));
            break;
        }
        case kEd25519:
            if (!pub.append(m_ed->m_pubKey)) return false;
            alg.reset(algorithmId(lvoid::kEd25519, nullptr));
            break;
        default: log.LogError("No public key."); return false;
    }
    // Two parts, the first a SEQUENCE, is the shape by which loadAnyDer knows this form. For
    // Ed25519 that is 2 bytes of header, 7 of algorithm and 35 of BIT STRING, 44 in all.
    Asn1Owner spki(Asn1::newSequence());
    return alg && spki && spki->AppendPart(alg.release()) && spki->AppendPart(bitString(pub)) && encode(spki, out, log);
}
