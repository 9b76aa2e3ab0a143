#include "ftp/ClsFtp2.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "keys/ClsSecureString.h"
#include "x509/ClsCert.h"

ClsFtp2::ClsFtp2() {
    setClassNumber(kClassNumber);
    put_HttpProxyForHttp(false);
}

ClsFtp2::~ClsFtp2() = default;

ClsFtp2* ClsFtp2::createNewCls() { return new (std::nothrow) ClsFtp2(); }

void ClsFtp2::dotNetDispose() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    LogNull quiet;
    SocketParams sp(nullptr);
    m_engine.closeControlConnection(false, quiet, sp);
}

void ClsFtp2::enterContext(const char* methodName) {
    if (m_freshLogPerCall)
        enterContextBase(methodName);
    else
        m_log.EnterContext(methodName, true);
}

void ClsFtp2::logProgressState(ProgressEvent* progress, LogBase& log) {
    switch (m_progLang.load()) {
        case 10:
        case 11:
        case 12:
        case 14:
        case 15:
        case 16: return;
        default: break;
    }
    LogContextExitor ctx(log, "ProgressMonitoring");
    log.LogData("enabled", progress ? "yes" : "no");
    log.LogDataLong("heartbeatMs", get_HeartbeatMs());
    log.LogDataLong("sendBufferSize", m_engine.m_sendBufferSize);
}

void ClsFtp2::logFtpServerInfo(LogBase& log) {
    LogContextExitor ctx(log, "ftpServerInfo");
    DataBuffer greeting;
    m_engine.get_Greeting(greeting);
    if (greeting.getSize() != 0) {
        StringBuffer sb;
        sb.appendN(reinterpret_cast<const char*>(greeting.getData2()), greeting.getSize());
        log.LogDataSb("greeting", sb);
    }
    if (m_engine.m_featReply.getSize() != 0) log.LogDataSb("features", m_engine.m_featReply);
    if (m_engine.m_systReply.getSize() != 0) log.LogDataSb("syst", m_engine.m_systReply);
}

void ClsFtp2::logGreeting(LogBase& log) {
    DataBuffer greeting;
    m_engine.get_Greeting(greeting);
    StringBuffer sb;
    sb.appendN(reinterpret_cast<const char*>(greeting.getData2()), greeting.getSize());
    log.LogDataSb("originalGreeting", sb);
}

bool ClsFtp2::getOpenLocalFileNonExclusive() {
    return m_log.m_uncommonOptions.containsSubstringNoCase("OpenNonExclusive");
}

// ---- connection and login ----

void ClsFtp2::get_Hostname(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_engine.get_Hostname(sb);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::put_Hostname(XString& in) {
    CritSecExitor cs(this);
    StringBuffer host;
    host.append(in.getUtf8());
    const unsigned n = host.getSize() < 200 ? host.getSize() : 200;
    if (host.is7bit(n)) {
        host.trim2();
        host.removeCharOccurances('/');
        host.toLowerCase();
        if (host.beginsWith("ftp:")) host.replaceAllOccurances("ftp:", "");
    }
    m_engine.put_Hostname(host.getString());
}

void ClsFtp2::get_Username(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_engine.get_UsernameUtf8(sb);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::put_Username(XString& in) {
    CritSecExitor cs(this);
    m_engine.put_UsernameUtf8(in.getUtf8());
}

void ClsFtp2::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    m_engine.get_FtpPassword(out);
}

void ClsFtp2::put_Password(XString& in) {
    CritSecExitor cs(this);
    enterContextLight("put_Password");
    m_engine.put_FtpPassword(in);
    m_log.LeaveContext();
}

bool ClsFtp2::SetPassword(ClsSecureString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPassword");
    XString plain;
    plain.setSecureX(true);
    password.getSecStringX(plain, m_log);
    m_engine.put_FtpPassword(plain);
    return true;
}

void ClsFtp2::get_Account(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_engine.get_AccountUtf8(sb);
    out.setSecureX(true);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::put_Account(XString& in) {
    CritSecExitor cs(this);
    in.setSecureX(true);
    m_engine.put_AccountUtf8(in.getUtf8());
}

void ClsFtp2::get_ProxyHostname(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_proxyHostname.getString());
}

void ClsFtp2::put_ProxyHostname(XString& in) {
    CritSecExitor cs(this);
    m_proxyHostname.setString(in.getUtf8());
    m_proxyHostname.toLowerCase();
    m_proxyHostname.replaceAllOccurances("http://", "");
    m_proxyHostname.replaceAllOccurances("https://", "");
    m_proxyHostname.removeCharOccurances('/');
}

void ClsFtp2::get_ProxyUsername(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_proxyUsername);
}

void ClsFtp2::put_ProxyUsername(XString& in) {
    CritSecExitor cs(this);
    m_proxyUsername.copyFromX(in);
}

void ClsFtp2::get_ProxyPassword(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    LogNull quiet;
    m_proxyPassword.getSecStringX(m_proxyPasswordKey, out, quiet);
}

void ClsFtp2::put_ProxyPassword(XString& in) {
    CritSecExitor cs(this);
    in.setSecureX(true);
    LogNull quiet;
    m_proxyPassword.setSecString(m_proxyPasswordKey, in.getUtf8(), quiet);
}

void ClsFtp2::get_CommandCharset(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_engine.m_commandCharset.getString());
}

void ClsFtp2::put_CommandCharset(XString& in) {
    CritSecExitor cs(this);
    StringBuffer name;
    name.append(in.getUtf8());
    name.toLowerCase();
    name.trim2();
    if (name.equals("utf8")) name.setString("utf-8");
    m_engine.m_commandCharset.setString(name);
}

