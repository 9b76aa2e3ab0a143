#include "ssh/ClsSshTunnel.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "frame/lvThread.h"
#include "keys/ClsSecureString.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"
#include "ssh/SshTunnelClient.h"
#include "ssh/SshTunnelWaker.h"

namespace {

// The progress monitor and socket state of one call.
struct TunnelCall {
    TunnelCall(ClsBase& c, ProgressEvent* progress)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()), 0),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};

}  // namespace

ClsSshTunnel* ClsSshTunnel::createNewCls() { return new (std::nothrow) ClsSshTunnel(); }

ClsSshTunnel::ClsSshTunnel() {
    setClassNumber(kClassNumber);
    m_inboundSocksPassword.setSecureX(true);
    m_managerWaker = SshTunnelWaker::create();
}

ClsSshTunnel::~ClsSshTunnel() {
    CritSecExitor cs(this);
    releaseTransport();
    {
        CritSecExitor clients(&m_clientsCs);
        for (TunnelClientEnd* c : m_clients) {
            c->m_stopClientThread = true;
            c->decRefCount();
        }
        m_clients.clear();
    }
    std::lock_guard<std::mutex> g(m_newClientsLock);
    for (TunnelClientNew* c : m_newClients) c->decRefCount();
    m_newClients.clear();
    m_inboundSocksPassword.secureClear();
    if (m_managerWaker) m_managerWaker->decRefCount();
}

// ---- properties ----

void ClsSshTunnel::getLogText(LumvekLog& log, XString& out) {
    StringBuffer s;
    log.copyLog(s);
    out.setFromSbUtf8(s);
}
void ClsSshTunnel::getLogPath(LumvekLog& log, XString& out) {
    StringBuffer s;
    log.getLogFilePath(s);
    out.setFromSbUtf8(s);
}
void ClsSshTunnel::get_DestHostname(XString& out) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    out.setFromSbUtf8(m_destHostname);
}
void ClsSshTunnel::put_DestHostname(XString& in) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_destHostname.setString(in.getUtf8());
    m_destHostname.trim2();
}
int ClsSshTunnel::get_DestPort() {
    std::lock_guard<std::mutex> g(m_settingsLock);
    return m_destPort;
}
void ClsSshTunnel::put_DestPort(int port) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_destPort = port;
}
void ClsSshTunnel::get_ListenBindIpAddress(XString& out) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    out.setFromSbUtf8(m_listenBindIpAddress);
}
void ClsSshTunnel::put_ListenBindIpAddress(XString& in) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_listenBindIpAddress.setString(in.getUtf8());
    m_listenBindIpAddress.trim2();
}
void ClsSshTunnel::get_OutboundBindIpAddress(XString& out) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    out.setFromSbUtf8(m_outboundBindIpAddress);
}
void ClsSshTunnel::put_OutboundBindIpAddress(XString& in) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_outboundBindIpAddress.setString(in.getUtf8());
}
void ClsSshTunnel::get_InboundSocksUsername(XString& out) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    out.copyFromX(m_inboundSocksUsername);
}
void ClsSshTunnel::put_InboundSocksUsername(XString& in) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_inboundSocksUsername.copyFromX(in);
}
void ClsSshTunnel::get_InboundSocksPassword(XString& out) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    out.copyFromX(m_inboundSocksPassword);
}
void ClsSshTunnel::put_InboundSocksPassword(XString& in) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_inboundSocksPassword.secureClear();
    m_inboundSocksPassword.copyFromX(in);
}
void ClsSshTunnel::get_HostKeyFingerprint(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_hostKeyFingerprint);
}

// ---- the connection ----

SshTransport* ClsSshTunnel::transportRef() {
    std::lock_guard<std::mutex> g(m_transportLock);
    if (m_sshTransport) m_sshTransport->incRefCount();
    return m_sshTransport;
}

void ClsSshTunnel::releaseTransport() {
    SshTransport* t = nullptr;
    {
        std::lock_guard<std::mutex> g(m_transportLock);
        t = m_sshTransport;
        m_sshTransport = nullptr;
    }
    if (t) t->decRefCount();
}

