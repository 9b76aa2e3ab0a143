#include "tls/TlsEndpoint.h"

#include <cstring>

#include "net/LumvekSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {
// The tunnel connection's channels carry small packets.
constexpr unsigned kChannelMaxPacket = 4096;
// Room beyond the request, so a channel read that brings more needs no
// second growth.
constexpr unsigned kReadHeadroom = 1024;
// The send chunk of the engine's records on a socket.
constexpr unsigned kRecordSendChunk = 0x8000;
// A probe read waits this long for the first byte.
constexpr unsigned kProbeWaitMs = 5;
}  // namespace

// One use of the endpoint for the scope.
class TlsEndpoint::Use {
public:
    explicit Use(TlsEndpoint& e) : m_e(e) { m_e.incUseCount(); }
    ~Use() { m_e.decUseCount(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    TlsEndpoint& m_e;
};

TlsEndpoint::TlsEndpoint() : m_tunnel(nullptr), m_socket(nullptr), m_socketLent(false) {}

TlsEndpoint::TlsEndpoint(Socket2* tunnel) : m_tunnel(tunnel), m_socket(nullptr), m_socketLent(false) {
    if (m_tunnel) m_tunnel->incRefCount();
}

TlsEndpoint::TlsEndpoint(LumvekSocket* socket) : m_tunnel(nullptr), m_socket(socket), m_socketLent(false) {}

TlsEndpoint::~TlsEndpoint() { initializeEndpoint(); }

void TlsEndpoint::dropBoth() {
    m_leftover.clear();
    if (!m_socketLent) delete m_socket;
    m_socket = nullptr;
    m_socketLent = false;
    if (m_tunnel) m_tunnel->decRefCount();
    m_tunnel = nullptr;
}

bool TlsEndpoint::teardownIfIdle() {
    // The check and the teardown are under one hold of the lock, so no call
    // can take a use in between.
    CritSecExitor lock(this);
    if (getUseCount() != 0) return false;
    dropBoth();
    return true;
}

void TlsEndpoint::initializeEndpoint() {
    for (int round = 1; !teardownIfIdle(); ++round) {
        if (round == kTeardownRounds) {
            // Freeing the socket under a call that still runs would crash
            // it; shutting the connection down (an SSH channel's: the SSH
            // connection's) makes the call return (and close it) instead.
            Psdk::badObjectFound("TlsEndpoint");
            interruptBlockedCalls();
        }
        Psdk::sleepMs(kTeardownSleepMs);
    }
}

void TlsEndpoint::setLumvekSocket(LumvekSocket* socket) {
    initializeEndpoint();
    CritSecExitor lock(this);
    m_socket = socket;
}

void TlsEndpoint::lendSocket(LumvekSocket* socket) {
    initializeEndpoint();
    CritSecExitor lock(this);
    m_socket = socket;
    m_socketLent = socket != nullptr;
}

void TlsEndpoint::setSshTunnel(Socket2* tunnel) {
    initializeEndpoint();
    if (!tunnel) return;
    CritSecExitor lock(this);
    tunnel->incRefCount();
    m_tunnel = tunnel;
}

void TlsEndpoint::setSshTransport(SshTunnel* transport) {
    if (!transport) return;
    Socket2Ref inner(Socket2Ref::createWithRef());
    if (!inner) return;
    // The inner connection adopts a reference of its own.
    transport->incRefCount();
    inner->takeSshTunnel(transport, Socket2::kNoChannel);
    setSshTunnel(inner.get());
}

Socket2* TlsEndpoint::takeSshTunnel() {
    CritSecExitor lock(this);
    Socket2* tunnel = m_tunnel;
    m_tunnel = nullptr;
    m_leftover.clear();
    return tunnel;
}

LumvekSocket* TlsEndpoint::getSocketRef() {
    CritSecExitor lock(this);
    LumvekSocket* s = m_socket;
    if (!s && m_tunnel) s = m_tunnel->getUnderlyingLumvekSocket2();
    if (!s && !m_tunnel) s = m_socket = new LumvekSocket();
    if (s) incUseCount();
    return s;
}

void TlsEndpoint::releaseSocketRef() { decUseCount(); }

LumvekSocket* TlsEndpoint::getMSockRef() {
    CritSecExitor lock(this);
    if (m_socket) incUseCount();
    return m_socket;
}

LumvekSocket* TlsEndpoint::getUnderlyingLumvekSocket2() {
    CritSecExitor lock(this);
    if (LumvekSocket* s = heldSocket()) return s;
    return m_tunnel ? nullptr : (m_socket = new LumvekSocket());
}

LumvekSocket* TlsEndpoint::heldSocket() {
    CritSecExitor lock(this);
    if (m_socket) return m_socket;
    return m_tunnel ? m_tunnel->getUnderlyingLumvekSocket2() : nullptr;
}

// ---- forwarding: each call holds one use for its duration ----

template <class R, class OnSocket, class OnTunnel>
R TlsEndpoint::forward(R none, OnSocket onSocket, OnTunnel onTunnel) {
    Use use(*this);
    if (m_socket) return onSocket(*m_socket);
    if (m_tunnel) return onTunnel(*m_tunnel);
    return none;
}

bool TlsEndpoint::GetSockName2(StringBuffer& address, int& port, LogBase& log) {
    return forward(
        false, [&](LumvekSocket& s) { return s.GetSockName2(address, port, log); },
        [&](Socket2& t) { return t.GetSockName2(address, port, log); });
}

bool TlsEndpoint::GetPeerName(StringBuffer& address, int& port) {
    return forward(
        false, [&](LumvekSocket& s) { return s.GetPeerName(address, port); },
        [&](Socket2& t) { return t.GetPeerName(address, port); });
}

bool TlsEndpoint::tlsIsConnected(LogBase& log) {
    return forward(
        false, [&](LumvekSocket& s) { return s.sockIsConnected(log); },
        [&](Socket2& t) { return t.isSock2Connected(true, log); });
}

void TlsEndpoint::interruptBlockedCalls() {
    forward(
        false,
        [](LumvekSocket& s) {
            s.interruptBlockedCall();
            return true;
        },
        [](Socket2& t) {
            t.interruptBlockedCall();
            return true;
        });
}

bool TlsEndpoint::terminateEndpoint(unsigned maxWaitMs, ProgressMonitor* pm, LogBase& log, bool quick) {
    const bool ok = forward(
        false, [&](LumvekSocket& s) { return s.terminateConnection(quick, maxWaitMs, pm, log); },
        [&](Socket2& t) {
            t.sockClose(true, true, maxWaitMs, log, pm, false);
            return true;
        });
    CritSecExitor lock(this);
    m_leftover.clear();
    return ok;
}

void TlsEndpoint::put_EnablePerf(bool on) {
    if (LumvekSocket* s = getSocketRef()) {
        s->put_EnablePerf(on);
        releaseSocketRef();
    }
}

bool TlsEndpoint::get_EnablePerf() {
    LumvekSocket* s = getSocketRef();
    if (!s) return false;
    const bool on = s->m_perfEnabled;
    releaseSocketRef();
    return on;
}

void TlsEndpoint::setMaxRecvBandwidth(int bytesPerSec) {
    forward(
        0, [&](LumvekSocket& s) { return s.setMaxRecvBandwidth(bytesPerSec), 0; },
        [&](Socket2& t) { return t.setMaxRecvBandwidth(bytesPerSec), 0; });
}

void TlsEndpoint::setMaxSendBandwidth(int bytesPerSec) {
    forward(
        0, [&](LumvekSocket& s) { return s.setMaxSendBandwidth(bytesPerSec), 0; },
        [&](Socket2& t) { return t.setMaxSendBandwidth(bytesPerSec), 0; });
}

BandwidthThrottle* TlsEndpoint::getRecvBandwidthThrottle() {
    return forward<BandwidthThrottle*>(
        nullptr, [](LumvekSocket& s) { return &s.getRecvBandwidthThrottle(); },
        [](Socket2& t) { return t.getRecvBandwidthThrottle(); });
}

BandwidthThrottle* TlsEndpoint::getSendBandwidthThrottle() {
    return forward<BandwidthThrottle*>(
        nullptr, [](LumvekSocket& s) { return &s.getSendBandwidthThrottle(); },
        [](Socket2& t) { return t.getSendBandwidthThrottle(); });
}

bool TlsEndpoint::isInvalidSocket() {
    return forward(
        false, [](LumvekSocket& s) { return s.isInvalidSocket(); }, [](Socket2& t) { return t.isInvalidSocket(); });
}

bool TlsEndpoint::SetKeepAlive(bool on, LogBase& log) {
    return forward(
        false, [&](LumvekSocket& s) { return s.SetKeepAlive(on, log); },
        [&](Socket2& t) { return t.SetKeepAlive(on, log); });
}

bool TlsEndpoint::setNoDelay(bool on, LogBase& log) {
    return forward(
        false, [&](LumvekSocket& s) { return s.setNoDelay(on, log) == 0; },
        [&](Socket2& t) {
            t.setTcpNoDelay(on, log);
            return true;
        });
}

bool TlsEndpoint::assertSocketExists(LogBase& log) {
    return forward(
        false, [&](LumvekSocket& s) { return s.assertSocketExists(log); },
        [&](Socket2& t) {
            LumvekSocket* s = t.getUnderlyingLumvekSocket2();
            return s && s->assertSocketExists(log);
        });
}

bool TlsEndpoint::sendFinOnly(LogBase& log) {
    if (m_socket) m_socket->sendFinOnly(log);
    return true;
}

bool TlsEndpoint::hasLeftover() {
    CritSecExitor lock(this);
    return m_leftover.getSize() != 0;
}

bool TlsEndpoint::pollDataAvailable(SocketParams& sp, LogBase& log) {
    if (hasLeftover()) return true;
    return forward(
        false, [&](LumvekSocket& s) { return s.pollDataAvailable(sp, log); },
        [&](Socket2& t) { return t.pollDataAvailable(sp, log); });
}

bool TlsEndpoint::waitForDataHB(unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    if (hasLeftover()) return true;
    return forward(
        false, [&](LumvekSocket& s) { return s.waitReadableMsHB(maxWaitMs, sp, log); },
        [&](Socket2& t) { return t.waitForDataHB(maxWaitMs, sp, log); });
}

bool TlsEndpoint::tlsSendBytes(const DataBuffer& data, unsigned chunkSize, bool capChunk, unsigned maxWaitMs,
                               unsigned& sent, LogBase& log, SocketParams& sp) {
    return tlsSendBytes2(data.getData2(), data.getSize(), chunkSize, capChunk, maxWaitMs, sent, log, sp);
}

bool TlsEndpoint::tlsSendBytes2(const unsigned char* data, unsigned n, unsigned chunkSize, bool capChunk,
                                unsigned maxWaitMs, unsigned& sent, LogBase& log, SocketParams& sp) {
    sent = 0;
    // Only a plain-TCP send hands bytes arriving meanwhile to the caller's
    // receiver; records must not be drained that way.
    sp.m_connType = 2;
    return forward(
        false,
        [&](LumvekSocket& s) { return s.sockSend(data, n, chunkSize, capChunk, false, maxWaitMs, sent, log, sp); },
        [&](Socket2& t) { return t.s2_SendBytes2(data, n, chunkSize, false, maxWaitMs, sent, log, sp); });
}

// ---- reading ----

bool TlsEndpoint::tlsRecvN_nb(unsigned char* out, unsigned& n, bool poll, unsigned maxWaitMs, SocketParams& sp,
                              LogBase& log) {
    if (n == 0) return true;
    if (!out) return false;
    const unsigned wanted = n;
    return forward(
        false, [&](LumvekSocket& s) { return s.sockRecvN_nb(out, n, poll, maxWaitMs, sp, log); },
        [&](Socket2&) {
            m_copyBuf.clear();
            const bool ok = ReadN_ssh(wanted, m_copyBuf, poll, maxWaitMs, sp, log);
            n = m_copyBuf.getSize() < wanted ? m_copyBuf.getSize() : wanted;
            if (n) memcpy(out, m_copyBuf.getData2(), n);
            return ok;
        });
}

bool TlsEndpoint::tlsRecvN(unsigned n, DataBuffer& out, unsigned maxWaitMs, SocketParams& sp, LogBase& log,
                           unsigned& count) {
    count = 0;
    bool poll = false;
    if (maxWaitMs == LumvekSocket::kQuickProbe) {
        poll = true;
        maxWaitMs = kProbeWaitMs;
    }
    return forward(
        false,
        [&](LumvekSocket& s) {
            unsigned char* dst = out.getAppendPtr(n);
            if (!dst) return false;
            unsigned got = n;
            if (!s.sockRecvN_nb(dst, got, poll, maxWaitMs, sp, log)) return false;
            out.addToSize(got);
            count = got;
            return true;
        },
        [&](Socket2&) {
            const unsigned before = out.getSize();
            const bool ok = ReadN_ssh(n, out, poll, maxWaitMs, sp, log);
            count = out.getSize() - before;
            return ok;
        });
}

bool TlsEndpoint::readToNextEndOfLine(DataBuffer& out, unsigned maxWaitMs, LogBase& log, SocketParams& sp) {
    sp.initFlags();
    for (;;) {
        if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log)) {
            log.LogError("Aborted by the application while reading a line.");
            sp.m_aborted = true;
            return false;
        }
        unsigned count = 0;
        if (!tlsRecvN(1, out, maxWaitMs, sp, log, count) || count != 1) return false;
        if (out.lastByte() == '\n') return true;
    }
}

