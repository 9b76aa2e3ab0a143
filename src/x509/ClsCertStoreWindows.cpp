// The certificate-store component's Windows members: opening Windows
// stores (through the Windows layer's PlatformCertStores), e-mail
// certificates, adding and removing.
#include "x509/ClsCertStore.h"

#ifdef _WIN32
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"

namespace {

constexpr char kNoStore[] = "No certificate store has been opened.";

PlatformCertStores* storesOrLog(LogBase& log) {
    PlatformCertStores* stores = PlatformCertStores::get();
    if (!stores) log.LogError("Windows certificate stores are not available.");
    return stores;
}

}  // namespace

ClsCertStore* ClsCertStore::createWithWindowsStore(std::unique_ptr<PlatformStore> store) {
    if (!store) return nullptr;
    ClsCertStore* c = createNewCls();
    if (c) c->m_windowsStore = std::move(store);
    return c;
}

bool ClsCertStore::openWith(const char* method, PlatformCertStores::Open how, XString& hive, XString& where,
                            bool readOnly) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    PlatformCertStores* stores = storesOrLog(m_log);
    std::unique_ptr<PlatformStore> opened = stores ? stores->openStore(how, hive, where, readOnly, m_log) : nullptr;
    const bool ok = opened != nullptr;
    if (ok) m_windowsStore = std::move(opened);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::CreateFileStore(XString& filename) {
    XString none;
    return openWith("CreateFileStore", PlatformCertStores::Open::NewFile, none, filename, false);
}

bool ClsCertStore::OpenFileStore(XString& filename, bool readOnly) {
    XString none;
    return openWith("OpenFileStore", PlatformCertStores::Open::ExistingFile, none, filename, readOnly);
}

bool ClsCertStore::CreateMemoryStore() {
    XString none;
    return openWith("CreateMemoryStore", PlatformCertStores::Open::NewMemory, none, none, false);
}

bool ClsCertStore::CreateRegistryStore(XString& regRoot, XString& regPath) {
    return openWith("CreateRegistryStore", PlatformCertStores::Open::NewRegistry, regRoot, regPath, false);
}

bool ClsCertStore::OpenRegistryStore(XString& regRoot, XString& regPath, bool readOnly) {
    return openWith("OpenRegistryStore", PlatformCertStores::Open::ExistingRegistry, regRoot, regPath, readOnly);
}

bool ClsCertStore::OpenCurrentUserStore(bool readOnly) {
    XString none;
    m_log.LogDataBool("readOnly", readOnly);
    return openWith("OpenCurrentUserStore", PlatformCertStores::Open::CurrentUserMy, none, none, readOnly);
}

bool ClsCertStore::OpenLocalSystemStore(bool readOnly) {
    XString none;
    return openWith("OpenLocalSystemStore", PlatformCertStores::Open::LocalMachineMy, none, none, readOnly);
}

bool ClsCertStore::OpenWindowsStore(XString& storeLocation, XString& storeName, bool readOnly) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenWindowsStore");
    PlatformCertStores* stores = storesOrLog(m_log);
    std::unique_ptr<PlatformStore> opened =
        stores ? stores->openSystemStore(storeLocation, storeName, readOnly, m_log) : nullptr;
    const bool ok = opened != nullptr;
    if (ok) m_windowsStore = std::move(opened);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::OpenSmartcard(XString& preferredCsp) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenSmartcard");
    PlatformCertStores* stores = storesOrLog(m_log);
    std::unique_ptr<PlatformStore> opened =
        stores ? stores->openSmartcardStore(preferredCsp, m_smartCardPin, m_log) : nullptr;
    const bool ok = opened != nullptr;
    if (ok) m_windowsStore = std::move(opened);
    logSuccessFailure(ok);
    return ok;
}

int ClsCertStore::get_NumEmailCerts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NumEmailCerts");
    return m_windowsStore ? m_windowsStore->numEmailCerts(m_log) : 0;
}

ClsCert* ClsCertStore::GetEmailCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEmailCert");
    if (!m_windowsStore) {
        m_log.LogError(kNoStore);
        return nullptr;
    }
    return logged(certFromWindowsStoreHit(m_windowsStore->emailCert(index, m_avoidWindowsPkAccess, m_log)));
}

bool ClsCertStore::AddCertificate(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertificate");
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        m_log.LogError("No internal certificate.");
        logSuccessFailure(false);
        return false;
    }
    const bool ok = m_windowsStore && m_windowsStore->add(*c, m_log);
    if (!m_windowsStore) m_log.LogError(kNoStore);
    // The vault keeps it too, whatever Windows said.
    if (CertMgr* mgr = m_mgr.getCreateCertMgr()) mgr->importCertificate(c, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::RemoveCertificate(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveCertificate");
    if (!m_windowsStore) {
        m_log.LogError(kNoStore);
        logSuccessFailure(false);
        return false;
    }
    Certificate* c = cert.getCertificateDoNotDelete();
    XString dn;
    if (c) c->getSubjectDN(dn, m_log);
    m_log.LogDataX("certificateDN", dn);
    if (!c) m_log.LogError("Internal error.");
    const bool ok = c && m_windowsStore->remove(*c, m_log);
    logSuccessFailure(ok);
    return ok;
}

#endif
