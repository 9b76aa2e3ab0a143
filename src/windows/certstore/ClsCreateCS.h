// The certificate store factory of the Windows build: opens or creates a
// Windows certificate store and hands it over to a new certificate-store
// component, which owns it from then on. The factory keeps no store.
#pragma once
#ifdef _WIN32

#include <memory>

#include "frame/ClsBase.h"
#include "windows/certstore/CertificateStore.h"
#include "x509/PlatformCertStores.h"

class ClsCertStore;
class XString;

class ClsCreateCS : public ClsBase {
public:
    static constexpr int kClassNumber = 168;

    static ClsCreateCS* createNewCls();

    // Passed to every open (not to the creates); true at first.
    bool get_ReadOnly();
    void put_ReadOnly(bool readOnly);

    // Each a new component the caller disposes, or null (the reason logged).
    ClsCertStore* CreateFileStore(XString& path);
    ClsCertStore* CreateMemoryStore();
    ClsCertStore* CreateRegistryStore(XString& regRoot, XString& regPath);
    ClsCertStore* OpenCurrentUserStore();
    ClsCertStore* OpenLocalSystemStore();
    ClsCertStore* OpenFileStore(XString& path);
    ClsCertStore* OpenRegistryStore(XString& regRoot, XString& regPath);
    // The current user's address book.
    ClsCertStore* OpenOutlookStore();
    // The library's own store in the local machine's registry.
    ClsCertStore* OpenLumvekStore();

private:
    ClsCreateCS();
    // The component around the store the open made; null when it failed.
    ClsCertStore* opened(const char* method, PlatformCertStores::Open how, XString& hive, XString& where,
                         bool readOnly);
    ClsCertStore* around(std::unique_ptr<CertificateStore> store);

    bool m_readOnly = true;
};

#endif
