// The tunnel's listen and manager threads and the bookkeeping they share
// with the public methods.
#include <algorithm>

#include "core/LumvekCritSec.h"
#include "frame/lvThread.h"
#include "net/LumvekSocket.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/Psdk.h"
#include "ssh/ClsSshTunnel.h"
#include "ssh/SshChannel.h"
#include "ssh/SshTransport.h"
#include "ssh/SshTunnelClient.h"
#include "ssh/SshTunnelWaker.h"
#include "ssh/SshWire.h"

namespace {
constexpr size_t kThreadStack = 256 * 1024;
constexpr unsigned kPacketLimit = 32768;
// Chunks one client may send per manager pass, so that one busy client
// does not starve the others.
constexpr int kChunksPerPass = 16;
}  // namespace

void ClsSshTunnel::tunnelReadParams(SshReadParams& rp) {
    rp.m_pHandler = this;
    // Data the handler takes is acknowledged only as it reaches the
    // client (reopenWindows).
    rp.m_tunnelMode = true;
    rp.m_channelNum = -1;
    rp.m_totalTimeoutMs_wf = 0;
    rp.m_idleTimeoutMs = 0;
}

// ---- client lists ----

TunnelClientEnd* ClsSshTunnel::findClientEndByChannel(uint32_t channelNum) {
    CritSecExitor lock(&m_clientsCs);
    for (TunnelClientEnd* c : m_clients) {
        if (c->channelState() == TunnelChannelState::kOpen && c->channelNum() == channelNum) {
            c->incRefCount();
            return c;
        }
    }
    return nullptr;
}

void ClsSshTunnel::snapshotClients(std::vector<TunnelClientEnd*>& out) {
    CritSecExitor lock(&m_clientsCs);
    out.reserve(m_clients.size());
    for (TunnelClientEnd* c : m_clients) {
        c->incRefCount();
        out.push_back(c);
    }
}

namespace {
struct SnapshotRelease {
    std::vector<TunnelClientEnd*>& v;
    ~SnapshotRelease() {
        for (TunnelClientEnd* c : v) c->decRefCount();
    }
};
}  // namespace

void ClsSshTunnel::retireAllClients() {
    CritSecExitor lock(&m_clientsCs);
    for (TunnelClientEnd* c : m_clients) {
        c->m_stopClientThread = true;
        m_disposing.push_back(c);
    }
    m_clients.clear();
}

void ClsSshTunnel::dropAllNewClients() {
    std::vector<TunnelClientNew*> drop;
    {
        std::lock_guard<std::mutex> g(m_newClientsLock);
        drop.swap(m_newClients);
    }
    for (TunnelClientNew* c : drop) c->decRefCount();
}

void ClsSshTunnel::stopAllClients(bool wait, LogBase& log) {
    {
        CritSecExitor lock(&m_clientsCs);
        for (TunnelClientEnd* c : m_clients) c->m_stopClientThread = true;
    }
    for (int i = 0; wait && i < 20; ++i) {
        bool running = false;
        {
            CritSecExitor lock(&m_clientsCs);
            for (TunnelClientEnd* c : m_clients) running = running || c->m_threadRunning.load();
        }
        if (!running) {
            log.LogInfo("All client threads stopped.");
            break;
        }
        Psdk::sleepMs(100);
    }
    retireAllClients();
    dropAllNewClients();
}

// ---- listen thread ----

void* ClsSshTunnel::listenThreadProc(void* arg) {
    ClsSshTunnel* self = static_cast<ClsSshTunnel*>(arg);
    self->runListenThread();
    self->m_listenState = 99;
    self->decRefCount();
    return nullptr;
}

