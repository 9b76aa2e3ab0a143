// Opening the control connection, the greeting, implicit TLS and AUTH
// TLS/SSL, and the PBSZ/PROT decision before each data connection.
#include <cstdlib>
#include <cstring>

#include "core/LogBase.h"
#include "ftp/_lvFtp2.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "tls/_clsTls.h"

namespace {

bool optionSet(LogBase& log, const char* keyword) { return log.m_uncommonOptions.containsSubstringNoCase(keyword); }

}  // namespace

void _lvFtp2::noteGreetingQuirks(LogBase& log) {
    const StringBuffer& g = m_greeting;
    if (g.containsSubstringNoCase("SecurePortal2000") || g.containsSubstring(" TANDEM") ||
        optionSet(log, "IGNORE_INTERMEDIATE_REPLY_BYTE_COUNT"))
        m_ignoreReplyByteCount = true;
    if (g.containsSubstringNoCase(" ProFTPD ")) m_serverIsProFtpd = true;
    if (g.containsSubstringNoCase("GIS FTP Server (java -1")) {
        log.LogInfo("Skipping the TYPE I command that is normally sent after login.");
        m_skipTypeAfterLogin = true;
    }
    if (g.containsSubstring("EDI-LOB FTP")) m_pbszBeforeLogin = false;
}

// FileZilla Server 1.1 and later refuse TLS data connections that do not
// resume the control connection's session.
void _lvFtp2::applyFileZillaRule(LogBase& log) {
    static const char kPrefix[] = "220-FileZilla Server ";
    if (!m_greeting.containsSubstring(kPrefix)) return;
    const unsigned at = sizeof kPrefix - 1;
    StringBuffer three;
    for (unsigned i = at; i < at + 3 && i < m_greeting.getSize(); ++i) three.appendChar(char(m_greeting.charAt(i)));
    const double version = atof(three.getString());
    log.LogDataSb("version", three);
    log.LogFloat("FileZillaServerVersion", version, 1);
    log.LogDataSb("greeting", m_greeting);
    if (version >= 1.1) {
        log.LogInfo("Forcing TLS session reuse for data connections because this is a FileZilla server.");
        m_forceDataSessionReuse = true;
    }
}

bool _lvFtp2::ftpConnect(_clsTls& tls, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "ftpConnect");
    sp.initFlags();
    m_connectVerified = false;
    m_setTimeMethod = 0;
    m_pbszSent = false;
    m_protLevel = ' ';
    m_lastStatusCode = 0;
    if (!newOrReusedSocket(false)) return false;
    m_modeZ = false;
    m_sessionLog.clear();
    m_dataConnCount = 0;
    log.LogDataSb("Hostname", m_hostname);
    log.LogDataLong("Port", m_port);
    if (m_implicitTls) log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("IdleTimeoutMs", m_idleTimeoutMs);

    int code = 0;
    StringBuffer reply;
    bool greeted = false;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_greeting.clear();
        m_controlTlsSession.clearSessionInfo();
        m_forceDataSessionReuse = false;
        if (!m_controlSocket && !newOrReusedSocket(false)) return false;
        m_controlSocket->set_tls13_enabled(false);
        m_indirectControl = false;
        if (!m_controlSocket->socket2Connect(m_hostname, m_port, m_implicitTls, tls, unsigned(m_idleTimeoutMs), sp,
                                             log)) {
            log.LogDataLong("ConnectFailReason", int(sp.m_connectFailReason));
            return false;
        }
        if (m_controlSocket->throughProxy()) {
            m_indirectControl = true;
            XString ip;
            if (LumvekSocket::dnsLookup(m_controlSocket->connectedHost(), unsigned(tls.get_ConnectTimeoutMs()), sp, log,
                                        ip)) {
                m_indirectDestIp.setString(ip.getUtf8());
                if (log.m_verboseLogging) log.LogDataSb("indirectDestIp", m_indirectDestIp);
            } else {
                log.LogError("Missing the indirect destination IP.");
                m_indirectControl = false;
            }
        }
        if (m_implicitTls) m_controlSocket->getSslSessionInfo(m_controlTlsSession);
        m_controlSocket->setTcpNoDelay(true, log);
        m_controlSocket->SetKeepAlive(true, log);
        logControlSocketOptions(log);
        const bool read = readCommandResponse(false, code, reply, sp, log);
        m_greeting.append(reply);
        if (read && code == 221 && attempt == 1) {
            // Some servers answer a first connection this way while they
            // start up; one more try is enough.
            log.LogInfo("Retrying after 221 initial response...");
            LogNull quiet;
            m_controlSocket->forcefulClose2(quiet);
            sp.initFlags();
            m_sessionLog.clear();
            continue;
        }
        greeted = read && code >= 200 && code <= 299;
        break;
    }
    if (greeted) {
        m_connectVerified = true;
    } else {
        sp.m_connectFailReason = 200;
        m_controlSocket->sockCloseNoLogging(true, true, unsigned(m_idleTimeoutMs), nullptr);
    }
    log.LogDataLong("initialStatus", code);
    log.LogDataSb("initialResponse", reply);
    noteGreetingQuirks(log);
    if (!greeted) return false;
    if (m_implicitTls) {
        applyFileZillaRule(log);
        return true;
    }
    if (!m_authTls && !m_authSsl) return true;
    log.LogInfo("converting to secure connection...");
    if (!authTls(tls, false, log, sp)) {
        sp.m_connectFailReason = 201;
        return false;
    }
    log.LogInfo("successfully converted to secure connection...");
    return true;
}