bool TlsEndpoint::ReadN_ssh(unsigned n, DataBuffer& out, bool poll, unsigned maxWaitMs, SocketParams& sp,
                            LogBase& log) {
    const uint64_t room = uint64_t(out.getSize()) + n + kReadHeadroom;
    if (room > 0xFFFFFFFFu || !out.ensureBuffer(uint32_t(room))) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", n);
        return false;
    }
    const unsigned waitMs = poll ? LumvekSocket::kQuickProbe : maxWaitMs;
    ProgressMonitor* pm = sp.m_progressMonitor;
    {
        // Reads are serialised by their callers; the lock is for the
        // senders that ask whether data waits.
        CritSecExitor lock(this);
        const unsigned kept = m_leftover.getSize();
        if (kept) {
            if (n < kept) {
                out.append(m_leftover.getData2(), n);
                m_shuffleBuf.clear();
                m_shuffleBuf.append(m_leftover.getData2() + n, kept - n);
                m_leftover.clear();
                m_leftover.append(m_shuffleBuf);
                m_shuffleBuf.clear();
                if (pm) pm->consumeProgressNoAbort(n, log);
                return true;
            }
            out.append(m_leftover);
            m_leftover.clear();
            if (pm) pm->consumeProgressNoAbort(kept, log);
            n -= kept;
        }
    }
    while (n) {
        Socket2* tunnel = tunnelUse();
        if (!tunnel) {
            log.LogError("No connection anymore.");
            return false;
        }
        const unsigned before = out.getSize();
        bool ok;
        // A channel may deliver only window adjustments or empty messages.
        while ((ok = tunnel->receiveBytes2a(out, kChannelReadPiece, waitMs, sp, log)) && out.getSize() == before) {}
        decUseCount();
        if (!ok) {
            if (m_tunnel) {
                sp.logSocketResults("readN_ssh", log);
                log.LogDataUint32("idleTimeoutMs_wf", waitMs);
            } else {
                log.LogError("No connection anymore.");
            }
            return false;
        }
        const unsigned k = out.getSize() - before;
        if (k > n) {
            CritSecExitor lock(this);
            m_leftover.append(out.getData2() + before + n, k - n);
            out.shorten(k - n);
            return true;
        }
        n -= k;
    }
    return true;
}

