// Socket2: the object, its layers, options, the SSH tunnel slot and
// closing.
#include "net/Socket2.h"

#include <new>

#include "core/XString.h"
#include "net/SocketParams.h"
#include "net/TlsAcceptQueue.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

std::atomic<int64_t> Socket2::m_numExistingObjects{0};

namespace {
TlsChannelFactory g_tlsFactory = nullptr;
TlsSessionFactory g_sessionFactory = nullptr;
SshConnector* g_sshConnector = nullptr;
}  // namespace

void registerSshConnector(SshConnector* connector) { g_sshConnector = connector; }
SshConnector* sshConnector() { return g_sshConnector; }

void registerTlsChannelFactory(TlsChannelFactory factory) { g_tlsFactory = factory; }
TlsChannelFactory tlsChannelFactory() { return g_tlsFactory; }
void registerTlsSessionFactory(TlsSessionFactory factory) { g_sessionFactory = factory; }
std::unique_ptr<TlsSavedSession> newTlsSavedSession() {
    return g_sessionFactory ? g_sessionFactory() : std::unique_ptr<TlsSavedSession>();
}

bool Socket2::getRemoteServerCerts(std::vector<DataBuffer>& out) {
    out.clear();
    if (m_connType != kTls || !m_tls) return false;
    m_tls->peerCertificates(out);
    return true;
}

bool Socket2::getRemoteServerCertVerified() const { return m_connType == kTls && m_tls && m_tls->peerCertVerified(); }

Socket2::Socket2()
    : m_validity(kValidWord), m_noDelay(false), m_idleTimeoutMs(30000), m_tunnel(nullptr), m_channel(kNoChannel),
      m_connType(kTcp), m_totalReceived(0), m_connectedPort(0), m_throughProxy(false), m_tls13Off(false) {
    m_outputKind = 5;
    ++m_numExistingObjects;
}

Socket2* Socket2::createNewSocket2() { return new (std::nothrow) Socket2(); }

Socket2::~Socket2() {
    if (m_validity != kValidWord) {
        Psdk::badObjectFound("Socket2");
        return;
    }
    LogNull quiet;
    m_pendingAccepts.reset();
    sockClose(true, false, 60, quiet, nullptr, false);
    dropSshTunnel();
    if (m_numExistingObjects.load() > 0) --m_numExistingObjects;
    m_validity = 0;
}

unsigned Socket2::memoryUsage() {
    return m_rumBuffer.heapUsage() + m_readAhead.memoryUsage() + m_connectedHost.memoryUsage() +
           (unsigned)sizeof(*this);
}

bool Socket2::ensureTlsChannel(LogBase& log) {
    if (m_tls) return true;
    TlsChannelFactory factory = g_tlsFactory;
    if (!factory) {
        log.LogError("TLS is not available in this build.");
        return false;
    }
    m_tls = factory();
    if (!m_tls) {
        log.LogError("Failed to create the TLS channel.");
        return false;
    }
    if (m_tls13Off) m_tls->setTls13Enabled(false);
    return true;
}

void Socket2::set_tls13_enabled(bool on) {
    m_tls13Off = !on;
    if (m_tls) m_tls->setTls13Enabled(on);
}

bool Socket2::getSslSessionInfo(TlsSavedSession& out) { return m_connType == kTls && m_tls && m_tls->copySession(out); }

// ---- SSH tunnel slot ----

SshTunnel* Socket2::getSshTunnelRef() {
    CritSecExitor lock(&m_tunnelLock);
    if (!m_tunnel) return nullptr;
    if (!m_tunnel->isValidRefCounted()) {
        Psdk::badObjectFound("SshTunnel");
        return nullptr;
    }
    m_tunnel->incRefCount();
    return m_tunnel;
}

void Socket2::takeSshTunnel(SshTunnel* tunnel, unsigned channel) {
    SshTunnel* old = nullptr;
    {
        CritSecExitor lock(&m_tunnelLock);
        if (tunnel && tunnel == m_tunnel) {
            // The caller's reference is one too many: the same transport.
            tunnel->decRefCount();
        } else {
            old = m_tunnel;
            m_tunnel = tunnel;
        }
        m_channel = channel;
        m_connType = m_tunnel ? kSshChannel : kTcp;
    }
    if (old) old->decRefCount();
}

void Socket2::setSshChannelNum(unsigned channel) {
    CritSecExitor lock(&m_tunnelLock);
    if (m_tunnel) m_channel = channel;
}

void Socket2::dropSshTunnel() {
    SshTunnel* old;
    unsigned channel;
    {
        CritSecExitor lock(&m_tunnelLock);
        old = m_tunnel;
        channel = m_channel;
        m_tunnel = nullptr;
        m_channel = kNoChannel;
        if (m_connType == kSshChannel) m_connType = kTcp;
    }
    if (!old) return;
    if (channel != kNoChannel) old->releaseChannel(channel);
    old->decRefCount();
}

