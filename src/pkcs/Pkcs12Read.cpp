// Reading a PFX: the MAC check, the authenticated safe, the safe bags and
// the pairing of keys with certificates.
#include "crypto/KnownOids.h"
#include "pkcs/Pkcs12.h"

#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Pkcs12Kdf.h"
#include "crypto/_lvCrypt.h"
#include "json/ClsJsonObject.h"
#include "keys/KeyLimits.h"
#include "keys/Pkcs8.h"
#include "pkcs/Pkcs7EncryptedData.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"

namespace {

// Loads a PFX into the engine's certificate and key lists. pkcs12FromDb empties the engine and
// calls loadPkcs12Inner, which settles the passwords, checks the MAC and walks the authenticated
// safe; processSafeContents and processBag then call each other for nested bags and fill m_certs
// and m_keys. The MAC check has to come before any decryption, because it decides m_truncate64 and
// may switch the key password to null. Pairing keys with certificates runs last, once both lists
// are complete.
constexpr const char* kNoTruncateSuffix = ".NO_TRUNCATE_64";

// Removes the marker from the end of a password, so "secret.NO_TRUNCATE_64" (21 characters, 15 of
// them marker) becomes "secret". The match is case-sensitive, and the length test keeps s + n - m
// inside the text.
void stripNoTruncate(XString& pw) {
    const char* s = pw.getUtf8();
    const size_t n = strlen(s), m = strlen(kNoTruncateSuffix);
    if (n >= m && strcmp(s + n - m, kNoTruncateSuffix) == 0) {
        StringBuffer cut;
        cut.setSecureBuf(true);
        cut.appendN(s, unsigned(n - m));
        pw.setFromUtf8(cut.getString());
        cut.secureClear();
    }
}

// The content of ContentInfo { OID, [0] EXPLICIT OCTET STRING }.
bool dataContent(const Asn1& ci, DataBuffer& out) {
    // Each step yields null when the shape is wrong, so malformed input ends as false instead of a
    // null dereference. Note the two ways of counting: getAsnPart(1) is the second element, while
    // the digForOid path "1" used elsewhere is the first.
    const Asn1* explicit0 = ci.isSequence() ? ci.getAsnPart(1) : nullptr;
    const Asn1* octets = explicit0 && explicit0->getAsnClass() == Asn1::kContextSpecific && explicit0->getAsnTag() == 0
                             ? explicit0->getAsnPart(0)
                             : nullptr;
    return octets && octets->isUniversal(Asn1::kTagOctetString) && Pkcs7_EncryptedData::appendOctets(*octets, out);
}

// SHA-1 is also the answer for an OID not listed, so a MAC made with some other digest ends as a
// failed comparison in verifyMac.
int macHashId(const StringBuffer& oid) {
    if (oid.equals(lvoid::kSha256)) return _lvHash::kSha256;
    if (oid.equals(lvoid::kSha384)) return _lvHash::kSha384;
    if (oid.equals(lvoid::kSha512)) return _lvHash::kSha512;
    if (oid.equals(lvoid::kSha224)) return _lvHash::kSha224;
    return _lvHash::kSha1;
}

// The caller owns the result and must test it for null; the callers here put it straight into an
// Asn1Owner.
Asn1* decodeAll(const DataBuffer& der, LogBase& log) {
    uint32_t used = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

}  // namespace

UnshroudedKey2* UnshroudedKey2::cloneUnshroudedKey(LogBase& log) const {
    // The unique_ptr frees a half-made clone when copying the key fails; on success the caller
    // takes ownership.
    std::unique_ptr<UnshroudedKey2> c(new (std::nothrow) UnshroudedKey2());
    if (!c || !c->m_key.copyFromPubKey(m_key, log)) return nullptr;
    return c.release();
}

// The algorithm texts are starting values for writing. processKeyBag replaces them with what a
// shrouded key in the file used, so a PFX that is read and written again can keep its key
// encryption.
Pkcs12::Pkcs12()
    : m_algorithmId("pbeWithSHAAnd3_KeyTripleDES_CBC"), m_pbes2CryptAlg("aes256-cbc"), m_pbes2HmacAlg("hmacWithSha256"),
      m_macAlg("sha1"), m_truncate64(false), m_hasMacData(false), m_integrityVerified(false), m_numBags(0),
      m_contentIndex(0) {}

Pkcs12::~Pkcs12() { clearPkcs12(); }

// The certificates are raw pointers carrying one reference each, so the references are dropped
// before the vector is emptied; the keys free themselves. m_truncate64 and the algorithm texts are
// left as they are.
void Pkcs12::clearPkcs12() {
    for (Certificate* c : m_certs) c->decRefCount();
    m_certs.clear();
    m_keys.clear();
    m_keyFingerprints.clear();
    m_hasMacData = false;
    m_integrityVerified = false;
    m_numBags = 0;
}

// The pointer stays valid only while the engine keeps its reference, so a caller that outlives the
// next clearPkcs12 must take one of its own.
Certificate* Pkcs12::getPkcs12Cert(int i) const {
    return i >= 0 && i < int(m_certs.size()) ? m_certs[size_t(i)] : nullptr;
}

UnshroudedKey2* Pkcs12::getUnshroudedKey_doNotDelete(int i) const {
    return i >= 0 && i < int(m_keys.size()) ? m_keys[size_t(i)].get() : nullptr;
}

namespace {

// Equal as unsigned numbers: leading zero octets do not count.
bool sameNumber(const DataBuffer& a, const DataBuffer& b) {
    const unsigned char* p = a.getData2();
    const unsigned char* q = b.getData2();
    uint32_t n = a.getSize(), m = b.getSize();
    while (n > 0 && *p == 0) ++p, --n;
    while (m > 0 && *q == 0) ++q, --m;
    // Compares what is left after the leading zeros: 00 00 2A and 2A both shrink to one octet and
    // match. Two all-zero values both shrink to nothing and count as equal without a memcmp.
    return n == m && (n == 0 || std::memcmp(p, q, n) == 0);
}

}  // namespace

Certificate* Pkcs12::findCertByLocalKeyId(const DataBuffer& id, bool byNumber) const {
    // Without this, an empty ID would match the first certificate that has no local key ID.
    if (id.empty()) return nullptr;
    for (Certificate* c : m_certs) {
        const DataBuffer& own = c->m_bagAttributes.m_localKeyId;
        // By number, a certificate without an ID must be ruled out first: sameNumber would take
        // its empty ID as equal to an ID of 00.
        if (byNumber ? !own.empty() && sameNumber(own, id) : own.equals(id)) return c;
    }
    return nullptr;
}

// A certificate normally gets its key in populateWithKeys, so before that step this tends to fall
// back to the first one.
Certificate* Pkcs12::getPrimaryCert(LogBase& log) const {
    log.LogDataLong("numCerts", int32_t(m_certs.size()));
    for (Certificate* c : m_certs)
        if (c->hasPrivateKey(log)) return c;
    return m_certs.empty() ? nullptr : m_certs[0];
}

bool Pkcs12::deriveKey_pfx(XString& password, bool truncate64, const DataBuffer& salt, int id, int iterations,
                           const char* hashName, unsigned n, DataBuffer& out, LogBase& log) {
    DataBuffer bmp;
    Pkcs8::pkcs12PasswordBmp(password, truncate64, bmp);
    const bool ok = Pkcs12Kdf::deriveKey(bmp, salt, _lvHash::hashId(hashName), id, iterations, n, out, log);
    // The BMPString is the password in clear, so it is wiped whether or not the derivation worked;
    // the result is kept in ok for that reason.
    bmp.secureClear();
    return ok;
}

bool Pkcs12::decryptPkcs12(XString& password, bool truncate64, const char* hashName, int cipherId, int keyBits,
                           const DataBuffer& salt, int iterations, const DataBuffer& in, DataBuffer& out,
                           LogBase& log) {
    // This cipher object decrypts nothing. It shows that the ID is known and supplies the block
    // size; pkcs12PbeCrypt does the work, with false as its first argument for decryption.
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(cipherId));
    if (!cipher) {
        log.LogError("Failed to create encryptor for PKCS12 decryption");
        log.LogDataLong("encAlgId", cipherId);
        return false;
    }
    return Pkcs8::pkcs12PbeCrypt(false, password, truncate64, _lvHash::hashId(hashName), cipherId, keyBits,
                                 cipher->m_blockSize, salt, iterations, in, out, log);
}

