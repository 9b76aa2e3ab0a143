// Authenticating the open connection: the credentials, the choice of a
// SASL mechanism from the server's AUTH list (or the one the application
// forces), and the exchanges of XOAUTH2, LOGIN, PLAIN, CRAM-MD5 and NTLM.
#include <memory>

#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "httpengine/ClsNtlm.h"
#include "mail/SaslCramMd5.h"
#include "mail/SaslSupport.h"
#include "mail/SmtpConnImpl.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/Psdk.h"
#include "text/ContentCoding.h"

using sasl::base64Line;
using sasl::SecretText;

bool SmtpConnImpl::smtpAuthenticate(_clsTls& tls, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpAuthenticate");
    if (m_socket && !m_socket->isSock2Connected(true, log)) {
        log.LogError("Not connected.");
        return false;
    }
    if (m_smtpAuthMethod.equalsUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        log.updateLastJsonData("smtpAuth.method", "none");
        return true;
    }
    sp.initFlags();
    SmtpReplyList replies;
    clearReplyState();
    XString login, password, domain;
    password.setSecureX(true);
    login.copyFromX(m_smtpUsername);
    getSmtpPasswordX(password, log);
    domain.copyFromX(m_smtpLoginDomain);
    login.trim2();
    password.trim2();
    domain.trim2();
    // No "default"/"default" stand-in for NTLM: without the operating
    // system's single sign-on that would only send a made-up login.
    if (login.isEmpty()) log.LogInfo("No SMTP login provided.");
    if (password.isEmpty() && m_oauth2AccessToken.isEmpty())
        log.LogInfo("No SMTP password or OAuth2 access token provided.");
    const bool noCredentials = login.isEmpty() || (password.isEmpty() && m_oauth2AccessToken.isEmpty());
    if (noCredentials) {
        log.LogInfo("Skipping SMTP authentication because no login/password provided.");
        // A server that demands a login gets none: say so instead of
        // reporting success without authenticating.
        const bool demanded = !m_effectiveAuthMethod.isEmpty() && !m_effectiveAuthMethod.equalsIgnoreCaseUtf8("NONE");
        m_effectiveAuthMethod.setFromUtf8("NONE");
        if (demanded) {
            m_failReason.setString("NoCredentials");
            log.LogError("A login name and a password (or an OAuth2 access token) are needed.");
            log.updateLastJsonBool("smtpAuth.success", false);
            m_authenticated = false;
            return false;
        }
    }
    log.LogDataSb("smtp_host", m_smtpHost);
    log.LogDataLong("smtp_port", m_smtpPort);
    if (!domain.isEmpty()) log.LogDataX("domain", domain);
    if (login.isEmpty())
        log.LogData("smtp_user", "NULL");
    else
        log.LogDataX("smtp_user", login);
    if (!m_effectiveAuthMethod.isEmpty()) log.LogDataX("auth-method", m_effectiveAuthMethod);
    chooseAuthMethod(log);

    m_authUsername.copyFromX(login);
    m_authPassword.setSecString(m_secretKey, password.getUtf8(), log);
    password.secureClear();
    m_authAccessToken.copyFromX(m_oauth2AccessToken);
    m_authLoginDomain.copyFromX(domain);

    const bool ok = runAuthMechanism(tls, replies, sp, log);
    log.updateLastJsonBool("smtpAuth.success", ok);
    if (m_socket) m_socket->logConnectionType(log);
    m_authenticated = ok;
    m_lastActivityTick = Psdk::getTickCount();
    return ok;
}

