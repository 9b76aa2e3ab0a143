#include "ssh/SshTunnelClient.h"

#include <cstdio>
#include <new>

#include "core/LogBase.h"
#include "frame/lvThread.h"
#include "net/NetClock.h"
#include "net/LumvekSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "ssh/SshTunnelWaker.h"

namespace {
constexpr unsigned kChunk = 32768;
constexpr size_t kThreadStack = 256 * 1024;

// Aborts the reads of a SOCKS handshake once its time is up, however
// slowly the client trickles its bytes.
class HandshakeDeadline : public ProgressEvent {
public:
    explicit HandshakeDeadline(unsigned ms) : m_endMs(lvMonotonicMs() + ms) {}
    void pevAbortCheck(bool& abort) override { abort = lvMonotonicMs() >= m_endMs; }

private:
    uint64_t m_endMs;
};
}  // namespace

// ---- TunnelClientNew ----

TunnelClientNew* TunnelClientNew::create(Socket2* sock, bool dynamic) {
    TunnelClientNew* c = new (std::nothrow) TunnelClientNew(sock, dynamic);
    if (!c) {
        Socket2Ref drop(sock);
        return nullptr;
    }
    c->incRefCount();
    return c;
}

TunnelClientNew::~TunnelClientNew() { Socket2Ref drop(takeSocket()); }

Socket2* TunnelClientNew::takeSocket() {
    CritSecExitor cs(this);
    Socket2* s = m_sock;
    m_sock = nullptr;
    return s;
}

// ---- TunnelClientEnd ----

TunnelClientEnd* TunnelClientEnd::create(Socket2* sock, bool dynamic, const StringBuffer& destHost, int destPort,
                                         unsigned idleTimeoutMs, SshTunnelWaker* managerWaker) {
    TunnelClientEnd* c = new (std::nothrow) TunnelClientEnd(sock, dynamic, idleTimeoutMs, managerWaker);
    if (!c) {
        Socket2Ref drop(sock);
        return nullptr;
    }
    c->incRefCount();
    if (!dynamic) {
        c->m_destIp.setString(destHost);
        c->m_destPort = destPort;
        c->m_channelState = TunnelChannelState::kWanted;
    }
    return c;
}

TunnelClientEnd::TunnelClientEnd(Socket2* sock, bool dynamic, unsigned idleTimeoutMs, SshTunnelWaker* managerWaker)
    : m_clientSock(sock), m_waker(SshTunnelWaker::create()), m_managerWaker(managerWaker), m_dynamic(dynamic),
      m_idleTimeoutMs(idleTimeoutMs), m_createTickMs(lvMonotonicMs()) {
    if (m_managerWaker) m_managerWaker->incRefCount();
    m_socksUser.setSecureX(true);
    m_socksPassword.setSecureX(true);
}

TunnelClientEnd::~TunnelClientEnd() {
    CritSecExitor cs(this);
    Socket2Ref drop(m_clientSock);
    m_clientSock = nullptr;
    m_socksUser.secureClear();
    m_socksPassword.secureClear();
    if (m_waker) m_waker->decRefCount();
    if (m_managerWaker) m_managerWaker->decRefCount();
}

void TunnelClientEnd::setSocksCredentials(XString& user, XString& password) {
    m_socksUser.copyFromX(user);
    m_socksPassword.copyFromX(password);
}

bool TunnelClientEnd::startThread() {
    incRefCount();
    if (lvStartDetachedThread(threadProc, this, kThreadStack)) return true;
    m_threadRunning = false;
    decRefCount();
    return false;
}

void* TunnelClientEnd::threadProc(void* arg) {
    TunnelClientEnd* self = static_cast<TunnelClientEnd*>(arg);
    self->tunnelClientThread();
    self->decRefCount();
    return nullptr;
}

void TunnelClientEnd::getDestination(StringBuffer& host, int& port) {
    CritSecExitor cs(this);
    host.setString(m_destIp);
    port = m_destPort;
}

void TunnelClientEnd::channelOpened(uint32_t channelNum) {
    m_sshChannelNum = channelNum;
    m_channelState = TunnelChannelState::kOpen;
    if (m_waker) m_waker->wake();
}

