/*
 * Signs and verifies data with an RSA key copied in from a private-key object. The properties set
 * beforehand steer the work: padding, salt length, byte order of the signature and, for text,
 * charset and encoding. SignBytes and SignStringENC both go through hashAndSign, while VerifyBytes
 * repeats the hashing and undoes the byte order itself. A key has to be imported before any of
 * them can succeed.
 */
#include "keys/ClsRsa.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "keys/ClsPrivateKey.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"

ClsRsa* ClsRsa::createNewCls() { return new (std::nothrow) ClsRsa(); }

// A salt length of -1 means as long as the digest; hashAndSign works out the number once the hash
// is known.
ClsRsa::ClsRsa() : m_littleEndian(true), m_pss(false), m_pssSaltLen(-1) {
    m_oaepHash.setFromUtf8("sha1");
    m_oaepMgfHash.setFromUtf8("sha1");
    m_charset.setFromUtf8("ansi");
}

ClsRsa::~ClsRsa() {}

// Takes this object's lock first and the key's second, and the key's only after the argument check
// has passed. The RSA key is copied, so later changes to the key object do not reach this one.
bool ClsRsa::ImportPrivateKeyObj(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportPrivateKeyObj");
    bool ok = checkClsArg(&key, m_log);
    if (ok) {
        CritSecExitor keyLock(&key);
        const rsa_key* rsa = key.key().getRsaKey_careful();
        ok = rsa && rsa->isPrivate() && m_key.copyFrom(*rsa);
        if (!ok) m_log.LogError("The key is not an RSA private key.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::get_LittleEndian() {
    CritSecExitor cs(this);
    return m_littleEndian;
}
void ClsRsa::put_LittleEndian(bool on) {
    CritSecExitor cs(this);
    m_littleEndian = on;
}
bool ClsRsa::get_OaepPadding() {
    CritSecExitor cs(this);
    // The property is kept in m_pss, the same flag that hashAndSign and VerifyBytes read to choose
    // the signature padding, so changing it also changes signatures.
    return m_pss;
}
void ClsRsa::put_OaepPadding(bool on) {
    CritSecExitor cs(this);
    m_pss = on;
}
void ClsRsa::get_OaepHash(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_oaepHash);
}
void ClsRsa::put_OaepHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepHash.copyFromX(name);
}
void ClsRsa::get_OaepMgfHash(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_oaepMgfHash);
}
void ClsRsa::put_OaepMgfHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepMgfHash.copyFromX(name);
}
int ClsRsa::get_PssSaltLen() {
    CritSecExitor cs(this);
    return m_pssSaltLen;
}
void ClsRsa::put_PssSaltLen(int n) {
    CritSecExitor cs(this);
    m_pssSaltLen = n;
}
void ClsRsa::get_Charset(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_charset);
}
void ClsRsa::put_Charset(XString& name) {
    CritSecExitor cs(this);
    m_charset.copyFromX(name);
}
void ClsRsa::get_EncodingMode(XString& out) {
    CritSecExitor cs(this);
    _clsEncode::get_EncodingMode(out);
}
void ClsRsa::put_EncodingMode(XString& name) {
    CritSecExitor cs(this);
    _clsEncode::put_EncodingMode(name);
}

// The hash name and the key are checked before any hashing, and the output is cleared first, so a
// refused call leaves it empty. The public signing methods already hold the lock when it is taken
// again here, so it has to remain re-entrant.
bool ClsRsa::hashAndSign(const char* hashName, const DataBuffer& data, DataBuffer& sigOut, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hashAndSign");
    sigOut.clear();
    const int hashId = _lvHash::hashId(hashName);
    if (hashId <= 0 || !_lvHash::isComputable(hashId)) {
        log.LogError("Unsupported hash algorithm.");
        log.LogData("hashAlg", hashName);
        return false;
    }
    if (!m_key.isPrivate()) {
        log.LogError("No RSA private key.");
        return false;
    }
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(data.getData2(), data.getSize(), hashId, digest)) return false;
    const unsigned hLen = _lvHash::hashLen(hashId);
    // With SHA-256 the digest has 32 bytes, so a setting of -1 gives a salt of 32 and a setting of
    // 20 gives 20. If the limit for this hash and modulus were 16, both would be cut to 16.
    int saltLen = m_pssSaltLen < 0 ? int(hLen) : m_pssSaltLen;
    const int room = Pkcs1::pss_selectSaltLen(hashId, m_key.get_ModulusBitLen());
    if (saltLen > room) saltLen = room;
    return Rsa2::padAndSignHash(digest, hLen, m_pss ? 3 : 1, hashId, saltLen, m_key, 1, m_littleEndian, sigOut, log);
}

bool ClsRsa::SignBytes(DataBuffer& data, XString& hashName, DataBuffer& sigOut) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignBytes");
    const bool ok = hashAndSign(hashName.getUtf8(), data, sigOut, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::VerifyBytes(DataBuffer& data, XString& hashName, DataBuffer& sig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyBytes");
    const int hashId = _lvHash::hashId(hashName.getUtf8());
    unsigned char digest[_lvHash::kMaxDigestLen];
    bool valid = false;
    // The digest is filled only if the whole chain succeeds, which is why the verification below
    // depends on ok.
    const bool ok = hashId > 0 && _lvHash::isComputable(hashId) && m_key.get_ModulusBitLen() > 0 &&
                    _lvHash::doHash(data.getData2(), data.getSize(), hashId, digest);
    DataBuffer be;
    // The reversal works on a copy, so the caller's signature keeps its order. A little-endian 01
    // 02 03 is checked as 03 02 01.
    be.append(sig);
    if (m_littleEndian) be.reverseBytes();
    if (ok)
        Rsa2::verifyHash(be.getData2(), be.getSize(), digest, _lvHash::hashLen(hashId), hashId, m_pss ? 3 : 1, hashId,
                         valid, m_key, 0, m_log);
    // An unusable hash, a missing key and a wrong signature all give false; valid starts as false,
    // so a check that never ran cannot pass.
    logSuccessFailure(ok && valid);
    return ok && valid;
}

bool ClsRsa::SignStringENC(XString& text, XString& hashName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignStringENC");
    out.clear();
    DataBuffer bytes, sig;
    // The charset decides which bytes are signed: é is one byte in Latin-1 and two in UTF-8, so
    // the verifier must use the same charset. The signature already has its final byte order when
    // it is encoded.
    bool ok =
        xstringToDb(m_charset.getUtf8(), text, bytes, m_log) && hashAndSign(hashName.getUtf8(), bytes, sig, m_log);
    if (ok) ok = encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}