void ClsFtp2::get_DataProtection(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_engine.m_dataProtection.getString());
}

void ClsFtp2::put_DataProtection(XString& in) {
    CritSecExitor cs(this);
    StringBuffer level;
    level.append(in.getUtf8());
    level.trim2();
    level.toLowerCase();
    if (level.equals("control") || level.equals("clear") || level.equals("private"))
        m_engine.m_dataProtection.setString(level);
}

// ---- data connections and transfers ----

void ClsFtp2::get_ForcePortIpAddress(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_engine.get_ForcePortIpAddress(sb);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::put_ForcePortIpAddress(XString& in) {
    CritSecExitor cs(this);
    m_engine.put_ForcePortIpAddress(in.getUtf8());
}

int ClsFtp2::get_ProgressMonSize() const {
    const int64_t size = m_engine.m_progressMonSize64;
    return (size < 0 || size > INT32_MAX) ? -1 : int(size);
}

// ---- listings ----

void ClsFtp2::get_ListPattern(XString& out) { out.setFromUtf8(m_engine.m_listPattern.getString()); }

void ClsFtp2::put_ListPattern(XString& in) {
    CritSecExitor cs(this);
    m_engine.setListPattern(in.getUtf8());
}

void ClsFtp2::get_DirListingCharset(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_engine.m_dirListingCharset.getString());
}

void ClsFtp2::put_DirListingCharset(XString& in) {
    CritSecExitor cs(this);
    m_engine.m_dirListingCharset.setString(in.getUtf8());
}

// ---- state ----

void ClsFtp2::get_Greeting(XString& out) {
    CritSecExitor cs(this);
    DataBuffer greeting;
    m_engine.get_Greeting(greeting);
    out.clear();
    out.appendAnsiN(reinterpret_cast<const char*>(greeting.getData2()), greeting.getSize());
}

void ClsFtp2::get_LastReply(XString& out) {
    StringBuffer sb;
    m_engine.getLastReply(sb);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::get_SessionLog(XString& out) {
    StringBuffer sb;
    m_engine.getSessionLog(sb);
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::ClearSessionLog() {
    CritSecExitor cs(this);
    m_engine.ClearSessionLog();
}

void ClsFtp2::get_AsyncBytesSentStr(XString& out) {
    StringBuffer sb;
    sb.appendInt64(get_AsyncBytesSent64());
    out.setFromUtf8(sb.getString());
}

void ClsFtp2::get_AsyncBytesReceivedStr(XString& out) {
    StringBuffer sb;
    sb.appendInt64(get_AsyncBytesReceived64());
    out.setFromUtf8(sb.getString());
}

bool ClsFtp2::SetOption(XString& option) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetOption");
    StringBuffer name;
    name.append(option.getUtf8());
    name.trim2();
    if (name.equalsIgnoreCase("Microsoft-TLS-1.2-Workaround")) {
        m_engine.m_msTls12Workaround = true;
        return true;
    }
    if (name.equalsIgnoreCase("No-Microsoft-TLS-1.2-Workaround")) {
        m_engine.m_msTls12Workaround = false;
        return true;
    }
    m_log.LogDataX("unknownOption", option);
    return false;
}

ClsCert* ClsFtp2::GetSslServerCert() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSslServerCert");
    std::vector<DataBuffer> ders;
    ClsCert* cert = nullptr;
    if (!m_engine.getRemoteServerCerts(ders, &m_log) || ders.empty()) {
        m_log.LogError("Failed to get remote server cert.");
    } else {
        cert = ClsCert::createNewCls();
        if (cert && !cert->loadFromBinary(ders[0], m_log)) {
            cert->deleteSelf();
            cert = nullptr;
        }
        if (!cert) m_log.LogError("Failed to create cert.");
    }
    logSuccessFailure(cert != nullptr);
    return cert;
}

// ---- synchronisation settings ----

namespace {

void copyLocked(ClsFtp2& ftp, XString& from, XString& to) {
    CritSecExitor cs(&ftp);
    to.copyFromX(from);
}

}  // namespace

void ClsFtp2::get_SyncMustMatch(XString& out) { copyLocked(*this, m_matchSpec.m_mustMatch, out); }
void ClsFtp2::put_SyncMustMatch(XString& in) { copyLocked(*this, in, m_matchSpec.m_mustMatch); }
void ClsFtp2::get_SyncMustNotMatch(XString& out) { copyLocked(*this, m_matchSpec.m_mustNotMatch, out); }
void ClsFtp2::put_SyncMustNotMatch(XString& in) { copyLocked(*this, in, m_matchSpec.m_mustNotMatch); }
void ClsFtp2::get_SyncMustMatchDir(XString& out) { copyLocked(*this, m_matchSpec.m_mustMatchDir, out); }
void ClsFtp2::put_SyncMustMatchDir(XString& in) { copyLocked(*this, in, m_matchSpec.m_mustMatchDir); }
void ClsFtp2::get_SyncMustNotMatchDir(XString& out) { copyLocked(*this, m_matchSpec.m_mustNotMatchDir, out); }
void ClsFtp2::put_SyncMustNotMatchDir(XString& in) { copyLocked(*this, in, m_matchSpec.m_mustNotMatchDir); }

void ClsFtp2::get_SyncedFiles(XString& out) {
    CritSecExitor cs(this);
    m_syncedFiles.trim2();
    out.setFromSbUtf8(m_syncedFiles);
}

void ClsFtp2::put_SyncedFiles(XString& in) {
    CritSecExitor cs(this);
    m_syncedFiles.setString(in.getUtf8());
}

void ClsFtp2::get_SyncPreview(XString& out) {
    StringBuffer sb;
    m_syncPreview.toSb(sb);
    out.setFromSbUtf8(sb);
}