void TunnelClientEnd::channelFailed(bool refused) {
    m_channelState = refused ? TunnelChannelState::kRefused : TunnelChannelState::kUnreachable;
    if (m_waker) m_waker->wake();
}

bool TunnelClientEnd::hasPendingToServer() {
    std::lock_guard<std::mutex> g(m_queueLock);
    return !m_pendingToServer.empty();
}

bool TunnelClientEnd::hasPendingToClient() {
    std::lock_guard<std::mutex> g(m_queueLock);
    return !m_pendingToClient.empty();
}

bool TunnelClientEnd::popToServer(uint32_t maxBytes, std::vector<unsigned char>& out) {
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_pendingToServer.empty() || maxBytes == 0) return false;
    const bool wasFull = m_pendingToServerBytes >= kMaxPendingToServer;
    std::vector<unsigned char>& head = m_pendingToServer.front();
    if (head.size() <= maxBytes) {
        out.swap(head);
        m_pendingToServer.pop_front();
    } else {
        out.assign(head.begin(), head.begin() + long(maxBytes));
        head.erase(head.begin(), head.begin() + long(maxBytes));
    }
    m_pendingToServerBytes -= uint32_t(out.size());
    // A full queue keeps the client thread waiting: room wakes it at once.
    if (wasFull && m_pendingToServerBytes < kMaxPendingToServer && m_waker) m_waker->wake();
    return true;
}

void TunnelClientEnd::wakeManager() {
    if (m_managerWaker) m_managerWaker->wake();
}

bool TunnelClientEnd::pushToClient(const unsigned char* data, uint32_t n) {
    try {
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            m_pendingToClient.emplace_back(data, data + n);
        }
        if (m_waker) m_waker->wake();
        return true;
    } catch (const std::bad_alloc&) {
        m_stopClientThread = true;
        return false;
    }
}

void TunnelClientEnd::exitLine(const char* text) {
    m_exitLog.append(text);
    m_exitLog.append("\r\n");
}

// ---- the client thread ----

bool TunnelClientEnd::readSocksRequest(SocksProxyServer& socks, Socket2& client, XString& user, XString& password,
                                       unsigned waitMs, SocketParams& sp, LogBase& log, const char*& why) {
    LogContextExitor ctx(log, "socksHandshake");
    why = nullptr;
    socks.m_allowNoAuth = password.isEmpty();
    bool willDisconnect = false;
    if (!socks.initConnection(client, sp, log, willDisconnect)) {
        why = "Client decided to disconnect...";
        return false;
    }
    // 0.0.0.x asks the proxy to resolve a name (SOCKS4a), which is not
    // offered: refused rather than sent to that address.
    if (socks.m_version == 4 && socks.m_destHost.beginsWith("0.0.0.")) {
        socks.rejectConnection(client, sp, waitMs, log);
        why = "SOCKS4a requests are not supported.";
        return false;
    }
    if (!user.isEmpty() && !user.equalsX(socks.m_username)) {
        socks.rejectConnection(client, sp, waitMs, log);
        why = "rejectedSocksUsername";
        return false;
    }
    if (socks.m_state == SocksProxyServer::kCredentialsReceived) {
        // The user name was judged above; the password is compared in
        // constant time.
        XString sent;
        sent.copyFromX(socks.m_username);
        if (!socks.credentialsMatch(sent, password)) {
            socks.rejectConnection(client, sp, waitMs, log);
            why = "rejectedSocksPassword";
            return false;
        }
        if (!socks.proceedSocks5(client, sp, waitMs, log)) {
            why = "Failed to proceed with SOCKS5 protocol (2)";
            return false;
        }
    }
    if (socks.m_version == 5 && socks.m_state != SocksProxyServer::kRequestReceived) {
        why = "Invalid SOCKS proxy state to allow connection.";
        return false;
    }
    return true;
}

bool TunnelClientEnd::awaitChannel() {
    for (;;) {
        const TunnelChannelState s = m_channelState.load();
        if (s == TunnelChannelState::kOpen) return true;
        if (s == TunnelChannelState::kRefused || s == TunnelChannelState::kUnreachable) return false;
        if (m_stopClientThread) return false;
        // The manager wakes this thread when the channel opens or fails.
        if (m_waker)
            m_waker->wait(-1, 50);
        else
            Psdk::sleepMs(2);
    }
}

