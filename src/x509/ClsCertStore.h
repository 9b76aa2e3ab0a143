// The certificate-store component: an in-memory collection of certificates
// (with their keys where the source had them) filled from PEM and PFX data
// and searched by subject parts, e-mail, serial or thumbprint. The
// collection is a vault the store owns. In the Windows build it can also
// hold one open Windows store, which the finds search first.
#pragma once

#include <memory>

#include "frame/ClsBase.h"
#include "x509/CertMgr.h"
#include "x509/PlatformCertStores.h"

class ClsCert;

class ClsCertStore : public ClsBase {
public:
    static constexpr int kClassNumber = 5;

    static ClsCertStore* createNewCls();
    ~ClsCertStore() override;
    void dotNetDispose() override;

    int get_NumCertificates();
    void get_SmartCardPin(XString& out);
    void put_SmartCardPin(XString& pin);
    bool get_AvoidWindowsPkAccess();
    void put_AvoidWindowsPkAccess(bool on);

    ClsCert* GetCertificate(int index);
    ClsCert* FindCertBySha1Thumbprint(XString& thumbprint);
    ClsCert* FindCertBySerial(XString& serial);
    ClsCert* FindCertBySubjectCN(XString& cn);
    ClsCert* FindCertBySubjectO(XString& o);
    ClsCert* FindCertBySubjectE(XString& e);
    ClsCert* FindCertForEmail(XString& email);
    ClsCert* FindCertByRfc822Name(XString& name);
    ClsCert* FindCertBySubject(XString& subject);
    ClsCert* FindCertByKeyContainer(XString& name);
    bool LoadPemFile(XString& path);
    // The text is PEM data: it is never taken for a file name.
    bool LoadPemStr(XString& pem);
    bool LoadPfxData(DataBuffer& pfx, XString& password);
    bool LoadPfxData2(DataBuffer& pfx, XString& password);
    bool LoadPfxFile(XString& path, XString& password);

#ifdef _WIN32
    // ---- Windows stores (ClsCertStoreWindows.cpp) ----
    // A component owning a store opened elsewhere; null for null.
    static ClsCertStore* createWithWindowsStore(std::unique_ptr<PlatformStore> store);
    int get_NumEmailCerts();
    ClsCert* GetEmailCert(int index);
    bool AddCertificate(ClsCert& cert);
    bool RemoveCertificate(ClsCert& cert);
    bool CreateFileStore(XString& filename);
    bool OpenFileStore(XString& filename, bool readOnly);
    bool CreateMemoryStore();
    bool CreateRegistryStore(XString& regRoot, XString& regPath);
    bool OpenRegistryStore(XString& regRoot, XString& regPath, bool readOnly);
    bool OpenCurrentUserStore(bool readOnly);
    bool OpenLocalSystemStore(bool readOnly);
    bool OpenWindowsStore(XString& storeLocation, XString& storeName, bool readOnly);
    bool OpenSmartcard(XString& preferredCsp);
#endif

private:
    ClsCertStore();
#ifdef _WIN32
    bool openWith(const char* method, PlatformCertStores::Open how, XString& hive, XString& where, bool readOnly);
#endif
    // The Windows store's certificate as a new component, the reference
    // given released; null for null.
    ClsCert* certFromWindowsStoreHit(Certificate* cert);
    // The open Windows store's match; null without a store or a match.
    ClsCert* windowsFind(PlatformStore::Find by, XString& value);
    ClsCert* found(CertificateHolder* h, LogBase& log);
    CertificateHolder* bySubjectPart(const char* part, XString& value, LogBase& log);
    CertificateHolder* byRfc822Name(XString& value, LogBase& log);
    ClsCert* subjectPartMember(const char* method, const char* dataName, const char* part,
                               PlatformStore::Find windowsPart, XString& value);
    // Logs whether a certificate came out, and passes it on.
    ClsCert* logged(ClsCert* c);

    XString m_smartCardPin;
    bool m_avoidWindowsPkAccess = false;
    CertMgrHolder m_mgr;
    // Only the Windows build opens one.
    std::unique_ptr<PlatformStore> m_windowsStore;
};
