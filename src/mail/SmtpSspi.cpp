// SMTP AUTH NTLM and AUTH MSN with the system's security packages: the
// package makes the tokens, this connection carries them as base64 lines.
#ifdef _WIN32
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "mail/SmtpConnImpl.h"
#include "net/SocketParams.h"
#include "net/SspiFront.h"

namespace {

// The front's view of one AUTH command. Token lines are sent masked: the
// last one proves the password, and none of them helps a reader of the
// session log.
class SmtpExchange : public PackageExchange3 {
public:
    SmtpExchange(SmtpConnImpl& smtp, SmtpReplyList& replies) : m_smtp(smtp), m_replies(replies) {}

    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, int, SocketParams& sp, LogBase& log) override {
        if (!sendToken(token, sp, log)) {
            log.LogError("exchangePackage: failed to send package on socket");
            return false;
        }
        StringBuffer text;
        int status = 0;
        if (!m_smtp.expectCommandResponseString(m_replies, "NtlmExchangePackage", 334, text, status, sp, log)) {
            log.LogError("exchangePackage: failed to get success response");
            return false;
        }
        StringBuffer encoded(text.getSize() > 4 ? text.getString() + 4 : "");
        encoded.trim2();
        challenge.clear();
        return challenge.appendEncoded(encoded.getString(), "base64");
    }

    bool sendFinal(const DataBuffer& token, int, SocketParams& sp, LogBase& log) override {
        if (!sendToken(token, sp, log)) {
            log.LogError("sendFinal: failed to send package on socket");
            return false;
        }
        StringBuffer text;
        int status = 0;
        if (m_smtp.expectCommandResponseString(m_replies, "NtlmSendFinal", 235, text, status, sp, log)) return true;
        log.LogDataSb("response", text);
        log.LogError("Logon denied.  Check username, password, and domain");
        return false;
    }

private:
    bool sendToken(const DataBuffer& token, SocketParams& sp, LogBase& log) {
        StringBuffer line;
        line.appendBase64(token.getData2(), token.getSize());
        line.append("\r\n");
        const bool sent = m_smtp.sendCmdToSmtp(line.getString(), true, sp, log);
        line.secureClear();
        return sent;
    }

    SmtpConnImpl& m_smtp;
    SmtpReplyList& m_replies;
};

void recordLogin(LogBase& log, XString& login, XString& domain, const char* method) {
    log.updateLastJsonData("smtpAuth.user", login.getUtf8());
    log.updateLastJsonData("smtpAuth.domain", domain.getUtf8());
    log.updateLastJsonData("smtpAuth.method", method);
}

}  // namespace

bool SmtpConnImpl::sspiExchange(LumvekSSPI& sspi, int package, SmtpReplyList& replies, XString& domain, XString& login,
                                XString& password, SocketParams& sp, LogBase& log) {
    SmtpExchange exchange(*this, replies);
    sspi.setPackageExchange(&exchange);
    sspi.setTarget("smtp", m_smtpHost.getString());
    return sspi.authenticate(package, domain, login, password, 0, sp, log);
}

bool SmtpConnImpl::sspiNtlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password,
                            SocketParams& sp, LogBase& log, bool& packageMissing) {
    log.LogInfo("Using Microsoft SSPI NTLM.");
    LumvekSSPI sspi;
    const int package = sspi.getPackageIndex("NTLM");
    if (package < 0) {
        packageMissing = true;
        return false;
    }
    packageMissing = false;
    recordLogin(log, login, domain, "ntlm");
    log.updateLastJsonData("smtpAuth.ntlmImpl", "microsoftSspi");
    LogContextExitor ctx(log, "sspiAuthenticate");
    if (sspiExchange(sspi, package, replies, domain, login, password, sp, log)) return true;
    m_failReason.setString("AuthFailure");
    return false;
}

bool SmtpConnImpl::auth_msn(SmtpReplyList& replies, XString& domain, XString& login, XString& password,
                            SocketParams& sp, LogBase& log, bool& packageMissing) {
    LogContextExitor ctx(log, "auth_msn");
    sp.initFlags();
    if (login.isEmpty() || password.isEmpty()) {
        m_failReason.setString("NoCredentials");
        return false;
    }
    LumvekSSPI sspi;
    const int package = sspi.getPackageIndex("MSN");
    if (package < 0) {
        packageMissing = true;
        return false;
    }
    packageMissing = false;
    if (!smtpSendGet2(replies, "AUTH MSN\r\n", 334, sp, log)) {
        log.LogError("AUTH MSN failed");
        return false;
    }
    recordLogin(log, login, domain, "msn");
    if (sspiExchange(sspi, package, replies, domain, login, password, sp, log)) return true;
    m_failReason.setString("AuthFailure");
    log.LogError("MSN authentication failed");
    return false;
}

#endif
