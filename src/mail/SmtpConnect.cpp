// Getting a usable connection: reuse of the open one, a new transport
// connection, the greeting, EHLO (or HELO) and its capabilities, STARTTLS.
#include "frame/LvSettings.h"
#include "core/LogBase.h"
#include "mail/SmtpConnImpl.h"
#include "net/LumvekSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/Psdk.h"
#include "tls/_clsTls.h"

namespace {

constexpr uint32_t kMaxIdleMs = 59999;

}  // namespace

bool SmtpConnImpl::smtpConnect(_clsTls& tls, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpConnect");
    if (connectOrReuse(tls, sp, log)) return true;
    // Nothing learned from a server that could not be reached, or from an
    // earlier one, may answer a capability question.
    clearCapabilities();
    return false;
}

bool SmtpConnImpl::connectOrReuse(_clsTls& tls, SocketParams& sp, LogBase& log) {
    log.m_mailConnection = true;
    sp.initFlags();
    SmtpReplyList replies;
    clearReplyState();
    if (m_smtpHost.getSize() == 0) {
        m_failReason.setString("NoSmtpHostname");
        log.LogError("Application did not provide an SMTP hostname.");
        return false;
    }
    log.LogDataSb("smtpHostname", m_smtpHost);
    log.LogDataLong("smtpPort", m_smtpPort);

    if (connectionIsReady(replies, sp, log)) {
        const uint32_t now = Psdk::getTickCount();
        if (now <= m_lastActivityTick || now - m_lastActivityTick <= kMaxIdleMs) {
            m_lastActivityTick = now;
            if (m_socket) m_socket->logConnectionType(log);
            return true;
        }
        log.LogInfo("Reconnecting because the connection has been idle for too long.");
        m_lastActivityTick = now;
    }

    m_authenticated = false;
    m_sessionLog.clear();
    m_connHost.setString(m_smtpHost);
    m_connHost.toLowerCase();
    m_connHost.trim2();
    m_connPort = m_smtpPort;
    m_connSmtpSsl = m_smtpSsl;
    m_connStartTls = m_startTls;
    // What an earlier server (or this one before a reconnect) announced
    // says nothing about this connection.
    clearCapabilities();

    if (!smtpSocketConnect(tls, sp, log)) {
        m_failReason.setString("ConnectFailed");
        return false;
    }
    if (!readGreeting(replies, sp, log)) {
        if (sp.m_aborted) {
            m_failReason.setString("Aborted");
            return false;
        }
        log.LogError("Failed to get initial SMTP response..");
        log.LogInfo("Will re-try one time...");
        if (!smtpSocketConnect(tls, sp, log)) {
            m_failReason.setString("ConnectFailed");
            return false;
        }
        replies.clearAll();
        if (!readGreeting(replies, sp, log)) {
            log.LogError("Failed to get initial SMTP response again.");
            // A server that refused twice is not spoken to any further.
            closeSmtpConnection2();
            return false;
        }
    }

    if (m_startTls) {
        bool refused = false;
        if (!doStartTls(tls, false, replies, refused, sp, log)) {
            closeSmtpConnection2();
            return false;
        }
    }
    m_effectiveAuthMethod.copyFromX(m_smtpAuthMethod);
    m_effectiveAuthMethod.trim2();

    bool heloInUse = false;
    if (!ehloWithHeloFallback(heloInUse, false, replies, sp, log)) return false;
    if (!m_socket) {
        // The server went away after the greeting: nothing can be sent.
        log.LogError("The SMTP server closed the connection after its greeting.");
        if (m_failReason.equals("Success")) m_failReason.setString("ConnectionLost");
        return false;
    }

    if (!m_socket->isTls() && !m_socket->isSsh() && m_hasStartTls && m_startTlsIfPossible) {
        log.LogInfo("This SMTP server supports STARTTLS.  Automatically doing STARTTLS...");
        log.LogInfo("If you don't want TLS, set durevoz.StartTLSifPossible equal to false (or 0)");
        replies.clearAll();
        bool refused = false;
        if (!doStartTls(tls, true, replies, refused, sp, log)) {
            // Offered and then refused is a downgrade: credentials and mail
            // must not follow in the clear.
            if (refused) m_failReason.setString("StartTlsFailed");
            closeSmtpConnection2();
            return false;
        }
        m_connStartTls = true;
        // RFC 3207 4.2: what was learned before TLS is forgotten.
        clearCapabilities();
        m_effectiveAuthMethod.copyFromX(m_smtpAuthMethod);
        m_effectiveAuthMethod.trim2();
        if (!ehloWithHeloFallback(heloInUse, heloInUse, replies, sp, log)) return false;
        if (!m_socket) {
            if (m_failReason.equals("Success")) m_failReason.setString("ConnectionLost");
            return false;
        }
    }
    if (m_socket) m_socket->setBulkSendBehavior(LvSettings::m_defaultBulkSendBehavior, true);
    m_lastActivityTick = Psdk::getTickCount();
    return true;
}