// Identifies a key by the MD5 of its private DER, in base64. The digest serves to recognize
// duplicates, not to protect anything. It is taken from the loaded key, not from the file's bytes,
// so the way a bag wrapped the key does not matter.
bool Pkcs12::keyFingerprint(const _lvPublicKey& key, std::string& out, LogBase& log) {
    DataBuffer der, digest;
    // Holds the private key unencrypted, hence the secure buffer.
    der.setSecure(true);
    if (!key.toPrivKeyDer(true, der, log) || !_lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kMd5, digest))
        return false;
    StringBuffer b64;
    b64.appendBase64(digest.getData2(), digest.getSize());
    out = b64.getString();
    return true;
}

bool Pkcs12::addKeyEntry(std::unique_ptr<UnshroudedKey2> key, LogBase& log) {
    std::string fp;
    // A key that cannot be fingerprinted is still kept. The fingerprint list can therefore be
    // shorter than m_keys, and an index into one must not be used for the other.
    if (keyFingerprint(key->m_key, fp, log)) m_keyFingerprints.push_back(fp);
    m_keys.push_back(std::move(key));
    return true;
}

bool Pkcs12::pkcs12FromDb(const DataBuffer& der, const char* password, LogBase& log) {
    LogContextExitor ctx(log, "pkcs12FromDb");
    clearPkcs12();
    // clearPkcs12 leaves this flag alone, so a value found for an earlier file has to be reset
    // here.
    m_truncate64 = false;
    bool isCertificate = false;
    if (loadPkcs12Inner(der, password, isCertificate, log)) {
        populateWithKeys(log);
        return true;
    }
    // Only input whose outer shape looked like a certificate gets a second try. Other failures
    // return at once, and items read before the failure stay in the engine until it is next
    // cleared.
    if (!isCertificate) return false;
    clearPkcs12();
    Certificate* c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
    if (!c) return false;
    {
        // The owner gives up the creation reference at the end of the block, leaving the one that
        // m_certs holds.
        RefCountedObjectOwner fresh(c);
        pushRef(m_certs, c);
    }
    log.LogInfo("Loaded a DER certificate, not PKCS12.");
    return true;
}