bool Socket2::sshOpenChannel(const StringBuffer& host, int port, unsigned maxPacket, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshOpenChannel");
    TunnelUse tunnel(*this);
    if (!tunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    if (m_channel != kNoChannel) {
        log.LogInfo("Closing SSH Channel. (SSH tunnel remains open.)");
        bool gone = false;
        tunnel->closeChannel(m_channel, gone, sp, log);
        tunnel->releaseChannel(m_channel);
        m_channel = kNoChannel;
    }
    StringBuffer target;
    target.append(host);
    target.trim2();
    unsigned channel = kNoChannel;
    bool disconnected = false;
    if (log.m_verboseLogging) log.LogInfo("Opening new SSH channel within SSH tunnel.");
    if (!tunnel->openDirectTcpChannel(target, port, maxPacket, channel, disconnected, sp, log)) {
        log.LogError("Failed to open direct-tcpip channel");
        if (disconnected) {
            log.LogError("SSH server disconnected.");
            dropSshTunnel();
        }
        return false;
    }
    m_channel = channel;
    m_connType = kSshChannel;
    log.LogDataUint32("clientChannelNum", channel);
    return true;
}

bool Socket2::sshCloseChannel(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshCloseChannel");
    TunnelUse tunnel(*this);
    if (!tunnel) {
        log.LogError("No SSH connection exists.");
        return false;
    }
    if (m_channel == kNoChannel) return true;
    bool disconnected = false;
    const bool ok = tunnel->closeChannel(m_channel, disconnected, sp, log);
    tunnel->releaseChannel(m_channel);
    m_channel = kNoChannel;
    if (disconnected) {
        log.LogError("SSH server disconnected.");
        dropSshTunnel();
    }
    return ok;
}

bool Socket2::sshTunnel(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshTunnel");
    SshConnector* connector = sshConnector();
    if (!connector) {
        log.LogError("SSH tunnels are not available in this build.");
        return false;
    }
    dropSshTunnel();
    StringBuffer target;
    target.append(host);
    target.trim2();
    SshTunnel* tunnel = connector->connect(target, port, settings, m_idleTimeoutMs, sp, log);
    if (!tunnel) return false;
    takeSshTunnel(tunnel, kNoChannel);
    return true;
}

bool Socket2::sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshAuthenticatePw");
    password.setSecureX(true);
    TunnelUse tunnel(*this);
    if (!tunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    return tunnel->authenticatePassword(login, password, sp, log);
}

bool Socket2::sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshAuthenticatePk");
    TunnelUse tunnel(*this);
    if (!tunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    return tunnel->authenticatePublicKey(login, key, sp, log);
}

bool Socket2::sshCloseTunnel(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshCloseTunnel");
    {
        TunnelUse tunnel(*this);
        if (!tunnel) {
            log.LogError("No SSH connection exists.");
            return false;
        }
        if (m_channel != kNoChannel) sshCloseChannel(sp, log);
        tunnel->disconnect(sp, log);
    }
    dropSshTunnel();
    return true;
}

Socket2* Socket2::cloneForNewSshChannel(LogBase& log) {
    SshTunnel* tunnel = getSshTunnelRef();
    if (!tunnel) {
        log.LogError("No SSH connection exists.");
        return nullptr;
    }
    Socket2* s = Socket2Ref::createWithRef();
    if (!s) {
        tunnel->decRefCount();
        return nullptr;
    }
    s->takeSshTunnel(tunnel, kNoChannel);
    s->put_IdleTimeoutMs(m_idleTimeoutMs);
    return s;
}

// ---- queries ----

bool Socket2::isInvalidSocket() {
    if (m_connType == kTls && m_tls) {
        LumvekSocket* s = m_tls->underlyingSocket();
        return !s || s->isInvalidSocket();
    }
    if (m_tunnel) return false;
    return m_socket.isInvalidSocket();
}

LumvekSocket* Socket2::getUnderlyingLumvekSocket2() {
    // TLS over an SSH channel runs on the SSH connection's socket.
    if (m_connType == kTls && m_tls)
        if (LumvekSocket* s = m_tls->underlyingSocket()) return s;
    TunnelUse tunnel(*this);
    if (tunnel) return tunnel->underlyingSocket();
    return &m_socket;
}

bool Socket2::isSock2Connected(bool checkChannel, LogBase& log) {
    TunnelUse tunnel(*this);
    if (!tunnel) {
        if (m_connType == kTls) return m_tls && m_tls->isConnected(log);
        return m_socket.sockIsConnected(log);
    }
    if (!tunnel->isConnected(log)) {
        if (log.m_verboseLogging) log.LogInfo("SSH tunnel is not connected.");
        return false;
    }
    if (!checkChannel) return true;
    if (log.m_verboseLogging) log.LogInfo("Checking SSH channel...");
    // A tunnel without an open channel carries no connection.
    return m_channel != kNoChannel;
}

void Socket2::logConnectionType(LogBase& log) {
    const bool tunnel = m_tunnel != nullptr;
    const bool tls = m_connType == kTls;
    const char* v =
        tunnel ? (tls ? "TLS inside SSH Tunnel" : "TCP inside SSH Tunnel") : (tls ? "SSL/TLS" : "Unencrypted TCP/IP");
    log.LogData("ConnectionType", v);
}

bool Socket2::pollDataAvailable(SocketParams& sp, LogBase& log) {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s && s->pollDataAvailable(sp, log);
}

bool Socket2::waitForDataHB(unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s && s->waitReadableMsHB(maxWaitMs, sp, log);
}

bool Socket2::GetPeerName(StringBuffer& address, int& port) {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s && s->GetPeerName(address, port);
}

bool Socket2::GetSockName2(StringBuffer& address, int& port, LogBase& log) {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s && s->GetSockName2(address, port, log);
}

// ---- options ----

void Socket2::applyNoDelay(LogBase& log) {
    if (!m_noDelay) return;
    if (LumvekSocket* s = getUnderlyingLumvekSocket2()) s->setNoDelay(true, log);
}

void Socket2::setTcpNoDelay(bool on, LogBase& log) {
    m_noDelay = on;
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    if (s && !s->isInvalidSocket()) s->setNoDelay(on, log);
}

void Socket2::put_IdleTimeoutMs(unsigned ms) {
    m_idleTimeoutMs = ms;
    TunnelUse tunnel(*this);
    if (tunnel) tunnel->setIdleTimeoutMs(ms);
}

void Socket2::setSoRcvBuf(unsigned size, LogBase& log) {
    if (size == 0) return;
    if (LumvekSocket* s = getUnderlyingLumvekSocket2()) s->setSoRcvBuf(size, log);
}

void Socket2::setSoSndBuf(unsigned size, LogBase& log) {
    if (size == 0) return;
    if (LumvekSocket* s = getUnderlyingLumvekSocket2()) s->setSoSndBuf(size, log);
}

bool Socket2::SetKeepAlive(bool on, LogBase& log) {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s && s->SetKeepAlive(on, log);
}

void Socket2::setMaxSendBandwidth(int bytesPerSec) {
    if (LumvekSocket* s = getUnderlyingLumvekSocket2()) s->setMaxSendBandwidth(bytesPerSec);
}

void Socket2::setMaxRecvBandwidth(int bytesPerSec) {
    if (LumvekSocket* s = getUnderlyingLumvekSocket2()) s->setMaxRecvBandwidth(bytesPerSec);
}

BandwidthThrottle* Socket2::getSendBandwidthThrottle() {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s ? &s->getSendBandwidthThrottle() : nullptr;
}

BandwidthThrottle* Socket2::getRecvBandwidthThrottle() {
    LumvekSocket* s = getUnderlyingLumvekSocket2();
    return s ? &s->getRecvBandwidthThrottle() : nullptr;
}

// ---- closing ----

bool Socket2::sockClose(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, LogBase& log, ProgressMonitor* pm,
                        bool abortive) {
    (void)forceClose;  // every close here ends with the socket closed
    // A listener's clients still in their handshakes go with it.
    m_pendingAccepts.reset();
    if (m_tunnel) {
        // The channel's close is logged; what it delivered is the SSH
        // transport's to tell, as before.
        SocketParams sp(pm);
        sshCloseChannel(sp, log);
        return true;
    }
    if (m_connType == kTls && m_tls) return m_tls->closeChannel(sendCloseNotify && !abortive, abortive, maxWaitMs, log);
    return m_socket.terminateConnection(abortive, maxWaitMs, pm, log);
}

void Socket2::sockCloseNoLogging(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, ProgressMonitor* pm) {
    LogNull quiet;
    sockClose(forceClose, sendCloseNotify, maxWaitMs > 100 ? 100 : maxWaitMs, quiet, pm, false);
}

void Socket2::forcefulClose2(LogBase& log) {
    if (m_tunnel) {
        {
            TunnelUse tunnel(*this);
            if (tunnel) tunnel->forcefulClose(log);
        }
        dropSshTunnel();
        return;
    }
    if (m_connType == kTls && m_tls) {
        m_tls->closeChannel(false, true, 0, log);
        return;
    }
    m_socket.terminateConnection(false, 100, nullptr, log);
}

void Socket2::interruptBlockedCall() {
    // The reference keeps the SSH connection, and its socket, alive while
    // the socket is shut down.
    TunnelUse tunnel(*this);
    LumvekSocket* s = tunnel ? tunnel->underlyingSocket() : getUnderlyingLumvekSocket2();
    if (s) s->interruptBlockedCall();
}

// ---- Socket2Ref ----

void Socket2Ref::reset(Socket2* s) {
    if (m_s) m_s->decRefCount();
    m_s = s;
}

Socket2* Socket2Ref::createWithRef() {
    Socket2* s = Socket2::createNewSocket2();
    if (s) s->incRefCount();
    return s;
}
