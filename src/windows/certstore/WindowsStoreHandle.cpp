#include "windows/certstore/WindowsStoreHandle.h"

#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "windows/certstore/CertFromWindows.h"
#include "x509/CertPool.h"

namespace {

using Find = PlatformStore::Find;

std::unique_ptr<MsCertificate> findIn(const CertificateStore& s, Find by, const char* value, LogBase& log) {
    switch (by) {
        case Find::Serial: return s.findBySerial(value, log);
        case Find::Sha1Thumbprint: return s.findCertBySha1Thumbprint(value, log);
        case Find::KeyContainer: return s.findByKeyContainerName(value, log);
        case Find::SubjectCN: return s.findBySubjectPart("CN", value, log);
        case Find::SubjectO: return s.findBySubjectPart("O", value, log);
        case Find::SubjectE:
            if (auto cert = s.findBySubjectPart("E", value, log)) return cert;
            // The address may be only in the alternative names.
            [[fallthrough]];
        case Find::Rfc822Name:
            if (auto cert = s.findCertByRfc822Name(value, false, false, log)) return cert;
            return s.findCertByRfc822Name(value, true, false, log);
        case Find::ForEmail: return s.findCertForSecureEmail(value, log);
        case Find::Subject: return s.findBySubject(value, log);
    }
    return nullptr;
}

Certificate* made(std::unique_ptr<MsCertificate> hit, bool avoidPkAccess, LogBase& log) {
    return hit ? createFromMsCert(std::move(hit), avoidPkAccess, log) : nullptr;
}

bool isHive(XString& hive, const char* name) { return hive.equalsIgnoreCaseUsAscii(name); }

}  // namespace

int WindowsStoreHandle::numCertificates(LogBase& log) { return m_store->numCertificates(log); }

Certificate* WindowsStoreHandle::certAt(int index, bool avoidPkAccess, LogBase& log) {
    return made(m_store->getNthCertificate(index, log), avoidPkAccess, log);
}

Certificate* WindowsStoreHandle::find(Find by, const char* value, bool avoidPkAccess, LogBase& log) {
    return made(findIn(*m_store, by, value ? value : "", log), avoidPkAccess, log);
}

int WindowsStoreHandle::numEmailCerts(LogBase& log) {
    int counter = 0;
    m_store->getNthEmailCert(-1, counter, log);
    return counter;
}

Certificate* WindowsStoreHandle::emailCert(int index, bool avoidPkAccess, LogBase& log) {
    int counter = 0;
    return made(m_store->getNthEmailCert(index, counter, log), avoidPkAccess, log);
}

bool WindowsStoreHandle::add(Certificate& cert, LogBase& log) {
    if (!buildMsCertContext(cert, log)) return false;
    // A store file keeps what was added only once written back.
    return m_store->addCertificateToMsStore(*msCertOf(cert), CERT_STORE_ADD_REPLACE_EXISTING,
                                            CERT_STORE_ADD_REPLACE_EXISTING, false, log) &&
           m_store->saveCertStore(log);
}

bool WindowsStoreHandle::remove(Certificate& cert, LogBase& log) {
    // This store's own copy: deleting the certificate's link would delete
    // it from whichever store the link came from.
    DataBuffer der;
    cert.getX509()->getCertDer(der);
    auto mine = m_store->findSameCertificate(der, log);
    if (!mine) {
        log.LogError("The certificate is not in this certificate store.");
        return false;
    }
    return m_store->removeCertificate(*mine, log);
}

std::unique_ptr<PlatformStore> wrapStore(std::unique_ptr<CertificateStore> store) {
    if (!store) return nullptr;
    return std::unique_ptr<PlatformStore>(new WindowsStoreHandle(std::move(store)));
}

std::unique_ptr<CertificateStore> openStoreChecked(PlatformCertStores::Open how, XString& hive, XString& where,
                                                   bool readOnly, LogBase& log) {
    using Open = PlatformCertStores::Open;
    XString path, root;
    path.copyFromX(where);
    path.trim2();
    root.copyFromX(hive);
    root.trim2();
    switch (how) {
        case Open::NewFile:
        case Open::ExistingFile:
            log.LogDataX("path", path);
            if (path.isEmpty()) {
                log.LogError("No path specified");
                return nullptr;
            }
            return how == Open::NewFile ? CertificateStore::createFileStore(path, log)
                                        : CertificateStore::openFileStore(path, readOnly, log);
        case Open::NewMemory: return CertificateStore::createMemoryStore(log);
        case Open::CurrentUserMy: return CertificateStore::openCurrentUserMy(readOnly, log);
        case Open::LocalMachineMy: {
            auto store = CertificateStore::openLocalMachineMy(readOnly, log);
            if (!store) log.LogError("Failed to open local machine certificate store");
            return store;
        }
        case Open::NewRegistry:
        case Open::ExistingRegistry: break;
    }
    log.LogDataX("regRoot", root);
    log.LogDataX("regPath", path);
    if (path.isEmpty()) {
        log.LogError("No registry path specified");
        return nullptr;
    }
    if (root.isEmpty()) {
        log.LogError("No registry hive specified");
        return nullptr;
    }
    const bool localMachine = isHive(root, "LocalMachine");
    if (!localMachine && !isHive(root, "CurrentUser")) {
        log.LogError("Registry hive must be 'CurrentUser' or 'LocalMachine'");
        return nullptr;
    }
    return how == Open::NewRegistry ? CertificateStore::createRegistryStore(localMachine, path.getUtf8(), log)
                                    : CertificateStore::openRegistryStore(localMachine, path.getUtf8(), readOnly, log);
}

std::unique_ptr<CertificateStore> openSystemStoreNamed(XString& location, XString& name, bool readOnly, LogBase& log) {
    XString where, upper;
    where.copyFromX(location);
    where.trim2();
    upper.copyFromX(name);
    upper.toUpperCase();
    log.LogDataX("storeLocation", location);
    log.LogDataX("storeName", name);
    log.LogDataBool("readOnly", readOnly);
    const bool currentUser = isHive(where, "currentuser");
    return CertificateStore::openCertStore(!currentUser, upper.getWideStr(), readOnly, log);
}
