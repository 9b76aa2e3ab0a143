/*
 * Loads one private key from PEM, DER, XML, JWK or PVK data into m_key, and writes it out again or
 * hands it to other components. The Load and Get methods take the object's lock, open a log
 * context and leave the work to m_key or to the lower-case helpers. The Load methods end in
 * finish, which turns a public key into a failure. A getter serves whatever the last load left in
 * m_key. Several lower-case methods, loadAnything among them, do not lock, so their caller must
 * keep other threads away.
 */
#include "keys/ClsPrivateKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "keys/ClsPublicKey.h"
#include "keys/Pkcs8.h"
#include "keys/PvkReaderHook.h"
#include "pubkey/Asn1.h"

ClsPrivateKey* ClsPrivateKey::createNewCls() { return new (std::nothrow) ClsPrivateKey(); }

ClsPrivateKey::ClsPrivateKey() { setClassNumber(kClassNumber); }

ClsPrivateKey::~ClsPrivateKey() {}

// Gives the final verdict of a load and logs it, so it must run under the lock and inside the
// method's log context. A PEM with only a public key may load with true; isPrivateKey is then
// false, the key is cleared and the caller gets false. A false that comes in is only logged.
bool ClsPrivateKey::finish(bool ok) {
    // The component holds private keys only: a public key that loaded is
    // refused here, so that callers never sign with nothing.
    if (ok && !m_key.isPrivateKey()) {
        m_log.LogError("The key is a public key, not a private key.");
        m_key.clearPublicKey();
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::LoadPem(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPem");
    return finish(m_key.loadPem(true, text, m_log));
}

bool ClsPrivateKey::LoadEncryptedPem(XString& text, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadEncryptedPem");
    return finish(m_key.loadPemPw(true, text, password, m_log));
}

bool ClsPrivateKey::LoadJwk(XString& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadJwk");
    return finish(m_key.loadJwk(json.getUtf8Sb(), m_log));
}

bool ClsPrivateKey::LoadXml(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    return finish(m_key.loadAnyXml(xml.getUtf8Sb(), m_log));
}

bool ClsPrivateKey::LoadAnyDer(DataBuffer& der) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadAnyDer");
    return finish(m_key.loadAnyDer(der, m_log));
}

bool ClsPrivateKey::LoadPkcs8Encrypted(DataBuffer& der, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPkcs8Encrypted");
    return finish(loadPkcs8Encrypted(der, password, m_log));
}

bool ClsPrivateKey::LoadRsaDer(DataBuffer& der) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadRsaDer");
    bool ok = m_key.loadAnyDer(der, m_log);
    // The DER loader accepts other key types too, so the type is tested afterwards. Doing it
    // before finish gives a non-RSA key its own message; finish then just logs the failure.
    if (ok && !m_key.isRsa()) {
        m_log.LogError("Not an RSA key.");
        m_key.clearPublicKey();
        ok = false;
    }
    return finish(ok);
}

bool ClsPrivateKey::LoadPvk(DataBuffer& data, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPvk");
    // Tested before anything is changed, so without a reader the key loaded earlier stays in
    // m_key.
    if (!PvkReaderHook::reader()) return finish(noPvkReader());
    password.setSecureX(true);
    return finish(loadAnything(data, password, kHintPvk, m_log));
}

bool ClsPrivateKey::LoadPvkFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPvkFile");
    if (!PvkReaderHook::reader()) return finish(noPvkReader());
    m_log.LogDataX("pvkPath", path);
    password.setSecureX(true);
    // Cleared before the file is read, so that an unreadable file leaves no key behind instead of
    // the previous one. loadAnything would clear it too late for that case.
    m_key.clear();
    DataBuffer data;
    data.setSecure(true);
    if (!DataBufferFile::loadFileX(data, path, m_log)) return finish(false);
    return finish(loadAnything(data, password, kHintPvk, m_log));
}

// Returns false so that the call can be passed straight to finish.
bool ClsPrivateKey::noPvkReader() {
    m_log.LogError("This function only exists on Windows.");
    return false;
}

