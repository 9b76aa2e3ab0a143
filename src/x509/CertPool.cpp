#include "x509/CertPool.h"
#include "x509/ClsXmlCertVault.h"
#include "x509/ClsCert.h"
#include "core/DataBufferFile.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "x509/PfxServices.h"
#include "x509/TrustedRoots.h"

namespace {

// False when the encoder is not registered: a key made without it would
// let unlike certificates collide.
bool base64(const DataBuffer& d, std::string& out) {
    StringBuffer sb;
    if (!d.encodeDB("base64", sb) || sb.getSize() == 0) return false;
    out = sb.getString();
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The system store search, when one is registered and the settings let
// lookups fall back to it.
PlatformCertStores* autoSearchStores() {
    return LvSettings::m_autoSearchWinCertStores ? PlatformCertStores::get() : nullptr;
}

}  // namespace

// ---- Certificate ----

Certificate::Certificate() { m_smartCardPin.setSecureX(true); }

Certificate::~Certificate() {
    unlinkFromPkcs11Session();
    m_smartCardPin.secureClear();
}

void Certificate::setPlatformLink(std::unique_ptr<PlatformCertLink> link) {
    CritSecExitor lock(this);
    m_platformLink = std::move(link);
}

Certificate* Certificate::createNewCert() {
    Certificate* c = new (std::nothrow) Certificate();
    if (c && !c->getX509()) {
        delete c;
        return nullptr;
    }
    return c;
}

bool Certificate::getSubjectDN(XString& out, LogBase& log) { return getX509()->getDN(true, true, out, log, 0); }

bool Certificate::getSubjectDN_noTags(XString& out, LogBase& log) { return getX509()->getDN(true, false, out, log, 0); }

bool Certificate::getIssuerDN_noTags(XString& out, LogBase& log) { return getX509()->getDN(false, false, out, log, 0); }

bool Certificate::getSerialNumber(XString& out, LogBase& log) {
    out.clear();
    return getX509()->get_SerialNumber(out, log);
}

bool Certificate::getSubjectKeyIdentifier(StringBuffer& out, LogBase& log) {
    return getX509()->getSubjectKeyIdentifier(out, log);
}

bool Certificate::getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log) {
    return getX509()->getAuthorityKeyIdentifier(out, log);
}

bool Certificate::getEmailAddress(XString& out, LogBase& log) { return getX509()->getEmailAddress(out, log); }

bool Certificate::isIssuerSelf(LogBase& log) { return getX509()->isIssuerSelf(log); }

bool Certificate::verifyCertSignature(Certificate* issuer, LogBase& log) {
    return getX509()->verifyCertSignature(issuer ? issuer->getX509() : nullptr, log);
}

Certificate* Certificate::findIssuerCertificate(SystemCerts& pool, LogBase& log) {
    if (isIssuerSelf(log)) return this;
    return pool.sysCertsFindIssuer(*this, true, log);
}

// ---- CertificateHolder ----

CertificateHolder::CertificateHolder(Certificate* cert) : m_cert(cert) {
    if (m_cert) m_cert->incRefCount();
}

CertificateHolder::~CertificateHolder() {
    if (m_cert) m_cert->decRefCount();
    if (m_depositPool) m_depositPool->decRefCount();
}

CertificateHolder* CertificateHolder::createFromBase64(const char* text, uint32_t n, SystemCerts* pool, LogBase&) {
    if (!text) return nullptr;
    CertificateHolder* h = new (std::nothrow) CertificateHolder(nullptr);
    if (!h) return nullptr;
    h->m_depositIsText = true;
    h->m_deposit.assign(text, strnlen(text, n));
    for (size_t at; (at = h->m_deposit.find("&#13;")) != std::string::npos;) h->m_deposit.erase(at, 5);
    h->m_depositPool = pool;
    if (pool) pool->incRefCount();
    return h;
}