bool Pkcs12::loadPkcs12Inner(const DataBuffer& der, const char* password, bool& isCertificate, LogBase& log) {
    isCertificate = false;
    // One password checks the MAC and the other decrypts the contents. Both start as the given
    // text and part ways only through the JSON form or the null password switch below.
    PbePassword integrity(password), keys(password);
    bool skipKeys = false;
    // A JSON object may give the integrity and key passwords apart.
    StringBuffer trimmed(password ? password : "");
    trimmed.setSecureBuf(true);
    trimmed.trim2();
    // The braces are just a hint: text that does not load as JSON stays an ordinary password. With
    // {"privKeys":"a","integrity":"b"}, "a" decrypts and "b" checks the MAC.
    if (trimmed.beginsWith("{") && trimmed.endsWith("}")) {
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        LogNull quiet;
        if (json && json->load(trimmed.getString(), trimmed.getSize(), quiet)) {
            StringBuffer v;
            v.setSecureBuf(true);
            const bool hasKeys = json->sbOfPathUtf8("privKeys", v, quiet);
            // A JSON object without this member means an empty key password, so that the JSON text
            // itself is never tried as one.
            keys.set(hasKeys ? v.getString() : "");
            v.secureClear();
            // Without an integrity member the key password checks the MAC.
            if (json->sbOfPathUtf8("integrity", v, quiet))
                integrity.set(v.getString());
            else
                integrity.set(keys.text().getUtf8());
            v.secureClear();
            skipKeys = json->sbOfPathUtf8("skipPrivateKeys", v, quiet) && v.equalsIgnoreCase("true");
        }
        if (json) json->deleteSelf();
    }
    trimmed.secureClear();
    // Runs after the JSON step so that the marker is also removed from passwords given as members.
    stripNoTruncate(integrity.text());
    stripNoTruncate(keys.text());

    Asn1Owner pfx(decodeAll(der, log));
    const Asn1* first = pfx && pfx->isSequence() ? pfx->getAsnPart(0) : nullptr;
    if (!first) {
        log.LogError("Not PKCS12...");
        return false;
    }
    // The first element tells the formats apart: a certificate opens with the SEQUENCE of its
    // signed part, a PFX with an INTEGER version.
    if (first->isSequence()) {
        log.LogError("This is a DER certificate, not PKCS12.");
        isCertificate = true;
        return false;
    }
    if (!first->isUniversal(Asn1::kTagInteger) || pfx->numAsnParts() < 2) {
        log.LogError("Not PKCS12...");
        return false;
    }
    // The elements are version, authSafe and the optional MacData, so a third one means there is a
    // MAC to check.
    m_hasMacData = pfx->numAsnParts() >= 3;
    if (m_hasMacData) {
        bool usedNull = false;
        if (!verifyHmacIntegrity(*pfx.get(), integrity, usedNull, log)) {
            log.LogError("PFX/PKCS12 integrity verification failed.");
            return false;
        }
        m_integrityVerified = true;
        // If the MAC verified only under the null password, an empty key password becomes null as
        // well, since the two derive different keys. A key password with text in it is kept.
        if (usedNull && keys.isEmpty()) {
            log.LogInfo("It was found that we needed a NULL password, not a zero-length password...");
            keys.set(nullptr);
        }
    } else {
        // With no MAC there is nothing to show which password form applies, so m_truncate64 stays
        // false and the full password is used.
        log.LogInfo("PFX does not have MacData for integrity verification.");
        log.LogInfo("The PFX is loaded unverified.");
    }
    log.updateLastJsonBool("integrityVerified", m_integrityVerified);

    DataBuffer authSafe;
    StringBuffer type;
    // The outer content must be plain Data. A PFX protected by a signature instead of a password
    // MAC has SignedData here and is refused.
    if (!pfx->getAsnPart(1)->digForOid("1", type) || !type.equals(lvoid::kData) ||
        !dataContent(*pfx->getAsnPart(1), authSafe)) {
        log.LogError("Failed to get authenticated safe.");
        return false;
    }
    LogContextExitor ctx(log, "authenticatedSafe");
    Asn1Owner safe(decodeAll(authSafe, log));
    if (!safe || !safe->isSequence()) {
        log.LogError("Failed to decode the authenticated safe.");
        return false;
    }
    log.LogDataLong("nContentInfos", safe->numAsnParts());
    for (int i = 0; i < safe->numAsnParts(); ++i) {
        LogContextExitor ctx2(log, "ContentInfo");
        log.setLastJsonI(i);
        m_contentIndex = i;
        const Asn1& ci = *safe->getAsnPart(i);
        // Cleared on each round so that an entry without an OID cannot pass under the type of the
        // one before it.
        type.clear();
        ci.digForOid("1", type);
        DataBuffer content;
        bool ok = false;
        const char* what = nullptr;
        if (type.equals(lvoid::kData)) {
            log.LogInfo("PKCS7_DATA");
            log.updateLastJsonData("authenticatedSafe.contentInfo[i].type", "Data");
            what = "Failed to process PKCS7_DATA";
            ok = dataContent(ci, content);
        } else if (type.equals(lvoid::kEncryptedData)) {
            log.LogInfo("PKCS7_ENCRYPTED_DATA");
            log.updateLastJsonData("authenticatedSafe.contentInfo[i].type", "EncryptedData");
            what = "Failed to process PKCS7_ENCRYPTED_DATA";
            Pkcs7_EncryptedData ed;
            // The truncation flag found by the MAC check is applied here, so these contents are
            // decrypted with the same form of the password.
            ok = ed.loadPkcs7Enc(ci, keys, m_truncate64, log) && ed.getData(content, log);
            content.setSecure(true);
        } else if (type.equals(lvoid::kEnvelopedData)) {
            log.LogInfo("PKCS7_ENVELOPED_DATA");
            log.updateLastJsonData("authenticatedSafe.contentInfo[i].type", "EnvelopedData");
            // Contents encrypted to a recipient's key are not decrypted: ok stays false, and the
            // load fails unless skipPrivateKeys was given.
            log.LogError("Pkcs7_EnvelopedData getData.");
            what = "Failed to process PKCS7_ENVELOPED_DATA";
        } else {
            log.LogError("Unanticipated PKCS7 type.");
            log.LogDataSb("Pkcs7_type", type);
            // An unknown type ends the load even when skipPrivateKeys is set, unlike a failure to
            // decrypt or parse.
            return false;
        }
        if (ok) ok = processSafeContents(content, keys, 0, log);
        content.secureClear();
        // With skipPrivateKeys, a content that fails is passed over and the loop goes on, so
        // certificates can load although the keys cannot be decrypted. Items taken from that
        // content before it failed are kept.
        if (!ok && !skipKeys) {
            log.LogError(what);
            return false;
        }
    }
    return true;
}