bool TunnelClientEnd::sendPhase(SocketParams& sp, LogBase& log, bool& activity) {
    for (;;) {
        std::vector<unsigned char>* head = nullptr;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            if (m_pendingToClient.empty()) return !m_stopClientThread;
            head = &m_pendingToClient.front();  // only this thread pops
        }
        const unsigned left = unsigned(head->size() - m_clientHeadSent);
        unsigned sent = 0;
        sp.initFlags();
        const bool ok =
            m_clientSock->s2_SendBytes2(head->data() + m_clientHeadSent, left, kChunk, true, 10, sent, log, sp);
        if (sent) {
            activity = true;
            m_sndByteCount += sent;
            m_lastSndTickMs = lvMonotonicMs();
            m_deliveredUnacked += sent;
            m_clientHeadSent += sent;
            wakeManager();  // the channel's window may reopen
        }
        if (m_clientHeadSent == head->size()) {
            std::lock_guard<std::mutex> g(m_queueLock);
            m_pendingToClient.pop_front();
            m_clientHeadSent = 0;
        }
        if (m_stopClientThread) return false;
        if (ok && sent == left) continue;
        if (!sp.m_fatalError && !sp.m_connClosed && !sp.m_aborted) return true;  // would block: later
        exitLine("Exiting client thread because the send-to-client failed.");
        if (sp.m_fatalError) exitLine("(fatal error on socket send)");
        if (sp.m_aborted) exitLine("(user abort on socket send)");
        if (sp.m_connClosed) exitLine("(connection closed on socket send)");
        m_stopClientThread = true;
        return false;
    }
}

bool TunnelClientEnd::receivePhase(SocketParams& sp, LogBase& log, bool& activity) {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // The server side is slow: leave the data in the socket, so the
        // local client feels the back-pressure.
        if (m_pendingToServerBytes >= kMaxPendingToServer) return true;
    }
    sp.initFlags();
    if (m_clientSock->pollDataAvailable(sp, log)) {
        activity = true;
        DataBuffer got;
        m_clientSock->receiveBytes2a(got, kChunk, 5, sp, log);
        if (got.getSize()) {
            m_rcvByteCount += got.getSize();
            m_lastRcvTickMs = lvMonotonicMs();
            try {
                std::lock_guard<std::mutex> g(m_queueLock);
                m_pendingToServer.emplace_back(got.getData2(), got.getData2() + got.getSize());
                m_pendingToServerBytes += got.getSize();
                wakeManager();
            } catch (const std::bad_alloc&) {
                exitLine("Exiting client thread because failed to create data buffer.");
                m_stopClientThread = true;
                return false;
            }
        }
    }
    if (sp.m_connClosed || sp.m_fatalError) {
        exitLine("Exiting client thread because connection closed or fatal socket error (2).");
        m_stopClientThread = true;
        return false;
    }
    if (m_receivedClose && !hasPendingToClient()) {
        exitLine("Exiting client thread because received CLOSE from server and no pending data to client remains.");
        m_stopClientThread = true;
        return false;
    }
    if (m_receivedEof && !hasPendingToClient()) {
        exitLine("Exiting client thread because received EOF from server and no pending data to client remains.");
        m_stopClientThread = true;
        return false;
    }
    return true;
}