CertificateHolder* CertificateHolder::createFromBinary(const unsigned char* p, uint32_t n, SystemCerts* pool,
                                                       LogBase&) {
    if (!p) return nullptr;
    CertificateHolder* h = new (std::nothrow) CertificateHolder(nullptr);
    if (!h) return nullptr;
    h->m_deposit.assign(reinterpret_cast<const char*>(p), n);
    h->m_depositPool = pool;
    if (pool) pool->incRefCount();
    return h;
}

Certificate* CertificateHolder::getCertPtr(LogBase& log) {
    if (m_cert || m_deposit.empty()) return m_cert;
    const std::string data = std::move(m_deposit);
    m_deposit.clear();
    m_cert = m_depositIsText
                 ? Certificate::createFromBase64_2(data.data(), static_cast<uint32_t>(data.size()), m_depositPool, log)
                 : Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(data.data()),
                                                  static_cast<uint32_t>(data.size()), m_depositPool, log);
    if (m_cert) m_cert->incRefCount();
    return m_cert;
}

Certificate* CertificateHolder::getCertPtr() {
    LogNull log;
    return getCertPtr(log);
}

CertificateHolder* CertificateHolder::createFromCert(Certificate* cert, LogBase&) {
    if (!cert) return nullptr;
    return new (std::nothrow) CertificateHolder(cert);
}

namespace {

// A holder on a freshly made certificate, or null (the certificate is then
// deleted).
CertificateHolder* holderOnNew(Certificate* cert, LogBase& log) {
    if (!cert) return nullptr;
    CertificateHolder* h = CertificateHolder::createFromCert(cert, log);
    if (!h) {
        cert->incRefCount();
        cert->decRefCount();
    }
    return h;
}

}  // namespace

CertificateHolder* CertificateHolder::createFromDer(const unsigned char* p, uint32_t n, SystemCerts* pool,
                                                    LogBase& log) {
    return holderOnNew(Certificate::createFromDer2(p, n, pool, log), log);
}

CertificateHolder* CertificateHolder::createFromBinaryDetectFmt(const DataBuffer& data, SystemCerts* pool,
                                                                LogBase& log) {
    return holderOnNew(Certificate::createFromBinaryDetectFmt(data, pool, log), log);
}

CertificateHolder* CertificateHolder::createFromFile(const char* utf8Path, SystemCerts* pool, LogBase& log) {
    return holderOnNew(Certificate::createFromFile2(utf8Path, pool, log), log);
}

bool CertificateHolder::appendNewHolder(Certificate* cert, ExtPtrArray& arr, LogBase& log) {
    CertificateHolder* h = createFromCert(cert, log);
    if (!h) return false;
    if (!arr.appendObject(h)) {
        delete h;
        return false;
    }
    return true;
}

void CertificateHolder::copyCertHolders(const ExtPtrArray& from, ExtPtrArray& to, LogBase& log) {
    for (int i = 0; i < from.getSize(); ++i) {
        CertificateHolder* h = static_cast<CertificateHolder*>(from.elementAt(i));
        if (Certificate* cert = h ? h->getCertPtr(log) : nullptr) appendNewHolder(cert, to, log);
    }
}

Certificate* CertificateHolder::getNthCert(ExtPtrArray& arr, int i) {
    CertificateHolder* h = static_cast<CertificateHolder*>(arr.elementAt(i));
    return h ? h->getCertPtr() : nullptr;
}

// ---- CertRepository ----

CertRepository::~CertRepository() {
    for (auto& kv : m_bySerialIssuer) kv.second.cert->decRefCount();
}

namespace {

// A serial as the key's hex: an even number of upper-case digits without
// the 00 sign octet, so "00F1D1", "F1D1" and "f1d1" find one certificate.
std::string serialKeyHex(const char* serialHex) {
    std::string serial = serialHex;
    if (serial.size() % 2) serial.insert(serial.begin(), '0');
    size_t zeros = 0;
    while (zeros + 2 < serial.size() && serial.compare(zeros, 2, "00") == 0) zeros += 2;
    return upper(serial.substr(zeros));
}

}  // namespace

