/*
 * Converts between the ASN.1 form of an algorithm identifier and plain fields, and runs the
 * content cipher those fields describe. The OID in m_oid steers everything: it decides which
 * parameters are written or read and which cipher, mode and key size are used. For encryption,
 * fillAlgorithmIdentifier picks the OID and draws an IV, generateEncryptAsn writes both out, and
 * symmetricCrypt uses the same IV. For decryption, loadAlgId restores the fields from the ASN.1
 * before symmetricCrypt runs. Digest and RSA-PSS identifiers are built by separate methods that
 * need no cipher state.
 */
#include "pkcs/AlgorithmIdentifier.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "keys/KeyCipher.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

// The ciphers whose parameters are a bare OCTET STRING holding the IV. generateEncryptAsn and
// loadAlgId both go by this list, so a cipher added here is written and read alike; contentCipher
// needs its own entry. RC2 is absent because its IV sits in a SEQUENCE beside the version.
bool isIvCipher(const StringBuffer& oid) {
    return oid.equals(lvoid::kAes128Cbc) || oid.equals(lvoid::kAes192Cbc) || oid.equals(lvoid::kAes256Cbc) ||
           oid.equals(lvoid::kDesCbc) || oid.equals(lvoid::kDesEde3Cbc);
}

bool isGcm(const StringBuffer& oid) {
    return oid.equals(lvoid::kAes128Gcm) || oid.equals(lvoid::kAes192Gcm) || oid.equals(lvoid::kAes256Gcm);
}

// RFC 2268 section 6: the version numbers of the effective key sizes.
int rc2VersionOfBits(int bits) {
    // From 256 on, the number of bits is its own version number. Below that the table applies: 40
    // bits are written as 160, and rc2BitsOfVersion turns 160 back into 40. The default, 58, is
    // the version for 128 bits.
    if (bits >= 256) return bits;
    switch (bits) {
        case 40: return 160;
        case 56: return 52;
        case 64: return 120;
        default: return 58;
    }
}

int rc2BitsOfVersion(uint32_t version) {
    if (version >= 256) return static_cast<int>(version);
    switch (version) {
        case 160: return 40;
        case 52: return 56;
        case 120: return 64;
        case 58: return 128;
        // 0 marks an unknown version, which loadAlgId refuses.
        default: return 0;
    }
}

// Builds the SEQUENCE of a hash OID, with or without a NULL after it. The caller owns the result;
// null means an unknown hash id or a failed allocation or append.
Asn1* hashAlgSeq(int hashId, bool withNull) {
    const char* oid = _lvHash::hashOidText(hashId);
    Asn1Owner seq(Asn1::newSequence());
    if (!oid || !seq || !seq->appendOid(oid)) return nullptr;
    if (withNull && !seq->appendNull()) return nullptr;
    return seq.release();
}

// Takes over the caller's reference to inner, and drops it here when the tag object cannot be
// made. A null inner gives null, so the result of hashAlgSeq can be passed in unchecked.
Asn1* wrapCtx(uint32_t tag, Asn1* inner) {
    Asn1Owner ctx(Asn1::newContextSpecificContructed(tag));
    if (!ctx || !inner) {
        if (inner) inner->decRefCount();
        return nullptr;
    }
    return ctx->AppendPart(inner) ? ctx.release() : nullptr;
}

// The hash of an AlgorithmIdentifier SEQUENCE; SHA-1 when absent or unknown
// (the DEFAULT of RSAES-OAEP-params and RSASSA-PSS-params).
int hashOfAlgSeq(const Asn1* seq) {
    StringBuffer oid;
    if (!seq || !seq->getAsnPart(0) || !seq->getAsnPart(0)->GetOid(oid)) return _lvHash::kSha1;
    const int id = AlgorithmIdentifier::hashIdOfOid(oid.getString());
    return id ? id : _lvHash::kSha1;
}

}  // namespace