void SmtpConnImpl::chooseAuthMethod(LogBase& log) {
    if (m_effectiveAuthMethod.isEmpty()) return;
    m_effectiveAuthMethod.toUpperCase();
    log.LogDataX("smtpAuthMethod", m_effectiveAuthMethod);
    bool* only = nullptr;
    bool recognised = true;
    if (m_effectiveAuthMethod.equalsUtf8("LOGIN"))
        only = &m_authLogin;
    else if (m_effectiveAuthMethod.equalsUtf8("PLAIN"))
        only = &m_authPlain;
    else if (m_effectiveAuthMethod.equalsUtf8("CRAM-MD5"))
        only = &m_authCramMd5;
    else if (m_effectiveAuthMethod.equalsUtf8("NTLM"))
        only = &m_authNtlm;
    else if (m_effectiveAuthMethod.equalsUtf8("OAUTH2") || m_effectiveAuthMethod.equalsUtf8("XOAUTH2"))
        only = &m_authXoauth2;
    else if (m_effectiveAuthMethod.equalsUtf8("MSN"))
        only = &m_authMsn;
    else if (!m_effectiveAuthMethod.equalsUtf8("NONE"))
        recognised = false;
    if (!recognised) return;
    m_authLogin = m_authPlain = m_authCramMd5 = m_authDigestMd5 = m_authNtlm = m_authMsn = m_authGssapi =
        m_authAnonymous = m_authXoauth2 = m_authKerberosV4 = false;
    if (only) *only = true;
}

bool SmtpConnImpl::runAuthMechanism(_clsTls& tls, SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    if (m_smtpAuthMethod.equalsUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        return true;
    }
    XString login, password, token;
    password.setSecureX(true);
    token.setSecureX(true);
    login.copyFromX(m_authUsername);
    m_authPassword.getSecStringX(m_secretKey, password, log);
    token.copyFromX(m_oauth2AccessToken);
    const bool anyMechanism = m_authLogin || m_authPlain || m_authCramMd5 || m_authDigestMd5 || m_authNtlm ||
                              m_authMsn || m_authGssapi || m_authAnonymous || m_authXoauth2 || m_authKerberosV4;
    const bool credentials = !login.isEmpty() && !password.isEmpty();
    if (credentials && !anyMechanism) {
        log.LogInfo("This SMTP server did not list authentication methods.");
        if (log.m_uncommonOptions.containsSubstringNoCase("SmtpForceLoginMethod")) {
            log.LogInfo("Defaulting to LOGIN authentication method.");
            m_authLogin = true;
        } else {
            log.LogInfo("Perhaps this server controls access by IP address.");
            log.LogInfo("Defaulting to no explicit authentication...");
        }
    }

    enum { kXoauth2, kLogin, kCramMd5, kPlain } mechanism;
    const char* failed;
    if (!login.isEmpty() && !token.isEmpty() && (m_authXoauth2 || m_authLogin)) {
        log.LogData("login_method", "XOAUTH2");
        mechanism = kXoauth2;
        failed = "Failed to login using XOAUTH2 method";
    } else if (m_authLogin && credentials) {
        log.LogData("login_method", "LOGIN");
        mechanism = kLogin;
        failed = "Failed to login using LOGIN method";
    } else if (m_authNtlm && credentials) {
        return packageLogin(false, replies, login, password, sp, log);
#ifdef _WIN32
    } else if (m_authMsn && credentials) {
        return packageLogin(true, replies, login, password, sp, log);
#endif
    } else if (m_authCramMd5 && credentials) {
        log.LogData("login_method", "CRAM_MD5");
        mechanism = kCramMd5;
        failed = "Failed to login using CRAM-MD5 method";
    } else if (m_authPlain && credentials) {
        log.LogData("login_method", "PLAIN");
        mechanism = kPlain;
        failed = "Failed to login using PLAIN method";
    } else if (credentials && (m_authDigestMd5 || m_authGssapi || m_authKerberosV4 || m_authAnonymous)) {
        static const struct {
            bool SmtpConnImpl::*flag;
            const char* name;
            const char* error;
        } kUnsupported[] = {
            {&SmtpConnImpl::m_authDigestMd5, "DIGEST-MD5", "DIGEST-MD5 login method not supported"},
            {&SmtpConnImpl::m_authGssapi, "GSSAPI", "GSSAPI login method not supported"},
            {&SmtpConnImpl::m_authKerberosV4, "Kerberos-V4", "Kerberos v4 login method not supported"},
            {&SmtpConnImpl::m_authAnonymous, "anonymous", "Anonymous login method not supported"},
        };
        for (const auto& u : kUnsupported) {
            if (!(this->*u.flag)) continue;
            log.LogData("login_method", u.name);
            log.LogError(u.error);
            break;
        }
        return false;
    } else {
        log.LogData("login_method", "NONE or already authenticated");
        return true;
    }

    auto run = [&]() {
        switch (mechanism) {
            case kXoauth2: return auth_xoauth2(replies, login, token, sp, log);
            case kLogin: return auth_login(replies, login, password, sp, log);
            case kCramMd5: return auth_cram_md5(replies, login, password, sp, log);
            case kPlain: return auth_plain(replies, login, password, sp, log);
        }
        return false;
    };
    if (run()) return true;
    // A server that wants TLS before AUTH says so in its first reply.
    bool wantsTls = false;
    if (SmtpResponse* first = replies.first()) {
        for (int i = 0; i < first->m_lines.getSize() && !wantsTls; ++i) {
            const StringBuffer* line = first->m_lines.sbAt(i);
            wantsTls = line && line->containsSubstringNoCase("STARTTLS");
        }
    }
    if (wantsTls && autoStartTls(tls, sp, log)) {
        replies.clearAll();
        if (run()) return true;
    }
    log.LogInfo(failed);
    return false;
}