bool CertRepository::serialIssuerKey(const char* serialHex, const DataBuffer& issuerNameDer, std::string& key) {
    key.clear();
    if (!serialHex || !*serialHex || issuerNameDer.empty()) return false;
    std::string issuer;
    if (!base64(issuerNameDer, issuer)) return false;
    key = serialKeyHex(serialHex) + ":" + issuer;
    return true;
}

bool CertRepository::constructSerialIssuerHashKey(Certificate& cert, std::string& key, LogBase& log) {
    LogContextExitor ctx(log, "constructSerialIssuerHashKey", log.m_verboseLogging);
    XString serial;
    if (!cert.getSerialNumber(serial, log) || serial.isEmpty()) {
        log.LogError("Certificate has no serial number.");
        return false;
    }
    DataBuffer issuer;
    if (!cert.getX509()->getNameDer(false, issuer)) {
        log.LogError("No Issuer DN.");
        return false;
    }
    if (serialIssuerKey(serial.getUtf8(), issuer, key)) return true;
    log.LogError("The certificate's serial and issuer key could not be made (no base64 encoder).");
    return false;
}

bool CertRepository::addCertificate(Certificate* cert, LogBase& log) {
    if (!cert) return false;
    CritSecExitor lock(this);
    std::string key;
    if (!constructSerialIssuerHashKey(*cert, key, log)) return false;
    auto found = m_bySerialIssuer.find(key);
    if (found != m_bySerialIssuer.end()) {
        // The stored certificate stays; the same certificate arriving with
        // its key lends it the key.
        found->second.cert->adoptPrivateKeyOf(*cert, log);
        return true;
    }
    Entry e{cert, {}, {}};
    cert->getX509()->getNameKey(true, e.subjectName);
    StringBuffer ski;
    LogNull quiet(log);
    if (cert->getSubjectKeyIdentifier(ski, quiet)) e.ski = ski.getString();
    XString email;
    cert->getEmailAddress(email, quiet);
    // Every index entry is made before any is added, so that running out of
    // memory leaves the repository as it was and the certificate unheld.
    std::map<std::string, Entry> serialNode{{key, e}};
    std::multimap<std::string, std::string> subjectNode{{e.subjectName, key}}, skiNode;
    if (!e.ski.empty()) skiNode.emplace(e.ski, key);
    std::map<std::string, std::string> emailNode;
    if (!email.isEmpty()) emailNode.emplace(lower(email.getUtf8()), key);
    std::string orderKey = key;
    if (m_order.size() == m_order.capacity()) m_order.reserve(m_order.empty() ? 16 : m_order.size() * 2);
    cert->incRefCount();
    m_bySerialIssuer.insert(serialNode.extract(serialNode.begin()));
    m_order.push_back(std::move(orderKey));
    m_bySubject.insert(subjectNode.extract(subjectNode.begin()));
    if (!skiNode.empty()) m_bySki.insert(skiNode.extract(skiNode.begin()));
    if (!emailNode.empty()) m_byEmail.insert(emailNode.extract(emailNode.begin()));
    return true;
}

bool CertRepository::mergeCertRepository(CertRepository& other, LogBase& log) {
    if (&other == this) return true;
    std::vector<Certificate*> certs;
    {
        CritSecExitor theirs(&other);
        for (const std::string& k : other.m_order) {
            Certificate* c = other.m_bySerialIssuer[k].cert;
            c->incRefCount();
            certs.push_back(c);
        }
    }
    bool ok = true;
    for (Certificate* c : certs) {
        ok = addCertificate(c, log) && ok;
        c->decRefCount();
    }
    return ok;
}

Certificate* CertRepository::crpFindBySerialIssuer(const std::string& key) {
    CritSecExitor lock(this);
    auto it = m_bySerialIssuer.find(key);
    return it == m_bySerialIssuer.end() ? nullptr : it->second.cert;
}