// SHA-1 and a salt of 20 bytes are the values that apply when RSA parameters leave these fields
// out; loadAlgId sets them again before it reads such parameters. An ICV of 12 bytes is likewise
// the GCM default.
AlgorithmIdentifier::AlgorithmIdentifier()
    : m_iterations(0), m_gcmIcvLen(12), m_keyLengthBits(0), m_rsaPaddingHashAlg(_lvHash::kSha1),
      m_mgfHashAlg(_lvHash::kSha1), m_hasNullParams(false), m_pssSaltLen(20) {}

AlgorithmIdentifier::~AlgorithmIdentifier() {}

AlgorithmIdentifier* AlgorithmIdentifier::createNewObject() { return new (std::nothrow) AlgorithmIdentifier(); }

bool AlgorithmIdentifier::getHashAlgorithmOid(int hashId, StringBuffer& out) {
    out.clear();
    const char* oid = _lvHash::hashOidText(hashId);
    return oid && out.append(oid);
}

int AlgorithmIdentifier::hashIdOfOid(const char* oid) {
    if (!oid) return 0;
    // A signature OID is accepted in place of a hash OID here: SHA-1 with RSA counts as SHA-1.
    // Other OIDs go to the general lookup, and a null pointer gives 0.
    if (std::strcmp(oid, lvoid::kSha1WithRsa) == 0) return _lvHash::kSha1;
    StringBuffer sb;
    sb.append(oid);
    return _lvHash::oidToHashAlg(sb);
}

// m_oid is cleared before the lookup, so an unknown id returns false and leaves it empty. Callers
// must check the result, because generateDigestAsn takes an empty OID as SHA-1.
bool AlgorithmIdentifier::setHashAlgorithm(int hashId) { return getHashAlgorithmOid(hashId, m_oid); }

Asn1* AlgorithmIdentifier::generateDigestAsn(LogBase& log, bool withNull) {
    (void)log;
    // The SHA-1 default is stored in m_oid, so it outlasts this call.
    if (m_oid.getSize() == 0) m_oid.append(lvoid::kSha1);
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->appendOid(m_oid.getString())) return nullptr;
    if (withNull && !seq->appendNull()) return nullptr;
    return seq.release();
}

// Builds the identifier from the arguments alone and leaves the object's fields untouched. The
// parameters are tagged 0 for the hash, 1 for MGF1 and 2 for the salt length, and MGF1 gets the
// same hash as the message. An unknown or null hashOid gives null.
Asn1* AlgorithmIdentifier::generateRsaPssAsn(const char* hashOid, int saltLen, LogBase& log) {
    (void)log;
    const int hashId = hashIdOfOid(hashOid);
    Asn1Owner alg(Asn1::newSequence());
    Asn1Owner params(Asn1::newSequence());
    Asn1Owner mgf(Asn1::newSequence());
    if (!alg || !params || !mgf || !hashId) return nullptr;
    if (!mgf->appendOid(lvoid::kMgf1) || !mgf->AppendPart(hashAlgSeq(hashId, false))) return nullptr;
    if (!params->AppendPart(wrapCtx(0, hashAlgSeq(hashId, false))) || !params->AppendPart(wrapCtx(1, mgf.release())) ||
        !params->AppendPart(wrapCtx(2, Asn1::newInteger(saltLen))))
        return nullptr;
    if (!alg->appendOid(lvoid::kRsaPss) || !alg->AppendPart(params.release())) return nullptr;
    return alg.release();
}

