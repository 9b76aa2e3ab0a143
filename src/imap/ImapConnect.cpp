// Connecting: the transport (direct, proxy or an SSH channel), implicit TLS,
// the greeting and STARTTLS; the SSH tunnel operations.
#include "core/LogBase.h"
#include "core/XString.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "tls/_clsTls.h"

namespace {

Socket2* newConnection() {
    Socket2* s = Socket2::createNewSocket2();
    if (s) s->incRefCount();
    return s;
}

}  // namespace

bool _lvImap::connectToImapServer(const StringBuffer& host, int port, StringBuffer& greetingOut, _clsTls& tls,
                                  SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "connectToImapServer");
    sp.initFlags();
    m_numEmailsInMailbox = 0;
    m_idling = false;
    m_literalPlus = false;
    greetingOut.clear();
    if (port == 0) port = 143;
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);
    StringBuffer info("Connecting to IMAP server at ");
    info.append(host);
    info.appendChar(':');
    info.append(port);
    appendInfoToSessionLog(info.getString());

    imapDisconnect(log, sp);
    if (!m_socket) {
        m_socket = newConnection();
        if (!m_socket) return false;
    }
    if (!m_socket->socket2Connect(host, port, m_ssl, tls, m_readTimeoutMs, sp, log)) {
        if (!m_socket->isSsh()) {
            m_socket->decRefCount();
            m_socket = nullptr;
        }
        appendErrorToSessionLog("Connect Failed.");
        return false;
    }
    m_socket->setTcpNoDelay(true, log);
    m_socket->SetKeepAlive(true, log);
    if (tls.get_SoRcvBuf()) m_socket->setSoRcvBuf(unsigned(tls.get_SoRcvBuf()), log);
    if (tls.get_SoSndBuf()) m_socket->setSoSndBuf(unsigned(tls.get_SoSndBuf()), log);
    m_socket->logConnectionType(log);

    appendResponseStartToSessionLog();
    if (!getServerResponseLine2(greetingOut, log, sp)) {
        log.LogError("Failed to get greeting.");
        appendErrorToSessionLog("Connect Failed (3)");
        return false;
    }
    appendResponseLineToSessionLog(greetingOut);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", greetingOut.getString());
    if (log.m_verboseLogging) log.LogDataTrimmed("ImapCmdResp", greetingOut);
    scanCapabilities(greetingOut);
    if (!m_startTls) return true;

    ImapResultSet rs;
    const bool completed = cmdNoArgs("STARTTLS", rs, log, sp);
    StringBuffer text;
    rs.toStringBuffer(text);
    text.trim2();
    log.LogDataSb("startTlsResponse", text);
    if (!m_socket || !completed) return false;
    // A refusal means no TLS: nothing is sent over a connection the caller
    // asked to protect.
    if (!rs.isOK(false, log)) {
        log.LogError("The IMAP server refused STARTTLS.");
        imapDisconnect(log, sp);
        return false;
    }
    log.LogDataLong("SslProtocol", tls.tlsProtocolCode());
    // Bytes that arrived behind the OK came unprotected: convertToTls
    // discards them and fails.
    if (!m_socket->convertToTls(host, tls, m_readTimeoutMs, sp, log)) {
        imapDisconnect(log, sp);
        return false;
    }
    // What the server announced before TLS may have been forged.
    m_literalPlus = false;
    return true;
}

bool _lvImap::useSshTunnel(SshTunnel* tunnel, LogBase& log) {
    if (!tunnel) {
        log.LogError("No SSH tunnel.");
        return false;
    }
    closeImapSocket();
    m_socket = newConnection();
    if (!m_socket) return false;
    m_socket->takeSshTunnel(tunnel, Socket2::kNoChannel);
    return true;
}

bool _lvImap::sshOpenTunnel(const StringBuffer& sshHost, int sshPort, _clsTcp& tcpSettings, LogBase& log,
                            SocketParams& sp) {
    closeImapSocket();
    m_socket = newConnection();
    if (!m_socket) return false;
    return m_socket->sshTunnel(sshHost, sshPort, tcpSettings, sp, log);
}

bool _lvImap::sshAuthenticatePw(XString& user, XString& password, LogBase& log, SocketParams& sp) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    return m_socket->sshAuthenticatePw(user, password, sp, log);
}

bool _lvImap::sshAuthenticatePk(XString& user, _lvPublicKey& key, LogBase& log, SocketParams& sp) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    return m_socket->sshAuthenticatePk(user, key, sp, log);
}

bool _lvImap::sshCloseTunnel(SocketParams& sp, LogBase& log) {
    if (!m_socket) {
        if (log.m_verboseLogging) log.LogInfo("No IMAP socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    m_socket->sshCloseTunnel(sp, log);
    return true;
}
