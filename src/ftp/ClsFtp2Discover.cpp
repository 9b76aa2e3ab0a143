// Finding working settings by trying them: the fourteen connection
// profiles of DetermineSettings, and the FTP-proxy login methods of
// DetermineProxyMethod. Both run the component's own public methods with
// the caller's settings changed for the run, logging into one call's log.
//
// A profile without TLS asks the server's features first and sends no
// password to a server that offers AUTH TLS or AUTH SSL: discovery never
// puts the password on the wire in clear where it could have been
// protected.
#include <string>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "ftp/ClsFtp2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

enum class Secure { none, authTls, authSsl, implicit };

struct Profile {
    const char* name;
    int port;
    bool passive;
    Secure tls;
    bool ccc;
    bool useHostAddr;
    bool noEpsv;
    const char* tag;
};

constexpr Profile kProfiles[] = {
    {"NonSecure_Passive", 21, true, Secure::none, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\">"},
    {"NonSecure_Passive_UseHostAddr", 21, true, Secure::none, false, true, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\" useHostAddr=\"true\">"},
    {"NonSecure_Active", 21, false, Secure::none, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"nonsecure\">"},
    {"AuthTls_Passive", 21, true, Secure::authTls, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth tls\" ccc=\"false\">"},
    {"AuthTls_Active", 21, false, Secure::authTls, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"false\">"},
    {"ImplicitSSL_Passive_Port990", 990, true, Secure::implicit, false, false, false,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port990", 990, false, Secure::implicit, false, false, false,
     "<result port=\"990\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"AuthSsl_Passive", 21, true, Secure::authSsl, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"auth ssl\">"},
    {"AuthSsl_Active", 21, false, Secure::authSsl, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\">"},
    {"AuthTls_Active_CCC", 21, false, Secure::authTls, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"true\">"},
    {"AuthSsl_Active_CCC", 21, false, Secure::authSsl, true, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\" ccc=\"true\">"},
    {"ImplicitSSL_Passive_Port21", 21, true, Secure::implicit, false, false, false,
     "<result port=\"21\" mode=\"passive\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Active_Port21", 21, false, Secure::implicit, false, false, false,
     "<result port=\"21\" mode=\"active\" connectType=\"implicit ssl\">"},
    {"ImplicitSSL_Passive_Port990_NoEpsv", 990, true, Secure::implicit, false, false, true,
     "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">"},
};

constexpr int kProxyMethodOrder[] = {3, 1, 2, 4, 5, 6, 7, 8};

}  // namespace

bool ClsFtp2::trySettingsProfile(int number, LogBase& log) {
    const Profile& p = kProfiles[number - 1];
    m_engine.put_Port(p.port);
    m_engine.m_passive = p.passive;
    m_engine.m_authTls = p.tls == Secure::authTls;
    m_engine.m_authSsl = p.tls == Secure::authSsl;
    m_engine.m_implicitTls = p.tls == Secure::implicit;
    m_engine.m_passiveUseHostAddr = p.useHostAddr;
    if (p.noEpsv) put_UseEpsv(false);
    if (p.tls == Secure::none) {
        if (!ConnectOnly(nullptr)) return false;
        SocketParams sp(nullptr);
        StringBuffer features;
        const bool featOk = m_engine.feat(m_proxyMethod != 0, features, log, sp);
        if (featOk && (features.containsSubstringNoCase("AUTH TLS") || features.containsSubstringNoCase("AUTH SSL"))) {
            log.LogError("The server offers TLS; the password is not sent to it in clear.");
            return false;
        }
        if (!LoginAfterConnectOnly(nullptr)) return false;
    } else if (!Connect(nullptr)) {
        return false;
    }
    if (p.ccc && !ClearControlChannel(nullptr)) return false;
    XString pattern, scratch;
    pattern.setFromUtf8("*");
    return GetTextDirListing(pattern, scratch, nullptr);
}

