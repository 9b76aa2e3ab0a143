// Socket2: the connect road (SOCKS, HTTP CONNECT, an HTTP proxy without
// CONNECT, an SSH channel, direct), TLS conversion, listening and
// accepting.
#include <strings.h>

#include "core/XString.h"
#include "frame/LvSettings.h"
#include "net/ConnectFailReason.h"
#include "net/HttpProxyClient.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/TlsAcceptQueue.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"

namespace {

// Destinations always reached through CONNECT, even for plain
// connections, because their proxies refuse forwarded plain requests.
const char* const kAlwaysTunnelDomains[] = {"docs.google.com"};

bool alwaysTunnel(const StringBuffer& host) {
    for (const char* d : kAlwaysTunnelDomains)
        if (host.containsSubstringNoCase(d)) return true;
    return false;
}

// A server handshake's reads wait at most this long, and the handshake as a
// whole ends after kMaxHandshakeTotalMs: a client that stalls is cut off.
constexpr unsigned kMaxHandshakeWaitMs = 30000;
constexpr unsigned kMaxHandshakeTotalMs = 30000;
// The longest a TLS accept waits between its looks at the deadlines and
// the abort callback; a finished handshake or a new client wakes it at once.
constexpr unsigned kAcceptSliceMs = 50;

// TLS handshake failures after which one retry without TLS 1.3 is made.
bool isHelloFailure(unsigned reason) { return reason == kFailNoServerHello || reason == kFailTls13Keys; }

}  // namespace

bool Socket2::socket2Connect(const StringBuffer& host, int port, bool tls, _clsTcp& settings, unsigned idleTimeoutMs,
                             SocketParams& sp, LogBase& log) {
    if (!isValidSocket2()) {
        log.LogError("Bad Socket2 object.");
        return false;
    }
    LogContextExitor ctx(log, "socket2Connect");
    m_connectedHost.clear();
    m_connectedPort = 0;
    m_throughProxy = false;
    m_idleTimeoutMs = idleTimeoutMs;
    clearRumBuffer();
    if (settings.get_BandwidthThrottleDown()) setMaxRecvBandwidth(settings.get_BandwidthThrottleDown());
    if (settings.get_BandwidthThrottleUp()) setMaxSendBandwidth(settings.get_BandwidthThrottleUp());

    bool handled = false;
    const bool proxied = proxyConnect(host, port, tls, settings, sp, log, handled);
    if (handled) {
        if (!proxied) return false;
        m_connectedHost.setString(host);
        m_connectedPort = port;
        m_throughProxy = true;
    } else if (settings.hasHttpProxy() && settings.get_HttpProxyForHttp()) {
        if (log.m_verboseLogging) log.LogInfo("Using HTTP proxy without CONNECT...");
        XString proxyHost;
        settings.get_HttpProxyHostname(proxyHost);
        StringBuffer ph;
        ph.append(proxyHost.getUtf8());
        if (!connect2(ph, settings.get_HttpProxyPort(), tls, settings, sp, log)) return false;
    } else if (!connect2(host, port, tls, settings, sp, log)) {
        return false;
    }
    m_socket.setBulkSendBehavior(LvSettings::m_defaultBulkSendBehavior,
                                 _lvSockBulkSendBehavior::domainNeedsSlowStart(host.getString()));
    if (settings.get_BandwidthThrottleDown()) setMaxRecvBandwidth(settings.get_BandwidthThrottleDown());
    if (settings.get_BandwidthThrottleUp()) setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    return true;
}