Socket2* TlsEndpoint::tunnelUse() {
    CritSecExitor lock(this);
    if (!m_tunnel) return nullptr;
    incUseCount();
    return m_tunnel;
}

// ---- the SSH tunnel ----

bool TlsEndpoint::isInsideSshTunnel() { return m_tunnel != nullptr; }

SshTunnel* TlsEndpoint::getSshTunnel() {
    Socket2* t = m_tunnel;
    if (!t) return nullptr;
    if (!t->isValidRefCounted()) {
        Psdk::badObjectFound("TlsEndpoint tunnel");
        return nullptr;
    }
    SshTunnel* ssh = t->getSshTunnelRef();
    // The connection keeps its own reference for as long as it holds it.
    if (ssh) ssh->decRefCount();
    return ssh;
}

unsigned TlsEndpoint::getSshChannelNum() { return m_tunnel ? m_tunnel->getSshChannelNum() : 0; }

void TlsEndpoint::setSshChannelNum(unsigned channel) {
    if (m_tunnel) m_tunnel->setSshChannelNum(channel);
}

bool TlsEndpoint::sshOpenChannel(const StringBuffer& host, int port, SocketParams& sp, LogBase& log) {
    Socket2* tunnel = tunnelUse();
    if (!tunnel) {
        log.LogError("Cannot open SSH channel -- no SSH connection exists.");
        return false;
    }
    const bool ok = tunnel->sshOpenChannel(host, port, kChannelMaxPacket, sp, log);
    decUseCount();
    return ok;
}

