/*
 * Wraps a PKCS #12 engine, m_pkcs12, as a component that loads from bytes, files, encoded strings
 * or PEM, and writes back to the same forms. The PFX loaders meet in loadBytes and the PFX writers
 * in pfxToDb, while PEM goes both ways through a temporary ClsPem. Certificates that arrive are
 * also offered to the system pool, and a password that opened the content is kept in protected
 * form for getPassword. The load and export helpers wipe the password they are given, so anything
 * that needs it must run before them.
 */
#include "pkcs/ClsPfx.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"

ClsPfx* ClsPfx::createNewCls() { return new (std::nothrow) ClsPfx(); }

ClsPfx::ClsPfx() { setClassNumber(kClassNumber); }

ClsPfx::~ClsPfx() {
    m_password.secureClear();
    m_passwordKey.secureClear();
}

int ClsPfx::get_NumCerts() {
    CritSecExitor cs(this);
    return m_pkcs12.get_NumCerts();
}

int ClsPfx::get_NumPrivateKeys() {
    CritSecExitor cs(this);
    return m_pkcs12.get_NumPrivateKeys();
}

void ClsPfx::get_AlgorithmId(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_pkcs12.m_algorithmId.getString());
}

// The algorithm settings live in the engine's own fields, so there is no second copy to keep in
// step. The text is stored as given, without trimming or a change of case.
void ClsPfx::put_AlgorithmId(XString& value) {
    CritSecExitor cs(this);
    m_pkcs12.m_algorithmId.setString(value.getUtf8());
}

void ClsPfx::get_Pbes2CryptAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_pkcs12.m_pbes2CryptAlg.getString());
}

void ClsPfx::put_Pbes2CryptAlg(XString& value) {
    CritSecExitor cs(this);
    m_pkcs12.m_pbes2CryptAlg.setString(value.getUtf8());
}

void ClsPfx::get_Pbes2HmacAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_pkcs12.m_pbes2HmacAlg.getString());
}

void ClsPfx::put_Pbes2HmacAlg(XString& value) {
    CritSecExitor cs(this);
    m_pkcs12.m_pbes2HmacAlg.setString(value.getUtf8());
}

// Offers the engine's certificates from index from onwards to the pool. A caller that has just
// added some passes the earlier count, so that only the new ones are offered; without a pool
// nothing happens.
void ClsPfx::updateSystemCerts(int from, LogBase& log) {
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return;
    for (int i = from; i < m_pkcs12.get_NumCerts(); ++i) pool->addCertificate(m_pkcs12.getPkcs12Cert(i), log);
}

// The old password is dropped first, so after a failed load none is remembered, not even that of
// the earlier content.
void ClsPfx::rememberPassword(bool loaded, XString& password, LogBase& log) {
    // Only a password that opened the content is kept with it.
    m_password.secureClear();
    if (loaded && !password.isEmpty()) m_password.setSecString(m_passwordKey, password.getUtf8(), log);
}

// True with an empty out means that no password is stored, for instance after loading with an
// empty one, which rememberPassword does not keep. False means that a stored password could not be
// read back.
bool ClsPfx::getPassword(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.secureClear();
    return m_password.isEmpty() || m_password.getSecStringX(m_passwordKey, out, log);
}

bool ClsPfx::loadBytes(const DataBuffer& der, XString& password, LogBase& log) {
    const bool ok = m_pkcs12.pkcs12FromDb(der, password.getUtf8(), log);
    // Must come before the wipe on the next line, since it reads the password that the wipe
    // destroys.
    rememberPassword(ok, password, log);
    password.secureClear();
    if (ok) updateSystemCerts(0, log);
    return ok;
}

