// The public members of the Java keystore component that work on its
// entries, bytes, files and encoded text.
#include <cstring>
#include <new>

#include "core/DataBufferFile.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "util/ClsBinData.h"

namespace {

void lowerAlias(XString& alias, StringBuffer& out) {
    out.setString(alias.getUtf8());
    out.toLowerCase();
}

}  // namespace

bool ClsJavaKeyStore::aliasMatches(const StringBuffer& a, const StringBuffer& b, bool caseSensitive) {
    // Folding ASCII letters does not change the length, so unequal sizes rule out a match in both
    // modes.
    if (a.getSize() != b.getSize()) return false;
    const char* x = a.getString();
    const char* y = b.getString();
    for (unsigned i = 0; i < a.getSize(); ++i) {
        char c = x[i], d = y[i];
        if (!caseSensitive) {
            // Adding 32 turns 'A' (65) into 'a' (97). The bytes of multi-byte UTF-8 characters lie
            // outside A to Z and must match exactly, so É and é differ even when case is ignored.
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (d >= 'A' && d <= 'Z') d = char(d + 32);
        }
        if (c != d) return false;
    }
    return true;
}

// ---- Secret keys ----

bool ClsJavaKeyStore::AddSecretKey(XString& encodedKey, XString& encoding, XString& algorithm, XString& alias,
                                   XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSecretKey");
    StringBuffer a;
    // Stored in lower case, as AddPrivateKey and AddTrustedCert do with theirs; SetAlias keeps the
    // case it is given.
    lowerAlias(alias, a);
    const bool ok = addSecretKey(encodedKey, encoding.getUtf8(), algorithm.getUtf8(), a.getString(), password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::GetSecretKey(XString& password, int index, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSecretKey");
    // Cleared before the checks, so a failed call does not leave an earlier key in the caller's
    // string.
    out.clear();
    m_log.LogDataLong("index", index);
    if (index < 0 || index >= get_NumSecretKeys()) {
        m_log.LogError("No secret key at the given index.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer key;
    StringBuffer alg;
    bool ok = m_secretKeys[size_t(index)]->unsealKey(password.getUtf8(), key, alg, m_log);
    if (!ok) m_log.LogError("Failed to unseal key.");
    // Encoding is tried only after the key was unsealed. An encoding failure makes the whole call
    // fail.
    ok = ok && key.encodeDB(encoding.getUtf8(), out.getUtf8Sb_rw());
    // The key bytes are in the clear here and are wiped whether or not the encoding worked.
    key.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::GetSecretKeyAlias(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSecretKeyAlias");
    out.clear();
    m_log.LogDataLong("index", index);
    // The range tests must stand before the element access: size_t(-1) would be a huge index.
    const bool ok = index >= 0 && index < get_NumSecretKeys() && out.setFromSbUtf8(m_secretKeys[size_t(index)]->alias);
    logSuccessFailure(ok);
    return ok;
}

// ---- Aliases, renaming and removing ----

bool ClsJavaKeyStore::GetPrivateKeyAlias(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKeyAlias");
    out.clear();
    const bool ok =
        index >= 0 && index < get_NumPrivateKeys() && out.setFromSbUtf8(m_privateKeys[size_t(index)]->alias);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::GetTrustedCertAlias(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetTrustedCertAlias");
    out.clear();
    const bool ok =
        index >= 0 && index < get_NumTrustedCerts() && out.setFromSbUtf8(m_trustedCerts[size_t(index)]->alias);
    logSuccessFailure(ok);
    return ok;
}

StringBuffer* ClsJavaKeyStore::aliasOf(int entryType, int index, LogBase& log) {
    // Secret keys have no entry type, so SetAlias and RemoveEntry cannot reach them and a third
    // value is refused here.
    if (entryType != kTrustedCertEntry && entryType != kPrivateKeyEntry) {
        log.LogDataLong("invalidEntryType", entryType);
        return nullptr;
    }
    const int n = entryType == kTrustedCertEntry ? get_NumTrustedCerts() : get_NumPrivateKeys();
    if (index < 0 || index >= n) {
        log.LogDataLong("indexOutOfRange", index);
        return nullptr;
    }
    // Points into the entry itself, so the caller can write through it, but only until the entry
    // is removed. The entries are held by unique_ptr, so growth of the vector does not move them.
    return entryType == kTrustedCertEntry ? &m_trustedCerts[size_t(index)]->alias
                                          : &m_privateKeys[size_t(index)]->alias;
}

bool ClsJavaKeyStore::SetAlias(int entryType, int index, XString& alias) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAlias");
    StringBuffer a;
    a.setString(alias.getUtf8());
    // Trimmed before the size test, so an alias of blanks is refused as empty. Other entries are
    // not searched for the same alias.
    a.trim2();
    bool ok = a.getSize() != 0;
    if (!ok) m_log.LogError("Alias cannot be the empty string.");
    // An empty alias skips the lookup, and the null pointer then stands for both kinds of failure.
    StringBuffer* target = ok ? aliasOf(entryType, index, m_log) : nullptr;
    ok = target != nullptr;
    if (ok) target->setString(a);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::RemoveEntry(int entryType, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEntry");
    // Used only to validate type and index. The pointer is not kept, because erasing destroys the
    // string it points to.
    const bool ok = aliasOf(entryType, index, m_log) != nullptr;
    // Later entries move down by one: after index 1 of three is removed, the former index 2 is
    // index 1. Indexes a caller noted earlier must be read again.
    if (ok && entryType == kTrustedCertEntry) m_trustedCerts.erase(m_trustedCerts.begin() + index);
    if (ok && entryType == kPrivateKeyEntry) m_privateKeys.erase(m_privateKeys.begin() + index);
    logSuccessFailure(ok);
    return ok;
}

// ---- Private keys ----

ClsPrivateKey* ClsJavaKeyStore::getPrivateKey(JksPrivateKey& entry, XString& password, LogBase& log) {
    // Each call opens the protected key into a new object that the caller releases with
    // deleteSelf. Null means that the object could not be made or that the key did not load with
    // the password.
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    if (key && !key->loadAnything(entry.protectedKey, password, 3, log)) {
        key->deleteSelf();
        key = nullptr;
    }
    return key;
}

ClsPrivateKey* ClsJavaKeyStore::GetPrivateKey(XString& password, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKey");
    ClsPrivateKey* key = index >= 0 && index < get_NumPrivateKeys()
                             ? getPrivateKey(*m_privateKeys[size_t(index)], password, m_log)
                             : nullptr;
    logSuccessFailure(key != nullptr);
    return key;
}

ClsPrivateKey* ClsJavaKeyStore::FindPrivateKey(XString& password, XString& alias, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindPrivateKey");
    ClsPrivateKey* key = nullptr;
    // The first matching alias decides. If its key does not open with the password the result is
    // null, and a later entry with the same alias is not tried.
    for (auto& e : m_privateKeys)
        if (aliasMatches(e->alias, alias.getUtf8Sb(), caseSensitive)) {
            key = getPrivateKey(*e, password, m_log);
            break;
        }
    logSuccessFailure(key != nullptr);
    return key;
}

bool ClsJavaKeyStore::reKey(JksPrivateKey& entry, XString& oldPassword, XString& newPassword, LogBase& log) {
    LogContextExitor ctx(log, "reKey");
    ClsPrivateKey* key = getPrivateKey(entry, oldPassword, log);
    if (!key) {
        log.LogError("Failed to load private key.");
        return false;
    }
    // The new form is made in a local buffer first, so a wrong old password or a failed sealing
    // leaves the entry as it was.
    DataBuffer protectedKey;
    const bool ok = key->toJksProtectedKey(newPassword, protectedKey, log);
    key->deleteSelf();
    if (!ok) {
        log.LogError("Failed to create JKS protected key..");
        return false;
    }
    // append adds to what the buffer holds, so the old protected key has to go first.
    entry.protectedKey.secureClear();
    return entry.protectedKey.append(protectedKey);
}

// Works on one private-key entry. The other entries keep their passwords, and the keyed digest is
// made with whatever password is given on saving.
bool ClsJavaKeyStore::ChangePassword(int index, XString& oldPassword, XString& newPassword) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChangePassword");
    // Trims the caller's own strings before both uses, so " abc " opens or seals the key as "abc",
    // and a password of blanks is refused as empty.
    oldPassword.trim2();
    newPassword.trim2();
    bool ok = !oldPassword.isEmpty() && !newPassword.isEmpty();
    if (!ok) m_log.LogError("Password cannot be the empty string.");
    if (ok && (index < 0 || index >= get_NumPrivateKeys())) {
        m_log.LogDataLong("indexOutOfRange", index);
        ok = false;
    }
    // The index was checked above, and ok keeps a bad one from reaching the vector.
    ok = ok && reKey(*m_privateKeys[size_t(index)], oldPassword, newPassword, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Loading ----

bool ClsJavaKeyStore::LoadFile(XString& password, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFile");
    m_log.LogDataX("path", path);
    DataBuffer data;
    // The file is read in full before loadJksBinary, which replaces the entries, so an unreadable
    // file leaves the keystore as it was.
    const bool ok = DataBufferFile::loadFileX(data, path, m_log) && loadJksBinary(password, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::LoadBinary(XString& password, DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBinary");
    m_log.LogDataUint32("dataLen", data.getSize());
    const bool ok = loadJksBinary(password, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::LoadBd(XString& password, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBd");
    m_log.LogDataUint32("dataLen", bd.m_data.getSize());
    // Reads the bytes in place from the ClsBinData object, without a copy.
    const bool ok = loadJksBinary(password, bd.m_data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::LoadEncoded(XString& password, XString& encoded, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadEncoded");
    m_log.LogDataUint32("encodedStrLen", encoded.getUtf8Sb().getSize());
    m_log.LogDataX("encoding", encoding);
    DataBuffer data;
    bool ok = data.appendEncoded(encoded.getUtf8(), encoding.getUtf8());
    if (!ok) m_log.LogError("Invalid encoded data.");
    // Text that does not decode must not get this far, because loading replaces every entry.
    ok = ok && loadJksBinary(password, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Saving ----

bool ClsJavaKeyStore::ToFile(XString& password, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToFile");
    password.setSecureX(true);
    m_log.LogDataX("outPath", path);
    DataBuffer data;
    // The keystore is built whole in memory before the file is written, so if jksToDb fails the
    // path is not touched.
    const bool ok = jksToDb(password, data, m_log) && FileSys::writeFileX(path, data.getData2(), data.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::ToBinary(XString& password, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToBinary");
    // The password is not wiped in the saving methods, unlike in ToPem, ToPfx and ToJwkSet, so the
    // same string can serve the next call.
    password.setSecureX(true);
    const bool ok = jksToDb(password, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::ToEncodedString(XString& password, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToEncodedString");
    password.setSecureX(true);
    out.clear();
    m_log.LogDataX("encoding", encoding);
    DataBuffer data;
    const bool ok = jksToDb(password, data, m_log) && data.encodeDB(encoding.getUtf8(), out.getUtf8Sb_rw());
    // Encoding may have added text before it failed; clearing again keeps a partial keystore from
    // the caller.
    if (!ok) out.clear();
    logSuccessFailure(ok);
    return ok;
}
