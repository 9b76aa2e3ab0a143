#include "windows/certstore/ProviderKeySession.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "keys/PublicKey.h"
#include "x509/CertPool.h"

ProviderKeySession::ProviderKeySession(const char* context, bool noDialog) : m_noDialog(noDialog), m_context(context) {
    m_pin.setSecureX(true);
}

ProviderKeySession::~ProviderKeySession() { m_pin.secureClear(); }

void ProviderKeySession::addSessionRef() { m_refs.fetch_add(1); }

void ProviderKeySession::releaseSessionRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

bool ProviderKeySession::tokenSign(unsigned long, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    std::lock_guard<std::mutex> lock(m_lock);
    LogContextExitor ctx(log, m_context);
    m_lastResult = 1;
    // Without a DigestInfo to build the input is one already (hash id 0).
    const bool rsa = keyType == kKeyRsa;
    const int hashId = !rsa ? hashAlg : pss ? pssHash : digestInfo ? hashAlg : 0;
    sig.clear();
    const bool ok = signWithPin(m_pin, rsa, rsa && pss, hashId, 8 * sigSize, in, sig, log);
    if (ok) m_lastResult = 0;
    return ok;
}

bool ProviderKeySession::tokenLogin(int, XString& pin, bool, LogBase&) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pin.copyFromX(pin);
    return true;
}

bool ProviderKeySession::tokenLacksRsaPss() {
    std::lock_guard<std::mutex> lock(m_lock);
    return providerLacksPss();
}

void ProviderKeySession::tokenSignerSettings(XString& pin, bool noDialog) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!pin.isEmpty()) m_pin.copyFromX(pin);
    m_noDialog = noDialog;
}

bool ProviderKeySession::tokenUserLoggedIn() {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_pin.isEmpty();
}

void ProviderKeySession::tokenForgetUserLogin() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pin.secureClear();
}

bool ProviderKeySession::linkTo(Certificate& cert, ProviderKeySession* session, LogBase& log) {
    if (!session) return false;
    // Held while the link is made, so a session left unlinked goes here.
    session->addSessionRef();
    _lvPublicKey pub;
    const bool read = cert.getCertPublicKey(pub, log);
    const int keyType = !read ? 0 : pub.isRsa() ? kKeyRsa : pub.isEcc() ? kKeyEc : 0;
    const int bytes = (pub.getBitLength() + 7) / 8;
    // The provider gives an EC signature as r then s, each of the key's size.
    if (keyType) cert.linkToPkcs11Session(session, keyType, keyType == kKeyEc ? 2 * bytes : bytes, 1, log);
    session->releaseSessionRef();
    return keyType != 0;
}
