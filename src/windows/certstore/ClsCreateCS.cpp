#include "windows/certstore/ClsCreateCS.h"

#include <new>

#include "core/LogBase.h"
#include "core/XString.h"
#include "windows/certstore/WindowsStoreHandle.h"
#include "x509/ClsCertStore.h"

using Open = PlatformCertStores::Open;

ClsCreateCS* ClsCreateCS::createNewCls() { return new (std::nothrow) ClsCreateCS(); }

ClsCreateCS::ClsCreateCS() { setClassNumber(kClassNumber); }

bool ClsCreateCS::get_ReadOnly() {
    CritSecExitor cs(this);
    return m_readOnly;
}

void ClsCreateCS::put_ReadOnly(bool readOnly) {
    CritSecExitor cs(this);
    m_readOnly = readOnly;
}

ClsCertStore* ClsCreateCS::around(std::unique_ptr<CertificateStore> store) {
    ClsCertStore* component = ClsCertStore::createWithWindowsStore(wrapStore(std::move(store)));
    logSuccessFailure(component != nullptr);
    return component;
}

ClsCertStore* ClsCreateCS::opened(const char* method, Open how, XString& hive, XString& where, bool readOnly) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    return around(openStoreChecked(how, hive, where, readOnly, m_log));
}

ClsCertStore* ClsCreateCS::CreateFileStore(XString& path) {
    XString none;
    return opened("CreateFileStore", Open::NewFile, none, path, false);
}

ClsCertStore* ClsCreateCS::CreateMemoryStore() {
    XString none;
    return opened("CreateMemoryStore", Open::NewMemory, none, none, false);
}

ClsCertStore* ClsCreateCS::CreateRegistryStore(XString& regRoot, XString& regPath) {
    return opened("CreateRegistryStore", Open::NewRegistry, regRoot, regPath, false);
}

ClsCertStore* ClsCreateCS::OpenCurrentUserStore() {
    XString none;
    return opened("OpenCurrentUserStore", Open::CurrentUserMy, none, none, get_ReadOnly());
}

ClsCertStore* ClsCreateCS::OpenLocalSystemStore() {
    XString none;
    return opened("OpenLocalSystemStore", Open::LocalMachineMy, none, none, get_ReadOnly());
}

ClsCertStore* ClsCreateCS::OpenFileStore(XString& path) {
    XString none;
    return opened("OpenFileStore", Open::ExistingFile, none, path, get_ReadOnly());
}

ClsCertStore* ClsCreateCS::OpenRegistryStore(XString& regRoot, XString& regPath) {
    return opened("OpenRegistryStore", Open::ExistingRegistry, regRoot, regPath, get_ReadOnly());
}

ClsCertStore* ClsCreateCS::OpenOutlookStore() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenOutlookStore");
    return around(CertificateStore::openRegistryStore(false, "Software/Microsoft/SystemCertificates/AddressBook",
                                                      m_readOnly, m_log));
}

ClsCertStore* ClsCreateCS::OpenLumvekStore() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenLumvekStore");
    return around(CertificateStore::openLumvekStore(m_readOnly, m_log));
}