// Prepares the object for encrypting: chooses the OID, settles the key length and draws a fresh
// IV. m_oid is cleared first, so a refused cipher leaves it empty.
bool AlgorithmIdentifier::fillAlgorithmIdentifier(int cipherId, int keyLengthBits, LogBase& log) {
    unsigned ivLen = 0;
    m_oid.clear();
    if (cipherId == _lvCrypt::kAes) {
        // Lengths are rounded up to the next AES size and capped at 256, so 160 bits select
        // AES-192. The same limits are used for the OID and for m_keyLengthBits, and the two must
        // stay in step.
        m_oid.append(keyLengthBits <= 128   ? lvoid::kAes128Cbc
                     : keyLengthBits <= 192 ? lvoid::kAes192Cbc
                                            : lvoid::kAes256Cbc);
        m_keyLengthBits = keyLengthBits <= 128 ? 128 : keyLengthBits <= 192 ? 192 : 256;
        ivLen = 16;
    } else if (cipherId == _lvCrypt::kDes) {
        m_oid.append(keyLengthBits <= 40 ? lvoid::kDesCbc : lvoid::kDesEde3Cbc);
        m_keyLengthBits = keyLengthBits <= 40 ? 40 : 192;
        ivLen = 8;
    } else if (cipherId == _lvCrypt::kRc2) {
        m_oid.append(lvoid::kRc2Cbc);
        m_keyLengthBits = keyLengthBits;
        ivLen = 8;
    } else if (cipherId == _lvCrypt::kArc4) {
        m_oid.append(lvoid::kRc4);
        m_keyLengthBits = keyLengthBits;
    } else if (cipherId == CryptDefs::kCmsAesGcm) {
        // GCM needs the AuthEnvelopedData form, which is not written: refuse
        // rather than encrypt with another cipher than the one asked for.
        log.LogError("AES-GCM content encryption is not supported for PKCS7; use AES (CBC).");
        return false;
    } else {
        log.LogError("Unsupported encryption algorithm for PKCS7.");
        log.LogDataLong("encryptionAlgId", cipherId);
        return false;
    }
    // Salt and iteration count belong to password-based identifiers and would otherwise linger
    // from an earlier use of the object.
    m_salt.clear();
    m_iterations = 0;
    m_iv.clear();
    // RC4 has no IV, so ivLen is still 0 and the method succeeds without drawing random bytes.
    return ivLen == 0 || LumvekRand::randomBytes2(ivLen, m_iv, log);
}

// Writes the OID and then the parameters in the shape that OID calls for: NULL, a bare IV, or a
// SEQUENCE. An OID outside these branches, AES-GCM among them, is logged and gives null.
Asn1* AlgorithmIdentifier::generateEncryptAsn(LogBase& log) {
    LogContextExitor ctx(log, "generateEncryptAsn");
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->appendOid(m_oid.getString())) return nullptr;
    if (m_oid.equals(lvoid::kRsaEncryption) || m_oid.equals(lvoid::kSha256WithRsa) || m_oid.equals(lvoid::kRc4)) {
        if (!seq->appendNull()) return nullptr;
    } else if (m_oid.equals(lvoid::kRsaOaep)) {
        Asn1Owner params(Asn1::newSequence());
        Asn1Owner mgf(Asn1::newSequence());
        if (!params || !mgf || !mgf->appendOid(lvoid::kMgf1) || !mgf->AppendPart(hashAlgSeq(m_mgfHashAlg, true)))
            return nullptr;
        if (!params->AppendPart(wrapCtx(0, hashAlgSeq(m_rsaPaddingHashAlg, true))) ||
            !params->AppendPart(wrapCtx(1, mgf.release())) || !seq->AppendPart(params.release()))
            return nullptr;
    } else if (isIvCipher(m_oid)) {
        if (!seq->appendOctet(m_iv.getData2(), m_iv.getSize())) return nullptr;
    } else if (m_oid.equals(lvoid::kRc2Cbc)) {
        // The new IV is kept in m_iv, which is why this method is not const. symmetricCrypt must
        // run with that same m_iv, or the written IV does not match the content.
        if (m_iv.getSize() != 8) {
            m_iv.clear();
            if (!LumvekRand::randomBytes2(8, m_iv, log)) return nullptr;
        }
        Asn1Owner params(Asn1::newSequence());
        if (!params || !params->AppendPart(Asn1::newInteger(rc2VersionOfBits(m_keyLengthBits))) ||
            !params->appendOctet(m_iv.getData2(), m_iv.getSize()) || !seq->AppendPart(params.release()))
            return nullptr;
    } else if (m_oid.beginsWith(lvoid::kPkcs12PbeIds)) {
        Asn1Owner params(Asn1::newSequence());
        if (!params || !params->appendOctet(m_salt.getData2(), m_salt.getSize()) ||
            !params->AppendPart(Asn1::newInteger(m_iterations)) || !seq->AppendPart(params.release()))
            return nullptr;
    } else {
        log.LogError("Unrecognized encryption algorithm OID");
        log.LogDataSb("oid", m_oid);
        return nullptr;
    }
    return seq.release();
}