void CertRepository::crpFindBySubjectName(const std::string& nameKey, std::vector<Certificate*>& out) {
    CritSecExitor lock(this);
    out.clear();
    auto range = m_bySubject.equal_range(nameKey);
    for (auto it = range.first; it != range.second; ++it) out.push_back(m_bySerialIssuer[it->second].cert);
}

void CertRepository::crpFindBySubjectKeyId(const char* skiBase64, std::vector<Certificate*>& out) {
    CritSecExitor lock(this);
    out.clear();
    if (!skiBase64) return;
    auto range = m_bySki.equal_range(skiBase64);
    for (auto it = range.first; it != range.second; ++it) out.push_back(m_bySerialIssuer[it->second].cert);
}

Certificate* CertRepository::crpFindByEmail(const char* email) {
    CritSecExitor lock(this);
    if (!email) return nullptr;
    auto it = m_byEmail.find(lower(email));
    return it == m_byEmail.end() ? nullptr : m_bySerialIssuer[it->second].cert;
}

Certificate* CertRepository::crpFindBySubjectDN(const char* dnText, LogBase& log) {
    CritSecExitor lock(this);
    if (!dnText) return nullptr;
    LogNull quiet(log);
    for (const std::string& k : m_order) {
        Certificate* c = m_bySerialIssuer[k].cert;
        XString dn, noTags;
        if ((c->getSubjectDN(dn, quiet) && strcmp(dn.getUtf8(), dnText) == 0) ||
            (c->getSubjectDN_noTags(noTags, quiet) && strcmp(noTags.getUtf8(), dnText) == 0))
            return c;
    }
    return nullptr;
}

Certificate* CertRepository::crpFindCert(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags,
                                         LogBase& log) {
    CritSecExitor lock(this);
    if (!serialHex) return nullptr;
    const std::string want = serialKeyHex(serialHex);
    LogNull quiet(log);
    for (const std::string& k : m_order) {
        if (k.compare(0, want.size() + 1, want + ":") != 0) continue;
        Certificate* c = m_bySerialIssuer[k].cert;
        XString cn, dn;
        if (issuerCn && *issuerCn && c->getX509()->get_IssuerCN(cn, quiet) && strcmp(cn.getUtf8(), issuerCn) == 0)
            return c;
        if (issuerDnNoTags && *issuerDnNoTags && c->getIssuerDN_noTags(dn, quiet) &&
            strcmp(dn.getUtf8(), issuerDnNoTags) == 0)
            return c;
    }
    return nullptr;
}

int CertRepository::numCerts() {
    CritSecExitor lock(this);
    return static_cast<int>(m_order.size());
}

Certificate* CertRepository::certAt(int i) {
    CritSecExitor lock(this);
    if (i < 0 || i >= static_cast<int>(m_order.size())) return nullptr;
    return m_bySerialIssuer[m_order[i]].cert;
}

// ---- SystemCerts ----

SystemCerts* SystemCerts::createNewRcObject() { return new (std::nothrow) SystemCerts(); }

bool SystemCerts::addCertificate(Certificate* cert, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertificate_2", log.m_verboseLogging);
    return m_repo.addCertificate(cert, log);
}

bool SystemCerts::addCertDer(const DataBuffer& der, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addCertDer", log.m_verboseLogging);
    Certificate* cert = Certificate::createNewCert();
    if (!cert) return false;
    RefCountedObjectOwner held(cert);
    if (!cert->getX509()->loadX509DerAlt(der.getData2(), der.getSize(), nullptr, log)) {
        log.LogError("no pcert!");
        return false;
    }
    return m_repo.addCertificate(cert, log);
}

bool SystemCerts::mergeSysCerts(SystemCerts& other, LogBase& log) {
    if (&other == this) return true;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "mergeSysCerts", log.m_verboseLogging);
    return m_repo.mergeCertRepository(other.m_repo, log);
}

Certificate* SystemCerts::certAt(int i) {
    CritSecExitor lock(this);
    return m_repo.certAt(i);
}

