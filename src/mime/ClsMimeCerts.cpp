// The certificates, keys and vaults the component is given, and the
// certificates and signing times its last verify, decrypt or unwrap found.
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsPrivateKey.h"
#include "mime/ClsMime.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsXmlCertVault.h"

// The result reports only whether a holder for the certificate was appended to m_encryptCerts; the
// outcome of the merge into the component's pool is not part of it.
bool ClsMime::AddEncryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEncryptCert");
    mergeSysCerts(cert, m_log);
    const bool ok = CertificateHolder::appendNewHolder(cert.getCertificateDoNotDelete(), m_encryptCerts, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Empties the recipient list alone. Whatever AddEncryptCert merged into the pool stays there and
// can still be found by later lookups.
void ClsMime::ClearEncryptCerts() {
    CritSecExitor cs(this);
    m_encryptCerts.removeAllObjects();
}

// Works through mergeSysCerts alone, exactly as SetVerifyCert does: both feed the same pool, and
// neither touches m_encryptCerts.
bool ClsMime::AddDecryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDecryptCert");
    const bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::SetVerifyCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetVerifyCert");
    const bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Shared by the data and file variants. A missing pool or an empty PFX returns before the password
// is touched; after a parse attempt the caller's password has been cleared and must be set again
// for another call.
bool ClsMime::addPfxSource(const DataBuffer& pfx, XString& password, LogBase& log) {
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;
    if (pfx.getSize() == 0) {
        log.LogError("The PFX data is empty.");
        return false;
    }
    Pkcs12 p12;
    const bool ok = p12.pkcs12FromDb(pfx, password.getUtf8(), log);
    // Cleared before the result is tested, so the password is wiped after a failed parse as well.
    password.secureClear();
    if (!ok) {
        log.LogError("Failed to load and parse PCKS12.");
        return false;
    }
    // Results of the single additions are not checked, so a PFX that parses but holds no
    // certificates still counts as success.
    for (int i = 0; i < p12.get_NumCerts(); ++i) pool->addCertificate(p12.getPkcs12Cert(i), log);
    return true;
}

bool ClsMime::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    password.setSecureX(true);
    const bool ok = addPfxSource(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddPfxSourceFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    password.setSecureX(true);
    DataBuffer pfx;
    // The raw file bytes can contain private keys, so the buffer is marked secure before anything
    // is loaded into it.
    pfx.setSecure(true);
    const bool ok = DataBufferFile::loadFileX(pfx, path, m_log) && addPfxSource(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Succeeds only when the component has a pool, the vault yields a manager and the pool accepts it;
// the tests short-circuit in that order, so neither pointer is used while null.
bool ClsMime::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    SystemCerts* pool = getSystemCertsPtr();
    CertMgr* mgr = vault.getCertMgr();
    const bool ok = pool && mgr && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Passes null through, so callers can hand over a lookup result untested. The new object is given
// this component's pool, and the component keeps no pointer to it.
ClsCert* ClsMime::certForCaller(Certificate* cert, LogBase& log) {
    if (!cert) return nullptr;
    ClsCert* out = ClsCert::createFromCert(cert, log);
    if (out) out->setSystemCerts(getSystemCertsPtr());
    return out;
}

ClsCert* ClsMime::FindIssuer(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindIssuer");
    // Merged before the search, because the issuer is looked up in this component's pool.
    mergeSysCerts(cert, m_log);
    XString dn;
    cert.get_SubjectDN(dn);
    m_log.LogData("subjectDN", dn.getUtf8());
    ClsCert* issuer = cert.findClsCertIssuer2(getSystemCertsPtr(), m_log);
    logSuccessFailure(issuer != nullptr);
    return issuer;
}

// The index goes unchecked to m_signers; a null from there passes through certForCaller and
// becomes the failure result.
ClsCert* ClsMime::GetSignerCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCert");
    m_log.LogDataLong("index", index);
    ClsCert* out = certForCaller(m_unwrapInfo.m_signers.getSignerCertificate(index, m_log), m_log);
    logSuccessFailure(out != nullptr);
    return out;
}

ClsCert* ClsMime::GetEncryptCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEncryptCert");
    m_log.LogDataLong("index", index);
    ExtPtrArray& list = m_unwrapInfo.m_decryptCerts;
    // The range is tested here, before the list is asked: with two entries, 0 and 1 are accepted,
    // while -1 and 2 give null. The list is the one filled by unwrapping, not m_encryptCerts.
    Certificate* c = index >= 0 && index < list.getSize() ? CertificateHolder::getNthCert(list, index) : nullptr;
    ClsCert* out = certForCaller(c, m_log);
    logSuccessFailure(out != nullptr);
    return out;
}

// Null has more than one cause: no signer at the index, which is logged as an error here, no pool,
// or a chain that could not be built.
ClsCertChain* ClsMime::GetSignerCertChain(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCertChain");
    m_log.LogDataLong("index", index);
    Certificate* c = m_unwrapInfo.m_signers.getSignerCertificate(index, m_log);
    SystemCerts* pool = getSystemCertsPtr();
    ClsCertChain* chain = nullptr;
    if (!c)
        m_log.LogError("No signer cert at the given index.");
    else if (pool)
        chain = ClsCertChain::constructCertChain(c, *pool, true, true, m_log);
    logSuccessFailure(chain != nullptr);
    return chain;
}

// A plain question, so a false answer is not logged as a failed call.
bool ClsMime::HasSignatureSigningTime(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasSignatureSigningTime");
    return m_unwrapInfo.m_signers.hasSignatureSigningTime(index, m_log);
}

bool ClsMime::GetSignatureSigningTime(int index, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTime");
    LumvekSysTime t;
    const bool ok = m_unwrapInfo.m_signers.getSignatureSigningTime(index, t, m_log);
    // Done whether or not a time was found, so out is written in both cases. The caller gets local
    // time and must look at the result before using it.
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::GetSignatureSigningTimeStr(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTimeStr");
    out.clear();
    LumvekSysTime t;
    const bool ok = m_unwrapInfo.m_signers.getSignatureSigningTime(index, t, m_log);
    // Formatted without the local time conversion that GetSignatureSigningTime makes; without a
    // signing time, out stays empty.
    if (ok) t.getRfc822StringX(out);
    logSuccessFailure(ok);
    return ok;
}
