#include "x509/ClsXmlCertVault.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/PfxServices.h"

ClsXmlCertVault* ClsXmlCertVault::createNewCls() { return new (std::nothrow) ClsXmlCertVault(); }

ClsXmlCertVault::ClsXmlCertVault() { setClassNumber(kClassNumber); }

ClsXmlCertVault::~ClsXmlCertVault() {}

void ClsXmlCertVault::dotNetDispose() { CritSecExitor cs(this); }

bool ClsXmlCertVault::_toString(XString& out) {
    CritSecExitor cs(this);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    LogNull quiet;
    return mgr && mgr->getXml(out, quiet);
}

void ClsXmlCertVault::get_MasterPassword(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.clear();
    if (CertMgr* mgr = m_mgr.getCreateCertMgr()) mgr->getMasterPassword(out);
}

void ClsXmlCertVault::put_MasterPassword(XString& password) {
    CritSecExitor cs(this);
    password.setSecureX(true);
    if (CertMgr* mgr = m_mgr.getCreateCertMgr()) mgr->setMasterPassword(password.getUtf8(), m_log);
}

bool ClsXmlCertVault::LoadXml(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->loadXml(xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::LoadXmlFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlFile");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->loadXmlFile(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::SaveXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->saveXmlFile(path, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->getXml(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::addCertificate(Certificate* cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCertificate_1");
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = cert && mgr && mgr->importCertificate(cert, log);
    if (log.m_verboseLogging) log.LogDataBool("success", ok);
    return ok;
}

bool ClsXmlCertVault::AddCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCert");
    const bool ok = addCertificate(cert.getCertificateDoNotDelete(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddCertChain(ClsCertChain& chain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertChain");
    const int n = chain.get_NumCerts();
    m_log.LogDataLong("numCerts", n);
    bool ok = true;
    for (int i = 0; i < n; ++i) ok = addCertificate(chain.getCert_doNotDelete(i, m_log), m_log) && ok;
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::addSysCerts(SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "addSysCerts");
    const int n = pool.numCerts();
    log.LogDataLong("numCerts", n);
    for (int i = 0; i < n; ++i) {
        Certificate* c = pool.certAt(i);
        if (!c) continue;
        XString cn;
        c->getSubjectPart("CN", cn, log);
        log.LogDataX("CN", cn);
        addCertificate(c, log);
    }
    return true;
}

bool ClsXmlCertVault::addCertData(const DataBuffer& bytes, bool isPath, XString* path, LogBase& log) {
    SystemCerts* pool = SystemCerts::createNewRcObject();
    if (!pool) return false;
    pool->incRefCount();
    CertificateHolder* h = isPath ? CertificateHolder::createFromFile(path->getUtf8(), pool, log)
                                  : CertificateHolder::createFromBinary(bytes.getData2(), bytes.getSize(), pool, log);
    Certificate* c = h ? h->getCertPtr(log) : nullptr;
    const bool ok = c && addCertificate(c, log);
    addSysCerts(*pool, log);
    delete h;
    pool->decRefCount();
    return ok;
}

bool ClsXmlCertVault::AddCertBinary(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertBinary");
    const bool ok = addCertData(bytes, false, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddCertString(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertString");
    DataBuffer bytes;
    bytes.append(text.getUtf8(), text.getSizeUtf8());
    const bool ok = addCertData(bytes, false, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddCertFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertFile");
    m_log.LogDataX("path", path);
    const bool ok = addCertData(DataBuffer(), true, &path, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddCertEncoded(XString& encoded, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCertEncoded");
    DataBuffer bytes;
    bytes.appendEncoded(encoded.getUtf8(), encoding.getUtf8());
    bool ok = false;
    if (bytes.empty()) {
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("0 bytes after decoding..");
    } else {
        Certificate* c = Certificate::createFromBinaryDetectFmt(bytes, nullptr, m_log);
        if (c) {
            c->incRefCount();
            ok = addCertificate(c, m_log);
            c->decRefCount();
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddPfx(ClsBase& pfx) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfx");
    std::vector<Certificate*> certs;
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && PfxServices::componentCerts(pfx, certs, m_log) && mgr->importPfxCerts(certs, nullptr, m_log);
    for (Certificate* c : certs) c->decRefCount();
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddPfxBinary(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxBinary");
    password.setSecureX(true);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPfxData(pfx, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddPfxEncoded(XString& encoded, XString& encoding, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxEncoded");
    password.setSecureX(true);
    DataBuffer bytes;
    bytes.appendEncoded(encoded.getUtf8(), encoding.getUtf8());
    bool ok = false;
    if (bytes.empty()) {
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("0 bytes after decoding..");
    } else if (CertMgr* mgr = m_mgr.getCreateCertMgr()) {
        ok = mgr->importPfxData(bytes, password.getUtf8(), nullptr, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddPfxFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxFile");
    password.setSecureX(true);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPfxFile2(path.getUtf8(), password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlCertVault::AddPemFile(XString& pathOrPem, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPemFile");
    password.setSecureX(true);
    m_log.LogDataX("path", pathOrPem);
    CertMgr* mgr = m_mgr.getCreateCertMgr();
    const bool ok = mgr && mgr->importPemFile2(pathOrPem, true, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}
