// The socket component's SSH tunnel: connecting to an SSH server, logging
// in, channels to hosts behind it (each one a socket component of its own
// on the shared connection) and closing the tunnel.
#include "core/LumvekCritSec.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

bool ClsSocket::UseSsh(ClsBase& ssh) {
    LV_SOCKET_FORWARD(UseSsh(ssh));
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSsh");
    SshConnector* connector = sshConnector();
    SshTunnel* tunnel = connector ? connector->lendComponentConnection(ssh, m_log) : nullptr;
    if (!tunnel) {
        m_log.LogError("No SSH transport exists (the SSH object was not connected to an SSH server).");
        logSuccessFailure(false);
        return false;
    }
    if (!checkCreate(m_log) || !liveConnection()) {
        tunnel->decRefCount();
        logSuccessFailure(false);
        return false;
    }
    liveConnection()->takeSshTunnel(tunnel, Socket2::kNoChannel);
    logSuccessFailure(true);
    return true;
}

bool ClsSocket::SshOpenTunnel(XString& host, int port, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SshOpenTunnel(host, port, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SshOpenTunnel");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const bool ok = sshOpenTunnel(host, port, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::sshOpenTunnel(XString& host, int port, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshOpenTunnel");
    m_lastMethodFailed = false;
    m_connectFailReason = 0;
    Busy busy(m_connectBusy);
    log.LogDataX("sshHostname", host);
    log.LogDataLong("port", port);
    // Always a fresh connection object.
    if (!checkRecreate(false, sp.m_progressMonitor, log) || !liveConnection()) {
        m_lastMethodFailed = true;
        return false;
    }
    Socket2* conn = liveConnection();
    StringBuffer target;
    target.append(host.getUtf8());
    bool ok;
    {
        InUse use(*this);
        conn->put_IdleTimeoutMs(m_maxReadIdleMs);
        ok = conn->sshTunnel(target, port, *this, sp, log);
        if (ok) {
            if (m_tcpNoDelay) conn->setTcpNoDelay(true, log);
            if (m_keepAlive) conn->SetKeepAlive(true, log);
            if (!m_sndBufUnset) conn->setSoSndBuf(static_cast<unsigned>(m_soSndBuf), log);
            if (!m_rcvBufUnset) conn->setSoRcvBuf(static_cast<unsigned>(m_soRcvBuf), log);
        }
    }
    if (!ok) {
        m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
        releaseConnection();
        m_lastMethodFailed = true;
    }
    return ok;
}

bool ClsSocket::SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    password.setSecureX(true);
    LV_SOCKET_FORWARD(SshAuthenticatePw(login, password, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SshAuthenticatePw");
    Busy reading(m_readBusy);
    Busy sending(m_sendBusy);
    return onSshConnection(
        progress, [&](Socket2& conn, SocketParams& sp) { return conn.sshAuthenticatePw(login, password, sp, m_log); });
}

bool ClsSocket::SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SshAuthenticatePk(login, key, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SshAuthenticatePk");
    return onSshConnection(progress, [&](Socket2& conn, SocketParams& sp) {
        _lvPublicKey k;
        return key.toKey(k, m_log) && conn.sshAuthenticatePk(login, k, sp, m_log);
    });
}

bool ClsSocket::onSshConnection(ProgressEvent* progress, const std::function<bool(Socket2&, SocketParams&)>& login) {
    m_lastMethodFailed = false;
    Socket2* conn = liveConnection();
    if (!conn) {
        m_log.LogError("No connection is established");
        m_sendFailReason = 2;
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    bool ok;
    {
        InUse use(*this);
        ok = login(*conn, sp);
    }
    m_lastMethodFailed = !ok;
    logSuccessFailure(ok);
    return ok;
}

ClsSocket* ClsSocket::SshOpenChannel(XString& host, int port, bool tls, int maxWaitMs, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SshOpenChannel(host, port, tls, maxWaitMs, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SshOpenChannel");
    m_lastMethodFailed = false;
    m_connectFailReason = 0;
    Busy busy(m_connectBusy);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    ClsSocket* channel = clsSocketSshOpenChannel(host, port, tls, maxWaitMs, sp, m_log);
    if (!channel) m_lastMethodFailed = true;
    logSuccessFailure(channel != nullptr);
    return channel;
}

ClsSocket* ClsSocket::clsSocketSshOpenChannel(XString& host, int port, bool tls, int maxWaitMs, SocketParams& sp,
                                              LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "clsSocketSshOpenChannel");
    Socket2* conn = liveConnection();
    if (!conn) {
        log.LogError("No SSH tunnel for creating a new channel.");
        return nullptr;
    }
    if (!conn->isSsh()) {
        log.LogError("Must be an SSH tunnel to create an SSH channel.");
        return nullptr;
    }
    ClsSocket* copy = new (std::nothrow) ClsSocket(*this);
    if (!copy) return nullptr;
    if (!copy->dupForSshChannel(log) || !copy->clsSocketConnect(host, port, tls, maxWaitMs, sp, log)) {
        copy->deleteSelf();
        return nullptr;
    }
    return copy;
}

bool ClsSocket::dupForSshChannel(LogBase& log) {
    LogContextExitor ctx(log, "dupForSshChannel");
    Socket2* conn = liveConnection();
    if (!conn || !conn->isTcpSsh()) return false;
    Socket2* fresh = conn->cloneForNewSshChannel(log);
    if (!fresh) return false;
    fresh->SetObjectId(m_objectId);
    releaseConnection();
    m_sock = fresh;
    return true;
}

bool ClsSocket::SshCloseTunnel(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SshCloseTunnel(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SshCloseTunnel");
    return onSshConnection(progress, [&](Socket2& conn, SocketParams& sp) { return conn.sshCloseTunnel(sp, m_log); });
}

SshTunnel* ClsSocket::getSshTransport(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getSshTransport");
    Socket2* conn = liveConnection();
    return conn ? conn->getSshTunnelRef() : nullptr;
}