// EHLO (HELO when heloFirst); a reply code other than 2xx to EHLO gets HELO.
// No reply at all is not retried: the reader has closed the connection.
bool SmtpConnImpl::ehloWithHeloFallback(bool& heloInUse, bool heloFirst, SmtpReplyList& replies, SocketParams& sp,
                                        LogBase& log) {
    int status = 0;
    if (ehloCommand(heloFirst, replies, status, sp, log)) return true;
    if (status == 0) return true;
    if (heloFirst || !ehloCommand(true, replies, status, sp, log)) return false;
    heloInUse = true;
    return true;
}

bool SmtpConnImpl::connectionIsReady(SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "connectionIsReady");
    sp.initFlags();
    bool changed = false;
    if (!m_connHost.equals(m_smtpHost)) {
        log.LogInfo("SMTP host changed.");
        changed = true;
    }
    if (m_connPort != m_smtpPort) {
        log.LogInfo("SMTP port changed.");
        changed = true;
    }
    if (!changed && (m_connSmtpSsl != m_smtpSsl || (m_startTls && !m_connStartTls))) {
        log.LogInfo("SMTP TLS setting changed.");
        changed = true;
    }
    if (!changed) {
        XString configured;
        configured.copyFromX(m_smtpAuthMethod);
        configured.trim2();
        if (!configured.equalsIgnoreCaseX(m_effectiveAuthMethod) &&
            !(configured.isEmpty() && m_effectiveAuthMethod.equalsIgnoreCaseUtf8("NONE"))) {
            log.LogInfo("SMTP auth method changed.");
            changed = true;
        }
    }
    if (!changed && m_authenticated && !m_smtpAuthMethod.equalsIgnoreCaseUtf8("None")) {
        if (!m_smtpUsername.equalsX(m_authUsername)) {
            log.LogInfo("SMTP username changed.");
            changed = true;
        } else {
            XString a, b;
            a.setSecureX(true);
            b.setSecureX(true);
            getSmtpPasswordX(a, log);
            m_authPassword.getSecStringX(m_secretKey, b, log);
            if (!a.equalsX(b)) {
                log.LogInfo("SMTP password changed.");
                changed = true;
            }
            a.secureClear();
            b.secureClear();
        }
    }
    if (!changed) {
        if (!m_oauth2AccessToken.equalsX(m_authAccessToken)) {
            log.LogInfo("SMTP OAuth2 access token changed.");
            changed = true;
        } else if (!m_smtpLoginDomain.equalsX(m_authLoginDomain)) {
            log.LogInfo("SMTP login domain changed.");
            changed = true;
        }
    }
    if (changed) {
        log.LogInfo("Need new SMTP connection, something changed!");
        closeSmtpConnection2();
        return false;
    }
    if (!m_socket || !m_socket->isSock2Connected(true, log)) {
        log.LogInfo("No connection, need new SMTP connection.");
        return false;
    }
    if (!m_autoSmtpRset) {
        log.LogInfo("Using existing/open SMTP connection to send email.");
        return true;
    }
    LogContextExitor reset(log, "autoReset");
    if (!sendCmdToSmtp("RSET\r\n", false, sp, log)) return false;
    SmtpResponse* reply = readSmtpResponse("RSET\r\n", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (reply->isSuccess()) {
        log.LogInfo("Using existing/open SMTP connection to send email.");
        return true;
    }
    log.LogError("Non-success RSET response.");
    closeSmtpConnection2();
    return false;
}