bool ClsPrivateKey::GetPkcs8(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPkcs8");
    const bool ok = getPkcs8(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetPkcs1(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPkcs1");
    const bool ok = getPrivateKeyDer(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetPkcs8Pem(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPkcs8Pem");
    out.clear();
    // Marked secure before the key text is written, so that the setting is already in force while
    // the text is being built.
    out.setSecureX(true);
    const bool ok = m_key.toPrivateKeyPem(false, out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetPkcs8EncryptedPem(XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPkcs8EncryptedPem");
    out.clear();
    // The numbers are those parseEncryptAlg gives for aes256: cipher 2, a 256-bit key and a
    // 16-byte IV.
    const bool ok = m_key.toPrivateKeyEncryptedPem(false, password, 2, 256, 16, out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetJwk(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetJwk");
    const bool ok = getJwk(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    out.setSecureX(true);
    const bool ok = getXml(out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPrivateKey::GetPublicKey(ClsPublicKey& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPublicKey");
    DataBuffer der;
    // The public half travels as DER and is parsed afresh by the other component, so the two
    // objects share no key data. If the export fails, out is not touched.
    const bool ok = m_key.toPubKeyDer(false, der, m_log) && out.loadAnyDer(der, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsPrivateKey::get_KeyType(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_key.isEmpty() ? "empty" : m_key.keyTypeStr());
}

int ClsPrivateKey::get_BitLength() {
    CritSecExitor cs(this);
    return m_key.getBitLength();
}

// Looks for text markers and then takes one of three routes. Text goes to the general loader
// whatever the hint says, and so does data with a hint other than 3 or 4. Binary data with hint 4
// goes to the PVK reader if there is one; with hint 3, or without a reader, it is read as DER. The
// old key is gone even if all of this fails.
bool ClsPrivateKey::loadAnything(const DataBuffer& bytes, XString& password, int hint, LogBase& log) {
    LogContextExitor ctx(log, "loadPrivateKey");
    m_key.clear();
    StringBuffer head;
    // At most 4096 bytes are searched: 300 bytes are taken whole, 10000 are cut to 4096. A marker
    // further in goes unseen, which matters only for hints 3 and 4, as other hints use the general
    // loader anyway.
    head.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize() < 4096 ? bytes.getSize() : 4096);
    const bool textual = head.containsSubstring("PuTTY-User-Key-File") || head.containsSubstring("-----BEGIN") ||
                         head.containsSubstring("---- BEGIN") || head.containsSubstring("RSAKeyValue") ||
                         head.containsSubstring("ECCKeyValue") || head.containsSubstring("DSAKeyValue") ||
                         head.containsSubstring("\"kty\"");
    // The copy may hold part of a key, so it is wiped as soon as the markers have been looked up.
    head.secureClear();
    bool ok;
    PvkReaderHook::ReadFn pvkReader = PvkReaderHook::reader();
    if (textual || (hint != kHintBinary && hint != kHintPvk)) {
        ok = m_key.loadAnyOptionalPw(true, bytes, &password, log);
    } else if (hint == kHintPvk && pvkReader) {
        // A PVK file first, then the bytes as DER.
        DataBuffer der;
        der.setSecure(true);
        ok = pvkReader(bytes, password, der, log) && m_key.loadAnyDer(der, log);
        // Reached when the reader refuses the bytes and also when the DER it produced does not
        // load.
        if (!ok) ok = m_key.loadAnyDerPw(bytes, password, log);
    } else {
        ok = m_key.loadAnyDerPw(bytes, password, log);
    }
    // Repeats the test of finish because other components call this method directly. When LoadPvk
    // is the caller, finish receives false and does not log the message twice.
    if (ok && !m_key.isPrivateKey()) {
        log.LogError("The key is a public key, not a private key.");
        m_key.clearPublicKey();
        ok = false;
    }
    return ok;
}

// This loader and the two after it pass on the result of m_key without the test in finish, so a
// caller that must have a private key checks for one itself.
bool ClsPrivateKey::loadAnyDer(const DataBuffer& der, LogBase& log) { return m_key.loadAnyDer(der, log); }

bool ClsPrivateKey::loadPem(XString& text, LogBase& log) { return m_key.loadPem(true, text, log); }

bool ClsPrivateKey::loadJwk(XString& json, LogBase& log) { return m_key.loadJwk(json.getUtf8Sb(), log); }

// The output is emptied before the key is checked, so a failure for want of a private key leaves
// no old text in it.
bool ClsPrivateKey::getJwk(XString& out, LogBase& log) {
    out.clear();
    out.setSecureX(true);
    if (!m_key.isPrivateKey()) {
        log.LogError("No private key.");
        return false;
    }
    return m_key.toJwk(true, out.getUtf8Sb_rw(), log);
}

// The old key is cleared first, so a wrong password leaves none. The decrypted bytes exist only in
// a secure local buffer, and they are parsed only if decryption succeeded.
bool ClsPrivateKey::loadPkcs8Encrypted(const DataBuffer& der, XString& password, LogBase& log) {
    m_key.clear();
    DataBuffer plain;
    plain.setSecure(true);
    StringBuffer prf, cipher;
    int failPoint = 0;
    return Pkcs8::pkcs8_dezorar2(der, password, false, plain, nullptr, prf, cipher, failPoint, log) &&
           m_key.loadAnyDer(plain, log);
}

// The first argument selects the form: false gives PKCS #8, true in getPrivateKeyDer the
// traditional DER.
bool ClsPrivateKey::getPkcs8(DataBuffer& out, LogBase& log) { return m_key.toPrivKeyDer(false, out, log); }

bool ClsPrivateKey::getPrivateKeyDer(DataBuffer& out, LogBase& log) {
    // The buffer is made secure and wiped before the export, so earlier content is gone even if
    // the export fails.
    out.setSecure(true);
    out.secureClear();
    return m_key.toPrivKeyDer(true, out, log);
}

bool ClsPrivateKey::getXml(StringBuffer& out, LogBase& log) {
    out.setSecureBuf(true);
    if (!m_key.isPrivateKey()) {
        log.LogError("No private key.");
        return false;
    }
    return m_key.toXml(out, log);
}

bool ClsPrivateKey::toPrivateKey(_lvPublicKey& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!m_key.isPrivateKey()) {
        log.LogError("No private key.");
        return false;
    }
    return out.copyFromPubKey(m_key, log);
}

// The key passes through PKCS #8 DER, which is why its attributes stay behind. The argument must
// not be this object's own m_key, since that is emptied before the export.
bool ClsPrivateKey::setFromPrivateKey(_lvPublicKey& key, LogBase& log) {
    CritSecExitor cs(this);
    DataBuffer der;
    der.setSecure(true);
    m_key.clear();
    return key.toPrivKeyDer(false, der, log) && m_key.loadAnyDer(der, log);
}

// Compares public properties only, cheapest first. A 2048-bit key against a 3072-bit one fails on
// the length, and no fingerprint is computed. A fingerprint that cannot be computed counts as a
// mismatch.
bool ClsPrivateKey::matchesPubKey(_lvPublicKey& pub, LogBase& log) {
    CritSecExitor cs(this);
    if (m_key.getKeyType() != pub.getKeyType()) {
        log.LogError("Key types are different (RSA, ECC, DSA)");
        return false;
    }
    StringBuffer a, b;
    if (m_key.getBitLength() != pub.getBitLength() || !m_key.getLumvekKeyId64(a, log) ||
        !pub.getLumvekKeyId64(b, log) || !a.equals(b)) {
        log.LogError("Public key fingerprint differs from private key fingerprint.");
        return false;
    }
    return true;
}

// Exports PKCS #8, encrypts it with the password, and wraps the result as a sequence of an
// algorithm (OID and NULL) and an octet string with the encrypted bytes. The output is cleared
// first, so failures before the final encoding leave it empty.
bool ClsPrivateKey::toJksProtectedKey(XString& password, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    DataBuffer p8, protectedKey;
    p8.setSecure(true);
    if (!m_key.toPrivKeyDer(false, p8, log)) {
        log.LogError("Failed to get PKCS8 bytes.");
        return false;
    }
    if (!Pkcs8::jksProtect(p8, password, protectedKey, log)) {
        log.LogError("JKS encrypt failed.");
        return false;
    }
    Asn1Owner root(Asn1::newSequence());
    Asn1* alg = Asn1::newSequence();
    // The chain stops at the first step that fails, and one message covers them all. The algorithm
    // sequence is filled through its own pointer after it has been attached to the root.
    if (!root || !root->AppendPart(alg) || !alg->appendOid(lvoid::kJksKeyProtector) || !alg->appendNull() ||
        !root->appendOctet(protectedKey.getData2(), protectedKey.getSize()) || !root->EncodeToDer(out, false, log)) {
        log.LogError("PKCS8 encode to DER failed.");
        return false;
    }
    return true;
}

// The caller owns the result. Only this object is locked, as nobody else can know the copy yet; a
// copy that could not be filled is given up through deleteSelf.
ClsPrivateKey* ClsPrivateKey::clonePrivateKey(LogBase& log) {
    CritSecExitor cs(this);
    ClsPrivateKey* copy = createNewCls();
    if (!copy) return nullptr;
    if (!copy->m_key.copyFromPubKey(m_key, log)) {
        copy->deleteSelf();
        return nullptr;
    }
    return copy;
}

void ClsPrivateKey::parseEncryptAlg(XString& name, int& cipherId, int& keyBits, int& ivLen) {
    StringBuffer n(name.getUtf8());
    n.trim2();
    n.toLowerCase();
    // The triple DES values are set first and replaced only on an exact match, so all three
    // outputs are always filled. " AES256 " is trimmed and lowered and gives 2, 256, 16; "aes-256"
    // does not match and gives 7, 192, 8.
    cipherId = 7;
    keyBits = 192;
    ivLen = 8;
    const int bits = n.equals("aes128") ? 128 : n.equals("aes192") ? 192 : n.equals("aes256") ? 256 : 0;
    if (bits) {
        cipherId = 2;
        keyBits = bits;
        ivLen = 16;
    }
}