bool ClsFtp2::DetermineSettings(XString& report, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("DetermineSettings");
    LogBase& log = m_log;
    report.clear();
    {
        ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
        SocketParams sp(pmp.getPm());
        m_engine.closeControlConnection(false, log, sp);
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n";

    const bool passive = m_engine.m_passive, authTls = m_engine.m_authTls, authSsl = m_engine.m_authSsl,
               implicit = m_engine.m_implicitTls, useHostAddr = m_engine.m_passiveUseHostAddr,
               keepLog = m_engine.get_KeepLog(), autoFix = m_autoFix;
    const int port = m_engine.get_Port(), readTimeout = get_ReadTimeout(), connectTimeout = get_ConnectTimeoutMs(),
              idleTimeout = m_engine.get_IdleTimeoutMs();
    StringBuffer savedSessionLog;
    m_engine.getSessionLog(savedSessionLog);
    m_engine.ClearSessionLog();

    m_engine.put_KeepLog(true);
    m_engine.put_ReceiveTimeoutMs(4000);
    put_ConnectTimeoutMs(4000);
    m_engine.put_IdleTimeoutMs(4000);
    m_autoFix = false;
    m_engine.m_passiveUseHostAddr = false;
    m_freshLogPerCall = false;

    bool succeeded[15] = {};
    int listed = 0;
    for (int number = 1; number <= 14; ++number) {
        if ((number == 2 && succeeded[1]) || (number == 12 && succeeded[6]) || (number == 13 && succeeded[7]) ||
            (number == 14 && listed != 0))
            continue;
        const Profile& p = kProfiles[number - 1];
        LogContextExitor ctx(log, p.name);
        const bool ok = trySettingsProfile(number, log);
        Disconnect(nullptr);
        succeeded[number] = ok;
        if (ok) ++listed;
        out += std::string(p.tag) + (ok ? "Success" : "Failed") + "</result>\r\n";
        StringBuffer sessionLog;
        m_engine.getSessionLog(sessionLog);
        log.LogDataSb("sessionLog", sessionLog);
        m_engine.ClearSessionLog();
        log.LogData("result", ok ? "Success" : "Failed");
    }
    out += "</FtpSettingsReport>\r\n";

    // UseEpsv stays as the last profile left it.
    m_engine.m_passive = passive;
    m_engine.put_Port(port);
    m_engine.m_authTls = authTls;
    m_engine.m_authSsl = authSsl;
    m_engine.m_implicitTls = implicit;
    m_engine.m_passiveUseHostAddr = useHostAddr;
    m_engine.put_ReceiveTimeoutMs(readTimeout * 1000);
    put_ConnectTimeoutMs(connectTimeout);
    m_engine.put_IdleTimeoutMs(idleTimeout);
    m_engine.put_KeepLog(keepLog);
    m_autoFix = autoFix;
    m_engine.setSessionLog(savedSessionLog);
    m_freshLogPerCall = true;
    report.setFromUtf8(out.c_str());
    log.LeaveContext();
    return true;
}

int ClsFtp2::DetermineProxyMethod(ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("DetermineProxyMethod");
    LogBase& log = m_log;
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    XString password;
    password.setSecureX(true);
    {
        LogNull quiet;
        m_proxyPassword.getSecStringX(m_proxyPasswordKey, password, quiet);
    }
    m_engine.closeControlConnection(false, log, sp);
    m_freshLogPerCall = false;

    int found = 0;
    for (int method : kProxyMethodOrder) {
        m_proxyMethod = method;
        LogContextExitor ctx(log, ("ProxyMethod_" + std::to_string(method)).c_str());
        if (!ConnectOnly(progress)) {
            found = -1;
            break;
        }
        const bool loggedIn = m_engine.LoginProxy(method, m_proxyUsername.getUtf8(), password, log, sp);
        const bool aborted = sp.m_aborted || sp.spAbortCheck(log);
        m_engine.closeControlConnection(false, log, sp);
        if (aborted) {
            found = -1;
            break;
        }
        if (loggedIn) {
            found = method;
            break;
        }
    }
    m_freshLogPerCall = true;
    log.LogDataLong("proxyMethod", found);
    log.LeaveContext();
    return found;
}
