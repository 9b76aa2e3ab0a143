#include "x509/ClsCertStore.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"

ClsCertStore* ClsCertStore::createNewCls() { return new (std::nothrow) ClsCertStore(); }

ClsCertStore::ClsCertStore() {
    setClassNumber(kClassNumber);
    m_smartCardPin.setSecureX(true);
}

ClsCertStore::~ClsCertStore() {}

void ClsCertStore::dotNetDispose() {
    CritSecExitor cs(this);
    m_windowsStore.reset();
}

int ClsCertStore::get_NumCertificates() {
    CritSecExitor cs(this);
    // An open Windows store is counted alone.
    if (m_windowsStore) return m_windowsStore->numCertificates(m_log);
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    return mgr ? mgr->getNumCerts() : 0;
}

void ClsCertStore::get_SmartCardPin(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_smartCardPin);
}

void ClsCertStore::put_SmartCardPin(XString& pin) {
    CritSecExitor cs(this);
    m_smartCardPin.copyFromX(pin);
}

bool ClsCertStore::get_AvoidWindowsPkAccess() { return m_avoidWindowsPkAccess; }
void ClsCertStore::put_AvoidWindowsPkAccess(bool on) { m_avoidWindowsPkAccess = on; }

ClsCert* ClsCertStore::certFromWindowsStoreHit(Certificate* cert) {
    if (!cert) return nullptr;
    ClsCert* out = ClsCert::createFromCert(cert, m_log);
    cert->decRefCount();
    return out;
}

ClsCert* ClsCertStore::windowsFind(PlatformStore::Find by, XString& value) {
    if (!m_windowsStore) return nullptr;
    return certFromWindowsStoreHit(m_windowsStore->find(by, value.getUtf8(), m_avoidWindowsPkAccess, m_log));
}

