#include "windows/certstore/MsCertKeySession.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "windows/certstore/CryptoApiPkcs7.h"
#include "windows/certstore/MsCertCngKey.h"
#include "x509/CertPool.h"

MsCertKeySession* MsCertKeySession::create(const MsCertificate& cert, bool noDialog, LogBase& log) {
    // The duplicate shares the context, and with it the key record.
    std::unique_ptr<MsCertificate> own(new (std::nothrow) MsCertificate());
    if (!own || !cert.context() || !own->initializeCert(cert.context(), true, log)) return nullptr;
    return new (std::nothrow) MsCertKeySession(std::move(own), noDialog);
}

bool MsCertKeySession::linkKeptKey(Certificate& cert, const MsCertificate& ms, LogBase& log) {
    CritSecExitor lock(&cert);
    if (cert.tokenSession()) return true;
    LogContextExitor ctx(log, "linkWindowsKeySession");
    if (linkTo(cert, create(ms, cert.getSmartCardNoDialog(), log), log)) {
        log.LogInfo("The private key stays in Windows: signatures are made there.");
        return true;
    }
    log.LogError("Cannot link the certificate to the key Windows keeps.");
    return false;
}

MsCertKeySession::MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog)
    : ProviderKeySession("msCertCardSign", noDialog), m_cert(std::move(cert)) {}

bool MsCertKeySession::signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                                   DataBuffer& sig, LogBase& log) {
    const MsCardPin card{pin, m_noDialog};
    // The MD5 and SHA-1 pair of a TLS 1.0 or 1.1 handshake: CNG signs it as
    // it stands, CryptoAPI only as its SSL3 hash.
    if (rsa && !pss && hashId == 0 && in.getSize() == kTls10DigestPair && isCryptoApiKey(log)) {
        m_cng = false;
        if (msCalcSslCertVerify(*m_cert, in.getData2(), in.getSize(), 0, &card, sig, log)) return true;
        log.LogError("Failed to TLS 1.1/1.0 sign using MS CryptoAPI.");
        return false;
    }
    const bool ok =
        msCngSignWithMsCert(*m_cert, card, rsa, pss, hashId, modulusBits, in.getData2(), in.getSize(), sig, log);
    m_cng = m_cert->isCngKey();
    return ok;
}

bool MsCertKeySession::providerLacksPss() {
    LogNull quiet;
    return isCryptoApiKey(quiet);
}

bool MsCertKeySession::isCryptoApiKey(LogBase& log) {
    LogNull quiet(log);
    return m_cert->msHasPrivateKey(m_cert->keyInfo().silent, quiet) && !m_cert->isCngKey();
}