bool ClsSshTunnel::connectInner(ClsSsh* through, XString& hostname, int port, SocketParams& sp, LogBase& log) {
    {
        LogNull quiet;
        SshTransport* existing = transportRef();
        const bool up = existing && existing->isConnected(quiet);
        if (existing) existing->decRefCount();
        if (up) {
            log.LogError("The SSH tunnel already exists.");
            return false;
        }
    }
    m_hostKeyFingerprint.clear();
    releaseTransport();
    m_isAuthenticated = false;
    StringBuffer host(hostname.getUtf8());
    host.trim2();
    if (host.beginsWithIgnoreCase("sftp://")) host.removeChunk(0, 7);
    log.LogDataSb("hostname", host);
    if (port == 0) port = 22;
    log.LogDataLong("port", port);

    SshTransport* outer = through ? through->getSshTransport() : nullptr;
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t) return false;
    if (outer) t->useTransportTunnel(outer);
    t->setKeepSessionLog(false);
    t->setPreferRsaHostKeyAlgorithm(true);
    const unsigned idle = m_idleTimeoutMs.load();
    t->setIdleTimeoutMs(idle);
    t->setHostnameUtf8(host.getString());
    t->setPort(port);
    XString options;
    get_UncommonOptions(options);
    StringBuffer opts(options.getUtf8());
    if (opts.containsSubstring("KEX_DH_GEX_REQUEST_OLD")) t->setUseOldGexRequest(true);
    if (!t->sshConnect(m_tcp, sp, log)) {
        t->decRefCount();
        return false;
    }
    StringBuffer fp;
    t->getStringPropUtf8("fingerprint", fp);
    m_hostKeyFingerprint.setFromSbUtf8(fp);
    if (m_tcp.get_TcpNoDelay()) t->setNoDelay(true, log);
    if (LumvekSocket* s = t->underlyingSocket()) {
        if (m_tcp.get_SoRcvBuf()) s->setSoRcvBuf(unsigned(m_tcp.get_SoRcvBuf()), log);
        if (m_tcp.get_SoSndBuf()) s->setSoSndBuf(unsigned(m_tcp.get_SoSndBuf()), log);
    }
    DataBuffer empty;
    if (!t->sendIgnoreMsg(empty, sp, log)) {
        t->decRefCount();
        return false;
    }
    opts.toLowerCase();
    t->setKeepAliveIntervalMs(opts.containsSubstring("nokeepaliveignoremsg") ? 0 : 20000);
    t->setAllowCompression(true);
    {
        std::lock_guard<std::mutex> g(m_transportLock);
        m_sshTransport = t;
    }
    checkStartTunnelsThread(log);
    return true;
}

