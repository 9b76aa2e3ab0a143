// Writing a PFX: keys shrouded in PKCS #8, certificates in an encrypted
// safe, and the MAC over the authenticated safe.
#include "crypto/KnownOids.h"
#include "pkcs/Pkcs12.h"

#include <memory>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/Pkcs12Kdf.h"
#include "crypto/_lvCrypt.h"
#include "keys/Pkcs8.h"
#include "pkcs/Pkcs7EncryptedData.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"

namespace {

// The PBES2 cipher and PRF names of the settings texts.
const char* pbes2CipherName(const StringBuffer& setting) {
    // Matching is by substring on a lowercased copy, so "AES-192-CBC" gives "aes192-cbc". An AES
    // setting without 128 or 192 means 256 bits, and a text that names neither cipher family also
    // ends at "aes256-cbc", so an unknown setting is not an error.
    StringBuffer s(setting.getString());
    s.toLowerCase();
    if (s.containsSubstring("aes")) {
        if (s.containsSubstring("128")) return "aes128-cbc";
        if (s.containsSubstring("192")) return "aes192-cbc";
        return "aes256-cbc";
    }
    if (s.containsSubstring("des")) return "3des-cbc";
    return "aes256-cbc";
}

// Separators are stripped before matching, so "HMAC-SHA-384" and "hmac_sha384" both hold "sha384"
// by the time they are tested. A text that names none of the listed hashes falls through to
// SHA-256.
const char* pbes2PrfName(const StringBuffer& setting) {
    StringBuffer s(setting.getString());
    s.toLowerCase();
    s.removeCharOccurances('-');
    s.removeCharOccurances('_');
    if (s.containsSubstring("sha384")) return "hmacWithSha384";
    if (s.containsSubstring("sha512")) return "hmacWithSha512";
    if (s.containsSubstring("sha224")) return "hmacWithSha224";
    // A text that names both SHA-1 and SHA-256 counts as SHA-256.
    if (s.containsSubstring("sha1") && !s.containsSubstring("sha256")) return "hmacWithSha1";
    return "hmacWithSha256";
}

// ContentInfo { id-data, [0] { OCTET STRING } }.
Asn1* newDataContentInfo(const DataBuffer& content) {
    // The caller owns the returned tree. Null means a step failed, and the callers pass the result
    // straight into AppendPart and test that.
    Asn1Owner ci(Asn1::newSequence());
    Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
    const bool ok = ci && ci->appendOid(lvoid::kData) && ci->AppendPart(explicit0) &&
                    explicit0->appendOctet(content.getData2(), content.getSize());
    return ok ? ci.release() : nullptr;
}

}  // namespace

bool Pkcs12::encryptPkcs12(XString& password, const char* hashName, int cipherId, int keyBits, unsigned ivLen,
                           const DataBuffer& salt, int iterations, const DataBuffer& in, DataBuffer& out,
                           LogBase& log) {
    // This object is only a test that cipherId is known, so that a bad id gets its own log entry.
    // It is not used for the encryption: pkcs12PbeCrypt takes the id itself.
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(cipherId));
    if (!cipher) {
        log.LogError("Invalid encryption algorithm ID for pkcs12 encrypt");
        log.LogDataLong("encAlgId", cipherId);
        return false;
    }
    // The full password, as RFC 7292 and openssl derive it: a cut one would
    // lock out every other reader of long passwords.
    return Pkcs8::pkcs12PbeCrypt(true, password, false, _lvHash::hashId(hashName), cipherId, keyBits, ivLen, salt,
                                 iterations, in, out, log);
}

// Takes ownership of key from the call on. A duplicate is freed and still reported as success,
// since the store already holds that key. When no fingerprint can be made, the duplicate test is
// skipped and the key goes on to addKeyEntry.
bool Pkcs12::addUnshroudedKey(UnshroudedKey2* key, LogBase& log) {
    if (!key) return false;
    std::unique_ptr<UnshroudedKey2> owned(key);
    std::string fp;
    if (keyFingerprint(owned->m_key, fp, log)) {
        for (const std::string& have : m_keyFingerprints)
            if (have == fp) return true;
    }
    return addKeyEntry(std::move(owned), log);
}