void ClsSshTunnel::runListenThread() {
    m_listenState = 2;
    m_acceptLog.clearLog("Listen thread started");
    if (m_acceptLog.getKeepInMemory()) m_acceptLog.m_verboseLogging = true;
    Socket2Ref listener(Socket2Ref::createWithRef());
    if (!listener) {
        m_acceptLog.LogError("Failed to create listen socket.");
        return;
    }
    m_acceptLog.LogDataLong("listenPort", m_listenPort.load());
    // Settings of its own: the component's bind address and port stay as
    // they are. No address means loopback, never every interface.
    TcpSettings settings;
    {
        std::lock_guard<std::mutex> g(m_settingsLock);
        XString bindIp;
        bindIp.appendUtf8(m_listenBindIpAddress.getSize() ? m_listenBindIpAddress.getString() : "127.0.0.1");
        settings.put_ClientIpAddress(bindIp);
    }
    LogNull quiet;
    listener->SetKeepAlive(true, quiet);
    SocketParams sp(nullptr);
    int port = m_listenPort.load();
    if (!listener->bindAndListen(settings, port, 200, sp, m_acceptLog)) {
        m_acceptLog.LogError("bind-and-listen failed.");
        return;
    }
    m_listenPort = port;
    m_listenState = 3;
    if (m_stopListen) {
        m_acceptLog.LogInfo("Background listen thread stopping... (1)");
        m_stopListen = false;
        return;
    }
    m_listenState = 4;
    for (;;) {
        if (m_stopListen) {
            m_acceptLog.LogInfo("Background listen thread stopping... (3)");
            break;
        }
        Socket2* client = listener->acceptNextConnectionHB(false, settings, true, 100, sp, quiet);
        if (!client) continue;
        m_acceptLog.LogInfo("Accepted new client connection.");
        client->SetKeepAlive(true, quiet);
        startNewTunnel(client, m_dynamic.load());
    }
    m_stopListen = false;
}

bool ClsSshTunnel::startNewTunnel(Socket2* sock, bool dynamic) {
    LogContextExitor ctx(m_acceptLog, "startNewTunnel");
    TunnelClientNew* n = TunnelClientNew::create(sock, dynamic);
    if (!n) return false;
    {
        std::lock_guard<std::mutex> g(m_newClientsLock);
        m_newClients.push_back(n);
    }
    if (m_managerWaker) m_managerWaker->wake();
    if (checkStartTunnelsThread(m_acceptLog)) return true;
    dropAllNewClients();
    m_acceptLog.LogError("Failed to start tunnels thread.");
    return false;
}

// ---- manager thread ----

bool ClsSshTunnel::checkStartTunnelsThread(LogBase& log) {
    bool expected = false;
    if (!m_managerRunning.compare_exchange_strong(expected, true)) return true;
    log.LogInfo("Starting tunnel manager thread...");
    m_stopManager = false;
    incRefCount();
    if (!lvStartDetachedThread(tunnelThreadProc, this, kThreadStack)) {
        decRefCount();
        log.LogError("Failed to start tunnel thread.");
        m_stopManager = true;
        m_managerRunning = false;
        return false;
    }
    log.LogInfo("Tunnel manager thread started.");
    return true;
}

void* ClsSshTunnel::tunnelThreadProc(void* arg) {
    ClsSshTunnel* self = static_cast<ClsSshTunnel*>(arg);
    SshTransport* t = self->transportRef();
    if (t) {
        self->tunnelManagerThread(*t);
        t->decRefCount();
    }
    self->m_managerRunning = false;
    // A client queued while this thread was ending gets a manager of its
    // own.
    bool waiting = false;
    {
        std::lock_guard<std::mutex> g(self->m_newClientsLock);
        waiting = !self->m_newClients.empty();
    }
    if (waiting && !self->m_stopManager) self->checkStartTunnelsThread(self->m_tunnelLog);
    self->decRefCount();
    return nullptr;
}

