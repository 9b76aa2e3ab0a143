// The certificates and private keys the mail manager decrypts and verifies
// received S/MIME mail with: vaults, PFX files and data, and certificates
// with their keys, all into the component's certificate pool.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "mail/ClsDureVoz.h"
#include "x509/ClsCert.h"

template <class Add>
bool ClsDureVoz::certCall(const char* name, bool clearJson, Add&& add) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    if (clearJson) m_log.clearLastJsonData();
    const bool ok = add();
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::UseCertVault(ClsXmlCertVault& vault) {
    return certCall("UseCertVault", true, [&] { return poolAddVault(vault, m_log); });
}

bool ClsDureVoz::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    return certCall("AddPfxSourceData", true, [&] { return poolAddPfx(pfx, password, m_log); });
}

bool ClsDureVoz::AddPfxSourceFile(XString& path, XString& password) {
    return certCall("AddPfxSourceFile", true, [&] {
        m_log.LogDataX("path", path);
        return poolAddPfxFile(path, password, m_log);
    });
}

bool ClsDureVoz::SetDecryptCert(ClsCert& cert) {
    return certCall("SetDecryptCert", false, [&] { return mergeSysCerts(cert, m_log); });
}

bool ClsDureVoz::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key) {
    return certCall("SetDecryptCert2", false, [&] { return poolAddCertWithKey(cert, key, m_log); });
}
