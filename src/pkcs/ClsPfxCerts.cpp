// The PFX component's members that take or give certificate, key, chain,
// vault and keystore components.
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/PfxWindowsImport.h"
#include "core/LogBase.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsXmlCertVault.h"

ClsCert* ClsPfx::certComponent(Certificate* cert, LogBase& log) {
    ClsCert* out = ClsCert::createFromCert(cert, log);
    // Chains built from a handed-out certificate find the PFX's issuers.
    if (out && getSystemCertsPtr()) out->setSystemCerts(getSystemCertsPtr());
    return out;
}

ClsCert* ClsPfx::getCert(int index, LogBase& log) {
    LogContextExitor ctx(log, "getCert");
    log.LogDataLong("index", index);
    return certComponent(m_pkcs12.getPkcs12Cert(index), log);
}

ClsCert* ClsPfx::GetCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    m_log.clearLastJsonData();
    ClsCert* c = getCert(index, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsPrivateKey* ClsPfx::getPrivateKey(int index, LogBase& log) {
    LogContextExitor ctx(log, "pfxGetPrivateKey");
    log.LogDataLong("index", index);
    UnshroudedKey2* e = m_pkcs12.getUnshroudedKey_doNotDelete(index);
    ClsPrivateKey* k = e ? ClsPrivateKey::createNewCls() : nullptr;
    if (k && !k->setFromPrivateKey(e->m_key, log)) {
        k->deleteSelf();
        k = nullptr;
    }
    return k;
}

ClsPrivateKey* ClsPfx::GetPrivateKey(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKey");
    m_log.clearLastJsonData();
    ClsPrivateKey* k = getPrivateKey(index, m_log);
    logSuccessFailure(k != nullptr);
    return k;
}

ClsCert* ClsPfx::FindCertByLocalKeyId(XString& localKeyId, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertByLocalKeyId");
    m_log.clearLastJsonData();
    DataBuffer id;
    ClsCert* c = nullptr;
    if (!id.appendEncoded(localKeyId.getUtf8(), encoding.getUtf8()) || (id.empty() && !localKeyId.isEmpty()))
        m_log.LogError("Specified encoding (2nd arg) not valid for the value passed in the 1st arg");
    else if (!id.empty())
        c = certComponent(m_pkcs12.findCertByLocalKeyId(id, encoding.equalsIgnoreCaseUtf8("decimal")), m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

bool ClsPfx::addKeyWithChain(ClsPrivateKey& key, const std::vector<Certificate*>& chain, LogBase& log) {
    LogContextExitor ctx(log, "addPfxPrivateKey");
    std::unique_ptr<UnshroudedKey2> entry(new (std::nothrow) UnshroudedKey2());
    if (!entry || !key.toPrivateKey(entry->m_key, log)) return false;
    return addUnshroudedKey(entry.release(), chain, log);
}

bool ClsPfx::addPrivateKey(ClsPrivateKey& key, ClsCertChain& chain, LogBase& log) {
    std::vector<Certificate*> certs;
    for (int i = 0; i < chain.get_NumCerts(); ++i)
        if (Certificate* c = chain.getCert_doNotDelete(i, log)) certs.push_back(c);
    return addKeyWithChain(key, certs, log);
}

bool ClsPfx::AddPrivateKey(ClsPrivateKey& key, ClsCertChain& chain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPrivateKey");
    m_log.clearLastJsonData();
    const bool ok = addPrivateKey(key, chain, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::addCert(ClsCert& cert, bool includeChain, bool mustReachRoot, LogBase& log) {
    LogContextExitor ctx(log, "addCert");
    Certificate* leaf = cert.getCertificateDoNotDelete();
    ClsCertChain* chain = includeChain && leaf ? cert.getCertChain(mustReachRoot, log) : nullptr;
    std::vector<Certificate*> certs;
    if (chain) {
        for (int i = 0; i < chain->get_NumCerts(); ++i)
            if (Certificate* c = chain->getCert_doNotDelete(i, log)) certs.push_back(c);
    } else if (leaf && !includeChain) {
        certs.push_back(leaf);
    }
    ClsPrivateKey* key = certs.empty() ? nullptr : cert.exportPrivateKey(log);
    if (certs.empty())
        log.LogError("No certificate chain.");
    else if (!key)
        log.LogError("The certificate has no exportable private key.");
    const bool ok = key && addKeyWithChain(*key, certs, log);
    if (key) key->deleteSelf();
    if (chain) chain->deleteSelf();
    return ok;
}

bool ClsPfx::AddCert(ClsCert& cert, bool includeChain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCert");
    m_log.clearLastJsonData();
    const bool ok = addCert(cert, includeChain, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPfx::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    m_log.clearLastJsonData();
    SystemCerts* pool = getSystemCertsPtr();
    CertMgr* mgr = vault.getCertMgr();
    const bool ok = pool && mgr && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsJavaKeyStore* ClsPfx::ToJavaKeyStore(XString& alias, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToJavaKeyStore");
    m_log.clearLastJsonData();
    password.setSecureX(true);
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    if (ks && !ks->addPfx(*this, alias, password, m_log)) {
        ks->deleteSelf();
        ks = nullptr;
    }
    password.secureClear();
    logSuccessFailure(ks != nullptr);
    return ks;
}

bool ClsPfx::ImportToWindows(bool exportable, bool userProtected, bool machineKeyset, bool allowOverwriteKey,
                             bool allowExport, XString& leafStore, XString& intermediateStore, XString& rootStore,
                             XString&) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportToWindows");
    PfxImportRequest request;
    request.exportable = exportable;
    request.userProtected = userProtected;
    request.machineKeyset = machineKeyset;
    request.allowOverwriteKey = allowOverwriteKey;
    request.allowExport = allowExport;
    request.leafStore.setString(leafStore.getUtf8());
    request.intermediateStore.setString(intermediateStore.getUtf8());
    request.rootStore.setString(rootStore.getUtf8());
    const bool ok = PfxWindowsImport::importToWindows(m_pkcs12, request, m_log);
    logSuccessFailure(ok);
    return ok;
}