bool Pkcs12::verifyHmacIntegrity(const Asn1& pfx, const PbePassword& password, bool& usedNull, LogBase& log) {
    usedNull = false;
    // No password or an empty one: the empty text first, then the null password.
    if (!password.isNull() && !password.isEmpty()) return verifyMac(pfx, password, log);
    // The two differ in the derivation: the empty text still contributes its two-octet terminator
    // 00 00, the null password contributes nothing.
    if (verifyMac(pfx, PbePassword(""), log)) return true;
    // Set before the retry, so it means something only when this method returns true, which is the
    // one case where the caller reads it.
    usedNull = true;
    log.LogInfo("Retry with NULL password instead of zero-length password.");
    return verifyMac(pfx, PbePassword(nullptr), log);
}

bool Pkcs12::verifyMac(const Asn1& pfx, const PbePassword& password, LogBase& log) {
    LogContextExitor ctx(log, "verifyHmacIntegrity");
    DataBuffer data;
    // The MAC covers the content octets of authSafe, without the tag and length of the OCTET
    // STRING around them.
    if (!dataContent(*pfx.getAsnPart(1), data)) {
        log.LogError("Unexpected ASN.1 (1)");
        return false;
    }
    const Asn1* mac = pfx.getAsnPart(2);
    const Asn1* digestInfo = mac && mac->isSequence() ? mac->getAsnPart(0) : nullptr;
    DataBuffer stored, salt;
    StringBuffer hashOid;
    // MacData is { DigestInfo { { hash OID }, digest }, salt, iterations }. The path "11" goes to
    // the first child of the first child, which is the hash OID.
    if (!digestInfo || !digestInfo->isSequence() || !digestInfo->digForOid("11", hashOid) ||
        !digestInfo->getAsnPart(1) || !digestInfo->getAsnPart(1)->isUniversal(Asn1::kTagOctetString) ||
        !digestInfo->getAsnChildContent(1, stored)) {
        log.LogError("Unexpected ASN.1 (4)");
        return false;
    }
    if (!mac->getAsnPart(1) || !mac->getAsnPart(1)->isUniversal(Asn1::kTagOctetString) ||
        !mac->getAsnChildContent(1, salt)) {
        log.LogError("Unexpected ASN.1 (5)");
        return false;
    }
    // The count may be absent and then defaults to 1. One that is present must lie between 1 and
    // the configured maximum, so a file cannot ask for unlimited derivation work.
    uint32_t iterations = 1;
    if (mac->getAsnPart(2) && (!mac->getChildUnsignedLong(2, iterations) || iterations < 1 ||
                               iterations > KeyLimits::maxPbeIterations.load())) {
        log.LogError("Invalid MAC iteration count.");
        return false;
    }
    log.LogDataLong("saltNumBytes", int32_t(salt.getSize()));
    log.LogDataLong("numIterations", int32_t(iterations));
    log.LogDataSb("macHashOid", hashOid);
    const int hashId = macHashId(hashOid);
    StringBuffer hashName;
    _lvHash::hashName(hashId, hashName);
    // The MAC key is as long as the digest, for example 32 octets with SHA-256.
    const unsigned hlen = _lvHash::hashLen(hashId);
    XString& pw = password.text();
    DataBuffer bmpCheck;
    Pkcs8::pkcs12PasswordBmp(pw, false, bmpCheck);
    // Only a BMPString over 64 octets has a different cut form. Each character takes two octets
    // and the terminator two more: 31 characters make 64 and get one attempt, 32 make 66 and get
    // two.
    const bool longPassword = bmpCheck.getSize() > 64;
    bmpCheck.secureClear();
    // The full password first (what RFC 7292 and openssl use), then the
    // form cut to 64 bytes that some writers used.
    for (int attempt = 0; attempt < (longPassword ? 2 : 1); ++attempt) {
        DataBuffer key, computed;
        key.setSecure(true);
        if (!deriveKey_pfx(pw, attempt == 1, salt, Pkcs12Kdf::kMacKey, int(iterations), hashName.getString(), hlen, key,
                           log) ||
            !Hmac::doHMAC(data.getData2(), int(data.getSize()), key.getData2(), int(key.getSize()), hashId, computed,
                          log))
            return false;
        // The sizes are compared first, and the contents in constant time, so that timing does not
        // show how much of the digest matched.
        if (stored.getSize() == computed.getSize() && lvConstTimeEqualsDb(stored, computed)) {
            log.LogInfo("Password and HMAC verified.");
            // Remembers which form verified; the encrypted contents and shrouded keys read later
            // derive their keys from the same form.
            m_truncate64 = attempt == 1;
            return true;
        }
        if (attempt == 0 && longPassword) log.LogInfo("Retrying with long password truncation..");
    }
    log.LogError("Failed to verify PFX HMAC with password.");
    return false;
}