bool SmtpConnImpl::smtpSocketConnect(_clsTls& tls, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpSocketConnect");
    closeSmtpConnection2();
    if (!m_socket) {
        Socket2* s = Socket2::createNewSocket2();
        if (!s) return false;
        s->incRefCount();
        adoptSocket(s);
    }
    if (!m_socket->socket2Connect(m_smtpHost, m_smtpPort, m_smtpSsl, tls, m_readTimeoutMs, sp, log)) {
        m_failReason.setString("ConnectFailed");
        log.LogError("Failed to connect to SMTP server..");
        if (!m_socket->isSsh()) adoptSocket(nullptr);
        return false;
    }
    m_socket->setTcpNoDelay(true, log);
    m_socket->SetKeepAlive(true, log);
    if (tls.get_SoRcvBuf()) m_socket->setSoRcvBuf(unsigned(tls.get_SoRcvBuf()), log);
    if (tls.get_SoSndBuf()) m_socket->setSoSndBuf(unsigned(tls.get_SoSndBuf()), log);
    return true;
}

bool SmtpConnImpl::readGreeting(SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpGreeting");
    SmtpResponse* reply = readSmtpResponse("greeting", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (reply->isSuccess()) return true;
    m_failReason.setString("GreetingError");
    return false;
}

void SmtpConnImpl::buildEhloCommand(bool helo, StringBuffer& out, LogBase& log) {
    out.setString(helo ? "HELO " : "EHLO ");
    StringBuffer name(m_heloHostname);
    if (name.getSize() == 0) {
        LumvekSocket::GetLocalHostName(name, log);
        name.drop8bitChars();
        name.removeCharOccurances('_');
        if (name.getSize() == 0) name.setString("localhost");
    }
    // The name is ours, but a setting must never smuggle a second command.
    name.removeCharOccurances('\r');
    name.removeCharOccurances('\n');
    out.append(name);
    out.append("\r\n");
}

void SmtpConnImpl::scanEhloReply(const SmtpResponse& reply, LogBase& log) {
    for (int i = 0; i < reply.m_lines.getSize(); ++i) {
        const StringBuffer* raw = reply.m_lines.sbAt(i);
        if (!raw) continue;
        StringBuffer line(*raw);
        line.trim2();
        if (line.getSize() < 3) {
            log.LogError("SMTP response is too short.");
            log.LogDataSb("smtpResponseLine", line);
            continue;
        }
        if (line.getSize() == 3) continue;
        StringBuffer kw(line.getString() + 4);
        if (kw.equalsIgnoreCase("AUTH") && m_effectiveAuthMethod.isEmpty()) m_effectiveAuthMethod.setFromUtf8("NONE");
        if (kw.beginsWithIgnoreCase("8BITMIME"))
            m_has8BitMime = true;
        else if (kw.beginsWithIgnoreCase("ENHANCEDSTATUSCODES"))
            m_hasEnhancedStatusCodes = true;
        else if (kw.beginsWithIgnoreCase("STARTTLS"))
            m_hasStartTls = true;
        else if (kw.beginsWithIgnoreCase("PIPELINING"))
            m_hasPipelining = true;
        else if (kw.beginsWithIgnoreCase("CHUNKING"))
            m_hasChunking = true;
        else if (kw.beginsWithIgnoreCase("SMTPUTF8"))
            m_hasSmtpUtf8 = true;
        else if (kw.beginsWithIgnoreCase("DSN"))
            m_dsnSupported = true;
        else if (kw.beginsWithIgnoreCase("AUTH ") || kw.beginsWithIgnoreCase("AUTH=")) {
            if (kw.containsSubstringNoCase(" LOGIN") || kw.containsSubstringNoCase("=LOGIN")) m_authLogin = true;
            if (kw.containsSubstringNoCase(" NTLM")) m_authNtlm = true;
            if (kw.containsSubstringNoCase(" MSN")) m_authMsn = true;
            if (kw.containsSubstringNoCase(" GSSAPI")) m_authGssapi = true;
            if (kw.containsSubstringNoCase(" ANONYMOUS")) m_authAnonymous = true;
            if (kw.containsSubstringNoCase(" PLAIN")) m_authPlain = true;
            if (kw.containsSubstringNoCase(" CRAM-MD5")) m_authCramMd5 = true;
            if (kw.containsSubstringNoCase(" DIGEST-MD5")) m_authDigestMd5 = true;
            if (kw.containsSubstringNoCase(" XOAUTH2")) m_authXoauth2 = true;
            if (kw.containsSubstringNoCase(" KERBEROS_V4")) m_authKerberosV4 = true;
        }
    }
}

bool SmtpConnImpl::ehloCommand(bool helo, SmtpReplyList& replies, int& status, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, helo ? "heloCommand" : "ehloCommand");
    status = 0;
    StringBuffer line;
    buildEhloCommand(helo, line, log);
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("Failed to send EHLO");
        return false;
    }
    SmtpResponse* reply = readSmtpResponse(line.getString(), sp, log);
    if (!reply) return false;
    replies.add(reply);
    status = reply->m_status;
    if (!reply->isSuccess()) {
        log.LogError("Non-success EHLO response.");
        m_failReason.setString("GreetingError");
        return false;
    }
    scanEhloReply(*reply, log);
    return true;
}

