// The engine's object, the reply reader, the command sender, the
// single-command operations and closing.
#include "mail/SmtpConnImpl.h"

#include "core/LogBase.h"
#include "mail/SmtpResponse.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "text/ContentCoding.h"

namespace {

// Keeps the monitor's byte counting off while a command goes out, so that
// command bytes never count towards percent done.
class PercentSuspension {
public:
    explicit PercentSuspension(ProgressMonitor* pm) : m_pm(pm), m_was(pm ? pm->m_percentSuspended : false) {
        if (m_pm) m_pm->m_percentSuspended = true;
    }
    ~PercentSuspension() {
        if (m_pm) m_pm->m_percentSuspended = m_was;
    }

private:
    ProgressMonitor* m_pm;
    bool m_was;
};

}  // namespace

SmtpResponse* SmtpReplyList::first() const { return getSize() ? static_cast<SmtpResponse*>(elementAt(0)) : nullptr; }

SmtpResponse* SmtpReplyList::last() const {
    return getSize() ? static_cast<SmtpResponse*>(elementAt(getSize() - 1)) : nullptr;
}

SmtpConnImpl::SmtpConnImpl() {
    m_failReason.setString("Success");
    m_smtpHost.setString("localhost");
}

SmtpConnImpl::~SmtpConnImpl() {
    LogNull quiet;
    if (m_socket && m_socket->isSock2Connected(true, quiet)) {
        if (m_readTimeoutMs == 0 || m_readTimeoutMs > 5000) m_readTimeoutMs = 5000;
        smtpQuit(quiet, nullptr);
    }
    closeSmtpSocket();
}

void SmtpConnImpl::adoptSocket(Socket2* s) {
    if (m_socket) m_socket->decRefCount();
    m_socket = s;
}

void SmtpConnImpl::clearReplyState() {
    m_lastSmtpStatus = 0;
    m_replyStatus = 0;
    m_lastSmtpStatusMsg.clear();
    m_replyLine.clear();
}

void SmtpConnImpl::resetConnectionFields() {
    m_authenticated = false;
    m_connSmtpSsl = false;
    m_connStartTls = false;
    m_connHost.clear();
    m_connPort = 25;
    m_authUsername.clear();
    m_authPassword.secureClear();
    m_authAccessToken.secureClear();
    m_authLoginDomain.clear();
}

void SmtpConnImpl::clearCapabilities() {
    m_dsnSupported = m_has8BitMime = m_hasEnhancedStatusCodes = m_hasStartTls = m_hasPipelining = m_hasChunking =
        m_hasSmtpUtf8 = false;
    m_authLogin = m_authPlain = m_authCramMd5 = m_authDigestMd5 = m_authNtlm = m_authMsn = m_authGssapi =
        m_authAnonymous = m_authXoauth2 = m_authKerberosV4 = false;
}

void SmtpConnImpl::updateFinalError(bool success) {
    if (success)
        m_failReason.setString("Success");
    else if (m_failReason.equals("Success"))
        m_failReason.setString("Failed");
}

void SmtpConnImpl::updateSmtpLastActivity() { m_lastActivityTick = Psdk::getTickCount(); }

void SmtpConnImpl::setDsnParams(XString& notify, XString& envid, XString& ret) {
    m_dsnNotify.setString(notify.getUtf8());
    m_dsnNotify.trim2();
    m_dsnEnvid.setString(envid.getUtf8());
    m_dsnEnvid.trim2();
    m_dsnRet.setString(ret.getUtf8());
    m_dsnRet.trim2();
}

bool SmtpConnImpl::getSmtpPasswordX(XString& out, LogBase& log) {
    return m_smtpPassword.getSecStringX(m_secretKey, out, log);
}

bool SmtpConnImpl::setSmtpPasswordX(XString& in, LogBase& log) {
    return m_smtpPassword.setSecString(m_secretKey, in.getUtf8(), log);
}

