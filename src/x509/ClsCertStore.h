// The certificate-store component: an in-memory collection of certificates
// (with their keys where the source had them) filled from PEM and PFX data
// and searched by subject parts, e-mail, serial or thumbprint. The
// collection is a vault the store owns.
#pragma once

#include "frame/ClsBase.h"
#include "x509/CertMgr.h"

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

private:
    ClsCertStore();
    ClsCert* found(CertificateHolder* h, LogBase& log);
    CertificateHolder* bySubjectPart(const char* part, XString& value, LogBase& log);
    CertificateHolder* byRfc822Name(XString& value, LogBase& log);
    ClsCert* subjectPartMember(const char* method, const char* dataName, const char* part, XString& value);

    XString m_smartCardPin;
    bool m_avoidWindowsPkAccess = false;
    CertMgrHolder m_mgr;
};