void ClsSshTunnel::tunnelManagerThread(SshTransport& transport) {
    m_tunnelLog.clearLog("SSH tunnel thread started");
    bool lost = false;
    LogNull quiet;
    while (!m_stopManager) {
        const uint64_t t0 = lvMonotonicMs();
        bool received = false, offered = false;
        offered = checkNewClients(transport);
        if (!openWantedChannels(transport) || !checkIncomingFromServer(transport, received)) {
            lost = true;
            break;
        }
        reopenWindows(transport);
        removeDisconnectedClients(transport);
        if (!checkOutgoingToServer(transport, offered)) {
            lost = true;
            break;
        }
        removeDisconnectedClients(transport);
        {
            // The keep-alive reads the send clock the application's
            // calls on this connection also write.
            CritSecExitor lock(&transport);
            SocketParams sp(nullptr);
            transport.checkSendIgnore(sp, quiet);
        }
        if (received || offered) continue;
        if (m_managerWaker) {
            // Until the server sends, a client queues data, or the next
            // look at the stop flag and the keep-alive.
            LumvekSocket* s = transport.underlyingSocket();
            if (s) s->ackPromptly();
            m_managerWaker->wait(s ? s->getSocketHandle() : -1, s ? 5 : 1);
        } else if (lvMonotonicMs() == t0) {
            Psdk::sleepMs(1);
        }
    }
    stopAllClients(false, quiet);
    if (lost) {
        CritSecExitor lock(&m_clientsCs);
        for (TunnelClientEnd* c : m_disposing) c->decRefCount();
        m_disposing.clear();
        return;
    }
    removeDisconnectedClients(transport);
    m_tunnelLog.LogInfo("closed all client connections.");
    m_tunnelLog.LogInfo("exiting tunnel manager thread...");
}

bool ClsSshTunnel::checkNewClients(SshTransport& /*transport*/) {
    std::vector<TunnelClientNew*> fresh;
    {
        std::lock_guard<std::mutex> g(m_newClientsLock);
        fresh.swap(m_newClients);
    }
    if (fresh.empty()) return false;
    LogContextExitor ctx(m_tunnelLog, "checkNewClients");
    StringBuffer host;
    int port = 0;
    XString user, password;
    password.setSecureX(true);
    {
        std::lock_guard<std::mutex> g(m_settingsLock);
        host.setString(m_destHostname);
        port = m_destPort;
        user.copyFromX(m_inboundSocksUsername);
        password.copyFromX(m_inboundSocksPassword);
    }
    for (TunnelClientNew* n : fresh) {
        LogContextExitor one(m_tunnelLog, "startNewClient");
        TunnelClientEnd* c =
            TunnelClientEnd::create(n->takeSocket(), n->dynamic(), host, port, m_idleTimeoutMs.load(), m_managerWaker);
        n->decRefCount();
        if (!c) continue;
        c->setSocksCredentials(user, password);
        {
            CritSecExitor lock(&m_clientsCs);
            m_clients.push_back(c);
            m_tunnelLog.appendNameValInt("numClients", int(m_clients.size()));
        }
        m_tunnelLog.LogInfo("Starting client manager thread...");
        if (c->startThread())
            m_tunnelLog.LogInfo("Client manager thread started.");
        else
            m_tunnelLog.LogError("Failed to start client thread.");
    }
    password.secureClear();
    return true;
}