bool ClsSshTunnel::Connect(XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect_SshTunnel");
    TunnelCall call(*this, progress);
    const bool ok = connectInner(nullptr, hostname, port, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::ConnectThroughSsh(ClsSsh& ssh, XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConnectThroughSsh_Tunnel");
    TunnelCall call(*this, progress);
    const bool ok = connectInner(&ssh, hostname, port, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::IsSshConnected() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsSshConnected");
    SshTransport* t = transportRef();
    const bool up = t && t->isConnected(m_log);
    if (t) t->decRefCount();
    return up;
}

// ---- login ----

bool ClsSshTunnel::authPrechecks(LogBase& log) {
    LogNull quiet;
    SshTransport* t = transportRef();
    const bool up = t && t->isConnected(quiet);
    if (t) t->decRefCount();
    if (!up) {
        log.LogError("Not yet connected to the SSH tunnel.");
        return false;
    }
    if (m_isAuthenticated) {
        log.LogError("Already authenticated.");
        return false;
    }
    return true;
}

void ClsSshTunnel::afterAuth(bool ok, SocketParams& sp, LogBase& log) {
    if (ok) m_isAuthenticated = true;
    if (!ok && (sp.m_connClosed || sp.m_fatalError)) {
        log.LogError("Lost connection to SSH server.");
        releaseTransport();
    }
}

bool ClsSshTunnel::authenticatePwInner(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    password.setSecureX(true);
    if (!authPrechecks(log)) return false;
    if (log.m_verboseLogging) log.LogData("login", login.getUtf8());
    SshTransport* t = transportRef();
    int failCode = 0;
    bool changeRequested = false;
    const bool ok = t && t->sshAuthenticatePw(login, password, failCode, sp, log, changeRequested);
    if (t) t->decRefCount();
    afterAuth(ok, sp, log);
    return ok;
}

bool ClsSshTunnel::authenticatePkInner(XString& login, XString* password, ClsSshKey& key, SocketParams& sp,
                                       LogBase& log) {
    if (password) password->setSecureX(true);
    if (!authPrechecks(log)) return false;
    _lvPublicKey k;
    if (!key.toKey(k, log)) {
        log.LogError("The SSH key object did not contain a loaded private key.");
        return false;
    }
    if (!k.isPrivateKey()) {
        log.LogError("Requires a private key, not a public key.");
        return false;
    }
    if (!password || log.m_verboseLogging) log.LogData("login", login.getUtf8());
    SshTransport* t = transportRef();
    int failCode = 0;
    const bool ok = t && t->sshAuthenticatePk(login, password, k, failCode, sp, log);
    if (t) t->decRefCount();
    afterAuth(ok, sp, log);
    return ok;
}

bool ClsSshTunnel::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePw");
    LogContextExitor inner(m_log, "authenticatePw");
    TunnelCall call(*this, progress);
    const bool ok = authenticatePwInner(login, password, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPw");
    LogContextExitor inner(m_log, "authenticatePw");
    XBurnAfterUsing user, pw;
    bool ok = login.getSecStringX(user, m_log) && password.getSecStringX(pw, m_log);
    if (ok) {
        TunnelCall call(*this, progress);
        ok = authenticatePwInner(user, pw, call.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePK");
    TunnelCall call(*this, progress);
    const bool ok = authenticatePkInner(login, nullptr, key, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePwPk");
    LogContextExitor inner(m_log, "authenticatePwPk");
    TunnelCall call(*this, progress);
    const bool ok = authenticatePkInner(login, &password, key, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::AuthenticateSecPwPk(ClsSecureString& login, ClsSecureString& password, ClsSshKey& key,
                                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPwPk");
    LogContextExitor inner(m_log, "authenticatePwPk");
    XBurnAfterUsing user, pw;
    bool ok = login.getSecStringX(user, m_log) && password.getSecStringX(pw, m_log);
    if (ok) {
        TunnelCall call(*this, progress);
        ok = authenticatePkInner(user, &pw, key, call.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::StartKeyboardAuth(XString& login, ProgressEvent* progress, XString& xmlOut) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StartKeyboardAuth");
    xmlOut.clear();
    if (!authPrechecks(m_log)) return false;
    m_log.LogData("login", login.getUtf8());
    TunnelCall call(*this, progress);
    SshTransport* t = transportRef();
    const bool ok = t && t->startKeyboardAuth(login, xmlOut, call.sp, m_log);
    if (t) t->decRefCount();
    afterAuth(false, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::ContinueKeyboardAuth(XString& response, ProgressEvent* progress, XString& xmlOut) {
    response.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContinueKeyboardAuth");
    xmlOut.clear();
    if (!authPrechecks(m_log)) return false;
    TunnelCall call(*this, progress);
    SshTransport* t = transportRef();
    const bool ok = t && t->continueKeyboardAuth(response, xmlOut, call.sp, m_log);
    if (t) t->decRefCount();
    afterAuth(false, call.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- forwarding control ----

bool ClsSshTunnel::BeginAccepting(int listenPort, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BeginAccepting");
    const bool dynamic = m_dynamic.load();
    m_log.LogDataLong("listenPort", listenPort);
    m_log.LogDataBool("dynamicPortForwarding", dynamic);
    bool refused = false;
    {
        std::lock_guard<std::mutex> g(m_settingsLock);
        if (!dynamic) {
            LogContextExitor s(m_log, "StaticPortForwarding");
            m_log.LogDataLong("destPort", m_destPort);
            m_log.LogDataSb("destHostname", m_destHostname);
            if (m_destPort == 0) m_log.LogError("Invalid static destination port.");
            if (m_destHostname.getSize() == 0) m_log.LogError("Invalid static destination hostname or IP address.");
            if (m_destPort == 0 || m_destHostname.getSize() == 0) {
                m_log.LogInfo(
                    "The solution is to either turn on DynamicPortForwarding, or set a static destination host and "
                    "port.");
                refused = true;
            }
        }
        // A SOCKS proxy reachable from other hosts must ask for a password.
        const bool loopback = m_listenBindIpAddress.getSize() == 0 || m_listenBindIpAddress.beginsWith("127.") ||
                              m_listenBindIpAddress.equals("::1");
        if (dynamic && !loopback && m_inboundSocksPassword.isEmpty()) {
            m_log.LogError("Dynamic port forwarding on a non-loopback address requires an InboundSocksPassword.");
            refused = true;
        }
    }
    const int state = m_listenState.load();
    if (state != 0 && state != 99) {
        m_log.LogError("Background thread for listening is already running or starting.");
        refused = true;
    }
    if (!refused) m_listenState = 0;
    LogNull quiet;
    SshTransport* t = transportRef();
    const bool up = t && t->isConnected(quiet);
    if (t) t->decRefCount();
    if (!up) {
        m_log.LogError("Not yet connected to the SSH tunnel.");
        refused = true;
    }
    if (refused) {
        logSuccessFailure(false);
        return false;
    }
    // Only now: a refused call leaves the running listener's port readable.
    m_listenPort = listenPort;
    m_listenState = 1;
    m_stopListen = false;
    incRefCount();
    if (!lvStartDetachedThread(listenThreadProc, this, 256 * 1024)) {
        decRefCount();
        m_log.LogError("Failed to create the listen thread.");
        m_listenState = 0;
        logSuccessFailure(false);
        return false;
    }
    TunnelCall call(*this, progress);
    // The thread binds within a few seconds at most (the bind retries for
    // two when the port is still in use).
    for (int i = 0; i < 200; ++i) {
        const int s = m_listenState.load();
        if (s == 4 || s == 99) break;
        Psdk::sleepMs(50);
        if (call.sp.spAbortCheck(m_log)) {
            m_stopListen = true;
            break;
        }
    }
    bool ok = false;
    if (m_listenState.load() == 99) {
        m_log.LogError("The listen thread already exited (1)");
        StringBuffer kept;
        m_acceptLog.copyLog(kept);
        m_log.LogDataSb("listenThreadLog", kept);
        m_listenState = 0;
    } else if (m_listenState.load() == 4 && m_listenPort.load() != 0) {
        m_log.LogInfo("Listen thread started.");
        m_log.LogDataLong("AllocatedListenPort", m_listenPort.load());
        ok = true;
    } else {
        m_stopListen = true;
        m_log.LogError("Listen thread did not start.");
        m_log.LogDataLong("listenThreadState", m_listenState.load());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::StopAccepting(bool waitForThread) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StopAccepting");
    m_stopListen = true;
    const int state = m_listenState.load();
    if (state == 0 || state == 99) {
        m_log.LogInfo("Listen thread exited.");
        return true;
    }
    m_log.LogInfo("Stopping listen thread...");
    if (!waitForThread) return true;
    for (int i = 0; i < 25; ++i) {
        Psdk::sleepMs(100);
        const int s = m_listenState.load();
        if (s == 0 || s == 99) {
            logSuccessFailure(true);
            return true;
        }
    }
    m_log.LogError("Listen thread did not stop.");
    logSuccessFailure(false);
    return false;
}

bool ClsSshTunnel::CloseTunnel(bool waitForThreads) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseTunnel");
    stopAllClients(waitForThreads, m_log);
    m_stopManager = true;
    if (m_managerWaker) m_managerWaker->wake();
    m_log.LogInfo(m_managerRunning.load() ? "Stopping SSH tunnel thread." : "SSH tunnel thread is not running.");
    bool ok = true;
    if (waitForThreads) {
        for (int i = 0; i < 15 && m_managerRunning.load(); ++i) Psdk::sleepMs(100);
        if (m_managerRunning.load()) {
            m_log.LogError("Tunnel thread did not stop.");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::DisconnectAllClients(bool waitForThreads) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DisconnectAllClients");
    stopAllClients(waitForThreads, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsSshTunnel::GetCurrentState(XString& xmlOut) {
    CritSecExitor cs(this);
    xmlOut.clear();
    StringBuffer x("<CurrentState><tunnelManager  rcvByteCount=\"");
    x.appendInt64((long long)m_rcvByteCount.load());
    x.append("\" sndByteCount=\"");
    x.appendInt64((long long)m_sndByteCount.load());
    x.append("\" threadRunning=\"");
    x.append(m_managerRunning.load() ? "1" : "0");
    x.append("\" dynamicPortForwarding=\"");
    x.append(m_dynamic.load() ? "1" : "0");
    x.append("\"");
    if (!m_dynamic.load()) {
        std::lock_guard<std::mutex> g(m_settingsLock);
        x.append(" staticDestHost=\"");
        x.append(m_destHostname);
        x.append("\" staticDestPort=\"");
        x.append(m_destPort);
        x.append("\"");
    }
    x.append(">");
    SshTransport* t = transportRef();
    if (t) {
        CritSecExitor lock(t);
        t->appendChannelStateXml(x);
        t->decRefCount();
    } else {
        x.append("<sshTransport />");
    }
    x.append("</tunnelManager>");
    {
        CritSecExitor clients(&m_clientsCs);
        x.append("<clients count=\"");
        x.append(unsigned(m_clients.size()));
        x.append("\">");
        for (TunnelClientEnd* c : m_clients) c->appendClientStateXml(x);
        x.append("</clients>");
    }
    x.append("</CurrentState>");
    xmlOut.setFromSbUtf8(x);
    return true;
}