SshTunnel* TlsEndpoint::sshCloseChannel(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshTlsEndpointCloseChannel");
    Socket2* tunnel = tunnelUse();
    if (!tunnel) {
        log.LogInfo("No SSH tunnel connection exists.");
        return nullptr;
    }
    tunnel->sshCloseChannel(sp, log);
    SshTunnel* ssh = tunnel->getSshTunnelRef();
    tunnel->dropSshTunnel();
    decUseCount();
    return ssh;
}

bool TlsEndpoint::sshCloseTunnel(SocketParams& sp, LogBase& log) {
    (void)sp;
    LogContextExitor ctx(log, "sshTlsEndpointCloseTunnel");
    Socket2* tunnel = tunnelUse();
    if (!tunnel) {
        log.LogInfo("No SSH tunnel connection exists.");
        return true;
    }
    tunnel->forcefulClose2(log);
    decUseCount();
    return true;
}

// ---- the engine's transport ----

bool TlsEndpointCall::tlsRecvN(unsigned char* out, unsigned n, unsigned timeoutMs, LogBase& log) {
    unsigned count = n;
    return m_endpoint.tlsRecvN_nb(out, count, false, timeoutMs, m_sp, log) && count == n;
}

bool TlsEndpointCall::tlsSendBytes(const unsigned char* data, unsigned n, unsigned timeoutMs, LogBase& log) {
    unsigned sent = 0;
    return m_endpoint.tlsSendBytes2(data, n, kRecordSendChunk, false, timeoutMs, sent, log, m_sp) && sent == n;
}

void TlsEndpointCall::tlsTerminate(LogBase& log) {
    m_endpoint.terminateEndpoint(300, m_sp.m_progressMonitor, log, false);
}
