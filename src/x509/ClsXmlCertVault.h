// The XML certificate vault component: certificates, chains, PFX data and
// PEM files with their private keys, in one document sealed by a master
// password.
#pragma once

#include "frame/ClsBase.h"
#include "x509/CertMgr.h"

class ClsCert;
class ClsCertChain;
class SystemCerts;

class ClsXmlCertVault : public ClsBase {
public:
    static constexpr int kClassNumber = 93;

    static ClsXmlCertVault* createNewCls();
    ~ClsXmlCertVault() override;
    bool _toString(XString& out) override;
    void dotNetDispose() override;

    void get_MasterPassword(XString& out);
    void put_MasterPassword(XString& password);
    bool LoadXml(XString& xml);
    bool LoadXmlFile(XString& path);
    bool SaveXml(XString& path);
    bool GetXml(XString& out);
    bool AddCert(ClsCert& cert);
    bool AddCertChain(ClsCertChain& chain);
    bool AddCertBinary(DataBuffer& bytes);
    bool AddCertString(XString& text);
    bool AddCertFile(XString& path);
    bool AddCertEncoded(XString& encoded, XString& encoding);
    // pfx: a PFX component (of a higher folder, read through PfxServices).
    bool AddPfx(ClsBase& pfx);
    bool AddPfxBinary(DataBuffer& pfx, XString& password);
    bool AddPfxEncoded(XString& encoded, XString& encoding, XString& password);
    bool AddPfxFile(XString& path, XString& password);
    bool AddPemFile(XString& pathOrPem, XString& password);

    bool addCertificate(Certificate* cert, LogBase& log);
    bool addSysCerts(SystemCerts& pool, LogBase& log);
    // Borrowed; null until a member created it.
    CertMgr* getCertMgr() { return m_mgr.getCertMgrPtr(); }

private:
    ClsXmlCertVault();
    bool addCertData(const DataBuffer& bytes, bool isPath, XString* path, LogBase& log);

    CertMgrHolder m_mgr;
};
