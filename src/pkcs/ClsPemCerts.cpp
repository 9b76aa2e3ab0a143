// The PEM component's members that take or give certificate, chain and
// keystore components.
#include <memory>
#include <new>

#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"

bool ClsPem::AddCert(ClsCert& cert, bool includeChain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCert");
    bool ok = false;
    if (!includeChain) {
        ok = addCert(cert.getCertificateDoNotDelete(), m_log);
    } else if (ClsCertChain* chain = cert.getCertChain(false, m_log)) {
        ok = true;
        // A null chain member makes addCert return false and ends the loop; the certificates added
        // before it stay in the list. A chain with no members counts as success.
        for (int i = 0; ok && i < chain->get_NumCerts(); ++i) ok = addCert(chain->getCert_doNotDelete(i, m_log), m_log);
        chain->deleteSelf();
    }
    logSuccessFailure(ok);
    return ok;
}

// Stores the key first and then the chain's certificates. Null members are skipped here, unlike in
// AddCert, so once the key is stored the call succeeds.
bool ClsPem::AddPrivateKey2(ClsPrivateKey& key, ClsCertChain& chain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPrivateKey2");
    std::unique_ptr<UnshroudedKey2> entry(new (std::nothrow) UnshroudedKey2());
    bool ok = entry && key.toPrivateKey(entry->m_key, m_log) && entry->m_key.isPrivateKey();
    if (ok) m_privateKeys.push_back(std::move(entry));
    for (int i = 0; ok && i < chain.get_NumCerts(); ++i)
        if (Certificate* c = chain.getCert_doNotDelete(i, m_log)) ok = addCert(c, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Looks for a held private key with the same key id and attaches it to the certificate before
// wrapping it. A certificate without a matching key is still returned, just without one from here.
ClsCert* ClsPem::getClsCert(int index, LogBase& log) {
    LogContextExitor ctx(log, "getCert");
    log.LogDataLong("index", index);
    Certificate* c = getCert(index);
    if (!c) return nullptr;
    StringBuffer id;
    if (c->getLumvekKeyId64(id, log)) {
        for (auto& e : m_privateKeys) {
            StringBuffer keyId;
            if (e->m_key.getLumvekKeyId64(keyId, log) && keyId.equalsIgnoreCase(id)) {
                // The key is set on the held certificate itself, not on a copy, so it remains
                // there after this call. The first match is enough.
                c->setPrivateKeyFromObj(e->m_key, log);
                break;
            }
        }
    }
    ClsCert* out = ClsCert::createFromCert(c, log);
    // Hands on this component's pool, if it has one, to the new certificate component.
    if (out && getSystemCertsPtr()) out->setSystemCerts(getSystemCertsPtr());
    return out;
}

ClsCert* ClsPem::GetCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    ClsCert* c = getClsCert(index, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsPrivateKey* ClsPem::getClsPrivateKey(int index, LogBase& log) {
    LogContextExitor ctx(log, "getClsPrivateKey");
    UnshroudedKey2* e = getPrivateKeyEntry(index);
    ClsPrivateKey* k = e ? ClsPrivateKey::createNewCls() : nullptr;
    // A component that could not take the key is destroyed, so callers see a filled key or null.
    if (k && !k->setFromPrivateKey(e->m_key, log)) {
        k->deleteSelf();
        k = nullptr;
    }
    return k;
}

ClsJavaKeyStore* ClsPem::ToJks(XString& alias, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToJks");
    password.setSecureX(true);
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    if (ks) {
        // Has to come before addClsPem, so that keys whose issuers are not all held can be
        // accepted.
        ks->put_RequireCompleteChain(false);
        if (!ks->addClsPem(*this, alias, password, m_log)) {
            ks->deleteSelf();
            ks = nullptr;
        }
    }
    // Wipes the caller's string on success and failure alike, after addClsPem has used it.
    password.secureClear();
    logSuccessFailure(ks != nullptr);
    return ks;
}