bool SmtpConnImpl::readAuthFinal(SmtpReplyList& replies, const char* label, SocketParams& sp, LogBase& log) {
    SmtpResponse* reply = readSmtpResponse(label, sp, log);
    if (!reply) return false;
    replies.add(reply);
    log.updateLastJsonInt("smtpAuth.statusCode", reply->m_status);
    if (reply->isSuccess()) return true;
    m_failReason.setString("AuthFailure");
    log.updateLastJsonData("smtpAuth.error", "AuthFailure");
    return false;
}

bool SmtpConnImpl::auth_xoauth2(SmtpReplyList& replies, XString& login, XString& token, SocketParams& sp,
                                LogBase& log) {
    LogContextExitor ctx(log, "auth_xoauth2");
    sp.initFlags();
    if (login.isEmpty() || token.isEmpty()) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or access token is empty");
        return false;
    }
    log.LogDataX("username", login);
    SecretText message, line;
    message.sb().append("user=");
    message.sb().append(login.getUtf8());
    message.sb().appendChar('\x01');
    message.sb().append(token.beginsWithUtf8("Bearer ", false) ? "auth=" : "auth=Bearer ");
    message.sb().append(token.getUtf8());
    message.sb().append("\x01\x01");
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "xoauth2");
    base64Line("AUTH XOAUTH2 ", message.sb().getString(), message.sb().getSize(), line.sb());
    if (!sendCmdToSmtp(line.sb().getString(), true, sp, log)) {
        log.LogError("Failed to send AUTH XOAUTH2 to SMTP server.");
        return false;
    }
    SmtpResponse* reply = readSmtpResponse("AUTH XOAUTH2", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (reply->m_status == 334) {
        // RFC 7628 3.2.3: the error challenge is answered with an empty
        // line; the server's final reply follows.
        log.LogInfo("The server sent an XOAUTH2 error challenge.");
        if (!sendCmdToSmtp("\r\n", false, sp, log)) return false;
        readAuthFinal(replies, "AUTH XOAUTH2", sp, log);
        m_failReason.setString("AuthFailure");
        log.updateLastJsonData("smtpAuth.error", "AuthFailure");
        return false;
    }
    log.updateLastJsonInt("smtpAuth.statusCode", reply->m_status);
    if (reply->isSuccess()) return true;
    m_failReason.setString("AuthFailure");
    log.updateLastJsonData("smtpAuth.error", "AuthFailure");
    return false;
}