int SystemCerts::numCerts() { return m_repo.numCerts(); }

Certificate* SystemCerts::findCertificate(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags,
                                          LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findCertificate", log.m_verboseLogging);
    if (Certificate* c = m_repo.crpFindCert(serialHex, issuerCn, issuerDnNoTags, log)) return c;
    PlatformCertStores* stores = autoSearchStores();
    if (!stores || !serialHex) return nullptr;
    struct By {
        const char* context;
        const char* issuer;
    } const searches[] = {{"searchByIssuerCN", issuerCn}, {"searchByIssuerDN", issuerDnNoTags}};
    for (const By& by : searches) {
        StringBuffer issuer(by.issuer ? by.issuer : "");
        issuer.trim2();
        if (issuer.getSize() == 0) continue;
        LogContextExitor sub(log, by.context, log.m_verboseLogging);
        // Windows read the issuer's name from its own copy: its match holds.
        if (Certificate* c = stores->addBySerialAndIssuer(*this, serialHex, issuer.getString(), log)) {
            if (log.m_verboseLogging) log.LogInfo("Found in the Windows certificate stores.");
            return c;
        }
        if (log.m_verboseLogging) log.LogInfo("Not found in the Windows certificate stores.");
    }
    return nullptr;
}

Certificate* SystemCerts::findBySerialAndIssuerName(const char* serialHex, const DataBuffer& issuerNameDer, LogBase&) {
    std::string key;
    if (!CertRepository::serialIssuerKey(serialHex, issuerNameDer, key)) return nullptr;
    return m_repo.crpFindBySerialIssuer(key);
}

Certificate* SystemCerts::findBySubjectKeyId(const char* skiBase64, LogBase& log) {
    CritSecExitor lock(this);
    std::vector<Certificate*> found;
    m_repo.crpFindBySubjectKeyId(skiBase64, found);
    if (!found.empty()) return found.front();
    PlatformCertStores* stores = autoSearchStores();
    return stores && skiBase64 ? stores->addBySubjectKeyId(*this, false, skiBase64, log) : nullptr;
}

Certificate* SystemCerts::findByEmailAddr(const char* email, LogBase& log) {
    CritSecExitor lock(this);
    if (Certificate* c = m_repo.crpFindByEmail(email)) return c;
    PlatformCertStores* stores = autoSearchStores();
    if (!stores || !email) return nullptr;
    StringBuffer address(email);
    address.toLowerCase();
    return stores->addByEmail(*this, address.getString(), true, log);
}

Certificate* SystemCerts::findBySubjectDN(const char* dnText, LogBase& log) {
    return m_repo.crpFindBySubjectDN(dnText, log);
}

LumvekX509* SystemCerts::findBySubjectDN_x509(const char* dnText, LogBase& log) {
    LogContextExitor ctx(log, "findBySubjectDN_x509", log.m_verboseLogging);
    Certificate* c = findBySubjectDN(dnText, log);
    return c ? c->getX509() : nullptr;
}

Certificate* SystemCerts::findBySubjectDN2(const char* dnNoTags, const char* dnWithTags, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectDN2", log.m_verboseLogging);
    if (!dnNoTags || !*dnNoTags) return nullptr;
    if (Certificate* c = m_repo.crpFindBySubjectDN(dnNoTags, log)) return c;
    // A root of that name joins the pool, which then finds it.
    DataBuffer root;
    LogNull quiet(log);
    if (TrustedRoots::isTrustedRoot(dnNoTags, root, quiet) && addCertDer(root, log))
        if (Certificate* c = m_repo.crpFindBySubjectDN(dnNoTags, log)) return c;
    checkLoadSystemCaCerts(log);
    root.clear();
    if (SysTrustedRoots::getTrustedRootDer(dnNoTags, root, quiet) && addCertDer(root, log))
        if (Certificate* c = m_repo.crpFindBySubjectDN(dnNoTags, log)) return c;
    PlatformCertStores* stores = autoSearchStores();
    // The pool's copy of what the system stores hold under that DN.
    return stores && dnWithTags && *dnWithTags ? stores->addBySubjectPart(*this, "DN", dnWithTags, false, log)
                                               : nullptr;
}

