// Certificate signature checks and SPKI pin sets.
#include <cstring>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "pubkey/Asn1.h"
#include "pubkey/Dsa.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "x509/LumvekX509.h"
#include "x509/TrustedRoots.h"

namespace {

enum class KeyType { None, Rsa, Ec, Dsa, Ed25519 };
enum class Padding { None, V15, Pss, Plain };

// One row of the algorithm table: the signature OID, the type of key it needs, and how the signed
// data is padded and hashed. A row with kNone either takes its hash from the algorithm parameters
// (PSS) or signs the message itself (Ed25519).
struct SigAlg {
    const char* oid;
    KeyType key;
    Padding padding;
    int hashId;
};

// Signature algorithms of RFC 3279, 4055, 5758 and 8410.
const SigAlg kSigAlgs[] = {
    {lvoid::kMd2WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kMd2},
    {lvoid::kMd5WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kMd5},
    {lvoid::kSha1WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kSha1},
    {lvoid::kSha1WithRsaOiw, KeyType::Rsa, Padding::V15, _lvHash::kSha1},
    {lvoid::kSha256WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kSha256},
    {lvoid::kSha384WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kSha384},
    {lvoid::kSha512WithRsa, KeyType::Rsa, Padding::V15, _lvHash::kSha512},
    {lvoid::kRsaPss, KeyType::Rsa, Padding::Pss, _lvHash::kNone},
    {lvoid::kEcdsaWithSha1, KeyType::Ec, Padding::None, _lvHash::kSha1},
    {lvoid::kEcdsaWithSha256, KeyType::Ec, Padding::None, _lvHash::kSha256},
    {lvoid::kEcdsaWithSha384, KeyType::Ec, Padding::None, _lvHash::kSha384},
    {lvoid::kEcdsaWithSha512, KeyType::Ec, Padding::None, _lvHash::kSha512},
    {lvoid::kDsaWithSha1, KeyType::Dsa, Padding::None, _lvHash::kSha1},
    {lvoid::kDsaWithSha256, KeyType::Dsa, Padding::None, _lvHash::kSha256},
    {lvoid::kEd25519, KeyType::Ed25519, Padding::Plain, _lvHash::kNone},
};

const SigAlg* findSigAlg(const std::string& oid) {
    for (const SigAlg& a : kSigAlgs)
        if (oid == a.oid) return &a;
    return nullptr;
}

// None is the answer for an unknown key OID. No row of kSigAlgs uses None, so such a key fails the
// comparison with the algorithm's key type in verifySignedBytes.
KeyType keyTypeOf(const std::string& oid) {
    if (oid == lvoid::kRsaEncryption || oid == lvoid::kRsaPss) return KeyType::Rsa;
    if (oid == lvoid::kEcPublicKey) return KeyType::Ec;
    if (oid == lvoid::kDsa) return KeyType::Dsa;
    if (oid == lvoid::kEd25519) return KeyType::Ed25519;
    return KeyType::None;
}

bool oidText(const Asn1* node, std::string& out) {
    StringBuffer sb;
    if (!node || !node->isOid() || !node->GetOid(sb)) return false;
    out = sb.getString();
    return true;
}

// Decodes one element that must fill the whole buffer; bytes left over after it make the result
// null. The caller owns the reference returned, which is why the callers put it in an Asn1Owner,
// and why the node is released here before a refusal.
Asn1* decodeAll(const DataBuffer& der, LogBase& log) {
    uint32_t used = 0;
    Asn1* node = Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
    if (node && used != der.getSize()) {
        node->decRefCount();
        return nullptr;
    }
    return node;
}

// The hash of an AlgorithmIdentifier whose parameters are absent or NULL.
int hashOfAlgId(const Asn1* algId) {
    // 0 means unknown or malformed, and parsePssParams turns it into a failure. MD2 and MD5 are
    // not in the list, so PSS parameters cannot bring them in.
    std::string oid;
    if (!algId || !algId->isSequence() || !oidText(algId->getAsnPart(0), oid)) return 0;
    const Asn1* params = algId->getAsnPart(1);
    if (params && !params->isUniversal(Asn1::kTagNull)) return 0;
    static const struct {
        const char* oid;
        int id;
    } kHashes[] = {{lvoid::kSha1, _lvHash::kSha1},
                   {lvoid::kSha256, _lvHash::kSha256},
                   {lvoid::kSha384, _lvHash::kSha384},
                   {lvoid::kSha512, _lvHash::kSha512}};
    for (const auto& h : kHashes)
        if (oid == h.oid) return h.id;
    return 0;
}

// The initial values are the defaults of the standard. An empty parameter SEQUENCE therefore means
// SHA-1 for both hashes and a salt of 20 octets.
struct PssParams {
    int hashId = _lvHash::kSha1;
    int mgfHashId = _lvHash::kSha1;
    uint32_t saltLen = 20;
};

// RSASSA-PSS-params (RFC 4055 section 3.1); absent fields take their
// defaults. Unknown hashes, a mask function other than MGF1 and a trailer
// field other than 1 fail.
bool parsePssParams(const Asn1* params, PssParams& out) {
    if (!params || !params->isSequence()) return false;
    int lastTag = -1;
    for (int i = 0; i < params->numAsnParts(); ++i) {
        const Asn1* f = params->getAsnPart(i);
        if (f->getAsnClass() != Asn1::kContextSpecific || !f->isConstructed()) return false;
        const int tag = static_cast<int>(f->getAsnTag());
        // Tags must rise strictly, which refuses both repeated and misplaced fields: 0, 2 passes,
        // while 0, 2, 1 stops at the 1 because lastTag is already 2. With tags above 3 refused
        // here as well, the default branch of the switch sees only tag 3, the trailer field.
        if (tag <= lastTag || tag > 3) return false;
        lastTag = tag;
        const Asn1* inner = f->getAsnPart(0);
        if (!inner || f->numAsnParts() != 1) return false;
        uint32_t v = 0;
        switch (tag) {
            case 0:
                out.hashId = hashOfAlgId(inner);
                if (!out.hashId) return false;
                break;
            case 1: {
                std::string mgf;
                if (!inner->isSequence() || !oidText(inner->getAsnPart(0), mgf) || mgf != lvoid::kMgf1) return false;
                out.mgfHashId = hashOfAlgId(inner->getAsnPart(1));
                if (!out.mgfHashId) return false;
                break;
            }
            case 2:
                // The cap on the salt length keeps the length sums in pssVerify small, so their
                // unsigned arithmetic cannot wrap on a huge declared value.
                if (!inner->isUniversal(Asn1::kTagInteger) || !inner->getUnsignedLong(v) || v > 1024) return false;
                out.saltLen = v;
                break;
            default:
                if (!inner->isUniversal(Asn1::kTagInteger) || !inner->getUnsignedLong(v) || v != 1) return false;
                break;
        }
    }
    return true;
}

// EMSA-PSS-VERIFY (RFC 8017 section 9.1.2) with the declared salt length.
bool pssVerify(const unsigned char* sig, uint32_t sigLen, const unsigned char* mHash, const PssParams& pp, rsa_key& key,
               LogBase& log) {
    // mHash must be a digest made with pp.hashId, since hLen octets of it are read below. The
    // encoded message has one bit less than the modulus. For 2048 bits, k is 256, emBits 2047 and
    // emLen 256; for 2049 bits, k is 257 but emLen is still 256, so the extra first octet of the
    // RSA result has to be zero.
    const unsigned modBits = key.get_ModulusBitLen();
    const unsigned k = key.modulusByteLen();
    if (modBits < 512 || sigLen != k) return false;
    DataBuffer m;
    if (!Rsa2::rsaPublicOp(key, sig, sigLen, m, log) || m.getSize() != k) return false;
    const unsigned emBits = modBits - 1;
    const unsigned emLen = (emBits + 7) / 8;
    const unsigned char* em = m.getData2() + (k - emLen);
    if (k != emLen && m.firstByte() != 0) return false;
    const unsigned hLen = _lvHash::hashLen(pp.hashId);
    // This bound must come before the subtractions below: it guarantees that dbLen is at least
    // saltLen + 1, so ps cannot wrap below zero. The encoded message is the masked data block,
    // then the hash, then the fixed octet 0xBC.
    if (emLen < hLen + pp.saltLen + 2 || em[emLen - 1] != 0xBC) return false;
    const unsigned dbLen = emLen - hLen - 1;
    // Covers the bits of the first octet that belong to emBits. With 2048-bit keys, 8 * 256 - 2047
    // is 1, so the mask is 0x7F and the top bit of em[0] must be clear.
    const unsigned char topMask = static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    if (em[0] & ~topMask) return false;
    std::vector<unsigned char> db(dbLen);
    if (!Pkcs1::mgf1(pp.mgfHashId, em + dbLen, hLen, db.data(), dbLen)) return false;
    // Undoes the mask, which MGF1 generated from the hash part of the message. MGF1 fills whole
    // octets, so the unused top bits of db[0] become noise and are cleared before the padding is
    // checked.
    for (unsigned i = 0; i < dbLen; ++i) db[i] ^= em[i];
    db[0] &= topMask;
    // The data block is ps zero octets, one 0x01 and the salt. With emLen 256, SHA-256 and a
    // 32-octet salt, dbLen is 223 and ps is 190, so the 0x01 sits at index 190 and the salt fills
    // 191 to 222.
    const unsigned ps = dbLen - pp.saltLen - 1;
    for (unsigned i = 0; i < ps; ++i)
        if (db[i]) return false;
    if (db[ps] != 0x01) return false;
    // The hash is recomputed over eight zero octets, the message digest and the recovered salt,
    // and must equal the hash carried in the signature.
    DataBuffer mPrime;
    static const unsigned char zeros[8] = {0};
    mPrime.append(zeros, 8);
    mPrime.append(mHash, hLen);
    mPrime.append(db.data() + dbLen - pp.saltLen, pp.saltLen);
    unsigned char h[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(mPrime.getData2(), mPrime.getSize(), pp.hashId, h)) return false;
    return memcmp(h, em + dbLen, hLen) == 0;
}

bool integerBytes(const Asn1* node, DataBuffer& out) {
    out.clear();
    return node && node->isUniversal(Asn1::kTagInteger) && node->getAsnContent(out) && !out.empty();
}

}  // namespace