bool Pkcs12::processSafeContents(const DataBuffer& der, const PbePassword& password, int depth, LogBase& log) {
    Asn1Owner contents(decodeAll(der, log));
    if (!contents || !contents->isSequence()) {
        log.LogError("Failed to decode SafeContents DER");
        return false;
    }
    bool result = true;
    for (int j = 0; j < contents->numAsnParts(); ++j) {
        // The counter is a member, so the limit covers all contents and nested bags of one PFX
        // together; clearPkcs12 resets it.
        if (++m_numBags > kMaxBags) {
            log.LogError("Too many safe bags.");
            return false;
        }
        // Only outer bags move the JSON index; nested ones stay under the bag that holds them.
        if (depth == 0) log.setLastJsonJ(j);
        const Asn1& bag = *contents->getAsnPart(j);
        const int r = processBag(bag, password, depth, log);
        if (r >= 0) result = r == 1;
    }
    return result;
}

int Pkcs12::processBag(const Asn1& bag, const PbePassword& password, int depth, LogBase& log) {
    LogContextExitor ctx(log, "SafeBag");
    StringBuffer oid;
    // A SafeBag is { OID, [0] value, optional attributes }. The value sits one level down inside
    // the [0] wrapper, which is checked before it is opened.
    const Asn1* value0 = bag.isSequence() ? bag.getAsnPart(1) : nullptr;
    if (!bag.isSequence() || !bag.digForOid("1", oid) || !value0 || value0->getAsnClass() != Asn1::kContextSpecific ||
        value0->getAsnTag() != 0 || !value0->getAsnPart(0)) {
        log.LogError("Invalid SafeBag.");
        return 0;
    }
    log.LogDataSb("SafeBagOid", oid);
    const Asn1& value = *value0->getAsnPart(0);
    // Null when the bag has no attributes; it is handed on as it is.
    const Asn1* attrs = bag.getAsnPart(2);
    const char* report = nullptr;
    // CRL and secret bags only log below, so they leave this at -1 and count as skipped, not
    // failed.
    int r = -1;
    if (oid.equals(lvoid::kKeyBag) || oid.equals(lvoid::kShroudedKeyBag)) {
        const bool shrouded = oid.equals(lvoid::kShroudedKeyBag);
        report = shrouded ? "pkcs8ShroudedKeyBag" : "keyBag";
        LogContextExitor ctx2(log, shrouded ? "Pkcs8ShroudedKeyBag" : "KeyBag");
        r = processKeyBag(value, shrouded, attrs, password, log) ? 1 : 0;
        if (!r) log.LogError(shrouded ? "Failed to process Pkcs8ShroudedKeyBag." : "Failed to process KeyBag.");
    } else if (oid.equals(lvoid::kCertBag)) {
        report = "certBag";
        LogContextExitor ctx2(log, "CertBag");
        r = processCertBag(value, attrs, log) ? 1 : 0;
        if (!r) log.LogError("Failed to process CertBag.");
    } else if (oid.equals(lvoid::kCrlBag)) {
        report = "crlBag";
        log.LogInfo("CrlBag");
    } else if (oid.equals(lvoid::kSecretBag)) {
        report = "secretBag";
        log.LogInfo("SecretBag");
    } else if (oid.equals(lvoid::kSafeContentsBag)) {
        report = "safeContentsBag";
        // Nested bags hold keys and certificates like the outer ones.
        LogContextExitor ctx2(log, "SafeContentsBag");
        DataBuffer der;
        // Outer bags have depth 0, so contents down to depth 4 are read and a further level inside
        // those is refused. This bounds the recursion.
        if (depth + 1 > kMaxNesting) {
            log.LogError("SafeContents nested too deep.");
            r = 0;
        } else {
            // The nested contents are encoded back to DER because processSafeContents takes bytes,
            // not a parsed tree.
            r = value.EncodeToDer(der, false, log) && processSafeContents(der, password, depth + 1, log) ? 1 : 0;
        }
    } else {
        log.LogError("Unrecognized SafeBag OID");
        r = 0;
    }
    // The JSON path has room for one bag index, so a nested bag would overwrite the type of the
    // outer bag.
    if (report && depth == 0) log.updateLastJsonData("authenticatedSafe.contentInfo[i].safeBag[j].type", report);
    return r;
}

