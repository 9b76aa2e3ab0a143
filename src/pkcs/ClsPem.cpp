/*
 * Holds keys, certificates, requests and revocation lists in separate lists, fills them from PEM
 * text, PKCS #7 data or single items, and hands them out as components, encoded strings, PEM text
 * or a PFX. The capitalised calls take the component's lock and open a log context, and often
 * leave the work to lower-case helpers. Keys are owned by their lists, while certificates are
 * shared by reference count, so each entry in the certificate list stands for one reference that
 * must be given back when the entry goes. Requests and revocation lists are kept as base64 text.
 */
#include "pkcs/ClsPem.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

ClsPem* ClsPem::createNewCls() { return new (std::nothrow) ClsPem(); }

ClsPem::ClsPem() : m_appendMode(false), m_publicKeyFormat("pkcs8"), m_privateKeyFormat("pkcs8") {
    setClassNumber(kClassNumber);
}

ClsPem::~ClsPem() { clearPem(); }

// Empties the five lists but leaves append mode and the two key formats as they are. Clear calls
// this with the lock already held, so the lock has to allow re-entry by the same thread.
void ClsPem::clearPem() {
    CritSecExitor cs(this);
    m_privateKeys.clear();
    m_publicKeys.clear();
    // The list holds plain pointers, so clearing it alone would lose the references; each one is
    // released first.
    for (Certificate* c : m_certs) c->decRefCount();
    m_certs.clear();
    m_csrs.clear();
    m_crls.clear();
}

bool ClsPem::get_AppendMode() {
    CritSecExitor cs(this);
    return m_appendMode;
}

void ClsPem::put_AppendMode(bool on) {
    CritSecExitor cs(this);
    m_appendMode = on;
}

int ClsPem::get_NumCerts() {
    CritSecExitor cs(this);
    return int(m_certs.size());
}

int ClsPem::get_NumCrls() {
    CritSecExitor cs(this);
    return int(m_crls.size());
}

int ClsPem::get_NumCsrs() {
    CritSecExitor cs(this);
    return int(m_csrs.size());
}

int ClsPem::get_NumPrivateKeys() {
    CritSecExitor cs(this);
    return int(m_privateKeys.size());
}

int ClsPem::get_NumPublicKeys() {
    CritSecExitor cs(this);
    return int(m_publicKeys.size());
}

void ClsPem::get_PublicKeyFormat(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_publicKeyFormat.getString());
}

// The name is stored trimmed and in lower case, so " PKCS1 " reads back as "pkcs1". It is not
// checked against a list of known formats here.
void ClsPem::put_PublicKeyFormat(XString& value) {
    CritSecExitor cs(this);
    m_publicKeyFormat.setString(value.getUtf8());
    m_publicKeyFormat.trim2();
    m_publicKeyFormat.toLowerCase();
}

void ClsPem::get_PrivateKeyFormat(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_privateKeyFormat.getString());
}

void ClsPem::put_PrivateKeyFormat(XString& value) {
    CritSecExitor cs(this);
    m_privateKeyFormat.setString(value.getUtf8());
    m_privateKeyFormat.trim2();
    m_privateKeyFormat.toLowerCase();
}

// Takes no lock, so the caller should hold it. The entry still belongs to the list and the pointer
// dies when the key is removed or the lists are cleared. The sign is tested before the cast to
// size_t, where -1 would turn into a huge index.
UnshroudedKey2* ClsPem::getPrivateKeyEntry(int index) const {
    return index >= 0 && index < int(m_privateKeys.size()) ? m_privateKeys[size_t(index)].get() : nullptr;
}

// Gives out the pointer without adding a reference; a caller that keeps it longer than the list
// does must take its own.
Certificate* ClsPem::getCert(int index) const {
    return index >= 0 && index < int(m_certs.size()) ? m_certs[size_t(index)] : nullptr;
}