SmtpResponse* SmtpConnImpl::readSmtpResponse(const char* label, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    SmtpResponse* reply = new (std::nothrow) SmtpResponse;
    if (!reply) return nullptr;
    reply->m_command.setString(label);
    reply->m_command.trim2();
    m_replyStatus = 0;
    m_replyLine.clear();
    StringBuffer line;
    while (m_socket) {
        bool tooLong = false;
        if (!receiveSmtpReplyLine(*m_socket, line, m_readTimeoutMs, sp, tooLong, log)) {
            if (sp.m_timedOut) {
                m_failReason.setString("Timeout");
                log.LogDataUint32("idleTimeoutMs", m_readTimeoutMs);
            } else if (sp.m_aborted) {
                m_failReason.setString("Aborted");
            } else {
                m_failReason.setString("ConnectionLost");
            }
            closeSmtpConnection2();
            delete reply;
            return nullptr;
        }
        m_replyLine.setString(line);
        m_replyLine.trim2();
        m_sessionLog.append(line);
        if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("SmtpCmdResp", line.getString());
        log.LogDataSb("SmtpCmdResp", m_replyLine);
        if (m_replyLine.getSize()) log.updateLastJsonData("smtp.lastResponse", m_replyLine.getString());
        if (line.containsSubstring("501 Syntax error - line too long")) {
            log.LogInfo("Try sending this email using the quoted-printable or base64 transfer encoding.");
            log.LogInfo("Do this by:  emailObject.AddHeaderField(\"Content-Transfer-Encoding\", \"quoted-printable\")");
        }
        reply->m_lines.appendSb(StringBuffer::createNewSB(line));
        const SmtpLineKind kind = classifySmtpReplyLine(line);
        if (kind == SmtpLineKind::kUnrecognised) {
            log.LogError("Unrecognized response from SMTP server");
            log.LogDataSb("responseLine", line);
            closeSmtpConnection2();
            delete reply;
            return nullptr;
        }
        if (kind == SmtpLineKind::kContinues) continue;
        const int status = smtpReplyLineStatus(line);
        reply->m_status = status;
        m_replyStatus = status;
        if (log.m_verboseLogging) log.LogDataLong("smtpStatusCode", status);
        if (status == 554 && m_replyLine.containsSubstring("SendAsDeniedException.Mapi")) {
            LogContextExitor hints(log, "office365_hints");
            log.LogError("Your Office365 account may need to be setup to \"Send email on behalf of another user\"");
            log.LogError("See the mail service's help on giving another user permission to send from a mailbox.");
            log.LogError(
                "This error occurs if the email address used for authentication is different than the FROM email "
                "address.");
            log.LogError(
                "The solution is to update your Office365 account settings to allow for sending on behalf of the "
                "FROM email address.");
        }
        if (status <= 0) {
            delete reply;
            return nullptr;
        }
        log.updateLastJsonInt("smtp.lastStatus", status);
        m_lastSmtpStatus = status;
        m_lastSmtpStatusMsg.setString(m_replyLine);
        return reply;
    }
    delete reply;
    return nullptr;
}

bool SmtpConnImpl::sendCmdToSmtp(const char* command, bool mask, SocketParams& sp, LogBase& log) {
    if (!m_socket) {
        log.LogError("no connection.");
        return false;
    }
    StringBuffer logForm(mask ? "{PasswordOrCredentials}" : command);
    logForm.replaceAllOccurances("\r\n", "<CRLF>");
    logForm.appendChar('\n');
    m_sessionLog.append(logForm);
    ProgressMonitor* pm = sp.m_progressMonitor;
    bool ok;
    {
        PercentSuspension suspended(pm);
        ok = m_socket->s2_sendFewBytes(reinterpret_cast<const unsigned char*>(command), unsigned(strlen(command)),
                                       m_readTimeoutMs, log, sp);
    }
    if (pm && pm->abortCheck(log)) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback.");
        m_failReason.setString("Aborted");
        closeSmtpConnection2();
        return false;
    }
    StringBuffer trimmed(logForm);
    trimmed.trim2();
    if (ok) {
        if (pm) pm->progressInfo("SmtpCmdSent", logForm.getString());
        log.LogDataSb("SmtpCmdSent", trimmed);
        return true;
    }
    if (pm) pm->progressInfo("SmtpCmdSendFailed", logForm.getString());
    log.LogDataSb("SmtpCmdSendFailed", trimmed);
    m_failReason.setString(sp.m_timedOut ? "Timeout" : "ConnectionLost");
    return false;
}

bool SmtpConnImpl::smtpSendGet2(SmtpReplyList& replies, const char* command, int expected, SocketParams& sp,
                                LogBase& log) {
    if (!sendCmdToSmtp(command, false, sp, log)) return false;
    SmtpResponse* reply = readSmtpResponse(command, sp, log);
    if (!reply) return false;
    replies.add(reply);
    return reply->isSuccess() || reply->m_status == expected;
}

bool SmtpConnImpl::expectCommandResponseString(SmtpReplyList& replies, const char* label, int expected,
                                               StringBuffer& text, int& status, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    text.clear();
    status = -1;
    if (log.m_verboseLogging) log.LogDataLong("expectedNumber", expected);
    SmtpResponse* reply = readSmtpResponse(label, sp, log);
    if (!reply) return false;
    replies.add(reply);
    status = reply->m_status;
    reply->getFullResponse(text);
    text.trim2();
    return reply->isSuccess() || status == expected;
}

bool SmtpConnImpl::smtpQuit(LogBase& log, ProgressMonitor* pm) {
    LogContextExitor ctx(log, "smtpQuit");
    SocketParams sp(pm);
    if (!sendCmdToSmtp("QUIT\r\n", false, sp, log)) return false;
    SmtpResponse* reply = readSmtpResponse("QUIT\r\n", sp, log);
    const bool ok = reply && reply->isSuccess();
    delete reply;
    return ok;
}