// Two certificates are the same here when their DER bytes are equal, whatever their bag attributes
// say. cert must have an X.509 object, because getX509() is used without a test;
// mergeAdditionalCerts skips entries that lack one.
bool Pkcs12::certAlreadyPresent(Certificate& cert, LogBase&) const {
    DataBuffer der, other;
    cert.getX509()->getCertDer(der);
    for (Certificate* c : m_certs) {
        other.clear();
        c->getX509()->getCertDer(other);
        if (other.equals(der)) return true;
    }
    return false;
}

bool Pkcs12::mergeAdditionalCerts(UnshroudedKey2* key, const std::vector<Certificate*>& chain, LogBase& log) {
    for (size_t i = 0; i < chain.size(); ++i) {
        Certificate* c = chain[i];
        if (!c || !c->getX509()) continue;
        // With a key given, chain[0] is taken to be that key's own certificate. Copying the key's
        // localKeyId to it lets a PFX reader pair the two, so callers must put the leaf first. A
        // key without an id leaves the certificate's attributes alone.
        if (i == 0 && key) {
            const DataBuffer& id = key->m_key.m_bagAttributes.m_localKeyId;
            if (!id.empty()) {
                CritSecExitor lock(c);
                c->m_bagAttributes.m_localKeyId.clear();
                c->m_bagAttributes.m_localKeyId.append(id);
            }
            if (certAlreadyPresent(*c, log)) continue;
        } else if (certAlreadyPresent(*c, log)) {
            continue;
        }
        // m_certs holds its own reference, so the caller's chain may be released afterwards.
        c->incRefCount();
        m_certs.push_back(c);
    }
    return true;
}

// Each call draws a fresh salt, and for PBES2 a fresh IV, so bags encrypted under separate results
// do not share a derived key stream. Without "pbes2" in m_algorithmId the PKCS #12 scheme with
// SHA-1 and 3DES is used. The caller owns the result, which is null when random bytes cannot be
// had.
Asn1* Pkcs12::newWriteAlgId(LogBase& log) const {
    DataBuffer salt, iv;
    if (!LumvekRand::randomBytes2(8, salt, log)) return nullptr;
    if (!m_algorithmId.containsSubstringNoCase("pbes2"))
        return Pkcs8::newPkcs12PbeAlgId(lvoid::kPbeSha1Des3, salt, kWriteIterations);
    const char* cipher = pbes2CipherName(m_pbes2CryptAlg);
    // The IV length depends on the cipher, so the cipher name must be settled first.
    if (!LumvekRand::randomBytes2(Pkcs8::pbes2IvLength(cipher), iv, log)) return nullptr;
    return Pkcs8::newPbes2AlgId(cipher, pbes2PrfName(m_pbes2HmacAlg), salt, iv, kWriteIterations);
}

Asn1* Pkcs12::makeCertSafeBag(Certificate& cert, LogBase& log) {
    DataBuffer der;
    cert.getX509()->getCertDer(der);
    Asn1Owner bag(Asn1::newSequence());
    Asn1* value = Asn1::newContextSpecificContructed(0);
    Asn1* certBag = Asn1::newSequence();
    Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
    // The nesting is SafeBag { certBag id, [0] { CertBag { X.509 type id, [0] { OCTET STRING of
    // the DER } } } }.
    bool ok = bag && bag->appendOid(lvoid::kCertBag) && bag->AppendPart(value) && value->AppendPart(certBag) &&
              certBag->appendOid(lvoid::kX509CertificateType) && certBag->AppendPart(explicit0) &&
              explicit0->appendOctet(der.getData2(), der.getSize());
    // The attribute SET is optional in a SafeBag and is left out when there is nothing to put in
    // it.
    if (ok && !cert.m_bagAttributes.isEmpty()) {
        Asn1* set = Asn1::newSet();
        ok = bag->AppendPart(set) && SafeBagAttributes::addToSet(cert.m_bagAttributes, *set, log);
    }
    return ok ? bag.release() : nullptr;
}