bool Pkcs12::processKeyBag(const Asn1& value, bool shrouded, const Asn1* attrs, const PbePassword& password,
                           LogBase& log) {
    std::unique_ptr<UnshroudedKey2> entry(new (std::nothrow) UnshroudedKey2());
    if (!entry) return false;
    // Attributes sit outside the encryption, so they can be read before the key is decrypted.
    SafeBagAttributes::readFromSet(attrs, true, entry->m_key.m_bagAttributes,
                                   "authenticatedSafe.contentInfo[i].safeBag[j]", log);
    KeyBagAttributes saved;
    saved.copyFrom(entry->m_key.m_bagAttributes);
    DataBuffer plain;
    plain.setSecure(true);
    // A plain KeyBag holds the PKCS #8 structure directly, so encoding the value again gives the
    // key's DER.
    if (!shrouded) {
        if (!value.isSequence() || !value.EncodeToDer(plain, false, log)) {
            log.LogError("Failed to get unencrypted data from KeyBag");
            return false;
        }
        log.LogDataLong("numPkcs8Bytes", int32_t(plain.getSize()));
    } else {
        // A shrouded key is { AlgorithmIdentifier, OCTET STRING }, with the encrypted PKCS #8
        // structure in the second element.
        const Asn1* alg = value.isSequence() ? value.getAsnPart(0) : nullptr;
        const Asn1* data = value.isSequence() ? value.getAsnPart(1) : nullptr;
        StringBuffer oid;
        if (!alg || !alg->isSequence() || !alg->digForOid("1", oid)) {
            log.LogError("Failed to navigate to AlgorithmIdentifier in Pkcs8ShroudedKeyBag.");
            return false;
        }
        DataBuffer encrypted;
        if (!data || !data->isUniversal(Asn1::kTagOctetString) || !data->getAsnContent(encrypted)) {
            log.LogError("Failed to get encrypted data from Pkcs8ShroudedKeyBag");
            return false;
        }
        log.LogDataLong("numEncryptedBytes", int32_t(encrypted.getSize()));
        const bool pbes2 = oid.equals(lvoid::kPbes2);
        // Every shrouded key overwrites this, so the last one read decides which algorithm the
        // engine holds for writing.
        m_algorithmId.setString(pbes2                             ? "pbes2"
                                : oid.equals(lvoid::kPbeSha1Des3) ? "pbeWithSHAAnd3_KeyTripleDES_CBC"
                                                                  : oid.getString());
        StringBuffer prf, cipher;
        // OIDs under 1.2.840.113549.1.12.1 are the PKCS #12 password schemes with their own key
        // derivation; the rest, PBES2 among them, go to the PKCS #8 code, which also reports the
        // cipher and PRF.
        const bool ok =
            oid.beginsWith("1.2.840.113549.1.12.1.")
                ? Pkcs7_EncryptedData::passwordDecryptData(*alg, encrypted, plain, password, m_truncate64, log)
                : Pkcs8::pbeDecrypt(*alg, encrypted, password.text(), m_truncate64, plain, prf, cipher, log);
        if (pbes2) log.LogDataBool("pkcs8_decrypt_success", ok);
        if (!ok) {
            log.LogError("Decrypted DER is invalid. The PFX password is most likely invalid.");
            return false;
        }
        // Taken over only after a successful decryption, when both texts have been filled in.
        if (pbes2) {
            m_pbes2CryptAlg.setString(cipher);
            m_pbes2HmacAlg.setString(prf);
        }
    }
    // A wrong password can, by chance, decrypt to bytes with valid padding, so garbage may only be
    // noticed here. A bag that holds just a public key is refused too.
    if (!entry->m_key.loadAnyDer(plain, log) || !entry->m_key.isPrivateKey()) {
        log.LogError("Decrypted DER is invalid.  The PFX password is likely incorrect..");
        return false;
    }
    // Loading the key may reset what travels with it.
    entry->m_key.m_bagAttributes.copyFrom(saved);
    return addKeyEntry(std::move(entry), log);
}

