#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "ftp/ClsFtp2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

// The connection broke before the server's greeting arrived: worth one more
// try.
bool brokeBeforeGreeting(ClsFtp2& ftp) {
    XString xml;
    ftp.get_LastErrorXml(xml);
    const char* text = xml.getUtf8();
    return std::strstr(text, "SOCKET_ERROR") && std::strstr(text, "<initialResponse></initialResponse>");
}

}  // namespace

bool ClsFtp2::Connect(ProgressEvent* progress) { return connectWithRetry(progress, "Connect_Ftp2", true); }

bool ClsFtp2::ConnectOnly(ProgressEvent* progress) { return connectWithRetry(progress, "ConnectOnly_Ftp2", false); }

bool ClsFtp2::LoginAfterConnectOnly(ProgressEvent* progress) {
    return connectInner(progress, "LoginAfterConnectOnly", false, true);
}

bool ClsFtp2::connectWithRetry(ProgressEvent* progress, const char* contextName, bool login) {
    CritSecExitor cs(this);
    if (connectInner(progress, contextName, true, login)) return true;
    if (!brokeBeforeGreeting(*this)) return false;
    Psdk::sleepMs(500);
    return connectInner(progress, contextName, true, login);
}

bool ClsFtp2::connectInner(ProgressEvent* progress, const char* contextName, bool connect, bool login) {
    CritSecExitor cs(this);
    enterContext(contextName);
    LogBase& log = m_log;
    m_engine.markDirCacheStale();
    if (connect) m_engine.clearControlIsExplicitTls();
    checkSetPersistDataListenSocket(log);
    logProgressState(progress, log);
    if (connect) {
        autoFixConnectSettings(log);
        m_connectFailReason = 0;
    }
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());

    bool ok = true;
    if (connect) {
        if (m_engine.m_implicitTls) log.LogInfo("Using Implicit SSL");
        log.LogDataLong("ImplicitSsl", m_engine.m_implicitTls ? 1 : 0);
        log.LogDataLong("AuthTls", m_engine.m_authTls ? 1 : 0);
        log.LogDataLong("AuthSsl", m_engine.m_authSsl ? 1 : 0);
        if (m_clientIpAddress.getSize() != 0) log.LogDataSb("ClientIpAddr", m_clientIpAddress);
        SocketParams csp(pmp.getPm());
        if (m_proxyMethod != 0) {
            ok = m_engine.ftpProxyConnect(*this, m_proxyHostname.getString(), m_proxyPort, csp, log);
            if (!ok) log.LogError("Failed to connect to FTP proxy.");
        } else {
            ok = m_engine.ftpConnect(*this, csp, log);
            if (!ok) log.LogError("Failed to connect to FTP server.");
        }
        m_connectFailReason = int(csp.m_connectFailReason);
        // A refusal before any reason was known still reports a failure.
        if (!ok && m_connectFailReason == 0) m_connectFailReason = 200;
    }
    if (ok && login) ok = loginSteps(sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsFtp2::loginSteps(SocketParams& sp, LogBase& log) {
    StringBuffer user;
    m_engine.get_UsernameUtf8(user);
    user.trim2();
    user.toLowerCase();
    int code = 0;
    StringBuffer reply;
    if (user.equals("site-auth")) {
        log.LogInfo("Sending SITE AUTH ");
        if (!m_engine.simpleCommandUtf8("SITE", "AUTH", false, 200, 299, code, reply, sp, log)) return false;
        return m_engine.sendDeferredPbszProt(log, sp);
    }
    if (m_proxyMethod != 0) {
        log.LogDataLong("ProxyMethod", m_proxyMethod);
        log.LogDataX("ProxyUsername", m_proxyUsername);
        XString password;
        password.setSecureX(true);
        LogNull quiet;
        m_proxyPassword.getSecStringX(m_proxyPasswordKey, password, quiet);
        if (!m_engine.LoginProxy(m_proxyMethod, m_proxyUsername.getUtf8(), password, log, sp)) {
            m_connectFailReason = 301;
            return false;
        }
        log.LogInfo("Login successful.");
    } else if (user.getSize() == 0) {
        log.LogInfo("Skipping authentication, no username");
    } else {
        log.LogInfo("Logging in...");
        if (!m_engine.Login(log, sp)) {
            m_connectFailReason = 301;
            m_engine.closeControlConnection(false, log, sp);
            return false;
        }
        log.LogInfo("Login successful.");
    }

    if (m_autoSyst) {
        StringBuffer syst;
        if (m_engine.syst(syst, log, sp)) {
            log.LogDataSb("Syst", syst);
            if (syst.containsSubstring("MVS z/OS")) {
                log.LogInfo("FEAT command not supported on this type of FTP server.");
                m_autoFeat = false;
            }
        } else {
            log.LogError("SYST command failed");
            if (!connectionKept(sp, log)) return false;
        }
    } else {
        log.LogInfo("Did not automatically send SYST command after connect.");
    }

    if (m_autoFeat) {
        StringBuffer feat;
        if (!m_engine.feat(m_proxyMethod != 0, feat, log, sp)) {
            log.LogError("FEAT command failed");
            if (!connectionKept(sp, log)) return false;
        }
    } else {
        log.LogInfo("Did not automatically send FEAT command after connect.");
    }
    if (m_autoOptsUtf8 && m_engine.m_serverSupportsUtf8) {
        log.LogInfo("Sending OPTS UTF8 ON");
        if (!m_engine.optsUtf8(log, sp) && (sp.m_aborted || sp.m_connClosed || sp.m_fatalError)) return false;
    }
    return m_engine.sendDeferredPbszProt(log, sp);
}

// A refused SYST or FEAT leaves the session usable; one that lost the
// connection (a reply past its caps closes it) fails the connect, which
// would otherwise report a session that is gone.
bool ClsFtp2::connectionKept(SocketParams& sp, LogBase& log) {
    if (m_engine.isConnected(false, sp, log)) return true;
    log.LogError("The connection was lost after the login.");
    return false;
}

void ClsFtp2::autoFixConnectSettings(LogBase& log) {
    if (!m_autoFix) return;
    const int port = m_engine.get_Port();
    if (port == 990) {
        if (!m_engine.m_authTls && !m_engine.m_authSsl && m_engine.m_implicitTls) return;
        log.LogInfo("AutoFix: Using implicit SSL/TLS because port is 990.");
        log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        m_engine.m_authTls = false;
        m_engine.m_authSsl = false;
        m_engine.m_implicitTls = true;
    } else if (port == 21 && m_engine.m_implicitTls) {
        log.LogInfo("AutoFix: Port is 21, thefore should not be implicit SSL/TLS.");
        log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        m_engine.m_implicitTls = false;
    }
}

void ClsFtp2::checkHttpProxyPassive(LogBase& log) {
    if (m_engine.m_passive || !hasHttpProxy()) return;
    log.LogInfo("Forcing passive mode because an HTTP proxy is used.");
    m_engine.m_passive = true;
}

void ClsFtp2::checkSetPersistDataListenSocket(LogBase& log) {
    const StringBuffer& options = log.m_uncommonOptions;
    if (!options.containsSubstringNoCase("PersistDataListenSocket")) return;
    m_engine.m_persistDataListenSocket = !options.containsSubstringNoCase("NoPersistDataListenSocket");
}

bool ClsFtp2::ConvertToTls(ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("ConvertToTls");
    logProgressState(progress, m_log);
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const bool ok = m_engine.authTls(*this, false, m_log, sp);
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}

bool ClsFtp2::ClearControlChannel(ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("ClearControlChannel");
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const bool ok = m_engine.clearControlChannel(m_log, sp);
    if (ok) m_log.LogInfo("Success.");
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}

bool ClsFtp2::Disconnect(ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("Disconnect");
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    m_engine.closeControlConnection(true, m_log, sp);
    logSuccessFailure(true);
    m_log.LeaveContext();
    return true;
}

bool ClsFtp2::CheckConnection(ProgressEvent* progress) {
    (void)progress;
    return get_IsConnected();
}

bool ClsFtp2::get_IsConnected() {
    LogNull quiet;
    SocketParams sp(nullptr);
    return m_engine.isConnected(false, sp, quiet);
}

void ClsFtp2::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(unsigned(ms));
}