// The key is turned into plain PKCS #8 DER, encrypted under alg, and stored beside a copy of alg
// as an EncryptedPrivateKeyInfo. The plain DER lives only in the buffer marked secure.
Asn1* Pkcs12::makePrivateKeySafeBag(const PbePassword& password, const Asn1& alg, UnshroudedKey2& key, LogBase& log) {
    LogContextExitor ctx(log, "makePrivateKeySafeBag");
    DataBuffer pkcs8, enc, algDer;
    pkcs8.setSecure(true);
    if (!key.m_key.toPrivKeyDer(false, pkcs8, log)) {
        log.LogError("Failed to create PKCS8 formatted private key.");
        return nullptr;
    }
    if (!Pkcs7_EncryptedData::passwordEncryptData(alg, pkcs8, enc, password, log)) {
        log.LogError("Failed to encrypt PKCS8 private key.");
        return nullptr;
    }
    // The bag takes over the parts appended to it, while alg stays with the caller, so a copy is
    // made by encoding and decoding it. The copy must carry the same salt, IV and iteration count
    // that encrypted the key, or no reader could derive the key again.
    uint32_t used = 0;
    Asn1* algCopy = alg.EncodeToDer(algDer, false, log)
                        ? Asn1::DecodeToAsn(algDer.getData2(), algDer.getSize(), used, log)
                        : nullptr;
    Asn1Owner bag(Asn1::newSequence());
    Asn1* value = Asn1::newContextSpecificContructed(0);
    Asn1* epki = Asn1::newSequence();
    Asn1* set = Asn1::newSet();
    const bool ok = bag && algCopy && bag->appendOid(lvoid::kShroudedKeyBag) && bag->AppendPart(value) &&
                    value->AppendPart(epki) && epki->AppendPart(algCopy) &&
                    epki->appendOctet(enc.getData2(), enc.getSize()) && bag->AppendPart(set) &&
                    SafeBagAttributes::addToSet(key.m_key.m_bagAttributes, *set, log);
    return ok ? bag.release() : nullptr;
}

bool Pkcs12::writeAuthenticatedSafe(const PbePassword& password, const Asn1& alg, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeAuthenticatedSafe");
    // LegacyOrder changes two things: certificates are written last to first (three go out as 2,
    // 1, 0), and the certificates take the plain part while the keys take the encrypted one. By
    // default the keys are in the plain part, still shrouded one by one.
    const bool legacy = log.m_uncommonOptions.containsSubstringNoCase("LegacyOrder");
    // The certificate SafeContents.
    Asn1Owner certs(Asn1::newSequence());
    if (!certs) return false;
    for (size_t n = 0; n < m_certs.size(); ++n) {
        Certificate* c = m_certs[legacy ? m_certs.size() - 1 - n : n];
        if (!certs->AppendPart(makeCertSafeBag(*c, log))) {
            log.LogError("Failed to create cert SafeBag");
            return false;
        }
    }
    // The private-key SafeContents: a key that cannot be written fails the
    // whole write rather than leave a file without it.
    Asn1Owner keys(Asn1::newSequence());
    if (!keys) return false;
    for (auto& k : m_keys) {
        // Every key gets its own algorithm identifier, and so its own salt; alg itself is kept for
        // the encrypted part below.
        Asn1Owner keyAlg(newWriteAlgId(log));
        if (!keyAlg || !keys->AppendPart(makePrivateKeySafeBag(password, *keyAlg.get(), *k, log))) {
            log.LogError("Failed to create private key SafeBag");
            return false;
        }
    }
    log.LogDataLong("numPrivateKeySafeBags", keys->numAsnParts());
    DataBuffer certDer, keyDer;
    keyDer.setSecure(true);
    if (!certs->EncodeToDer(certDer, false, log) || !keys->EncodeToDer(keyDer, false, log)) return false;
    const bool hasKeys = keys->numAsnParts() > 0;
    Asn1Owner safe(Asn1::newSequence());
    if (!safe) return false;
    const DataBuffer& plainPart = legacy ? certDer : keyDer;
    const DataBuffer& encPart = legacy ? keyDer : certDer;
    // The plain part comes first. With no keys, the default order writes only the encrypted
    // certificates and the legacy order only the plain ones, so an empty key safe is never
    // written.
    if ((!legacy && hasKeys) || legacy) {
        if (!safe->AppendPart(newDataContentInfo(plainPart))) return false;
    }
    if (!legacy || hasKeys) {
        Asn1* enc = Pkcs7_EncryptedData::createPkcs7EncryptedData(password, alg, encPart, log);
        if (!enc || !safe->AppendPart(enc)) return false;
    }
    return safe->EncodeToDer(out, false, log);
}

