#include "x509/ClsCert.h"

#include <cstring>
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "x509/ClsCertChain.h"
#include "x509/LumvekX509.h"
#include "x509/PfxServices.h"
#include "x509/PlatformCertStores.h"

bool ClsCert::m_getEncoded_as_singleLine = false;

ClsCert* ClsCert::createNewCls() { return new (std::nothrow) ClsCert(); }

ClsCert::ClsCert() {
    setClassNumber(kClassNumber);
    setSystemCerts(SystemCerts::createNewRcObject());
    m_smartCardPin.setSecureX(true);
}

ClsCert::~ClsCert() {
    if (checkObjectValidity()) {
        LogNull quiet;
        clearCert(quiet);
    }
}

ClsCert* ClsCert::createFromCert(Certificate* cert, LogBase& log) {
    if (!cert) return nullptr;
    ClsCert* c = createNewCls();
    if (c && !c->setFromCertificate(cert, log)) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

bool ClsCert::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    Certificate* c = getCertificateDoNotDelete();
    StringBuffer b64;
    LogNull quiet;
    if (!c || !c->getEncodedCertForPem(b64, quiet)) return false;
    return out.appendSbUtf8(b64);
}

// ---- State ----

Certificate* ClsCert::getCertificateDoNotDelete() {
    if (!m_holder) return nullptr;
    LogNull quiet;
    return m_holder->getCertPtr(quiet);
}

Certificate* ClsCert::certOrLog(LogBase& log) {
    Certificate* c = m_holder ? m_holder->getCertPtr(log) : nullptr;
    if (!c) log.LogError("No certificate");
    return c;
}

void ClsCert::clearCert(LogBase& log) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    // The token component's lock is taken under this one; it never takes a
    // certificate component's lock under its own.
    if (m_tokenSession) {
        log.LogInfo("Closing PKCS11 session...");
        m_tokenSession->tokenCloseSession(log);
        m_tokenSession->releaseSessionRef();
        m_tokenSession = nullptr;
    }
    delete m_holder;
    m_holder = nullptr;
    if (m_cachedChain) m_cachedChain->deleteSelf();
    m_cachedChain = nullptr;
    m_cachedVerifyResult = false;
}

void ClsCert::resetForLoad(LogBase& log) {
    clearCert(log);
    SystemCerts* fresh = SystemCerts::createNewRcObject();
    setSystemCerts(fresh);
}

bool ClsCert::holdLoaded(Certificate* cert, bool addToPool, LogBase& log) {
    CertificateHolder* h = CertificateHolder::createFromCert(cert, log);
    if (!h) return false;
    delete m_holder;
    m_holder = h;
    propagateSmartCardSettings(false);
    if (addToPool && getSystemCertsPtr()) getSystemCertsPtr()->addCertificate(cert, log);
    return true;
}

bool ClsCert::injectCert(Certificate* cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "injectCert");
    if (!checkObjectValidity()) return false;
    if (!cert) {
        log.LogError("certificate is null");
        return false;
    }
    cert->incRefCount();  // the certificate may be ours already
    clearCert(log);
    const bool ok = holdLoaded(cert, false, log);
    cert->decRefCount();
    return ok;
}

bool ClsCert::setFromCertificate(Certificate* cert, LogBase& log) {
    CritSecExitor cs(this);
    if (!cert || !injectCert(cert, log)) return false;
    if (getSystemCertsPtr()) getSystemCertsPtr()->addCertificate(cert, log);
    return true;
}

ClsCert* ClsCert::cloneClsCert(bool transferPkcs11Session, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "cloneClsCert");
    Certificate* c = getCertificateDoNotDelete();
    if (!c) return nullptr;
    ClsCert* clone = createNewCls();
    if (!clone) return nullptr;
    clone->m_avoidWindowsPkAccess = m_avoidWindowsPkAccess;
    clone->m_smartCardNoDialog = m_smartCardNoDialog;
    clone->m_smartCardPin.copyFromX(m_smartCardPin);
    clone->m_cardAtr.copyFromX(m_cardAtr);
    clone->setSystemCerts(getSystemCertsPtr());
    if (!clone->injectCert(c, log)) {
        clone->deleteSelf();
        return nullptr;
    }
    if (transferPkcs11Session && m_tokenSession) {
        if (log.m_verboseLogging) log.LogInfo("Transferring PKCS11 session to the cloned cert...");
        clone->m_tokenSession = m_tokenSession;
        m_tokenSession = nullptr;
    }
    return clone;
}

// ---- Loading ----