Certificate* SystemCerts::findBySubjectOid(const char* oid, const char* value, bool avoidPkAccess, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findBySubjectOid");
    if (!oid || !*oid || !value) return nullptr;
    log.LogData("oid", oid);
    log.LogData("value", value);
    // The pool keeps no index by single subject parts: only the system
    // stores are searched.
    PlatformCertStores* stores = autoSearchStores();
    if (!stores) {
        log.LogInfo("No system certificate store to search.");
        return nullptr;
    }
    for (bool expired : {false, true})
        if (Certificate* c = stores->addBySubjectOid(*this, oid, value, avoidPkAccess, expired, log)) return c;
    return nullptr;
}

void SystemCerts::logInMemoryRepository(LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "certRepository");
    const int n = m_repo.numCerts();
    if (n == 0) log.LogInfo("empty");
    for (int i = 0; i < n; ++i) {
        std::string key;
        Certificate* c = m_repo.certAt(i);
        if (c && CertRepository::constructSerialIssuerHashKey(*c, key, log)) log.LogData("cert", key.c_str());
    }
}

bool SystemCerts::addPkcs12(const std::vector<Certificate*>& certs, CertificateHolder** primary, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addPkcs12");
    if (primary) *primary = nullptr;
    log.LogDataLong("numCerts", static_cast<int32_t>(certs.size()));
    Certificate* firstWithKey = nullptr;
    for (Certificate* c : certs) {
        if (!c || !m_repo.addCertificate(c, log)) {
            log.LogError("Failed to add certificate.");
            return false;
        }
        if (!firstWithKey && c->hasPrivateKey(log)) firstWithKey = c;
    }
    Certificate* chosen = firstWithKey ? firstWithKey : (certs.empty() ? nullptr : certs.front());
    if (primary && chosen) *primary = CertificateHolder::createFromCert(chosen, log);
    return true;
}

bool SystemCerts::addPfxSource(const DataBuffer& pfx, const char* password, CertificateHolder** primary, LogBase& log) {
    LogContextExitor ctx(log, "addPfxSource");
    if (primary) *primary = nullptr;
    if (pfx.getSize() == 0) return false;
    std::vector<Certificate*> certs;
    if (!PfxServices::readPfx(pfx, password, certs, log)) {
        log.LogError("Failed to load and parse PCKS12.");
        for (Certificate* c : certs)
            if (c) c->decRefCount();
        return false;
    }
    const bool ok = addPkcs12(certs, primary, log);
    for (Certificate* c : certs)
        if (c) c->decRefCount();
    return ok;
}

LumvekX509* SystemCerts::findX509(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags,
                                  LogBase& log) {
    Certificate* c = findCertificate(serialHex, issuerCn, issuerDnNoTags, log);
    return c ? c->getX509() : nullptr;
}

namespace {

bool privateKeyOf(Certificate* cert, DataBuffer& keyDer, DataBuffer* certDer, bool& useTokenSession, LogBase& log) {
    if (!cert) return false;
    if (!cert->getPrivateKeyAsDER(keyDer, useTokenSession, log)) {
        log.LogError("No private key available.");
        return false;
    }
    if (certDer) cert->getX509()->getCertDer(*certDer);
    return true;
}

void startKeyLookup(DataBuffer& keyDer, DataBuffer* certDer, bool& useTokenSession) {
    keyDer.setSecure(true);
    keyDer.secureClear();
    if (certDer) certDer->clear();
    useTokenSession = false;
}

}  // namespace