bool SmtpConnImpl::auth_login(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp,
                              LogBase& log) {
    LogContextExitor ctx(log, "auth_login");
    sp.initFlags();
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "login");
    if (login.isEmpty() || password.isEmpty()) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    if (!smtpSendGet2(replies, "AUTH LOGIN\r\n", 334, sp, log)) {
        log.LogError("AUTH LOGIN failed");
        return false;
    }
    StringBuffer name(login.getUtf8());
    name.removeCharOccurances('\r');
    name.removeCharOccurances('\n');
    StringBuffer line;
    base64Line("", name.getString(), name.getSize(), line);
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("Failed to send login name");
        return false;
    }
    SmtpResponse* reply = readSmtpResponse("AUTH LOGIN username", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (!reply->isSuccess() && reply->m_status != 334) {
        m_failReason.setString("AuthFailure");
        log.LogError("SMTP authentication failed after sending username.");
        log.LogError("Check your username/password or your SMTP server's auth settings");
        return false;
    }
    SecretText pw, pwLine;
    pw.sb().append(password.getUtf8());
    pw.sb().removeCharOccurances('\r');
    pw.sb().removeCharOccurances('\n');
    base64Line("", pw.sb().getString(), pw.sb().getSize(), pwLine.sb());
    if (!sendCmdToSmtp(pwLine.sb().getString(), true, sp, log)) {
        log.LogError("Failed to send login password");
        return false;
    }
    if (readAuthFinal(replies, "AUTH LOGIN password", sp, log)) return true;
    log.LogError("SMTP authentication failed after sending password.");
    if (m_smtpHost.containsSubstringNoCase("office365.com")) {
        LogContextExitor tips(log, "office365_tips");
        log.LogError("Your office365 account might be requiring MFA (multi-factor authentication).");
        log.LogError(
            "Change your office365 account settings to allow single-factor authentication (allow legacy "
            "authentication).");
        log.LogError("See the mail service's help on legacy authentication.");
        log.LogError("Also, you may need to create an App password.");
        log.LogError("See the mail service's help on app passwords.");
    }
    log.LogError("Check your username/password or your SMTP server's auth settings");
    return false;
}

bool SmtpConnImpl::auth_plain(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp,
                              LogBase& log) {
    LogContextExitor ctx(log, "auth_plain");
    sp.initFlags();
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "plain");
    if (login.isEmpty() || password.isEmpty()) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    SecretText message, line;
    message.sb().append(login.getUtf8());
    message.sb().appendChar('\0');
    message.sb().append(login.getUtf8());
    message.sb().appendChar('\0');
    message.sb().append(password.getUtf8());
    base64Line("AUTH PLAIN ", message.sb().getString(), message.sb().getSize(), line.sb());
    if (!sendCmdToSmtp(line.sb().getString(), true, sp, log)) {
        log.LogError("Failed to send AUTH PLAIN to SMTP server.");
        return false;
    }
    return readAuthFinal(replies, "AUTH PLAIN", sp, log);
}

bool SmtpConnImpl::auth_cram_md5(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp,
                                 LogBase& log) {
    LogContextExitor ctx(log, "auth_cram_md5");
    sp.initFlags();
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "cram-md5");
    if (login.isEmpty() || password.isEmpty()) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    if (!sendCmdToSmtp("AUTH CRAM-MD5\r\n", false, sp, log)) return false;
    StringBuffer text;
    int status = 0;
    if (!expectCommandResponseString(replies, "AUTH CRAM-MD5", 334, text, status, sp, log)) return false;
    DataBuffer challenge;
    if (text.getSize() > 4) ContentCoding::decodeBase64ToDb(text.getString() + 4, text.getSize() - 4, challenge);
    StringBuffer user(login.getUtf8());
    SecretText pw, response, line;
    pw.sb().append(password.getUtf8());
    _lvCramMD5::generateData(user, pw.sb(), challenge, response.sb());
    base64Line("", response.sb().getString(), response.sb().getSize(), line.sb());
    if (!sendCmdToSmtp(line.sb().getString(), true, sp, log)) {
        log.LogError("Failed to send CRAM-MD5 response");
        return false;
    }
    return readAuthFinal(replies, "AUTH CRAM-MD5", sp, log);
}