ClsCert* ClsCertStore::logged(ClsCert* c) {
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::found(CertificateHolder* h, LogBase& log) {
    Certificate* c = h ? h->getCertPtr(log) : nullptr;
    ClsCert* out = c ? ClsCert::createFromCert(c, log) : nullptr;
    delete h;
    return out;
}

CertificateHolder* ClsCertStore::bySubjectPart(const char* part, XString& value, LogBase& log) {
    LogContextExitor ctx(log, "findCertBySubjectPart");
    log.LogData("part", part);
    log.LogDataX("value", value);
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    CertificateHolder* h = mgr ? mgr->findBySubjectPart_iter(part, value, log) : nullptr;
    logSuccessFailure2(h != nullptr, log);
    return h;
}

CertificateHolder* ClsCertStore::byRfc822Name(XString& value, LogBase& log) {
    LogContextExitor ctx(log, "findCertByRfc822Name");
    XString v;
    v.copyFromX(value);
    v.trim2();
    log.LogDataX("rfc822Name", v);
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    CertificateHolder* h = mgr ? mgr->findCertByEmailAddress(v, log) : nullptr;
    logSuccessFailure2(h != nullptr, log);
    return h;
}

ClsCert* ClsCertStore::GetCertificate(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCertificate");
    m_log.LogDataLong("index", index);
    if (m_windowsStore) {
        m_log.LogData("source", "Windows certificate store");
        ClsCert* c = certFromWindowsStoreHit(m_windowsStore->certAt(index, m_avoidWindowsPkAccess, m_log));
        logSuccessFailure(c != nullptr);
        return c;
    }
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    ClsCert* c = found(mgr ? mgr->getNthCert(index, m_log) : nullptr, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::FindCertBySha1Thumbprint(XString& thumbprint) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertBySha1Thumbprint");
    XString t;
    t.copyFromX(thumbprint);
    t.trim2();
    m_log.LogDataX("thumbprint", t);
    ClsCert* c = windowsFind(PlatformStore::Find::Sha1Thumbprint, t);
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    if (!c) c = found(mgr ? mgr->findByThumbprint_iter(t, m_log) : nullptr, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::FindCertBySerial(XString& serial) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertBySerial");
    XString s;
    s.copyFromX(serial);
    s.trim2();
    m_log.LogDataX("serialNumber", s);
    ClsCert* c = windowsFind(PlatformStore::Find::Serial, s);
    CertMgr* mgr = m_mgr.getCertMgrPtr();
    if (!c) c = found(mgr ? mgr->findBySerial_iter(s, m_log) : nullptr, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::subjectPartMember(const char* method, const char* dataName, const char* part,
                                         PlatformStore::Find windowsPart, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    XString v;
    v.copyFromX(value);
    v.trim2();
    m_log.LogDataX(dataName, v);
    ClsCert* c = windowsFind(windowsPart, v);
    if (!c) c = found(bySubjectPart(part, v, m_log), m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::FindCertBySubjectCN(XString& cn) {
    return subjectPartMember("FindCertBySubjectCN", "subjectCN", "CN", PlatformStore::Find::SubjectCN, cn);
}

ClsCert* ClsCertStore::FindCertBySubjectO(XString& o) {
    return subjectPartMember("FindCertBySubjectO", "subjectO", "O", PlatformStore::Find::SubjectO, o);
}

ClsCert* ClsCertStore::FindCertBySubjectE(XString& e) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertBySubjectE");
    XString v;
    v.copyFromX(e);
    v.trim2();
    m_log.LogDataX("subjectE", v);
    if (ClsCert* w = windowsFind(PlatformStore::Find::SubjectE, v)) return logged(w);
    CertificateHolder* h = bySubjectPart("E", v, m_log);
    if (!h) {
        m_log.LogInfo("Searching by RFC822 name...");
        h = byRfc822Name(v, m_log);
    }
    return logged(found(h, m_log));
}

ClsCert* ClsCertStore::FindCertForEmail(XString& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertForEmail");
    XString v;
    v.copyFromX(email);
    v.trim2();
    v.toLowerCase();
    m_log.LogDataX("emailAddr", v);
    if (ClsCert* w = windowsFind(PlatformStore::Find::ForEmail, v)) return logged(w);
    CertificateHolder* h = bySubjectPart("E", v, m_log);
    if (!h) h = byRfc822Name(v, m_log);
    return logged(found(h, m_log));
}

ClsCert* ClsCertStore::FindCertByRfc822Name(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertByRfc822Name");
    XString v;
    v.copyFromX(name);
    v.trim2();
    ClsCert* c = windowsFind(PlatformStore::Find::Rfc822Name, v);
    if (!c) c = found(byRfc822Name(name, m_log), m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsCertStore::FindCertBySubject(XString& subject) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertBySubject");
    XString v;
    v.copyFromX(subject);
    v.trim2();
    m_log.LogDataX("subject", v);
    if (ClsCert* w = windowsFind(PlatformStore::Find::Subject, v)) return logged(w);
    LogNull quiet;
    CertificateHolder* h = bySubjectPart("CN", v, quiet);
    if (!h) h = bySubjectPart("E", v, quiet);
    if (!h) h = byRfc822Name(v, quiet);
    for (const char* part : {"O", "OU", "L", "ST", "C"})
        if (!h) h = bySubjectPart(part, v, quiet);
    return logged(found(h, m_log));
}

ClsCert* ClsCertStore::FindCertByKeyContainer(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertByKeyContainer");
    XString v;
    v.copyFromX(name);
    v.trim2();
    m_log.LogDataX("keyContainerName", v);
    // Only Windows stores know key containers.
    return logged(windowsFind(PlatformStore::Find::KeyContainer, v));
}

bool ClsCertStore::LoadPemFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPemFile");
    m_log.LogDataX("pemPath", path);
    DataBuffer bytes;
    bool ok = DataBufferFile::loadFileX(bytes, path, m_log);
    if (ok) {
        XString text;
        text.appendUtf8N(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
        CertMgr* mgr = m_mgr.getCreateCertMgr();
        ok = mgr && mgr->importPemFile2(text, false, "", nullptr, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::LoadPemStr(XString& pem) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPemStr");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    return mgr && mgr->importPemFile2(pem, false, "", nullptr, m_log);
}

bool ClsCertStore::LoadPfxData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxData");
    password.setSecureX(true);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPfxData(pfx, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::LoadPfxData2(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxData2");
    password.setSecureX(true);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPfxData(pfx, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCertStore::LoadPfxFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxFile");
    password.setSecureX(true);
    m_log.LogDataX("pfxPath", path);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPfxFile2(path.getUtf8(), password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}