bool ClsCert::loadBytes(const DataBuffer& bytes, LogBase& log) {
    resetForLoad(log);
    Certificate* c = Certificate::createFromBinaryDetectFmt(bytes, getSystemCertsPtr(), log);
    if (!c) return false;
    c->incRefCount();
    const bool ok = holdLoaded(c, true, log);
    c->decRefCount();
    return ok;
}

bool ClsCert::loadFromBinary(DataBuffer& bytes, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadFromBinary");
    return loadBytes(bytes, log);
}

bool ClsCert::LoadFromBinary(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromBinary");
    const bool ok = loadFromBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadFromBinary2(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromBinary2");
    const bool ok = loadFromBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadFromBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromBd");
    DataBuffer copy;
    {
        CritSecExitor bdLock(&bd);
        copy.append(bd.m_data);
    }
    const bool ok = loadBytes(copy, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromFile");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    bool ok = DataBufferFile::loadFileX(bytes, path, m_log);
    if (ok)
        ok = loadBytes(bytes, m_log);
    else
        resetForLoad(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadPem(XString& pem) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPem");
    resetForLoad(m_log);
    Certificate* c =
        Certificate::createFromPemCertificate(pem.getUtf8(), pem.getSizeUtf8(), getSystemCertsPtr(), m_log);
    bool ok = false;
    if (c) {
        c->incRefCount();
        ok = holdLoaded(c, true, m_log);
        c->decRefCount();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::loadByBase64(XString& text, bool freshPool, LogBase& log) {
    if (freshPool)
        resetForLoad(log);
    else
        clearCert(log);
    CertificateHolder* h =
        CertificateHolder::createFromBase64(text.getUtf8(), text.getSizeUtf8(), getSystemCertsPtr(), log);
    Certificate* c = h ? h->getCertPtr(log) : nullptr;
    if (!c) {
        log.LogError("no pcert!");
        delete h;
        return false;
    }
    m_holder = h;
    propagateSmartCardSettings(false);
    if (getSystemCertsPtr()) getSystemCertsPtr()->addCertificate(c, log);
    return true;
}

bool ClsCert::LoadFromBase64(XString& text) {
    if (strstr(text.getUtf8(), "BEGIN CERTIFICATE")) return LoadPem(text);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromBase64");
    const bool ok = loadByBase64(text, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::SetFromEncoded(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromEncoded");
    const bool ok = loadByBase64(text, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::loadPfx(const DataBuffer& pfx, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadPfxData");
    password.setSecureX(true);
    setSystemCerts(SystemCerts::createNewRcObject());
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        log.LogError("No sysCerts.");
        return false;
    }
    std::vector<Certificate*> certs;
    if (!PfxServices::readPfx(pfx, password.getUtf8(), certs, log)) return false;
    // The primary certificate: the first with a private key, else the first.
    Certificate* primary = nullptr;
    for (Certificate* c : certs) {
        pool->addCertificate(c, log);
        if (!primary && c->hasPrivateKey(log)) primary = c;
    }
    if (!primary && !certs.empty()) primary = certs.front();
    bool ok = false;
    if (!primary)
        log.LogError("No primary certificate found.");
    else
        ok = injectCert(primary, log) && verifyPublicMatchesPrivate(log);
    for (Certificate* c : certs) c->decRefCount();
    return ok;
}

bool ClsCert::LoadPfxData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxData");
    const bool ok = loadPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadPfxData2(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxData2");
    const bool ok = loadPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadPfxBd(ClsBinData& bd, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxBd");
    DataBuffer copy;
    {
        CritSecExitor bdLock(&bd);
        copy.append(bd.m_data);
    }
    const bool ok = loadPfx(copy, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadPfxFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPfxFile");
    m_log.LogData("class", "Cert");
    m_log.LogDataX("pfxPath", path);
    DataBuffer bytes;
    const bool ok = DataBufferFile::loadFileX(bytes, path, m_log) && loadPfx(bytes, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadByEmailAddress(XString& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadByEmailAddress");
    m_log.LogDataX("emailAddress", email);
    resetForLoad(m_log);
    XString lower;
    lower.copyFromX(email);
    lower.toLowerCase();
    Certificate* c = getSystemCertsPtr() ? getSystemCertsPtr()->findByEmailAddr(lower.getUtf8(), m_log) : nullptr;
    const bool ok = c && holdLoaded(c, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadByIssuerAndSerialNumber(XString& issuerCn, XString& serial) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadByIssuerAndSerialNumber");
    resetForLoad(m_log);
    Certificate* c = getSystemCertsPtr()
                         ? getSystemCertsPtr()->findCertificate(serial.getUtf8(), issuerCn.getUtf8(), nullptr, m_log)
                         : nullptr;
    if (!c) m_log.LogError("Certificate not found.");
    const bool ok = c && holdLoaded(c, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadBySubjectOid(XString& oid, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBySubjectOid");
    m_log.LogDataX("oid", oid);
    m_log.LogDataX("value", value);
    resetForLoad(m_log);
    // The pool is fresh: only the system stores can have it.
    SystemCerts* pool = getSystemCertsPtr();
    Certificate* c =
        pool ? pool->findBySubjectOid(oid.getUtf8(), value.getUtf8(), m_avoidWindowsPkAccess, m_log) : nullptr;
    const bool ok = c && holdLoaded(c, false, m_log);
    if (!ok) m_log.LogError("Failed to find certificate.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadByCommonName(XString& cn) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadByCommonName");
    XString name;
    name.copyFromX(cn);
    name.literalDecode();
    m_log.LogDataX("commonName", name);
    resetForLoad(m_log);
    PlatformCertStores* stores = PlatformCertStores::get();
    Certificate* c = stores && getSystemCertsPtr()
                         ? stores->addByCommonName(*getSystemCertsPtr(), name.getUtf8(), m_avoidWindowsPkAccess, m_log)
                         : nullptr;
    const bool ok = c && holdLoaded(c, false, m_log);
    if (!ok) m_log.LogError("Failed to find certificate.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::LoadByThumbprint(XString& hash, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadByThumbprint");
    m_log.LogDataX("hash", hash);
    m_log.LogDataX("encoding", encoding);
    DataBuffer digest;
    digest.appendEncoded(hash.getUtf8(), encoding.getUtf8());
    if (digest.getSize() != 16 && digest.getSize() != 20) {
        m_log.LogError("Hash must be 16 bytes (md5) or 20 bytes (sha1)");
        logSuccessFailure(false);
        return false;
    }
    resetForLoad(m_log);
    PlatformCertStores* stores = PlatformCertStores::get();
    Certificate* c = stores && getSystemCertsPtr()
                         ? stores->addByHash(*getSystemCertsPtr(), digest.getData2(), digest.getSize(), m_log)
                         : nullptr;
    const bool ok = c && holdLoaded(c, false, m_log);
    if (!ok) m_log.LogError("Failed to find certificate.");
    logSuccessFailure(ok);
    return ok;
}

// ---- Identity ----

void ClsCert::identityText(const char* name, bool (Certificate::*getter)(XString&, LogBase&), XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    out.clear();
    if (Certificate* c = certOrLog(m_log)) (c->*getter)(out, m_log);
}

void ClsCert::partText(bool subject, const char* part, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, subject ? "SubjectPart" : "IssuerPart");
    out.clear();
    Certificate* c = certOrLog(m_log);
    if (!c) return;
    if (subject)
        c->getSubjectPart(part, out, m_log);
    else
        c->getIssuerPart(part, out, m_log);
}

void ClsCert::get_SubjectDN(XString& out) { identityText("SubjectDN", &Certificate::getSubjectDN, out); }
void ClsCert::get_IssuerDN(XString& out) { identityText("IssuerDN", &Certificate::getIssuerDN, out); }
void ClsCert::get_SerialNumber(XString& out) { identityText("SerialNumber", &Certificate::getSerialNumber, out); }
void ClsCert::get_SerialDecimal(XString& out) { identityText("SerialDecimal", &Certificate::getSerialDecimal, out); }
void ClsCert::get_SubjectCN(XString& out) { partText(true, "CN", out); }
void ClsCert::get_SubjectC(XString& out) { partText(true, "C", out); }
void ClsCert::get_SubjectE(XString& out) { partText(true, "E", out); }
void ClsCert::get_SubjectL(XString& out) { partText(true, "L", out); }
void ClsCert::get_SubjectO(XString& out) { partText(true, "O", out); }
void ClsCert::get_SubjectOU(XString& out) { partText(true, "OU", out); }
void ClsCert::get_SubjectS(XString& out) { partText(true, "S", out); }
void ClsCert::get_IssuerCN(XString& out) { partText(false, "CN", out); }
void ClsCert::get_IssuerC(XString& out) { partText(false, "C", out); }
void ClsCert::get_IssuerE(XString& out) { partText(false, "E", out); }
void ClsCert::get_IssuerL(XString& out) { partText(false, "L", out); }
void ClsCert::get_IssuerO(XString& out) { partText(false, "O", out); }
void ClsCert::get_IssuerOU(XString& out) { partText(false, "OU", out); }
void ClsCert::get_IssuerS(XString& out) { partText(false, "S", out); }

void ClsCert::get_Sha1Thumbprint(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Sha1Thumbprint");
    out.clear();
    if (Certificate* c = certOrLog(m_log)) c->getX509()->get_Sha1ThumbprintX(out, m_log);
}

void ClsCert::get_SubjectKeyId(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SubjectKeyId");
    out.clear();
    StringBuffer sb;
    if (Certificate* c = certOrLog(m_log))
        if (c->getSubjectKeyIdentifier(sb, m_log)) out.appendSbUtf8(sb);
}

void ClsCert::get_AuthorityKeyId(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthorityKeyId");
    out.clear();
    StringBuffer sb;
    if (Certificate* c = certOrLog(m_log))
        if (c->getAuthorityKeyIdentifier(sb, m_log)) out.appendSbUtf8(sb);
}

void ClsCert::get_Rfc822Name(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Rfc822Name");
    out.clear();
    if (Certificate* c = certOrLog(m_log)) c->getX509()->getRfc822Name(out, m_log);
}

void ClsCert::get_SubjectAlternativeName(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SubjectAlternativeName");
    out.clear();
    if (Certificate* c = certOrLog(m_log)) c->getX509()->getSubjectAlternativeNameXml(out, m_log);
}

void ClsCert::get_OcspUrl(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OcspUrl");
    out.clear();
    StringBuffer urls;
    Certificate* c = certOrLog(m_log);
    if (!c || !c->getOcspUrl(urls, m_log)) return;
    // The first responder named.
    const std::string all = urls.getString();
    out.appendUtf8(all.substr(0, all.find(',')).c_str());
}

void ClsCert::get_ExtendedKeyUsage(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtendedKeyUsage");
    out.clear();
    StringBuffer sb;
    if (Certificate* c = certOrLog(m_log))
        if (c->getExtendedKeyUsage(sb, m_log)) out.appendSbUtf8(sb);
}

int ClsCert::get_CertVersion() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CertVersion");
    Certificate* c = certOrLog(m_log);
    return c ? c->getVersion(m_log) : 0;
}

uint32_t ClsCert::get_IntendedKeyUsage() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IntendedKeyUsage");
    Certificate* c = certOrLog(m_log);
    return c ? static_cast<uint32_t>(c->getIntendedKeyUsage(m_log)) : 0;
}

bool ClsCert::get_Expired() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Expired");
    Certificate* c = certOrLog(m_log);
    return c && c->getX509()->isCertExpired(m_log);
}

bool ClsCert::get_IsRoot() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsRoot");
    Certificate* c = certOrLog(m_log);
    return c && c->isIssuerSelf(m_log);
}

bool ClsCert::get_SelfSigned() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SelfSigned");
    Certificate* c = certOrLog(m_log);
    return c && c->isIssuerSelf(m_log);
}

bool ClsCert::usage(const char* name, bool (Certificate::*test)(LogBase&)) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    Certificate* c = certOrLog(m_log);
    return c && (c->*test)(m_log);
}

bool ClsCert::get_ForClientAuthentication() {
    return usage("ForClientAuthentication", &Certificate::forClientAuthentication);
}
bool ClsCert::get_ForCodeSigning() { return usage("ForCodeSigning", &Certificate::forCodeSigning); }
bool ClsCert::get_ForSecureEmail() { return usage("ForSecureEmail", &Certificate::forSecureEmail); }
bool ClsCert::get_ForServerAuthentication() {
    return usage("ForServerAuthentication", &Certificate::forServerAuthentication);
}
bool ClsCert::get_ForTimeStamping() { return usage("ForTimeStamping", &Certificate::forTimeStamping); }

bool ClsCert::get_HasKeyContainer() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasKeyContainer");
    m_log.LogError("No key container functionality exists for this operating system.");
    return false;
}

void ClsCert::get_KeyContainerName(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_KeyContainerName");
    out.clear();
    m_log.LogError("No key container functionality exists for this operating system.");
}

void ClsCert::get_CspName(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_CspName");
    out.clear();
    m_log.LogError("No CSP functionality exists for this operating system.");
}

bool ClsCert::get_MachineKeyset() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MachineKeyset");
    m_log.LogError("Keysets do not exist with this operating system.");
    return false;
}

bool ClsCert::get_Silent() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Silent");
    m_log.LogError("The silent property does not exist with this operating system.");
    return false;
}

void ClsCert::validity(bool from, const char* context, LumvekSysTime& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    Certificate* c = getCertificateDoNotDelete();
    if (!c || !(from ? c->getValidFrom(out, m_log) : c->getValidTo(out, m_log))) {
        m_log.LogError("No certificate, returning current date/time.");
        out.getCurrentGmt();
    }
    _lvDateParser::checkFixSystemTime(out);
}

void ClsCert::get_ValidFrom(LumvekSysTime& out) { validity(true, "get_ValidFrom", out); }
void ClsCert::get_ValidTo(LumvekSysTime& out) { validity(false, "ValidTo", out); }

void ClsCert::get_ValidFrom(SYSTEMTIME& out) {
    LumvekSysTime t;
    get_ValidFrom(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

void ClsCert::get_ValidTo(SYSTEMTIME& out) {
    LumvekSysTime t;
    get_ValidTo(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

void ClsCert::validityText(bool from, XString& out) {
    LumvekSysTime t;
    validity(from, from ? "get_ValidFrom" : "ValidTo", t);
    StringBuffer sb;
    _lvDateParser::generateDateRFC822(t, sb);
    out.clear();
    out.appendSbUtf8(sb);
}

void ClsCert::get_ValidFromStr(XString& out) { validityText(true, out); }
void ClsCert::get_ValidToStr(XString& out) { validityText(false, out); }

ClsDateTime* ClsCert::validityDt(bool from, const char* context) {
    LumvekSysTime t;
    validity(from, context, t);
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt) dt->setFromLumvekSysTime(t);
    return dt;
}

ClsDateTime* ClsCert::GetValidFromDt() { return validityDt(true, "GetValidFromDt"); }
ClsDateTime* ClsCert::GetValidToDt() { return validityDt(false, "GetValidToDt"); }

bool ClsCert::GetSubjectPart(XString& part, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSubjectPart");
    out.clear();
    Certificate* c = certOrLog(m_log);
    return c && c->getSubjectPart(part.getUtf8(), out, m_log);
}

bool ClsCert::GetExtensionAsXml(XString& oid, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExtensionAsXml");
    m_log.LogDataX("oid", oid);
    out.clear();
    StringBuffer sb;
    Certificate* c = certOrLog(m_log);
    const bool ok = c && c->getX509()->getExtensionAsnXmlByOid(oid.getUtf8(), sb, m_log) && out.appendSbUtf8(sb);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::GetExtensionAsText(XString& oid, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExtensionAsText");
    m_log.LogDataX("oid", oid);
    out.clear();
    StringBuffer sb;
    Certificate* c = certOrLog(m_log);
    const bool ok = c && c->getX509()->getExtensionTextByOid(oid.getUtf8(), sb, m_log) && out.appendSbUtf8(sb);
    logSuccessFailure(ok);
    return ok;
}

void ClsCert::getIssuerDn(int format, bool reverse, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    if (Certificate* c = certOrLog(log)) {
        if (reverse)
            c->getX509()->getDN_reverseOrder(false, true, format, out, log);
        else
            c->getX509()->getDN(false, true, out, log, format);
    }
}

void ClsCert::getSubjectDn(int format, bool reverse, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    if (Certificate* c = certOrLog(log)) {
        if (reverse)
            c->getX509()->getDN_reverseOrder(true, true, format, out, log);
        else
            c->getX509()->getDN(true, true, out, log, format);
    }
}

bool ClsCert::getAlias(XString& out, LogBase&) {
    // No friendly name is kept with a certificate here.
    out.clear();
    return false;
}

// ---- Smart-card settings ----

void ClsCert::get_SmartCardPin(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_smartCardPin);
}

void ClsCert::put_SmartCardPin(XString& pin) {
    CritSecExitor cs(this);
    m_smartCardPin.copyFromX(pin);
    propagateSmartCardSettings(true);
}

bool ClsCert::get_SmartCardNoDialog() { return m_smartCardNoDialog; }

void ClsCert::put_SmartCardNoDialog(bool on) {
    CritSecExitor cs(this);
    m_smartCardNoDialog = on;
    propagateSmartCardSettings(true);
}

void ClsCert::propagateSmartCardSettings(bool evenWithoutPin) {
    // A loaded certificate may be shared with the component that gave it
    // out: it keeps its PIN unless this component has one to give.
    Certificate* c = getCertificateDoNotDelete();
    if (c && (evenWithoutPin || !m_smartCardPin.isEmpty()))
        c->setSmartCardSettings(m_smartCardPin, m_smartCardNoDialog);
}

void ClsCert::holdTokenSession(TokenKeySession* session) {
    CritSecExitor cs(this);
    if (session == m_tokenSession) return;
    if (session) session->addSessionRef();
    if (m_tokenSession) m_tokenSession->releaseSessionRef();
    m_tokenSession = session;
}

int ClsCert::CheckSmartCardPin() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckSmartCardPin");
    return -1;
}