// Reads the OID, then the parameters that belong to it. For the RSA schemes missing parameters
// mean defaults, while RC2, the IV ciphers and GCM fail without theirs.
bool AlgorithmIdentifier::loadAlgId(const Asn1* seq, LogBase& log) {
    LogContextExitor ctx(log, "AlgorithmIdentifier_load");
    m_oid.clear();
    if (!seq || !seq->isSequence() || !seq->getAsnPart(0) || !seq->getAsnPart(0)->GetOid(m_oid)) {
        log.LogError("Invalid AlgorithmIdentifier");
        return false;
    }
    const Asn1* params = seq->getAsnPart(1);
    m_hasNullParams = params && params->isUniversal(Asn1::kTagNull);

    if (m_oid.equals(lvoid::kRsaPss) || m_oid.equals(lvoid::kRsaOaep)) {
        // Fields at their default value are left out of the encoding, so the defaults must be in
        // place before the loop; otherwise values from an earlier load would survive.
        m_rsaPaddingHashAlg = _lvHash::kSha1;
        m_mgfHashAlg = _lvHash::kSha1;
        m_pssSaltLen = 20;
        if (!params || !params->isSequence()) return true;
        for (int i = 0; i < params->numAsnParts(); ++i) {
            const Asn1* f = params->getAsnPart(i);
            if (f->getAsnClass() != Asn1::kContextSpecific) continue;
            const Asn1* inner = f->getAsnPart(0);
            if (f->getAsnTag() == 0) {
                m_rsaPaddingHashAlg = hashOfAlgSeq(inner);
            } else if (f->getAsnTag() == 1 && inner && inner->isSequence()) {
                // The content of tag 1 is itself an algorithm identifier for the mask function;
                // its second part, at index 1, names the hash.
                m_mgfHashAlg = hashOfAlgSeq(inner->getAsnPart(1));
            } else if (f->getAsnTag() == 2 && inner) {
                // Tag 2 means different things: the salt length for PSS, the label source for
                // OAEP. A salt length of 65536 or more is ignored and 20 stays.
                if (m_oid.equals(lvoid::kRsaPss)) {
                    uint32_t v = 0;
                    if (inner->getUnsignedLong(v) && v < 0x10000) m_pssSaltLen = static_cast<int>(v);
                } else if (inner->isSequence()) {
                    m_oaepLabel.clear();
                    inner->digForOctets("2", m_oaepLabel);
                }
            }
        }
        return true;
    }
    if (m_oid.equals(lvoid::kRc2Cbc)) {
        uint32_t version = 0;
        m_iv.clear();
        // The two calls count differently. getChildUnsignedLong takes an index from 0,
        // digForOctets a path from 1, so 0 is the version and "2" is the IV right after it.
        if (!params || !params->isSequence() || !params->getChildUnsignedLong(0, version) ||
            !params->digForOctets("2", m_iv)) {
            log.LogError("Invalid RC2 parameters");
            return false;
        }
        const int bits = rc2BitsOfVersion(version);
        log.LogDataLong("KeyLength", bits);
        if (!bits) return false;
        m_keyLengthBits = bits;
        return true;
    }
    if (isIvCipher(m_oid)) {
        m_iv.clear();
        if (!params || !params->isUniversal(Asn1::kTagOctetString) || !params->getAsnContent(m_iv)) {
            log.LogError("Missing cipher IV");
            return false;
        }
        return true;
    }
    if (isGcm(m_oid)) {
        // GCMParameters ::= SEQUENCE { aes-nonce OCTET STRING, aes-ICVlen INTEGER DEFAULT 12 }
        m_gcmNonce.clear();
        m_gcmIcvLen = 12;
        if (!params || !params->isSequence() || !params->digForOctets("1", m_gcmNonce) || m_gcmNonce.empty()) {
            log.LogError("Invalid AES-GCM parameters");
            return false;
        }
        uint32_t icv = 0;
        // The ICV length is optional and 12 stands when it is absent. The range 12 to 16 matters
        // later, as symmetricCrypt cuts that many bytes off the content as the tag.
        if (params->numAsnParts() > 1) {
            if (!params->getChildUnsignedLong(1, icv) || icv < 12 || icv > 16) {
                log.LogError("Invalid AES-GCM ICV length");
                return false;
            }
            m_gcmIcvLen = static_cast<int>(icv);
        }
        return true;
    }
    // beginsWith matches a common OID prefix, so one branch serves the whole family of
    // password-based identifiers.
    if (m_oid.beginsWith(lvoid::kPkcs12PbeIds)) {
        uint32_t it = 0;
        m_salt.clear();
        if (params && params->isSequence() && params->digForOctets("1", m_salt) && params->getChildUnsignedLong(1, it))
            m_iterations = static_cast<int>(it);
        return true;
    }
    // Other OIDs are accepted without looking at their parameters. RC4 is one: its key length is
    // not set here, and symmetricCrypt takes it from the key.
    return true;
}