// Checks only the signature against the issuer's key; names, validity and trust are left to the
// caller. allowWeakHash passes through unchanged to verifySignedBytes.
bool LumvekX509::verifySignatureWith(LumvekX509& issuer, bool allowWeakHash, LogBase& log) {
    DataBuffer spki;
    if (!issuer.getSpkiDer(spki, log)) {
        LogContextExitor ctx(log, "verifySignature");
        log.LogError("Failed to get issuer public key.");
        return false;
    }
    return verifySignatureWithKey(spki, allowWeakHash, log);
}

bool LumvekX509::verifySignatureWithKey(const DataBuffer& spki, bool allowWeakHash, LogBase& log) {
    LogContextExitor ctx(log, "verifySignature");
    DataBuffer tbsBytes, sig;
    std::string outerOid;
    DataBuffer innerAlg, outerAlg;
    {
        // The parse tree is read under the lock and what is needed is copied into local buffers,
        // so the checks after this block no longer touch it.
        CritSecExitor lock(this);
        const Asn1* outer = m_root ? m_root->getAsnPart(1) : nullptr;
        const Asn1* inner = tbsField(kInnerAlg);
        if (!outer || !inner || !oidText(outer->getAsnPart(0), outerOid)) {
            log.LogError("Failed to get signature algorithm OID.");
            return false;
        }
        // Both AlgorithmIdentifiers are encoded whole, so the comparison below covers the
        // parameters as well as the OID. Two PSS identifiers with different salt lengths, for
        // example, count as different.
        outer->EncodeToDer(outerAlg, false, log);
        inner->EncodeToDer(innerAlg, false, log);
        // The signature covers the exact TBS octets, so the kept bytes are used here and not a new
        // encoding of the tree.
        tbsBytes.append(m_tbsDer);
        m_root->getAsnPart(2)->getBitString(sig);
    }
    if (tbsBytes.empty()) {
        log.LogError("Failed to get certificate DER.");
        return false;
    }
    if (sig.empty()) {
        log.LogError("Failed to get signature bytes.");
        return false;
    }
    // RFC 5280 4.1.1.2: the signed and the outer algorithm must be the same.
    if (!innerAlg.equals(outerAlg)) {
        log.LogError("The certificate's inner and outer signature algorithms differ.");
        return false;
    }
    return verifySignedBytes(tbsBytes, outerAlg, sig, spki, allowWeakHash, log);
}