// Duplicates are not looked for: the same certificate added twice fills two entries and holds two
// references. Null is the one input refused.
bool ClsPem::addCert(Certificate* cert, LogBase& log) {
    if (!cert) return false;
    // The room first: the reference is taken only once it is stored.
    m_certs.reserve(m_certs.size() + 1);
    cert->incRefCount();
    m_certs.push_back(cert);
    // The pool is optional, and its result does not affect the success of the add.
    if (SystemCerts* pool = getSystemCertsPtr()) pool->addCertificate(cert, log);
    return true;
}

// Ownership passes to the list on success. Null is accepted as input and answered with false, so
// the result of a clone can be passed in without a check, as ClsPfx::toPem does.
bool ClsPem::addPrivateKeyEntry(UnshroudedKey2* entry) {
    if (!entry) return false;
    CritSecExitor cs(this);
    m_privateKeys.emplace_back(entry);
    return true;
}

// Finds the leaf by comparing the key id of the private key with that of each held certificate,
// then walks from issuer to issuer. False is returned only before the first push, so the chain is
// then empty and there is nothing to release; after true the caller owes one decRefCount per
// entry.
bool ClsPem::getPrivateKeyChain(int index, std::vector<Certificate*>& chain, LogBase& log) {
    LogContextExitor ctx(log, "getPrivateKeyChain");
    chain.clear();
    UnshroudedKey2* entry = getPrivateKeyEntry(index);
    StringBuffer id;
    if (!entry || !entry->m_key.getLumvekKeyId64(id, log)) return false;
    Certificate* leaf = nullptr;
    for (Certificate* c : m_certs) {
        StringBuffer certId;
        if (c->getLumvekKeyId64(certId, log) && certId.equalsIgnoreCase(id)) {
            leaf = c;
            break;
        }
    }
    if (!leaf) {
        log.LogError("Failed to find/build certificate chain for a private key.");
        return false;
    }
    // The issuers among the component's own certificates, up to a root or
    // to a certificate whose issuer is not here.
    Certificate* at = leaf;
    // With leaf A issued by B, and B by the self-issued R, the passes push A, B and R and stop at
    // R. If R is not held, the walk ends after B and the result is still true. The bound keeps a
    // chain to 16 certificates.
    while (at && chain.size() < 16) {
        at->incRefCount();
        chain.push_back(at);
        if (at->isIssuerSelf(log)) break;
        Certificate* next = nullptr;
        for (Certificate* c : m_certs) {
            bool seen = false;
            // Certificates already in the chain are skipped, compared by pointer, so two
            // authorities that signed each other cannot send the walk round in a circle.
            for (Certificate* k : chain) seen = seen || k == c;
            if (!seen && at->getX509()->isIssuedBy(*c->getX509(), log)) {
                next = c;
                break;
            }
        }
        at = next;
    }
    return true;
}