bool Socket2::proxyConnect(const StringBuffer& host, int port, bool tls, _clsTcp& settings, SocketParams& sp,
                           LogBase& log, bool& handled) {
    handled = false;
    const int socksVersion = settings.get_SocksVersion();
    if (socksVersion == 4 || socksVersion == 5) {
        handled = true;
        LogContextExitor ctx(log, socksVersion == 4 ? "socks4Connect" : "socks5Connect");
        if (m_tunnel) {
            log.LogError(socksVersion == 4 ? "Found existing SSH Tunnel when trying to connect via SOCKS4 proxy."
                                           : "Found existing SSH Tunnel when trying to connect via SOCKS5 proxy.");
            log.LogError("discarding the SSH tunnel...");
            dropSshTunnel();
        }
        m_connType = kTcp;
        sp.m_viaProxy = false;
        sp.m_proxiedHost.clear();
        bool ok;
        if (socksVersion == 4) {
            StringBuffer address;
            ok = SocksClient::socks4Connect(m_socket, host, port, m_idleTimeoutMs, settings, address, sp, log);
        } else {
            StringBuffer bound;
            int boundPort = 0;
            ok = SocksClient::socks5Connect(m_socket, host, port, m_idleTimeoutMs, settings, bound, boundPort, sp, log);
        }
        if (!ok) return false;
        sp.m_viaProxy = true;
        sp.m_proxiedHost.setString(host);
        sp.m_proxiedPort = (uint32_t)port;
        applyNoDelay(log);
        if (tls && !convertToTls(host, settings, m_idleTimeoutMs, sp, log)) {
            log.LogError(socksVersion == 4 ? "Failed to establish SSL/TLS channel after SOCKS4 connection."
                                           : "Failed to establish SSL/TLS channel after SOCKS5 connection.");
            if (socksVersion == 5) m_socket.terminateConnection(false, m_idleTimeoutMs, sp.m_progressMonitor, log);
            return false;
        }
        return true;
    }
    if (settings.get_HttpProxyDirectTls() || !settings.hasHttpProxy()) return false;
    const bool wanted = tls || !settings.get_HttpProxyForHttp() || settings.httpProxyAuthRequiresConnectTunnel() ||
                        log.m_uncommonOptions.containsSubstringNoCase("UseHttpProxyConnect") || alwaysTunnel(host);
    if (!wanted) return false;
    handled = true;
    if (log.m_verboseLogging) log.LogInfo("Using HTTP proxy CONNECT...");
    m_connType = kTcp;
    if (!HttpProxyClient::httpProxyConnect(tls, m_socket, host, port, m_idleTimeoutMs, settings, sp, log)) return false;
    sp.m_viaProxy = true;
    sp.m_proxiedHost.setString(host);
    sp.m_proxiedPort = (uint32_t)port;
    applyNoDelay(log);
    if (tls && !convertToTls(host, settings, m_idleTimeoutMs, sp, log)) {
        log.LogError("Failed to establish SSL/TLS channel after HTTP proxy connection.");
        m_socket.terminateConnection(false, m_idleTimeoutMs, sp.m_progressMonitor, log);
        return false;
    }
    return true;
}

bool Socket2::connect2(const StringBuffer& hostIn, int port, bool tls, _clsTcp& settings, SocketParams& sp,
                       LogBase& log) {
    if (!isValidSocket2()) {
        log.LogError("Bad Socket2 object.");
        return false;
    }
    LogContextExitor ctx(log, "connect2");
    sp.initFlags();
    StringBuffer host;
    host.append(hostIn);
    host.trim2();
    if (log.m_verboseLogging) {
        log.LogDataSb("hostname", host);
        log.LogDataLong("port", port);
        log.LogDataBool("ssl", tls);
    }
    m_connectedHost.setString(host);
    m_connectedPort = port;

    if (m_tunnel) {
        LogNull quiet;
        sshCloseChannel(sp, quiet);
    }
    if (m_tunnel) {
        if (!sshOpenChannel(host, port, 32768, sp, log)) return false;
        return !tls || tlsThroughTunnel(host, settings, m_idleTimeoutMs, sp, log);
    }
    m_connType = kTcp;
    if (tls) return connectTls(host, port, settings, sp, log);
    if (!m_socket.connectSocket(host, port, settings, sp, log)) {
        LumvekSocket::logConnectFailReason((int)sp.m_connectFailReason, log);
        return false;
    }
    applyNoDelay(log);
    return true;
}

// Implicit TLS. After a failed hello with TLS 1.3 on, one retry without it
// is made for this call only: it is logged, the retry carries
// TLS_FALLBACK_SCSV, and the channel's setting is restored afterwards.
bool Socket2::connectTls(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log) {
    if (!ensureTlsChannel(log)) return false;
    if (implicitTlsAttempt(host, port, settings, sp, log)) {
        m_connType = kTls;
        applyNoDelay(log);
        return true;
    }
    const unsigned reason = sp.m_connectFailReason;
    if (!isHelloFailure(reason) || !m_tls->isTls13Enabled()) {
        log.LogDataLong("connectFailReason", (int)reason);
        LumvekSocket::logConnectFailReason((int)reason, log);
        return false;
    }
    LogNull quiet;
    m_tls->closeChannel(false, false, 0, quiet);
    m_tls->setTls13Enabled(false);
    m_tls->setFallbackScsv(true);
    log.LogError("Failed to read the TLS server hello.  Retry without TLS 1.3");
    const bool ok = implicitTlsAttempt(host, port, settings, sp, log);
    m_tls->setFallbackScsv(false);
    m_tls->setTls13Enabled(true);
    if (!ok) {
        LumvekSocket::logConnectFailReason((int)sp.m_connectFailReason, log);
        return false;
    }
    m_connType = kTls;
    applyNoDelay(log);
    return true;
}