bool SystemCerts::findPrivateKey(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags,
                                 DataBuffer& keyDer, DataBuffer* certDer, bool& useTokenSession, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKey");
    startKeyLookup(keyDer, certDer, useTokenSession);
    // The system stores too: a recipient's certificate and key may be
    // there only.
    Certificate* cert = findCertificate(serialHex, issuerCn, issuerDnNoTags, log);
    if (!cert) {
        if (log.m_verboseLogging) log.LogInfo("Did not find matching certificate here..");
        return false;
    }
    return privateKeyOf(cert, keyDer, certDer, useTokenSession, log);
}

bool SystemCerts::findPrivateKeyBySubjectKeyId(const char* skiBase64, DataBuffer& keyDer, DataBuffer* certDer,
                                               bool& useTokenSession, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectKeyId");
    startKeyLookup(keyDer, certDer, useTokenSession);
    return privateKeyOf(findBySubjectKeyId(skiBase64, log), keyDer, certDer, useTokenSession, log);
}

bool SystemCerts::findFirstPrivateKeyInRepos(DataBuffer& keyDer, DataBuffer* certDer, bool& useTokenSession,
                                             LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findFirstPrivateKeyInRepos");
    startKeyLookup(keyDer, certDer, useTokenSession);
    for (int i = 0; i < m_repo.numCerts(); ++i) {
        Certificate* c = m_repo.certAt(i);
        if (c && c->hasPrivateKey(log)) return privateKeyOf(c, keyDer, certDer, useTokenSession, log);
    }
    return false;
}

// ---- SystemCertsHolder ----

SystemCertsHolder::SystemCertsHolder() : m_sysCerts(SystemCerts::createNewRcObject()) {
    if (m_sysCerts) m_sysCerts->incRefCount();
}

SystemCertsHolder::~SystemCertsHolder() {
    if (m_sysCerts) m_sysCerts->decRefCount();
}

void SystemCertsHolder::setSystemCerts(SystemCerts* pool) {
    if (!pool || pool == m_sysCerts) return;
    pool->incRefCount();
    if (m_sysCerts) m_sysCerts->decRefCount();
    m_sysCerts = pool;
}

void SystemCertsHolder::clearSysCerts() {
    if (m_sysCerts) m_sysCerts->decRefCount();
    m_sysCerts = SystemCerts::createNewRcObject();
    if (m_sysCerts) m_sysCerts->incRefCount();
}

bool SystemCertsHolder::mergeSysCerts(SystemCertsHolder& other, LogBase& log) {
    if (&other == this || !m_sysCerts || !other.m_sysCerts) return true;
    return m_sysCerts->mergeSysCerts(*other.m_sysCerts, log);
}

bool SystemCertsHolder::poolAddVault(ClsXmlCertVault& vault, LogBase& log) {
    CertMgr* mgr = vault.getCertMgr();
    return m_sysCerts && mgr && m_sysCerts->addCertVault(*mgr, log);
}

bool SystemCertsHolder::poolAddPfx(const DataBuffer& pfx, XString& password, LogBase& log) {
    password.setSecureX(true);
    if (!m_sysCerts) return false;
    if (pfx.getSize() == 0) {
        log.LogError("The PFX data is empty.");
        return false;
    }
    if (m_sysCerts->addPfxSource(pfx, password.getUtf8(), nullptr, log)) return true;
    log.LogError("Failed to load and parse PCKS12.");
    return false;
}

bool SystemCertsHolder::poolAddPfxFile(XString& path, XString& password, LogBase& log) {
    DataBuffer pfx;
    pfx.setSecure(true);
    return DataBufferFile::loadFileX(pfx, path, log) && poolAddPfx(pfx, password, log);
}

bool SystemCertsHolder::poolAddCertWithKey(ClsCert& cert, ClsPrivateKey& key, LogBase& log) {
    bool ok = cert.setPrivateKey(key, log);
    if (ok) {
        Certificate* c = cert.getCertificateDoNotDelete();
        ok = c && m_sysCerts && m_sysCerts->addCertificate(c, log);
    }
    mergeSysCerts(cert, log);
    return ok;
}