bool ClsPem::AddPrivateKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPrivateKey");
    // The key is built in an entry of its own and moved into the list only after the conversion
    // and the private-key check have passed, so a failure leaves the list unchanged.
    std::unique_ptr<UnshroudedKey2> entry(new (std::nothrow) UnshroudedKey2());
    bool ok = entry && key.toPrivateKey(entry->m_key, m_log) && entry->m_key.isPrivateKey();
    if (ok) m_privateKeys.push_back(std::move(entry));
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::AddPublicKey(ClsPublicKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPublicKey");
    std::unique_ptr<_lvPublicKey> k(new (std::nothrow) _lvPublicKey());
    DataBuffer der;
    // The key travels as DER into a new object, so the list does not depend on the caller's
    // component afterwards.
    bool ok = k && key.key().toPubKeyDer(true, der, m_log) && k->loadAnyDer(der, m_log);
    if (ok) m_publicKeys.push_back(std::move(k));
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::AddItem(XString& itemType, XString& encoding, XString& itemData) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddItem");
    DataBuffer bytes;
    // Set before decoding, because the item may be a private key.
    bytes.setSecure(true);
    bytes.appendEncoded(itemData.getUtf8(), encoding.getUtf8());
    StringBuffer type(itemType.getUtf8());
    type.trim2();
    bool ok = true;
    if (type.equalsIgnoreCase("publicKey")) {
        std::unique_ptr<_lvPublicKey> k(new (std::nothrow) _lvPublicKey());
        ok = k && k->loadAnyDer(bytes, m_log);
        if (ok) m_publicKeys.push_back(std::move(k));
    } else if (type.equalsIgnoreCase("privateKey")) {
        std::unique_ptr<UnshroudedKey2> e(new (std::nothrow) UnshroudedKey2());
        ok = e && e->m_key.loadAnyDer(bytes, m_log) && e->m_key.isPrivateKey();
        if (ok) m_privateKeys.push_back(std::move(e));
    } else if (type.beginsWithIgnoreCase("cert")) {
        // A type that merely starts with "cert" comes here, so "cert" and "Certificate" both work.
        Certificate* c = Certificate::createFromDer2(bytes.getData2(), bytes.getSize(), nullptr, m_log);
        ok = c != nullptr;
        if (ok) {
            // This is the list's own reference, the one that clearPem or RemoveCert later
            // releases.
            c->incRefCount();
            m_certs.push_back(c);
        }
    } else if (type.equalsIgnoreCase("csr") || type.equalsIgnoreCase("crl")) {
        StringBuffer b64;
        // Whatever encoding the item came in, it is stored as base64, the form GetEncodedItem
        // decodes again.
        b64.appendBase64(bytes.getData2(), bytes.getSize());
        (type.equalsIgnoreCase("csr") ? m_csrs : m_crls).emplace_back(b64.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::Clear() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Clear");
    clearPem();
    return true;
}

ClsPrivateKey* ClsPem::GetPrivateKey(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKey");
    m_log.LogDataLong("index", index);
    ClsPrivateKey* k = getClsPrivateKey(index, m_log);
    logSuccessFailure(k != nullptr);
    return k;
}

ClsPublicKey* ClsPem::GetPublicKey(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPublicKey");
    m_log.LogDataLong("index", index);
    const bool have = index >= 0 && index < int(m_publicKeys.size());
    ClsPublicKey* k = have ? ClsPublicKey::createNewCls() : nullptr;
    DataBuffer der;
    // Export and reload through DER give the caller a separate component that outlives Clear. If
    // either step fails, the half-built component is destroyed, so the caller gets a filled key or
    // null.
    if (k && !(m_publicKeys[size_t(index)]->toPubKeyDer(true, der, m_log) && k->loadAnyDer(der, m_log))) {
        k->deleteSelf();
        k = nullptr;
    }
    logSuccessFailure(k != nullptr);
    return k;
}

bool ClsPem::GetEncodedItem(XString& itemType, XString& itemSubType, XString& encoding, int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEncodedItem");
    m_log.LogDataLong("index", index);
    StringBuffer type(itemType.getUtf8()), sub(itemSubType.getUtf8()), enc(encoding.getUtf8());
    // The tests below compare in lower case, so the inputs are brought to that form first: "
    // PublicKey " becomes "publickey" and takes the first branch.
    for (StringBuffer* s : {&type, &sub, &enc}) {
        s->trim2();
        s->toLowerCase();
    }
    out.clear();
    DataBuffer der;
    der.setSecure(true);
    bool ok = false;
    if (type.containsSubstring("public")) {
        // The flag defaults differ by key kind: for a public key only "pkcs1" makes it true, while
        // for a private key everything except "pkcs8" does. An unrecognised subtype therefore
        // gives false here and true below.
        ok = index >= 0 && index < int(m_publicKeys.size()) &&
             m_publicKeys[size_t(index)]->toPubKeyDer(sub.equals("pkcs1"), der, m_log);
    } else if (type.containsSubstring("private")) {
        UnshroudedKey2* e = getPrivateKeyEntry(index);
        ok = e && e->m_key.toPrivKeyDer(!sub.equals("pkcs8"), der, m_log);
    } else if (type.containsSubstring("cert")) {
        Certificate* c = getCert(index);
        if (c) c->getX509()->getCertDer(der);
        ok = c != nullptr;
    } else if (type.containsSubstring("csr") || type.containsSubstring("crl")) {
        const std::vector<std::string>& list = type.containsSubstring("csr") ? m_csrs : m_crls;
        // The stored base64 is decoded to DER first, so that the requested encoding is applied to
        // the bytes and not to the base64 text.
        ok = index >= 0 && index < int(list.size()) && der.appendEncoded(list[size_t(index)].c_str(), "base64");
    } else {
        m_log.LogError("Unrecognized item type");
    }
    if (ok) {
        StringBuffer text;
        ok = der.encodeDB(enc.getString(), text) && out.setFromUtf8(text.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::RemoveCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveCert");
    const bool ok = getCert(index) != nullptr;
    if (ok) {
        // The reference is released while the index still points at this certificate. After the
        // erase later entries move down by one: removing 1 of 0, 1, 2 turns the old 2 into 1, so a
        // loop that removes several should run from the highest index down.
        m_certs[size_t(index)]->decRefCount();
        m_certs.erase(m_certs.begin() + index);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::RemovePrivateKey(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemovePrivateKey");
    const bool ok = getPrivateKeyEntry(index) != nullptr;
    // Erasing destroys the key, so pointers to it from getPrivateKeyEntry are no longer valid.
    if (ok) m_privateKeys.erase(m_privateKeys.begin() + index);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::LoadPem(XString& pemText, XString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPem");
    password.setSecureX(true);
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    const bool ok = loadPem(pemText.getUtf8Sb(), password, pmp.getPm(), m_log);
    // This wipes the caller's own string, whether or not the load worked; a second load needs the
    // password set again.
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::LoadPemFile(XString& path, XString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPemFile");
    m_log.LogData("path", path.getUtf8());
    password.setSecureX(true);
    DataBuffer bytes;
    bool ok = DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log);
    if (!ok) {
        m_log.LogError("Failed to load PEM file.");
    } else {
        StringBuffer text;
        // The length is passed explicitly, so the copy does not rely on a terminator in the file's
        // bytes.
        text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
        ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
        ok = loadPem(text, password, pmp.getPm(), m_log);
    }
    // Placed after both branches, so the password is also wiped when the file could not be read.
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::LoadP7b(DataBuffer& p7b, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadP7b");
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    const bool ok = loadP7b(p7b, false, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::LoadP7bFile(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadP7bFile");
    DataBuffer bytes;
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    const bool ok =
        DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log) && loadP7b(bytes, false, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::ToPem(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPem");
    out.clear();
    XString none;
    const bool ok = toPem(false, false, false, false, "", none, out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPem::ToPemEx(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg,
                     XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPemEx");
    m_log.LogDataBool("bExtendedAttrs", extendedAttrs);
    m_log.LogDataBool("bNoKeys", noKeys);
    m_log.LogDataBool("bNoCerts", noCerts);
    m_log.LogDataBool("bNoCaCerts", noCaCerts);
    m_log.LogData("encryptAlg", encryptAlg.getUtf8());
    out.clear();
    const bool ok =
        toPem(extendedAttrs, noKeys, noCerts, noCaCerts, encryptAlg.getUtf8(), password, out.getUtf8Sb_rw(), m_log);
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

// Gives null when loadClsPem fails, which includes a component without private keys and a key with
// no matching certificate. Otherwise the caller receives a new PFX component to dispose of.
ClsPfx* ClsPem::ToPfx() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPfx");
    ClsPfx* pfx = ClsPfx::createNewCls();
    if (pfx && !pfx->loadClsPem(*this, m_log)) {
        pfx->deleteSelf();
        pfx = nullptr;
    }
    logSuccessFailure(pfx != nullptr);
    return pfx;
}

bool ClsPem::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    // The text goes through a null log, so this conversion writes nothing to the component's own
    // log.
    LogNull quiet;
    XString none;
    return toPem(false, false, false, false, "", none, out.getUtf8Sb_rw(), quiet);
}
