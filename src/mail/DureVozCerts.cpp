// The certificates and private keys the mail manager decrypts and verifies
// received S/MIME mail with: vaults, PFX files and data, and certificates
// with their keys, all into the component's certificate pool.
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsPrivateKey.h"
#include "mail/ClsDureVoz.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsXmlCertVault.h"

bool ClsDureVoz::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    m_log.clearLastJsonData();
    SystemCerts* pool = getSystemCertsPtr();
    CertMgr* mgr = vault.getCertMgr();
    const bool ok = pool && mgr && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::addPfxSource(const DataBuffer& pfx, XString& password) {
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;
    if (pfx.getSize() == 0) {
        m_log.LogError("The PFX data is empty.");
        return false;
    }
    if (pool->addPfxSource(pfx, password.getUtf8(), nullptr, m_log)) return true;
    m_log.LogError("Failed to load and parse PCKS12.");
    return false;
}

bool ClsDureVoz::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    m_log.clearLastJsonData();
    password.setSecureX(true);
    const bool ok = addPfxSource(pfx, password);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::AddPfxSourceFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    m_log.clearLastJsonData();
    m_log.LogDataX("path", path);
    password.setSecureX(true);
    DataBuffer pfx;
    pfx.setSecure(true);
    const bool ok = DataBufferFile::loadFileX(pfx, path, m_log) && addPfxSource(pfx, password);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SetDecryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert");
    const bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert2");
    bool ok = cert.setPrivateKey(key, m_log);
    if (ok) {
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* pool = getSystemCertsPtr();
        ok = c && pool && pool->addCertificate(c, m_log);
    }
    mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}
