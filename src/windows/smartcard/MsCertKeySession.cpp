#include "windows/smartcard/MsCertKeySession.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "windows/certstore/MsCertCngKey.h"

MsCertKeySession* MsCertKeySession::create(const MsCertificate& cert, bool noDialog, LogBase& log) {
    // The duplicate shares the context, and with it the key record.
    std::unique_ptr<MsCertificate> own(new (std::nothrow) MsCertificate());
    if (!own || !cert.context() || !own->initializeCert(cert.context(), true, log)) return nullptr;
    return new (std::nothrow) MsCertKeySession(std::move(own), noDialog);
}

MsCertKeySession::MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog)
    : m_cert(std::move(cert)), m_noDialog(noDialog) {
    m_pin.setSecureX(true);
}

MsCertKeySession::~MsCertKeySession() { m_pin.secureClear(); }

void MsCertKeySession::addSessionRef() { m_refs.fetch_add(1); }

void MsCertKeySession::releaseSessionRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

bool MsCertKeySession::tokenSign(unsigned long, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                                 int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    std::lock_guard<std::mutex> lock(m_lock);
    LogContextExitor ctx(log, "msCertCardSign");
    m_lastResult = 1;
    // Without a DigestInfo to build the input is one already (hash id 0).
    const bool rsa = keyType == kKeyRsa;
    const int hashId = !rsa ? hashAlg : pss ? pssHash : digestInfo ? hashAlg : 0;
    const bool ok = msCngSignWithMsCert(*m_cert, MsCardPin{m_pin, m_noDialog}, rsa, rsa && pss, hashId, 8 * sigSize,
                                        in.getData2(), in.getSize(), sig, log);
    if (ok) m_lastResult = 0;
    return ok;
}

bool MsCertKeySession::tokenLogin(int, XString& pin, bool, LogBase&) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pin.copyFromX(pin);
    return true;
}

bool MsCertKeySession::tokenUserLoggedIn() {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_pin.isEmpty();
}

void MsCertKeySession::tokenForgetUserLogin() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pin.secureClear();
}