// Works from its arguments alone and reads no field of the certificate. Cheap refusals come first:
// unknown algorithm, unreadable key, wrong key type, bad PSS parameters, weak hash. Only then is
// the data hashed and the public key operation run.
bool LumvekX509::verifySignedBytes(const DataBuffer& tbsBytes, const DataBuffer& outerAlg, const DataBuffer& sig,
                                   const DataBuffer& spki, bool allowWeakHash, LogBase& log) {
    std::string outerOid;
    Asn1Owner algNode(decodeAll(outerAlg, log));
    if (!algNode || !oidText(algNode->getAsnPart(0), outerOid)) {
        log.LogError("Failed to get signature algorithm OID.");
        return false;
    }
    if (log.m_verboseLogging) log.LogData("CertSignatureAlgorithmOid", outerOid.c_str());
    const SigAlg* alg = findSigAlg(outerOid);
    if (!alg) {
        log.LogError("Unsupported certificate signature algorithm.");
        log.LogData("oid", outerOid.c_str());
        return false;
    }
    Asn1Owner spkiTree(decodeAll(spki, log));
    std::string keyOid;
    const Asn1* keyAlg = spkiTree ? spkiTree->getAsnPart(0) : nullptr;
    const Asn1* keyBits = spkiTree ? spkiTree->getAsnPart(1) : nullptr;
    DataBuffer keyBytes;
    if (!keyAlg || !oidText(keyAlg->getAsnPart(0), keyOid) || !keyBits || !keyBits->getBitString(keyBytes)) {
        log.LogError("Invalid DER public key.");
        return false;
    }
    if (keyTypeOf(keyOid) != alg->key) {
        log.LogError("The issuer's key does not match the signature algorithm.");
        return false;
    }

    int hashId = alg->hashId;
    PssParams pss;
    if (alg->padding == Padding::Pss) {
        Asn1Owner algTree(decodeAll(outerAlg, log));
        if (!algTree || !parsePssParams(algTree->getAsnPart(1), pss)) {
            log.LogError("Failed to parse RSASSA-PSS params.");
            return false;
        }
        // The table gives PSS no hash, so the one named in the parameters is taken here, before
        // the weak hash test and the digest, both of which depend on it.
        hashId = pss.hashId;
    }
    if (!allowWeakHash && (hashId == _lvHash::kMd2 || hashId == _lvHash::kMd5)) {
        log.LogError("MD2 and MD5 certificate signatures are not accepted.");
        return false;
    }
    unsigned char digest[_lvHash::kMaxDigestLen];
    // Ed25519 has no separate hash: hLen is then 0, and digest stays unfilled and is not read by
    // its branch.
    const unsigned hLen = hashId ? _lvHash::hashLen(hashId) : 0;
    if (hashId && !_lvHash::doHash(tbsBytes.getData2(), tbsBytes.getSize(), hashId, digest)) {
        log.LogError("Failed to hash the certificate.");
        return false;
    }

    bool valid = false;
    switch (alg->key) {
        case KeyType::Rsa: {
            rsa_key key;
            if (!key.loadRsaDer(spki, log)) {
                log.LogError("Invalid DER public key.");
                return false;
            }
            if (alg->padding == Padding::Pss) {
                valid = pssVerify(sig.getData2(), sig.getSize(), digest, pss, key, log);
            } else {
                // For PKCS #1 v1.5 the expected DigestInfo is built from our own digest and handed
                // to the verifier with the signature. A step that cannot be carried out counts as
                // an invalid signature.
                DataBuffer digestInfo;
                if (!Pkcs1::digestInfo(hashId, digest, hLen, digestInfo) ||
                    !Rsa2::verifySslSig(sig.getData2(), sig.getSize(), digestInfo.getData2(), digestInfo.getSize(), key,
                                        valid, log))
                    valid = false;
            }
            if (!valid) log.LogError("Failed to verify certificate's signature.");
            break;
        }
        case KeyType::Ec: {
            std::string curveOid;
            _lvEccKey key;
            // The curve must be given by name: parameters that are not an OID are refused here.
            // The loader receives only the point, so the curve it settled on is compared with the
            // named one afterwards.
            if (!oidText(keyAlg->getAsnPart(1), curveOid) || !key.loadEccPublicRaw(keyBytes, log)) {
                log.LogError("Invalid DER public key.");
                return false;
            }
            StringBuffer loaded;
            key.getCurveOid(loaded);
            if (curveOid != loaded.getString()) {
                log.LogError("The EC point does not fit the named curve.");
                return false;
            }
            if (log.m_verboseLogging) log.LogDataLong("modulusBitLen", static_cast<int>(key.get_ModulusBitLen()));
            if (!key.eccVerifyHash(sig.getData2(), sig.getSize(), true, digest, hLen, valid, log, 0)) {
                log.LogError("Failed to verify ECC signature.");
                return false;
            }
            if (!valid) log.LogError("x509 ECC signature is invalid.");
            break;
        }
        case KeyType::Dsa: {
            const Asn1* params = keyAlg->getAsnPart(1);
            DataBuffer p, q, g, y, x;
            // A DSA public key is an INTEGER wrapped in the BIT STRING, so its bytes are decoded
            // once more to get y, while p, q and g come from the algorithm parameters. x, the
            // private value, stays empty because only verification is done.
            Asn1Owner yNode(decodeAll(keyBytes, log));
            dsa_key key;
            if (!params || !params->isSequence() || !integerBytes(params->getAsnPart(0), p) ||
                !integerBytes(params->getAsnPart(1), q) || !integerBytes(params->getAsnPart(2), g) ||
                !integerBytes(yNode.get(), y) || !key.setKey(p, q, g, y, x, log)) {
                log.LogError("Invalid DER public key.");
                return false;
            }
            if (!_lvDsa::verify_hash(sig.getData2(), sig.getSize(), digest, hLen, key, valid, log)) {
                log.LogError("Failed to verify DSA signature.");
                return false;
            }
            if (!valid) log.LogError("DSA signature is invalid.");
            break;
        }
        case KeyType::Ed25519: {
            // RFC 8410 section 3: the parameters are absent.
            if (keyBytes.getSize() != 32 || sig.getSize() != 64 || keyAlg->getAsnPart(1)) {
                log.LogError("Invalid Ed25519 key or signature.");
                return false;
            }
            DataBuffer scratch;
            // The verifier gets the TBS bytes themselves, not a digest. It takes key and signature
            // as bare pointers, so the size checks above are what keep its reads inside the
            // buffers.
            valid = _lvSignEd25519::ed25519_verify_signature(sig.getData2(), tbsBytes.getData2(), tbsBytes.getSize(),
                                                             keyBytes.getData2(), scratch, false, log);
            if (!valid) log.LogError("Ed25519 signature is invalid.");
            break;
        }
        default: log.LogError("Unrecognized public key type."); return false;
    }
    return valid;
}