bool SmtpConnImpl::packageLogin(bool msn, SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp,
                                LogBase& log) {
    log.LogData("login_method", msn ? "MSN" : "NTLM");
    XString domain;
    domain.copyFromX(m_authLoginDomain);
    bool packageMissing = false;
#ifdef _WIN32
    const bool ok = msn ? auth_msn(replies, domain, login, password, sp, log, packageMissing)
                        : auth_ntlm(replies, domain, login, password, sp, log, packageMissing);
#else
    const bool ok = auth_ntlm(replies, domain, login, password, sp, log, packageMissing);
#endif
    if (ok) return true;
    if (!packageMissing) {
        log.LogInfo(msn ? "Failed to login using MSN method" : "Failed to login using NTLM method");
        return false;
    }
    // No such package on this system: LOGIN instead.
    log.LogData("alt_login_method", "LOGIN");
    bool viaLogin;
    if (msn) {
        LogContextExitor ctx(log, "auth_login_3");
        viaLogin = auth_login(replies, login, password, sp, log);
    } else {
        viaLogin = auth_login(replies, login, password, sp, log);
    }
    if (!viaLogin) log.LogInfo("Failed to login using LOGIN method");
    return viaLogin;
}

bool SmtpConnImpl::auth_ntlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password,
                             SocketParams& sp, LogBase& log, bool& packageMissing) {
    LogContextExitor ctx(log, "auth_ntlm");
    sp.initFlags();
    if (login.isEmpty() || password.isEmpty()) {
        m_failReason.setString("NoCredentials");
        return false;
    }
    if (!smtpSendGet2(replies, "AUTH NTLM\r\n", 334, sp, log)) {
        log.LogError("AUTH NTLM failed");
        return false;
    }
#ifdef _WIN32
    XString trimmed;
    trimmed.copyFromX(login);
    trimmed.trim2();
    if (trimmed.isEmpty() || trimmed.equalsIgnoreCaseUtf8("default")) {
        if (sspiNtlm(replies, domain, login, password, sp, log, packageMissing)) return true;
        if (packageMissing) return false;
    } else {
        log.LogInfo("Using Lumvek NTLM...");
        if (smtpNtlm(replies, domain, login, password, sp, log)) return true;
    }
#else
    (void)packageMissing;
    if (smtpNtlm(replies, domain, login, password, sp, log)) return true;
#endif
    m_failReason.setString("AuthFailure");
    log.LogError("NTLM authentication failed");
    return false;
}

bool SmtpConnImpl::smtpNtlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password,
                            SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpNtlm");
    StringBuffer computer;
    sasl::NtlmPtr ntlm = sasl::newNtlmClient(login, password, domain, computer, log);
    if (!ntlm) return false;
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.domain", domain.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "ntlm");
    log.updateLastJsonData("smtpAuth.ntlmImpl", "lumvek");
    log.updateLastJsonInt("smtpAuth.ntlmVersion", LvSettings::m_defaultNtlmVersion);
    log.updateLastJsonData("smtpAuth.computerName", computer.getString());
    XString type1;
    if (!ntlm->genType1(type1, log)) return false;
    StringBuffer line(type1.getUtf8());
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("Failed to send NTLM TYPE1 message to SMTP server.");
        return false;
    }
    StringBuffer text;
    int status = 0;
    if (!expectCommandResponseString(replies, "NTLM TYPE1", 334, text, status, sp, log) || status != 334) {
        log.LogError("Failed to get NTLM successful TYPE1 response from SMTP server.");
        return false;
    }
    StringBuffer challenge(text.getSize() > 4 ? text.getString() + 4 : "");
    challenge.trim2();
    log.LogDataSb("NtlmChallenge", challenge);
    XString type2, type3;
    type2.setFromSbUtf8(challenge);
    if (!ntlm->genType3(type2, type3, log)) return false;
    line.setString(type3.getUtf8());
    line.append("\r\n");
    // TYPE3 carries a response derived from the password: keep it out of
    // the session log.
    if (!sendCmdToSmtp(line.getString(), true, sp, log)) {
        log.LogError("Failed to send NTLM TYPE3 message to SMTP server.");
        return false;
    }
    if (expectCommandResponseString(replies, "NTLM TYPE3", 235, text, status, sp, log)) {
        log.LogInfo("NTLM authentication succeeded.");
        return true;
    }
    log.LogDataSb("response", text);
    log.LogError("Logon denied.  Check username, password, and domain");
    return false;
}
