// A Windows certificate store as the certificate-store component holds it,
// and the opening rules the component and the store factory share.
#pragma once
#ifdef _WIN32

#include <memory>

#include "windows/certstore/CertificateStore.h"
#include "x509/PlatformCertStores.h"

class LogBase;
class XString;

class WindowsStoreHandle : public PlatformStore {
public:
    explicit WindowsStoreHandle(std::unique_ptr<CertificateStore> store) : m_store(std::move(store)) {}

    int numCertificates(LogBase& log) override;
    Certificate* certAt(int index, bool avoidPkAccess, LogBase& log) override;
    Certificate* find(Find by, const char* value, bool avoidPkAccess, LogBase& log) override;
    int numEmailCerts(LogBase& log) override;
    Certificate* emailCert(int index, bool avoidPkAccess, LogBase& log) override;
    bool add(Certificate& cert, LogBase& log) override;
    bool remove(Certificate& cert, LogBase& log) override;

private:
    std::unique_ptr<CertificateStore> m_store;
};

// Null for null.
std::unique_ptr<PlatformStore> wrapStore(std::unique_ptr<CertificateStore> store);

// Opens or creates the store; a missing file path ("No path specified"),
// registry path ("No registry path specified") or hive ("No registry hive
// specified"), or a hive other than "CurrentUser" or "LocalMachine" (any
// case), fails with its reason. Paths and hive are trimmed.
std::unique_ptr<CertificateStore> openStoreChecked(PlatformCertStores::Open how, XString& hive, XString& where,
                                                   bool readOnly, LogBase& log);
// The system store: location "currentuser" (trimmed, any case) or else the
// local machine; the name upper-cased.
std::unique_ptr<CertificateStore> openSystemStoreNamed(XString& location, XString& name, bool readOnly, LogBase& log);

#endif