bool Socket2::implicitTlsAttempt(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp,
                                 LogBase& log) {
    LogContextExitor ctx(log, "connectImplicitSsl");
    sp.initFlags();
    // A connection the channel still holds ends at once.
    m_tls->closeChannel(false, false, 0, log);
    if (!m_socket.connectSocket(host, port, settings, sp, log)) return false;
    return m_tls->convertToTls(host, settings, m_socket, m_idleTimeoutMs, sp, log);
}

bool Socket2::tlsThroughTunnel(const StringBuffer& host, _clsTcp& settings, unsigned maxWaitMs, SocketParams& sp,
                               LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("Setting up SSL/TLS to run through an SSH tunnel...");
    if (!ensureTlsChannel(log)) return false;
    Socket2Ref inner(Socket2Ref::createWithRef());
    if (!inner) {
        log.LogError("Failed to create the connection object for the SSH channel.");
        return false;
    }
    SshTunnel* tunnel;
    unsigned channel;
    {
        CritSecExitor lock(&m_tunnelLock);
        tunnel = m_tunnel;
        channel = m_channel;
        m_tunnel = nullptr;
        m_channel = kNoChannel;
    }
    // The reference moves with the tunnel; the records travel as channel
    // data of the inner object from now on.
    inner->takeSshTunnel(tunnel, channel);
    inner->put_IdleTimeoutMs(maxWaitMs);
    if (!m_tls->establishChannelThroughSsh(host, settings, inner.get(), maxWaitMs, sp, log)) {
        LumvekSocket::logConnectFailReason((int)sp.m_connectFailReason, log);
        m_connType = kTcp;
        return false;
    }
    m_connType = kTls;
    applyNoDelay(log);
    return true;
}

bool Socket2::dropPlaintextReadAhead(LogBase& log) {
    CritSecExitor recvLock(&m_recvLock);
    CritSecExitor rumLock(&m_rumLock);
    const unsigned pending = m_rumBuffer.getViewSize() + m_readAhead.getSize();
    if (!pending) return true;
    // Bytes that came in the clear before the handshake (a command injected
    // behind the peer's go-ahead) must never be read as if protected.
    m_rumBuffer.clear();
    m_readAhead.clear();
    log.LogError("Unprotected bytes arrived before the TLS handshake; they are discarded and TLS is not started.");
    log.LogDataUint32("numPlaintextBytes", pending);
    return false;
}

bool Socket2::convertToTls(const StringBuffer& host, _clsTcp& settings, unsigned maxWaitMs, SocketParams& sp,
                           LogBase& log) {
    sp.initFlags();
    if (!dropPlaintextReadAhead(log)) return false;
    if (m_tunnel) return tlsThroughTunnel(host, settings, maxWaitMs, sp, log);
    if (!ensureTlsChannel(log)) return false;
    if (!m_tls->convertToTls(host, settings, m_socket, maxWaitMs, sp, log)) return false;
    m_connType = kTls;
    return true;
}

bool Socket2::convertFromTls(unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "convertFromTls");
    sp.initFlags();
    if (m_connType != kTls || !m_tls) {
        log.LogError("The connection is not SSL/TLS.");
        return false;
    }
    // Nothing may be sent or read while the layers change.
    CritSecExitor sendLock(&m_sendLock);
    CritSecExitor recvLock(&m_recvLock);
    DataBuffer leftover;
    if (!m_tls->convertFromTls(leftover, maxWaitMs, sp, log)) return false;
    m_connType = kTcp;
    if (leftover.getSize()) addRumBuffered(leftover.getData2(), leftover.getSize());
    applyNoDelay(log);
    return true;
}

bool Socket2::tlsRenegotiate(unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "socket2_tlsRenegotiate");
    if (m_tunnel) {
        log.LogError("No TLS renegotiation supported within an SSH tunnel.");
        return false;
    }
    if (m_connType != kTls || !m_tls) {
        log.LogError("This is not a TLS connection.");
        return false;
    }
    // Both directions stop for the new handshake, in the one lock order.
    CritSecExitor sendLock(&m_sendLock);
    CritSecExitor recvLock(&m_recvLock);
    return m_tls->tlsRenegotiate(maxWaitMs, sp, log);
}