bool SmtpConnImpl::doStartTls(_clsTls& tls, bool ehloSent, SmtpReplyList& replies, bool& refused, SocketParams& sp,
                              LogBase& log) {
    LogContextExitor ctx(log, "startTLS");
    refused = false;
    if (!ehloSent) {
        StringBuffer line;
        buildEhloCommand(false, line, log);
        if (!sendCmdToSmtp(line.getString(), false, sp, log)) return false;
        SmtpResponse* reply = readSmtpResponse(line.getString(), sp, log);
        if (!reply) return false;
        replies.add(reply);
        if (!reply->isSuccess()) {
            log.LogError("Non-success EHLO response.");
            closeSmtpConnection2();
            m_failReason.setString("GreetingError");
            return false;
        }
    }
    if (!sendCmdToSmtp("STARTTLS\r\n", false, sp, log)) return false;
    SmtpResponse* reply = readSmtpResponse("STARTTLS\r\n", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (!reply->isSuccess()) {
        log.LogError("Non-success STARTTLS response.");
        refused = true;
        m_failReason.setString("StartTlsFailed");
        if (reply->m_status == 503) {
            log.LogError("A 503 \"Bad sequence of commands\" indicates the mail server has not enabled STARTTLS.");
            log.LogError("The solution is to enable STARTTLS on the mail server.");
            log.LogError(
                "When STARTTLS is enabled on the mail server, you will see STARTTLS listed in the "
                "capabilities/extensions reported in response to the EHLO command.");
        }
        return false;
    }
    if (!m_socket) return false;
    // Bytes the server sent in the clear behind its go-ahead are refused by
    // the conversion: they could pose as protected replies.
    if (!m_socket->convertToTls(m_smtpHost, tls, m_readTimeoutMs, sp, log)) {
        m_failReason.setString("StartTlsFailed");
        log.LogError("Failed to establish TLS connection.");
        return false;
    }
    log.LogInfo("TLS connection established.");
    return true;
}

bool SmtpConnImpl::autoStartTls(_clsTls& tls, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "autoStartTls");
    sp.initFlags();
    if (m_startTls) return false;
    m_startTls = true;
    SmtpReplyList replies;
    bool refused = false;
    if (!doStartTls(tls, false, replies, refused, sp, log)) {
        closeSmtpConnection2();
        m_startTls = false;
        return false;
    }
    m_connStartTls = true;
    clearCapabilities();
    m_effectiveAuthMethod.copyFromX(m_smtpAuthMethod);
    m_effectiveAuthMethod.trim2();
    bool heloInUse = false;
    if (!ehloWithHeloFallback(heloInUse, false, replies, sp, log) || !m_socket) {
        m_startTls = false;
        return false;
    }
    return true;
}

bool SmtpConnImpl::smtpConnectAndAuthenticate(bool skipAuth, _clsTls& tls, SocketParams& sp, LogBase& log) {
    bool ok = smtpConnect(tls, sp, log);
    if (ok && !skipAuth && !m_smtpAuthMethod.equalsUtf8("NONE")) {
        ok = smtpAuthenticate(tls, sp, log);
        log.updateLastJsonBool("smtpAuth.success", ok);
    }
    return ok;
}