// Translates m_oid into cipher, mode and key size. For RC2 and RC4 the size is m_keyLengthBits,
// which is 0 when nothing has set it. On failure cipherId and keyBits are left untouched.
bool AlgorithmIdentifier::contentCipher(int& cipherId, int& mode, int& keyBits, LogBase& log) const {
    mode = _lvSymSettings::kModeCbc;
    if (m_oid.equals(lvoid::kAes128Cbc) || m_oid.equals(lvoid::kAes128Gcm)) {
        cipherId = _lvCrypt::kAes;
        keyBits = 128;
    } else if (m_oid.equals(lvoid::kAes192Cbc) || m_oid.equals(lvoid::kAes192Gcm)) {
        cipherId = _lvCrypt::kAes;
        keyBits = 192;
    } else if (m_oid.equals(lvoid::kAes256Cbc) || m_oid.equals(lvoid::kAes256Gcm)) {
        cipherId = _lvCrypt::kAes;
        keyBits = 256;
    } else if (m_oid.equals(lvoid::kDesEde3Cbc)) {
        cipherId = _lvCrypt::kDes;
        // 192 and 64 bits count whole key bytes, 24 and 8, parity bits included.
        keyBits = 192;
    } else if (m_oid.equals(lvoid::kDesCbc)) {
        cipherId = _lvCrypt::kDes;
        keyBits = 64;
    } else if (m_oid.equals(lvoid::kRc2Cbc)) {
        cipherId = _lvCrypt::kRc2;
        keyBits = m_keyLengthBits;
    } else if (m_oid.equals(lvoid::kRc4)) {
        cipherId = _lvCrypt::kArc4;
        keyBits = m_keyLengthBits;
    } else {
        log.LogError("Unrecognized OID for symmetric encryption algorithm.");
        log.LogDataSb("oid", m_oid);
        return false;
    }
    // The AES branches cover CBC and GCM together, so the mode is corrected here.
    if (isGcm(m_oid)) mode = _lvSymSettings::kModeGcm;
    return true;
}

bool AlgorithmIdentifier::isAead() const { return isGcm(m_oid); }