void TunnelClientEnd::tunnelClientThread() {
    LogNull quiet;
    SocketParams sp(nullptr);
    if (!m_clientSock) {
        exitLine("Exiting client thread because m_clientSock is null.");
    } else {
        SocksProxyServer socks;
        bool ready = true;
        if (m_dynamic) {
            // Each SOCKS read waits at most the handshake's whole limit.
            m_clientSock->put_IdleTimeoutMs(m_idleTimeoutMs && m_idleTimeoutMs < kSocksHandshakeMs ? m_idleTimeoutMs
                                                                                                   : kSocksHandshakeMs);
            const char* why = nullptr;
            HandshakeDeadline deadline(kSocksHandshakeMs);
            ProgressMonitorPtr pmp(&deadline, 100, 0, 0);
            SocketParams handshakeSp(pmp.getPm());
            ready = readSocksRequest(socks, *m_clientSock, m_socksUser, m_socksPassword, m_idleTimeoutMs, handshakeSp,
                                     quiet, why);
            if (ready) {
                {
                    CritSecExitor cs(this);
                    m_destIp.setString(socks.m_destHost);
                    m_destPort = int(socks.m_destPort);
                }
                m_channelState = TunnelChannelState::kWanted;
                wakeManager();
            } else {
                exitLine(why);
            }
        }
        if (ready) {
            const bool open = awaitChannel();
            if (m_dynamic) {
                // The SOCKS client learns the outcome only now that the
                // channel is open or refused.
                sp.initFlags();
                if (!open) sp.m_connectFailReason = m_channelState.load() == TunnelChannelState::kRefused ? 7 : 9;
                if (!socks.sendFinalSocksResponse(open, *m_clientSock, sp, m_idleTimeoutMs, quiet)) {
                    exitLine("Failed to send the final SOCKS response.");
                    ready = false;
                }
            }
            ready = ready && open;
        }
        while (ready) {
            if (m_stopClientThread) {
                exitLine("Exiting client thread because m_stopClientThread is true.");
                break;
            }
            bool activity = false;
            if (!sendPhase(sp, quiet, activity)) {
                if (m_stopClientThread) exitLine("Exiting client thread because m_stopClientThread is true (2).");
                break;
            }
            if (!receivePhase(sp, quiet, activity)) break;
            if (activity) continue;
            bool atCap = false;
            {
                std::lock_guard<std::mutex> g(m_queueLock);
                atCap = m_pendingToServerBytes >= kMaxPendingToServer;
            }
            if (hasPendingToClient() || !m_waker)
                Psdk::sleepMs(hasPendingToClient() ? 1 : 5);  // the socket would block: try again soon
            else
                m_waker->wait(atCap ? -1 : m_clientSock->tcpSocket().getSocketHandle(), 5);
        }
        if (m_clientSock->isSock2Connected(false, quiet)) m_clientSock->sockCloseNoLogging(false, false, 10, nullptr);
    }
    m_threadRunning = false;
    wakeManager();
}

// ---- state report ----

namespace {
void appendSecondsAgo(StringBuffer& out, const char* name, uint64_t tick, uint64_t now) {
    out.append(" ");
    out.append(name);
    out.append("=\"");
    if (tick == 0)
        out.append("never");
    else
        out.appendInt64((long long)((now - tick) / 1000));
    out.append("\"");
}
}  // namespace

void TunnelClientEnd::appendClientStateXml(StringBuffer& out) {
    CritSecExitor cs(this);
    const uint64_t now = lvMonotonicMs();
    char head[200];
    snprintf(head, sizeof head,
             "destPort=\"%d\" sshChannelNum=\"%d\" sentClose=\"%d\" receivedClose=\"%d\" receivedEof=\"%d\"",
             m_destPort, int(m_sshChannelNum.load()), int(m_sentClose.load()), int(m_receivedClose.load()),
             int(m_receivedEof.load()));
    out.append("<client destIp=\"");
    // The destination is a SOCKS client's text: escaped for the XML.
    for (const char* p = m_destIp.getString(); *p; ++p) {
        switch (*p) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            default: out.appendChar(*p);
        }
    }
    out.append("\" ");
    out.append(head);
    char mid[200];
    snprintf(mid, sizeof mid, " threadRunning=\"%d\" hasPendingToServer=\"%d\" hasPendingToClient=\"%d\"",
             int(m_threadRunning.load()), int(hasPendingToServer()), int(hasPendingToClient()));
    out.append(mid);
    out.append(" numSecondsOld=\"");
    out.appendInt64((long long)((now - m_createTickMs) / 1000));
    out.append("\"");
    appendSecondsAgo(out, "rcvNumSecAgo", m_lastRcvTickMs.load(), now);
    appendSecondsAgo(out, "sndNumSecAgo", m_lastSndTickMs.load(), now);
    out.append(" rcvByteCount=\"");
    out.appendInt64((long long)m_rcvByteCount.load());
    out.append("\" sndByteCount=\"");
    out.appendInt64((long long)m_sndByteCount.load());
    out.append("\" />");
}
