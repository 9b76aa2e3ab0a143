// Logins beyond the password: public key (alone or with a password), the
// keyboard-interactive exchange step by step, and the host key's
// fingerprint.
#include "core/LumvekCritSec.h"
#include "keys/ClsSecureString.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "ssh/SshTransport.h"

void ClsSFtp::logConnectedHost(LogBase& log) {
    if (!m_transport) return;
    StringBuffer host;
    m_transport->getStringPropUtf8("hostname", host);
    log.LogDataSb("hostname", host);
    log.LogDataSb("serverVersion", m_transport->serverVersion());
}

bool ClsSFtp::canAuthenticate(LogBase& log) {
    if (!checkConnected(log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    log.LogDataSb("sshServerVersion", m_transport->serverVersion());
    return true;
}

bool ClsSFtp::secureTexts(ClsSecureString& a, ClsSecureString& b, XString& aOut, XString& bOut, LogBase& log) {
    aOut.setSecureX(true);
    bOut.setSecureX(true);
    return a.getSecStringX(aOut, log) && b.getSecStringX(bOut, log);
}

void ClsSFtp::afterAuthAttempt(bool ok, bool keepDisconnect, SocketParams& sp, LogBase& log) {
    if (!m_transport) return;
    StringBuffer banner;
    m_transport->getStringPropUtf8("authbanner", banner);
    m_userAuthBanner.clear();
    m_userAuthBanner.appendUtf8(banner.getString());
    LogNull quiet;
    if (ok || !(sp.m_connClosed || sp.m_fatalError || !m_transport->isConnected(quiet))) return;
    if (keepDisconnect) {
        m_disconnectCode = m_transport->disconnectCode();
        m_transport->getStringPropUtf8("disconnectreason", m_disconnectReason);
    }
    log.LogError("Socket connection lost.");
    releaseTransport(true);
    m_authenticated = m_initialised = false;
}

bool ClsSFtp::authenticatePk(XString& login, XString* password, ClsSshKey& key, SocketParams& sp, LogBase& log) {
    m_userAuthBanner.clear();
    if (password) {
        login.setSecureX(true);
        password->setSecureX(true);
        m_passwordChangeRequested = false;
    }
    if (!canAuthenticate(log)) return false;
    _lvPublicKey k;
    if (!key.toKey(k, log)) {
        m_authFailReason = 2;
        return false;
    }
    logConnectedHost(log);
    if (!password || log.m_verboseLogging) log.LogDataX("login", login);
    if (!k.isPrivateKey()) {
        m_authFailReason = 2;
        log.LogError(k.isEmpty() ? "The SSH key object did not contain a loaded private key."
                                 : "Requires a private key, not a public key.");
        return false;
    }
    log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
    int failCode = m_authFailReason;
    const bool ok = m_transport->sshAuthenticatePk(login, password, k, failCode, sp, log);
    // A refusal by the server keeps the reason of the last local failure.
    if (ok) m_authFailReason = 0;
    afterAuthAttempt(ok, false, sp, log);
    if (ok) m_authenticated = true;
    return ok;
}

bool ClsSFtp::AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePk");
    SFtpCallParams cp(*this, progress);
    const bool ok = authenticatePk(login, nullptr, key, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePwPk");
    SFtpCallParams cp(*this, progress);
    const bool ok = authenticatePk(login, &password, key, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticateSecPwPk(ClsSecureString& login, ClsSecureString& password, ClsSshKey& key,
                                  ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPwPk");
    XString l, p;
    bool ok = secureTexts(login, password, l, p, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = authenticatePk(l, &p, key, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::StartKeyboardAuth(XString& login, XString& xmlOut, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StartKeyboardAuth");
    xmlOut.clear();
    m_userAuthBanner.clear();
    m_log.LogDataX("username", login);
    bool ok = checkConnected(m_log);
    if (ok && m_authenticated) {
        m_log.LogError("Already authenticated.");
        ok = false;
    }
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = m_transport->startKeyboardAuth(login, xmlOut, cp.sp, m_log);
        if (m_log.m_verboseLogging && !xmlOut.isEmpty()) m_log.LogDataX("xmlOut", xmlOut);
        afterAuthAttempt(ok, true, cp.sp, m_log);
        m_authenticated = ok && m_transport && m_transport->isAuthenticated();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ContinueKeyboardAuth(XString& response, XString& xmlOut, ProgressEvent* progress) {
    response.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContinueKeyboardAuth");
    xmlOut.clear();
    bool ok = checkConnected(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = m_transport->continueKeyboardAuth(response, xmlOut, cp.sp, m_log);
        afterAuthAttempt(ok, true, cp.sp, m_log);
        // A further info request is a successful step, not a login.
        m_authenticated = ok && m_transport && m_transport->isAuthenticated();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::GetHostKeyFP(XString& hashAlg, bool includeKeyType, bool includeHashName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHostKeyFP");
    out.clear();
    if (!m_transport) {
        m_log.LogError("No connection to SSH server.");
        logSuccessFailure(false);
        return false;
    }
    StringBuffer name(hashAlg.getUtf8());
    name.trim2();
    StringBuffer fp;
    const bool ok = m_transport->getHostKeyFP(name.getString(), includeKeyType, includeHashName, fp, m_log);
    if (ok) out.setFromSbUtf8(fp);
    logSuccessFailure(ok);
    return ok;
}