bool Pkcs12::processCertBag(const Asn1& value, const Asn1* attrs, LogBase& log) {
    // A CertBag is { type OID, [0] { OCTET STRING } }. The type is not looked at; content that is
    // not an X.509 certificate fails when it is parsed below.
    const Asn1* explicit0 = value.isSequence() ? value.getAsnPart(1) : nullptr;
    const Asn1* octets =
        explicit0 && explicit0->getAsnClass() == Asn1::kContextSpecific ? explicit0->getAsnPart(0) : nullptr;
    DataBuffer der;
    if (!octets || !octets->isUniversal(Asn1::kTagOctetString) || !octets->getAsnContent(der)) {
        log.LogError("The CertBag holds no certificate.");
        return false;
    }
    Certificate* cert = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
    if (!cert) return false;
    {
        // A new certificate no one holds yet: deleted if it cannot be kept.
        RefCountedObjectOwner fresh(cert);
        pushRef(m_certs, cert);
    }
    // Stored on the certificate itself, which is where findCertByLocalKeyId looks for the local
    // key ID.
    SafeBagAttributes::readFromSet(attrs, false, cert->m_bagAttributes, "authenticatedSafe.contentInfo[i].safeBag[j]",
                                   log);
    // From here on the method only reports. The certificate is already kept, and a name or serial
    // number that cannot be read does not fail the bag.
    XString text;
    if (cert->getSubjectPart("CN", text, log) && !text.isEmpty()) log.LogData("cert_CN", text.getUtf8());
    text.clear();
    if (cert->getSubjectDN_noTags(text, log) && !text.isEmpty()) {
        log.LogData("cert_DN", text.getUtf8());
        log.updateLastJsonData("authenticatedSafe.contentInfo[i].safeBag[j].subject", text.getUtf8());
    }
    text.clear();
    if (cert->getSerialNumber(text, log) && !text.isEmpty()) {
        StringBuffer serial(text.getUtf8());
        serial.toLowerCase();
        log.LogDataSb("serial", serial);
        log.updateLastJsonData("authenticatedSafe.contentInfo[i].safeBag[j].serialNumber", serial.getString());
    }
    if (log.m_verboseLogging) {
        // The key identifiers, in lower-case hex.
        for (int k = 0; k < 2; ++k) {
            StringBuffer b64;
            // k is 0 for the subject and 1 for the authority key identifier. A certificate without
            // one is passed over. The getters give base64, which is decoded and written as hex.
            if (!(k ? cert->getAuthorityKeyIdentifier(b64, log) : cert->getSubjectKeyIdentifier(b64, log))) continue;
            DataBuffer id;
            StringBuffer hex;
            if (!id.appendEncoded(b64.getString(), "base64") || !id.encodeDB("hex", hex)) continue;
            hex.toLowerCase();
            log.updateLastJsonData(k ? "authenticatedSafe.contentInfo[i].safeBag[j].authorityKeyId"
                                     : "authenticatedSafe.contentInfo[i].safeBag[j].subjectKeyId",
                                   hex.getString());
        }
    }
    return true;
}

// Runs after all contents are read, because a key may come before or after its certificate in the
// file.
void Pkcs12::populateWithKeys(LogBase& log) {
    log.LogDataLong("numPrivateKeys", int32_t(m_keys.size()));
    for (auto& entry : m_keys) {
        LogContextExitor ctx(log, "privateKey");
        entry->m_key.logKeyType(log);
        StringBuffer id;
        // A key without an ID cannot be matched, but it stays in m_keys and can still be fetched
        // by index.
        if (!entry->m_key.getLumvekKeyId64(id, log) || id.getSize() == 0) continue;
        // A key goes only to certificates that carry its public key: a local
        // key ID alone could pair it with the wrong certificate.
        for (Certificate* c : m_certs) {
            StringBuffer certId;
            if (!c->getLumvekKeyId64(certId, log) || !certId.equals(id)) continue;
            // The loop does not stop at the first match: several certificates may carry the same
            // public key, as after a renewal, and each gets the private key. A failed assignment
            // does not fail the load.
            if (c->setPrivateKeyFromObj(entry->m_key, log))
                log.LogInfo("Assigned private key to certificate based on public key bytes.");
        }
    }
}