bool ClsPfx::LoadPfxBytes(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxBytes");
    m_log.clearLastJsonData();
    // Marks the caller's own buffer as secure, since it holds the key material.
    pfx.setSecure(true);
    const bool ok = loadBytes(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::LoadPfxFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxFile");
    m_log.clearLastJsonData();
    m_log.LogData("pfxPath", path.getUtf8());
    DataBuffer der;
    der.setSecure(true);
    const bool ok = DataBufferFile::loadFileUtf8(der, path.getUtf8(), &m_log) && loadBytes(der, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::LoadPfxEncoded(XString& encoded, XString& encoding, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxEncoded");
    m_log.clearLastJsonData();
    DataBuffer der;
    der.setSecure(true);
    const bool ok = der.appendEncoded(encoded.getUtf8(), encoding.getUtf8()) && loadBytes(der, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::LoadPem(XString& pemText, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPem");
    m_log.clearLastJsonData();
    ClsPem* pem = ClsPem::createNewCls();
    // The steps are chained, so the conversion runs only on a PEM that was created and loaded. The
    // temporary component is destroyed below on both outcomes.
    const bool ok = pem && pem->loadPem(pemText.getUtf8Sb(), password, nullptr, m_log) && loadClsPem(*pem, m_log);
    rememberPassword(ok, password, m_log);
    password.secureClear();
    if (pem) pem->deleteSelf();
    logSuccessFailure(ok);
    return ok;
}

// Takes ownership of the key from the first line on: every early return frees it through the
// unique_ptr, so the caller must not delete it after the call. The chain stays the caller's, with
// its references.
bool ClsPfx::addUnshroudedKey(UnshroudedKey2* key, const std::vector<Certificate*>& chain, LogBase& log) {
    LogContextExitor ctx(log, "addUnshroudedKey");
    std::unique_ptr<UnshroudedKey2> owned(key);
    if (!owned) return false;
    // Counted before the merge to mark where the new certificates start: with 3 held and 2 merged,
    // updateSystemCerts offers indexes 3 and 4.
    const int before = m_pkcs12.get_NumCerts();
    if (chain.empty()) {
        log.LogError("Certificate chain is empty.");
        return false;
    }
    // A key that already has a local key id keeps it. Otherwise one is generated now, before the
    // key is passed to the merge and to the engine; in PKCS #12 this id ties a key to its
    // certificate.
    if (owned->m_key.m_bagAttributes.m_localKeyId.empty() && !SafeBagAttributes::generateLocalKeyId(owned->m_key, log))
        return false;
    // The merge only borrows the key. The release is evaluated only if the merge succeeded, and at
    // that point the engine takes the key over; after a failed merge the unique_ptr still frees
    // it.
    if (!m_pkcs12.mergeAdditionalCerts(owned.get(), chain, log) || !m_pkcs12.addUnshroudedKey(owned.release(), log))
        return false;
    updateSystemCerts(before, log);
    return true;
}

bool ClsPfx::loadClsPem(ClsPem& pem, LogBase& log) {
    LogContextExitor ctx(log, "loadClsPem");
    // The engine is cleared before the PEM is examined, so the earlier content is gone even if the
    // PEM turns out to have no private key.
    m_pkcs12.clearPkcs12();
    if (pem.get_NumPrivateKeys() == 0) {
        log.LogError("At least one private key must be present in the PEM to convert to PKCS12/PFX");
        return false;
    }
    for (int i = 0; i < pem.get_NumPrivateKeys(); ++i) {
        // A clone is stored, because the original stays owned by the PEM component, which may be
        // destroyed right after this call, as in LoadPem.
        UnshroudedKey2* entry = pem.getPrivateKeyEntry(i)->cloneUnshroudedKey(log);
        std::vector<Certificate*> chain;
        const bool haveChain = pem.getPrivateKeyChain(i, chain, log);
        const bool ok = entry && haveChain && addUnshroudedKey(entry, chain, log);
        // addUnshroudedKey frees or stores the clone whenever it is called. Without a chain it was
        // never called, so the clone is freed here.
        if (!haveChain) delete entry;
        // Gives back the references taken by getPrivateKeyChain. It stands before the failure
        // return so that they are released either way.
        for (Certificate* c : chain) c->decRefCount();
        if (!ok) return false;
    }
    return true;
}

// The way out for ToBinary, ToFile and ToEncodedString. It wipes the caller's password on success
// and failure alike, so it has to be supplied again for a second export.
bool ClsPfx::pfxToDb(XString& password, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "pfxToDb");
    out.clear();
    const bool ok = m_pkcs12.pkcs12ToDb(password.getUtf8(), out, log);
    password.secureClear();
    return ok;
}

bool ClsPfx::ToBinary(XString& password, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToBinary");
    m_log.clearLastJsonData();
    const bool ok = pfxToDb(password, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::ToFile(XString& password, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToFile");
    m_log.clearLastJsonData();
    m_log.LogData("outPath", path.getUtf8());
    DataBuffer der;
    // The file is written only after the encoding succeeded, so a failed export does not touch an
    // existing file.
    const bool ok = pfxToDb(password, der, m_log) && DataBufferFile::saveToFileUtf8(der, path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::ToEncodedString(XString& password, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToEncodedString");
    m_log.clearLastJsonData();
    m_log.LogData("encoding", encoding.getUtf8());
    out.clear();
    DataBuffer der;
    StringBuffer text;
    const bool ok =
        pfxToDb(password, der, m_log) && der.encodeDB(encoding.getUtf8(), text) && out.setFromUtf8(text.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::toPem(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg,
                   XString& password, XString& out, LogBase& log) {
    // The PEM component writes what the engine holds.
    out.clear();
    ClsPem* pem = ClsPem::createNewCls();
    if (!pem) return false;
    bool ok = true;
    // Keys are cloned, since addPrivateKeyEntry takes ownership and the engine must keep its own.
    // A failed clone is null, which that call refuses, and the loop then stops. Certificates need
    // no copy because addCert takes a reference.
    for (int i = 0; ok && i < m_pkcs12.get_NumPrivateKeys(); ++i)
        ok = pem->addPrivateKeyEntry(m_pkcs12.getUnshroudedKey_doNotDelete(i)->cloneUnshroudedKey(log));
    for (int i = 0; ok && i < m_pkcs12.get_NumCerts(); ++i) ok = pem->addCert(m_pkcs12.getPkcs12Cert(i), log);
    ok = ok &&
         pem->toPem(extendedAttrs, noKeys, noCerts, noCaCerts, encryptAlg.getUtf8(), password, out.getUtf8Sb_rw(), log);
    pem->deleteSelf();
    return ok;
}

bool ClsPfx::ToPem(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPem");
    m_log.clearLastJsonData();
    XString none, noPassword;
    const bool ok = toPem(false, false, false, false, none, noPassword, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::ToPemEx(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg,
                     XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPemEx");
    m_log.clearLastJsonData();
    m_log.LogDataBool("bExtendedAttrs", extendedAttrs);
    m_log.LogDataBool("bNoKeys", noKeys);
    m_log.LogDataBool("bNoCerts", noCerts);
    m_log.LogDataBool("bNoCaCerts", noCaCerts);
    m_log.LogData("encryptAlg", encryptAlg.getUtf8());
    const bool ok = toPem(extendedAttrs, noKeys, noCerts, noCaCerts, encryptAlg, password, out, m_log);
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

// Returns a pointer into the engine's own key or certificate, not a copy, so SetSafeBagAttr
// changes the held entry directly. It is valid only as long as that entry is. A null entry is
// logged with its index and gives null.
KeyBagAttributes* ClsPfx::bagAttributes(bool forPrivateKey, int index, LogBase& log) {
    if (forPrivateKey) {
        if (UnshroudedKey2* e = m_pkcs12.getUnshroudedKey_doNotDelete(index)) return &e->m_key.m_bagAttributes;
        log.LogError("No private key at the given index.");
    } else {
        if (Certificate* c = m_pkcs12.getPkcs12Cert(index)) return &c->m_bagAttributes;
        log.LogError("No certificate at the given index.");
    }
    log.LogDataLong("index", index);
    return nullptr;
}

bool ClsPfx::GetSafeBagAttr(bool forPrivateKey, int index, XString& attrName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSafeBagAttr");
    m_log.clearLastJsonData();
    out.clear();
    KeyBagAttributes* a = bagAttributes(forPrivateKey, index, m_log);
    StringBuffer v;
    // A null from bagAttributes ends the chain at once. Since out was cleared above, it stays
    // empty when the entry or the attribute is not found.
    const bool ok = a && SafeBagAttributes::getByName(*a, attrName.getUtf8(), v) && out.setFromUtf8(v.getString());
    return ok;
}

bool ClsPfx::SetSafeBagAttr(bool forPrivateKey, int index, XString& attrName, XString& value, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSafeBagAttr");
    KeyBagAttributes* a = bagAttributes(forPrivateKey, index, m_log);
    return a && SafeBagAttributes::setByName(*a, attrName.getUtf8(), value.getUtf8(), encoding.getUtf8(), m_log);
}