bool SmtpConnImpl::smtpRset(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpRset");
    // An RSET after a failure leaves the failing command's status visible.
    const StringBuffer reason(m_failReason);
    const int status = m_lastSmtpStatus;
    const StringBuffer msg(m_lastSmtpStatusMsg);
    log.LogInfo("Sending RSET command.");
    SmtpReplyList replies;
    const bool ok = smtpSendGet2(replies, "RSET\r\n", 250, sp, log);
    if (!ok) closeSmtpConnection2();
    m_failReason.setString(reason);
    m_lastSmtpStatus = status;
    m_lastSmtpStatusMsg.setString(msg);
    return ok;
}

bool SmtpConnImpl::smtpNoop(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "smtpNoop");
    SmtpReplyList replies;
    const bool ok = smtpSendGet2(replies, "NOOP\r\n", 250, sp, log);
    if (!ok) closeSmtpConnection2();
    return ok;
}

bool SmtpConnImpl::smtpRawCommand(XString& command, const char* charset, bool base64, XString& reply, SocketParams& sp,
                                  LogBase& log) {
    LogContextExitor ctx(log, "smtpRawCommand");
    reply.clear();
    XString cmd;
    cmd.copyFromX(command);
    if (cmd.endsWithUtf8("\r\n", false)) cmd.shortenNumUtf8Bytes(2);
    DataBuffer bytes;
    cmd.toStringBytes(charset, false, bytes);
    if (bytes.getSize() == 0) {
        log.LogError("Zero-length command!");
        return false;
    }
    StringBuffer line;
    if (base64)
        ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), line);
    else
        line.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    line.append("\r\n");
    SmtpReplyList replies;
    smtpSendGet2(replies, line.getString(), 250, sp, log);
    SmtpResponse* last = replies.last();
    if (!last) return false;
    StringBuffer text;
    last->getFullResponse(text);
    reply.setFromSbUtf8(text);
    return true;
}

bool SmtpConnImpl::closeSmtpConnection(SocketParams& sp, LogBase& log) {
    if (!m_socket) return true;
    resetConnectionFields();
    if (m_socket->isSsh()) {
        SocketParams channelSp(sp.m_progressMonitor);
        const bool ok = m_socket->sshCloseChannel(channelSp, log);
        if (!m_socket->isSsh()) {
            m_socket->sockClose(true, true, 60, log, sp.m_progressMonitor, false);
            adoptSocket(nullptr);
        }
        return ok;
    }
    m_socket->sockClose(true, true, 60, log, sp.m_progressMonitor, false);
    adoptSocket(nullptr);
    return true;
}

bool SmtpConnImpl::closeSmtpConnection2() {
    LogNull quiet;
    SocketParams sp(nullptr);
    return closeSmtpConnection(sp, quiet);
}

void SmtpConnImpl::closeSmtpSocket() {
    LogNull quiet;
    m_authenticated = false;
    if (m_socket) {
        m_socket->sockClose(true, true, 60, quiet, nullptr, false);
        adoptSocket(nullptr);
    }
    resetConnectionFields();
}

bool SmtpConnImpl::isConnected2(LogBase& log) { return m_socket && m_socket->isSock2Connected(true, log); }

bool SmtpConnImpl::isSshTunnel(LogBase& log) {
    (void)log;
    return m_socket && m_socket->isSsh();
}

bool SmtpConnImpl::useSshTunnel(SshTunnel* tunnel) {
    if (!tunnel) return false;
    Socket2* s = Socket2::createNewSocket2();
    if (!s) return false;
    s->incRefCount();
    s->takeSshTunnel(tunnel, Socket2::kNoChannel);
    closeSmtpConnection2();
    adoptSocket(s);
    return true;
}

bool SmtpConnImpl::sshTunnel(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log) {
    Socket2* s = Socket2::createNewSocket2();
    if (!s) return false;
    s->incRefCount();
    closeSmtpConnection2();
    adoptSocket(s);
    return m_socket->sshTunnel(host, port, settings, sp, log);
}

SshTunnel* SmtpConnImpl::getSshTransport() { return m_socket ? m_socket->getSshTunnelRef() : nullptr; }

bool SmtpConnImpl::sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    return m_socket && m_socket->sshAuthenticatePw(login, password, sp, log);
}

bool SmtpConnImpl::sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) {
    return m_socket && m_socket->sshAuthenticatePk(login, key, sp, log);
}

bool SmtpConnImpl::sshCloseTunnel(SocketParams& sp, LogBase& log) {
    if (!m_socket) {
        log.LogInfo("No SMTP socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    resetConnectionFields();
    m_socket->sshCloseTunnel(sp, log);
    adoptSocket(nullptr);
    return true;
}

void SmtpConnImpl::setSoSndBuf(unsigned size, LogBase& log) {
    if (size && m_socket) m_socket->setSoSndBuf(size, log);
}

void SmtpConnImpl::setSoRcvBuf(unsigned size, LogBase& log) {
    if (size && m_socket) m_socket->setSoRcvBuf(size, log);
}

bool SmtpConnImpl::getRemoteServerCerts(std::vector<DataBuffer>& out) {
    out.clear();
    return m_socket && m_socket->getRemoteServerCerts(out);
}

bool SmtpConnImpl::getRemoteServerCertVerified() const { return m_socket && m_socket->getRemoteServerCertVerified(); }