int Socket2::numAcceptedCAs() { return m_connType == kTls && m_tls ? m_tls->numAcceptedCAs() : 0; }

bool Socket2::acceptedCA(int index, StringBuffer& out) {
    out.clear();
    return m_connType == kTls && m_tls && m_tls->acceptedCA(index, out);
}

bool Socket2::bindAndListen(_clsTcp& settings, int& port, int backlog, SocketParams& sp, LogBase& log) {
    if (m_tunnel) {
        log.LogError("Cannot bind and listen on an SSH connection.");
        return false;
    }
    return m_socket.listenOnPort(settings, port, backlog, sp, log);
}

Socket2* Socket2::acceptNextConnectionHB(bool tls, _clsTcp& settings, bool serverSide, unsigned maxWaitMs,
                                         SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "acceptNextConnectionHB");
    sp.initFlags();
    if (maxWaitMs >= 1 && maxWaitMs <= 99) {
        log.LogDataUint32("maxAcceptWaitMs", maxWaitMs);
        log.LogInfo("Warning: The max time to wait for the connection to be accepted seems very small.");
        log.LogInfo(
            "The timeout related properties having names ending in \"Ms\", such as IdleTimeoutMs, have values in "
            "milliseconds, NOT seconds.");
    }
    if (tls) return acceptTlsConnection(settings, maxWaitMs, sp, log);
    {
        LogContextExitor wait(log, "waitForIncoming");
        if (!waitForDataHB(maxWaitMs, sp, log)) return nullptr;
    }
    Socket2Ref accepted(Socket2Ref::createWithRef());
    if (!accepted) return nullptr;
    if (!m_socket.acceptNextConnection(accepted->m_socket, serverSide, maxWaitMs, sp, log)) return nullptr;
    accepted->m_idleTimeoutMs = m_idleTimeoutMs;
    if (m_noDelay) {
        accepted->m_noDelay = true;
        accepted->applyNoDelay(log);
    }
    return accepted.release();
}

Socket2* Socket2::acceptTlsConnection(_clsTcp& settings, unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    if (!ensureTlsChannel(log)) return nullptr;
    if (!m_pendingAccepts) m_pendingAccepts.reset(new TlsAcceptQueue);
    // Each read of a handshake waits as long as an accept would; the whole
    // handshake has a limit of its own.
    const unsigned readWaitMs = (maxWaitMs && maxWaitMs < kMaxHandshakeWaitMs) ? maxWaitMs : kMaxHandshakeWaitMs;
    const uint64_t start = lvMonotonicMs();
    for (;;) {
        bool failed = false;
        unsigned failReason = 0;
        if (Socket2* done = m_pendingAccepts->takeFinished(failed, failReason, log)) {
            done->m_tls->reportNegotiated(settings);
            done->m_idleTimeoutMs = m_idleTimeoutMs;
            if (m_noDelay) {
                done->m_noDelay = true;
                done->applyNoDelay(log);
            }
            return done;
        }
        if (failed) {
            // As a handshake in the accepting thread would: this accept
            // fails with the handshake's reason.
            sp.m_connectFailReason = failReason;
            log.LogError("Server handshake failed.");
            return nullptr;
        }
        const uint64_t elapsed = lvMonotonicMs() - start;
        if (maxWaitMs && elapsed >= maxWaitMs) {
            sp.m_timedOut = true;
            log.LogError("No TLS connection was accepted within the wait.");
            log.LogDataUint32("maxWaitMs", maxWaitMs);
            return nullptr;
        }
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("Accept aborted by the application.");
            return nullptr;
        }
        const unsigned sliceMs =
            maxWaitMs && maxWaitMs - elapsed < kAcceptSliceMs ? unsigned(maxWaitMs - elapsed) : kAcceptSliceMs;
        if (!m_pendingAccepts->wait(m_socket.getSocketHandle(), sliceMs)) continue;
        Socket2Ref accepted(Socket2Ref::createWithRef());
        if (!accepted) return nullptr;
        SocketParams acceptSp(sp.m_progressMonitor);
        if (!m_socket.acceptNextConnection(accepted->m_socket, true, 0, acceptSp, log)) continue;
        std::shared_ptr<_clsTcp> copy(m_tls->copyServerSettings(settings, log));
        if (!copy) {
            sp.m_connectFailReason = kFailNoServerCert;
            return nullptr;
        }
        if (!m_pendingAccepts->start(accepted.release(), std::move(copy), readWaitMs, kMaxHandshakeTotalMs, log))
            return nullptr;
    }
}