bool ClsSshTunnel::openWantedChannels(SshTransport& transport) {
    std::vector<TunnelClientEnd*> all;
    snapshotClients(all);
    SnapshotRelease release{all};
    for (TunnelClientEnd* c : all) {
        if (c->channelState() != TunnelChannelState::kWanted) continue;
        LogContextExitor ctx(m_tunnelLog, "openChannel");
        StringBuffer host;
        int port = 0;
        c->getDestination(host, port);
        m_tunnelLog.LogDataSb("destIP", host);
        m_tunnelLog.appendNameValInt("destPort", port);
        LogNull quiet;
        if (!transport.isConnected(quiet)) {
            m_tunnelLog.LogError("No connection to SSH server..");
            c->channelFailed(false);
            return false;
        }
        SshChannel* ch = SshChannel::createNewObject();
        if (!ch) {
            c->channelFailed(false);
            continue;
        }
        ch->m_ownerKind = SshChannel::kTunnel;
        ch->m_directTcpHost.setString(host);
        ch->m_directTcpPort = uint32_t(port);
        SshReadParams rp;
        tunnelReadParams(rp);
        const unsigned idle = m_idleTimeoutMs.load();
        rp.m_totalTimeoutMs_wf = idle;
        rp.m_idleTimeoutMs = idle == kNoWait ? 0 : (idle == 0 ? kLongWaitMs : idle);
        SocketParams sp(nullptr);
        int status = 2;
        unsigned num = 0, failCode = 0;
        StringBuffer failText;
        bool disconnected = false;
        transport.openChannel(ch, status, num, failCode, failText, rp, sp, m_tunnelLog, disconnected);
        if (status == 0) {
            c->channelOpened(num);
            m_tunnelLog.LogInfo("Opened new SSH channel.");
            continue;
        }
        m_tunnelLog.LogError("failed to open direct-tcp SSH channel");
        if (failText.getSize()) m_tunnelLog.LogDataSb("serverReason", failText);
        c->channelFailed(status == 1);
        if (disconnected || !transport.isConnected(quiet)) return false;
    }
    return true;
}

bool ClsSshTunnel::checkIncomingFromServer(SshTransport& transport, bool& received) {
    received = false;
    SshReadParams rp;
    tunnelReadParams(rp);
    SocketParams sp(nullptr);
    LogNull quiet;
    int channel = -1;
    const int r = transport.waitForChannelData(rp, channel, sp, quiet);
    LogNull checkLog;
    const char* why = nullptr;
    bool isError = false;
    if (rp.m_disconnected)
        why = "Received DISCONNECT message from SSH server.";
    else if (sp.m_connClosed)
        why = "Socket connection with SSH server closed";
    else if (sp.m_aborted)
        why = "Aborted by app.", isError = true;
    else if (sp.m_fatalError || r < 0 || !transport.isConnected(checkLog))
        why = "Fatal socket error", isError = true;
    if (why) {
        LogContextExitor ctx(m_tunnelLog, "checkIncomingFromServer");
        if (isError)
            m_tunnelLog.LogError(why);
        else
            m_tunnelLog.LogInfo(why);
        return false;
    }
    if (r == 1) {
        received = true;
    }
    return true;
}

void ClsSshTunnel::reopenWindows(SshTransport& transport) {
    std::vector<TunnelClientEnd*> all;
    snapshotClients(all);
    SnapshotRelease release{all};
    LogNull quiet;
    for (TunnelClientEnd* c : all) {
        if (c->channelState() != TunnelChannelState::kOpen) continue;
        const uint32_t n = c->takeDelivered();
        if (!n) continue;
        CritSecExitor lock(&transport);
        CheckedOutChannel held(transport.channelPool(), transport.channelPool().chkoutChannel(c->channelNum()));
        SocketParams sp(nullptr);
        if (held.ch) transport.channelDataTaken(*held.ch, n, sp, quiet);
    }
}

bool ClsSshTunnel::checkOutgoingToServer(SshTransport& transport, bool& offered) {
    std::vector<TunnelClientEnd*> all;
    snapshotClients(all);
    SnapshotRelease release{all};
    LogNull quiet;
    std::vector<unsigned char> chunk;
    for (TunnelClientEnd* c : all) {
        if (c->channelState() != TunnelChannelState::kOpen || c->m_sentClose) continue;
        // Only what the server's window takes now: waiting for it here
        // would stop the reads that let the server's side drain.
        for (int i = 0; i < kChunksPerPass; ++i) {
            SshChannelInfo info;
            if (!transport.getChannelInfo(c->channelNum(), info) || !c->popToServer(info.serverWinSize, chunk)) break;
            offered = true;
            SshReadParams rp;
            tunnelReadParams(rp);
            SocketParams sp(nullptr);
            const bool sent = transport.channelSendData2(c->channelNum(), chunk.data(), unsigned(chunk.size()),
                                                         kPacketLimit, rp, sp, quiet);
            m_sndByteCount += int64_t(chunk.size());
            if (sent) continue;
            c->m_stopClientThread = true;
            LogContextExitor ctx(m_tunnelLog, "writetoSshChannel");
            m_tunnelLog.LogError("Failed to send data through the SSH tunnel.");
            if (rp.m_disconnected || !transport.isConnected(quiet)) {
                m_tunnelLog.LogError("SSH Tunnel closed");
                return false;
            }
            break;
        }
    }
    return true;
}

