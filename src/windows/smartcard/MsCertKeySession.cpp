/*
 * Signs with a card's key through a private copy of the certificate's Windows context, passing the
 * PIN and the hash and padding choices on to the CNG signing function.
 */
#include "windows/smartcard/MsCertKeySession.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "windows/certstore/MsCertCngKey.h"

MsCertKeySession* MsCertKeySession::create(const MsCertificate& cert, bool noDialog, LogBase& log) {
    // The duplicate shares the context, and with it the key record.
    std::unique_ptr<MsCertificate> own(new (std::nothrow) MsCertificate());
    // The null tests come first, so neither a failed allocation nor a certificate without a
    // context reaches the duplication.
    if (!own || !cert.context() || !own->initializeCert(cert.context(), true, log)) return nullptr;
    return new (std::nothrow) MsCertKeySession(std::move(own), noDialog);
}

MsCertKeySession::MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog)
    : ProviderKeySession("msCertCardSign", noDialog), m_cert(std::move(cert)) {}

bool MsCertKeySession::signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                                   DataBuffer& sig, LogBase& log) {
    return msCngSignWithMsCert(*m_cert, MsCardPin{pin, m_noDialog}, rsa, pss, hashId, modulusBits, in.getData2(),
                               in.getSize(), sig, log);
}