// Encrypts or decrypts content with the cipher of m_oid. In GCM mode the tag travels at the end of
// the content; the other ciphers go through cbcCrypt with m_iv, and aadIn is not used for them.
bool AlgorithmIdentifier::symmetricCrypt(bool encrypt, const DataBuffer& key, const DataBuffer& in, DataBuffer& out,
                                         LogBase& log, const DataBuffer* aadIn) const {
    LogContextExitor ctx(log, "symmetricCrypt");
    int cipherId = 0, mode = 0, keyBits = 0;
    if (!contentCipher(cipherId, mode, keyBits, log)) return false;
    if (mode == _lvSymSettings::kModeGcm) {
        // GCM needs a key of exactly the right length, whereas the check further down lets longer
        // keys pass.
        if (key.getSize() * 8 != static_cast<uint32_t>(keyBits)) {
            log.LogError("The key does not fit the cipher.");
            return false;
        }
        DataBuffer aad, tag;
        if (aadIn) aad.append(*aadIn);
        if (encrypt) {
            if (!_lvCrypt::aesGcmEncrypt(key, m_gcmNonce, aad, in, out, tag, log)) return false;
            // Appends the first m_gcmIcvLen bytes of the tag to the ciphertext, the layout that
            // the decrypting half takes apart.
            return out.append(tag.getData2(), static_cast<uint32_t>(m_gcmIcvLen));
        }
        const uint32_t icv = static_cast<uint32_t>(m_gcmIcvLen);
        // Without this test the subtraction below would wrap round. With 100 bytes and an ICV of
        // 12, body gets the first 88 and tag the last 12.
        if (in.getSize() < icv) {
            log.LogError("The encrypted content is shorter than its tag.");
            return false;
        }
        DataBuffer body;
        body.append(in.getData2(), in.getSize() - icv);
        tag.append(in.getData2() + in.getSize() - icv, icv);
        return _lvCrypt::aesGcmDecrypt(key, m_gcmNonce, aad, body, tag, out, log);
    }
    // RC2 and RC4 take their key length from the key itself; DES keys are
    // 8 bytes, triple DES 24.
    const int bits = (cipherId == _lvCrypt::kArc4 || cipherId == _lvCrypt::kRc2) ? int(key.getSize() * 8) : keyBits;
    if (cipherId != _lvCrypt::kArc4 && cipherId != _lvCrypt::kRc2 && key.getSize() * 8 < uint32_t(keyBits)) {
        log.LogError("The key does not fit the cipher.");
        return false;
    }
    // The effective key size of RC2 can differ from the length of its key. A 16-byte key with
    // m_keyLengthBits 40 gives bits 128 but rc2Bits 40; when m_keyLengthBits is 0 the key's own
    // length is used.
    const int rc2Bits = cipherId == _lvCrypt::kRc2 ? (m_keyLengthBits ? m_keyLengthBits : bits) : 0;
    if (!keycipher::cbcCrypt(encrypt, cipherId, bits, rc2Bits, key, m_iv, in, out, log)) {
        log.LogError(encrypt ? "Symmetric encryption failed." : "Symmetric decryption failed.");
        return false;
    }
    return true;
}

// Zero numbers and empty buffers are left out, so the log shows what is set. The hash fields hold
// defaults even for other algorithms and are therefore logged just for OAEP and PSS.
void AlgorithmIdentifier::logAlgorithm(LogBase& log) const {
    LogContextExitor ctx(log, "AlgorithmIdentifier");
    log.LogDataSb("oid", m_oid);
    if (m_iterations) log.LogDataLong("numIterations", m_iterations);
    if (!m_salt.empty()) log.LogDataHexDb("salt", m_salt);
    if (m_keyLengthBits) log.LogDataLong("keyLengthInBits", m_keyLengthBits);
    if (!m_iv.empty()) log.LogDataHexDb("iv", m_iv);
    if (m_oid.equals(lvoid::kRsaOaep) || m_oid.equals(lvoid::kRsaPss)) {
        StringBuffer name;
        _lvHash::hashName(m_rsaPaddingHashAlg, name);
        log.LogDataSb("rsaPaddingHashAlg", name);
        if (m_oid.equals(lvoid::kRsaOaep)) {
            name.clear();
            _lvHash::hashName(m_mgfHashAlg, name);
            log.LogDataSb("mgfHashAlg", name);
        }
    }
}