void ClsSshTunnel::disposeChannelClient(SshTransport& transport, TunnelClientEnd* c) {
    c->m_stopClientThread = true;
    if (c->channelState() == TunnelChannelState::kOpen) {
        LogContextExitor ctx(m_tunnelLog, "disposeChannelClient");
        const uint32_t num = c->channelNum();
        m_tunnelLog.appendNameValInt("channelNum", int(num));
        LogNull quiet;
        SocketParams sp(nullptr);
        SshChannelInfo info;
        if (transport.getChannelInfo(num, info) && !info.sentClose && transport.isConnected(quiet))
            transport.channelSendClose2(num, sp, quiet);
        c->m_sentClose = true;
        transport.releaseChannel(num);
    }
    c->decRefCount();
}

void ClsSshTunnel::removeDisconnectedClients(SshTransport& transport) {
    std::vector<TunnelClientEnd*> done;
    {
        CritSecExitor lock(&m_clientsCs);
        done.swap(m_disposing);
        // A client is finished once its thread has ended and all it read
        // has gone to the server, or can no longer go.
        for (size_t i = m_clients.size(); i-- > 0;) {
            TunnelClientEnd* c = m_clients[i];
            const bool canSend = c->channelState() == TunnelChannelState::kOpen && !c->m_receivedClose;
            if (c->m_threadRunning || (canSend && c->hasPendingToServer())) continue;
            done.push_back(c);
            m_clients.erase(m_clients.begin() + long(i));
        }
    }
    if (done.empty()) return;
    LogContextExitor ctx(m_tunnelLog, "removeDisconnectedClients");
    for (TunnelClientEnd* c : done) disposeChannelClient(transport, c);
    CritSecExitor lock(&transport);
    transport.channelPool().checkMoveClosed();
}

void ClsSshTunnel::handleChannelMessage(SshReadParams& rp, SshChannel& ch, LogBase& /*log*/) {
    SshMessageReader r(rp.m_dbReturnPayload);
    unsigned char type = 0;
    r.byte(type);
    TunnelClientEnd* c = findClientEndByChannel(ch.m_clientChannelNum);
    if (!c) {
        if (type == sshmsg::kChannelData) {
            LogContextExitor ctx(m_tunnelLog, "handleChannelMessage");
            m_tunnelLog.LogError("Failed to find client endpoint.");
        }
        return;
    }
    if (type == sshmsg::kChannelData) {
        uint32_t recipient = 0, n = 0;
        const unsigned char* data = nullptr;
        if (!(r.u32(recipient) && r.string(data, n))) {
            LogContextExitor ctx(m_tunnelLog, "handleChannelMessage");
            m_tunnelLog.LogError("Failed to parse SSH2_MSG_CHANNEL_DATA");
        } else if (n == 0) {
            LogContextExitor ctx(m_tunnelLog, "handleChannelMessage");
            m_tunnelLog.LogError("dataLen for SSH2_MSG_CHANNEL_DATA is 0");
        } else {
            m_rcvByteCount += n;
            if (!c->pushToClient(data, n)) {
                LogContextExitor ctx(m_tunnelLog, "sendToClient");
                m_tunnelLog.LogError("Failed to push data chunk to client queue.");
            }
        }
    } else if (type == sshmsg::kChannelEof) {
        c->m_receivedEof = true;
    } else if (type == sshmsg::kChannelClose) {
        c->m_receivedClose = true;
    }
    c->decRefCount();
}