bool LumvekX509::verifyCertSignature(LumvekX509* issuer, LogBase& log) {
    // This lock is held through the whole check, and verifySignatureWithKey takes it again on the
    // same thread, so it has to stay re-entrant.
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "verifyX509CertSignature");
    const bool self = isIssuerSelf(log);
    if (!issuer) {
        if (!self) {
            log.LogError("Cannot verify certificate without issuer's public key.");
            return false;
        }
        // A self-issued certificate given no issuer is checked with its own key.
        issuer = this;
    }
    if (!verifySignatureWith(*issuer, false, log)) return false;
    // For a certificate issued by another, true means only that the signature verifies with the
    // key given; whether that issuer is trusted is a separate question. A self-issued one must
    // also be found among the trusted or the system roots, since anyone can sign their own
    // certificate.
    if (!self) return true;
    if (TrustedRoots::isTrustedRootCert(*this, log)) {
        if (log.m_verboseLogging) log.LogInfo("This is an explicitly trusted root certificate.");
        return true;
    }
    if (SysTrustedRoots::isSystemRootCert(*this, log)) {
        if (log.m_verboseLogging) log.LogInfo("This root certificate is in the system CA bundle.");
        return true;
    }
    log.LogError("This is not a trusted root certificate.");
    return false;
}