bool _lvFtp2::authTls(_clsTls& tls, bool afterLogin, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "authTls");
    m_controlIsExplicitTls = false;
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("AUTH", m_authTls ? "TLS" : "SSL", false, 200, 399, code, reply, sp, log)) return false;
    m_controlTlsSession.clearSessionInfo();
    m_forceDataSessionReuse = false;
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    m_controlSocket->set_tls13_enabled(false);
    if (!m_controlSocket->convertToTls(m_hostname, tls, unsigned(m_idleTimeoutMs), sp, log)) {
        log.LogError("Failed to convert channel to SSL/TLS");
        return false;
    }
    m_controlSocket->getSslSessionInfo(m_controlTlsSession);
    applyFileZillaRule(log);
    m_controlIsExplicitTls = true;

    const bool deferred = optionSet(log, "PbszAfterLogin");
    const bool now = afterLogin ? (!m_pbszBeforeLogin || deferred) : (m_pbszBeforeLogin && !deferred);
    if (!now) return true;
    return sendPbszProt(true, log, sp);
}

bool _lvFtp2::sendDeferredPbszProt(LogBase& log, SocketParams& sp) {
    // PROT P on a clear control connection would only break data connections.
    if (m_pbszSent || !isControlTls()) return true;
    if (m_pbszBeforeLogin && !optionSet(log, "PbszAfterLogin")) return true;
    return sendPbszProt(false, log, sp);
}

bool _lvFtp2::sendPbszProt(bool deferOn530, LogBase& log, SocketParams& sp) {
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("PBSZ", "0", false, 0, 999, code, reply, sp, log)) return false;
    if (deferOn530 && code == 530) {
        log.LogDataSb("PBSZ_reply", reply);
        log.LogInfo("Will retry PBSZ after the login...");
        m_pbszBeforeLogin = false;
        return true;
    }
    m_pbszSent = true;
    const bool ok = simpleCommandUtf8("PROT", "P", false, 0, 999, code, reply, sp, log);
    if (reply.containsSubstringNoCase("Fallback")) {
        log.LogInfo("Server chooses to fallback to unencrypted channel..");
        // Not taken as agreed: the next data connection asks again.
        m_protLevel = ' ';
    }
    return ok;
}

bool _lvFtp2::sendProt(char level, bool& ok200, int& code, StringBuffer& reply, SocketParams& sp, LogBase& log) {
    const char arg[2] = {level, 0};
    const bool ok = simpleCommandUtf8("PROT", arg, false, 0, 999, code, reply, sp, log);
    ok200 = ok && code >= 200 && code <= 299 && !reply.containsSubstringNoCase("Fallback");
    return ok;
}

bool _lvFtp2::checkSendPbszProtp(bool quiet, SocketParams& sp, LogBase& log, bool& dataProtected) {
    LogContextExitor ctx(log, "pbsz_protp", !quiet || log.m_verboseLogging);
    if (log.m_verboseLogging) {
        log.LogDataSb("dataProtection", m_dataProtection);
        log.LogDataBool("control_is_implicit_tls", m_implicitTls);
        log.LogDataBool("control_is_explicit_tls", m_controlIsExplicitTls);
    }
    dataProtected = false;
    const bool tlsControl = isControlTls();
    const bool clearAsked = m_dataProtection.equals("clear");
    if (m_dataProtection.equals("control") && !tlsControl) return true;
    if (clearAsked && !tlsControl) return true;
    dataProtected = !clearAsked;
    if (m_greeting.containsSubstring("Global eXchange Services Secure FTP") ||
        m_greeting.containsSubstring("RBCNG FTPS") || m_greeting.containsSubstring("EAS File Service"))
        return true;

    int code = 0;
    StringBuffer reply;
    const char wanted = dataProtected ? 'P' : 'C';
    if (wanted == 'P' && !m_pbszSent && !simpleCommandUtf8("PBSZ", "0", quiet, 0, 999, code, reply, sp, log))
        return false;
    if (m_protLevel == wanted) return true;
    bool agreed = false;
    if (!sendProt(wanted, agreed, code, reply, sp, log)) return false;
    if (agreed) return true;
    if (wanted == 'P') {
        // Protection was asked for (or follows from a TLS control
        // connection): data never falls back to the clear silently.
        if (reply.containsSubstringNoCase("Fallback"))
            log.LogError("Server chooses to fallback to unencrypted channel.");
        log.LogError("The server did not agree to PROT P; the data connection would not be protected.");
        log.LogDataLong("statusCode", code);
        return false;
    }
    if (code < 500 || code > 599) return true;
    // Clear data refused: the server insists on protection, which is safe.
    dataProtected = true;
    if (!m_pbszSent && !simpleCommandUtf8("PBSZ", "0", quiet, 0, 999, code, reply, sp, log)) {
        dataProtected = false;
        return false;
    }
    if (!sendProt('P', agreed, code, reply, sp, log) || !agreed) {
        log.LogError("The server refused both PROT C and PROT P.");
        dataProtected = false;
        return false;
    }
    return true;
}

bool _lvFtp2::clearControlChannel(LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "clearControlChannel");
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("CCC", nullptr, false, 200, 299, code, reply, sp, log)) return false;
    return m_controlSocket->convertFromTls(unsigned(m_idleTimeoutMs), sp, log);
}