// At least one certificate is required, so a store of keys alone cannot be written. The order is
// fixed: build the authenticated safe, compute the MAC over its bytes, then wrap both in the PFX.
bool Pkcs12::pkcs12ToDb(const char* utf8Password, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "pkcs12ToDb");
    out.clear();
    if (m_certs.empty()) {
        log.LogError("No certificates are contained within this PKCS12.");
        return false;
    }
    const PbePassword password(utf8Password);
    Asn1Owner alg(newWriteAlgId(log));
    DataBuffer authSafe;
    if (!alg || !writeAuthenticatedSafe(password, *alg.get(), authSafe, log)) {
        log.LogError("Failed to write AuthenticatedSafe");
        return false;
    }
    int hashId = _lvHash::hashId(m_macAlg.getString());
    // A MAC hash without an OID text, or with a block shorter than 64 bytes, is replaced by SHA-1
    // without an error.
    if (!_lvHash::hashOidText(hashId) || _lvHash::blockLen(hashId) < 64) hashId = _lvHash::kSha1;
    StringBuffer hashName;
    _lvHash::hashName(hashId, hashName);
    DataBuffer macSalt, macKey, mac;
    macKey.setSecure(true);
    // The MAC key has a salt of its own and is as long as the hash output. The MAC covers the
    // encoded authSafe bytes, so those same bytes must go into the PFX below; changing them after
    // this point would make the MAC fail.
    const bool ok = LumvekRand::randomBytes2(20, macSalt, log) &&
                    deriveKey_pfx(password.text(), false, macSalt, Pkcs12Kdf::kMacKey, kWriteIterations,
                                  hashName.getString(), _lvHash::hashLen(hashId), macKey, log) &&
                    Hmac::doHMAC(authSafe.getData2(), int(authSafe.getSize()), macKey.getData2(), int(macKey.getSize()),
                                 hashId, mac, log);
    // The wipe comes before the test of ok, so the failure path clears the key too.
    macKey.secureClear();
    if (!ok) return false;
    Asn1Owner pfx(Asn1::newSequence());
    Asn1* macData = Asn1::newSequence();
    Asn1* digestInfo = Asn1::newSequence();
    Asn1* digestAlg = Asn1::newSequence();
    // PFX is { version 3, authSafe, MacData { DigestInfo, salt, iterations } }. The stored
    // iteration count must be the one given to deriveKey_pfx, since a reader repeats the
    // derivation from it. The hash identifier carries NULL parameters except for SHA-1.
    const bool built = pfx && pfx->AppendPart(Asn1::newInteger(3)) && pfx->AppendPart(newDataContentInfo(authSafe)) &&
                       pfx->AppendPart(macData) && macData->AppendPart(digestInfo) &&
                       digestInfo->AppendPart(digestAlg) && digestAlg->appendOid(_lvHash::hashOidText(hashId)) &&
                       (hashId == _lvHash::kSha1 || digestAlg->appendNull()) &&
                       digestInfo->appendOctet(mac.getData2(), mac.getSize()) &&
                       macData->appendOctet(macSalt.getData2(), macSalt.getSize()) &&
                       macData->AppendPart(Asn1::newInteger(kWriteIterations));
    return built && pfx->EncodeToDer(out, false, log);
}