// The pin set is a comma-separated list: hash name, encoding, then one or more fingerprints. For
// "sha256, hex, AB12, CD34" the key's fingerprint is computed once with the first two fields and
// compared with the other two; one match is enough.
bool LumvekX509::matchesPinSet(XString& pinSet, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "matchesPinSet");
    std::vector<std::string> fields;
    std::string cur;
    bool quoted = false;
    for (const char* p = pinSet.getUtf8(); *p; ++p) {
        // A comma inside double quotes does not split, and the quote marks stay in the field.
        if (*p == '"') quoted = !quoted;
        if (*p == ',' && !quoted) {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    fields.push_back(cur);
    for (std::string& f : fields) {
        const size_t b = f.find_first_not_of(" \t\r\n");
        // Trims blanks at both ends: for "  ab " b is 2 and the last kept index 3, so two
        // characters remain. A field of blanks alone becomes empty but still counts as a field.
        f = b == std::string::npos ? std::string() : f.substr(b, f.find_last_not_of(" \t\r\n") - b + 1);
    }
    if (fields.size() < 3) {
        log.LogError("Not enough strings in the pinset.");
        log.LogDataX("pinset", pinSet);
        return false;
    }
    // Only the first three letters are compared, so any encoding name that begins with hex counts.
    // Hex digits mean the same in either case, so both sides are lowered; in other encodings such
    // as base64 case matters and the text is left as it is.
    const bool hex = strncasecmp(fields[1].c_str(), "hex", 3) == 0;
    auto lowerIf = [hex](std::string s) {
        if (hex)
            for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    XString fp;
    StringBuffer hashName(fields[0].c_str()), encoding(fields[1].c_str());
    if (getSpkiFingerprint(hashName, encoding, fp, log)) {
        const std::string mine = lowerIf(fp.getUtf8());
        if (log.m_verboseTls) log.LogData("server_spki_fingerprint", mine.c_str());
        for (size_t i = 2; i < fields.size(); ++i) {
            if (lowerIf(fields[i]) == mine) {
                if (log.m_verboseTls) log.LogInfo("spki_pinning_match");
                return true;
            }
        }
    }
    // A fingerprint that could not be computed ends here too, so that failure is treated as a
    // mismatch and not as a pass.
    log.LogError("No SPKI pinning match found.");
    return false;
}
