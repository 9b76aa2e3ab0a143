// One local connection that the SSH tunnel forwards: the accepted socket,
// the channel it rides on, the two queues of data between them, the flags
// the tunnel's manager thread and the client's own thread share, and the
// client thread itself (which also runs the inbound SOCKS handshake of a
// dynamic forward, so that a slow SOCKS client holds up nobody else).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class LogBase;
class Socket2;
class SocketParams;
class SocksProxyServer;
class SshTunnelWaker;

// A connection the listen thread accepted, waiting for the manager.
class TunnelClientNew : public RefCountedObject {
public:
    // Adopts the caller's reference to sock; one reference for the caller.
    // Null when memory runs out (sock is then released).
    static TunnelClientNew* create(Socket2* sock, bool dynamic);
    ~TunnelClientNew() override;
    // Hands the socket (and its reference) on.
    Socket2* takeSocket();
    bool dynamic() const { return m_dynamic; }

private:
    TunnelClientNew(Socket2* sock, bool dynamic) : m_sock(sock), m_dynamic(dynamic) {}
    Socket2* m_sock;
    bool m_dynamic;
};

// What the client end asks of the manager for its channel.
enum class TunnelChannelState : int {
    kHandshaking = 0,  // SOCKS handshake running; no destination yet
    kWanted = 1,       // destination known; the manager opens the channel
    kOpen = 2,
    kRefused = 3,     // the server refused the destination
    kUnreachable = 4  // no SSH connection to open it on
};

class TunnelClientEnd : public RefCountedObject {
public:
    // Data waiting for the server past this stops the client thread's
    // reads from its socket until the manager has sent some.
    static constexpr uint32_t kMaxPendingToServer = 512 * 1024;
    // The SOCKS handshake as a whole must finish within this.
    static constexpr unsigned kSocksHandshakeMs = 10000;

    // Adopts the caller's reference to sock; one reference for the caller.
    // Static forwards name the destination now; a dynamic one gets it from
    // its SOCKS client. Null when memory runs out.
    // managerWaker (a reference is taken) is woken whenever the manager
    // has work from this client.
    static TunnelClientEnd* create(Socket2* sock, bool dynamic, const StringBuffer& destHost, int destPort,
                                   unsigned idleTimeoutMs, SshTunnelWaker* managerWaker);
    ~TunnelClientEnd() override;

    // The credentials a SOCKS client must present (copied, wiped when the
    // record goes).
    void setSocksCredentials(XString& user, XString& password);

    // The inbound SOCKS exchange of a dynamic forward up to the point where
    // the channel is wanted: greeting, credentials, request. user and
    // password are what clients must present (an empty user: any; an
    // empty password: no authentication allowed). False, with the refusal
    // sent when one is due and the reason in why, when the client may not
    // go on; the destination is then in socks.
    static bool readSocksRequest(SocksProxyServer& socks, Socket2& client, XString& user, XString& password,
                                 unsigned waitMs, SocketParams& sp, LogBase& log, const char*& why);

    // Starts the detached client thread, which holds its own reference.
    bool startThread();

    // ---- manager side ----
    TunnelChannelState channelState() const { return m_channelState.load(); }
    // Destination of a wanted channel (valid from kWanted on).
    void getDestination(StringBuffer& host, int& port);
    void channelOpened(uint32_t channelNum);
    // refused: the server turned the destination down (else there was no
    // SSH connection to open the channel on).
    void channelFailed(bool refused);
    uint32_t channelNum() const { return m_sshChannelNum.load(); }
    bool hasPendingToServer();
    bool hasPendingToClient();
    // Up to maxBytes from the head of the data for the server, removed
    // from the queue; false when there is none.
    bool popToServer(uint32_t maxBytes, std::vector<unsigned char>& out);
    bool pushToClient(const unsigned char* data, uint32_t n);
    // Bytes delivered to the local client since the last call: the
    // channel's window reopens by as much.
    uint32_t takeDelivered() { return m_deliveredUnacked.exchange(0); }
    void appendClientStateXml(StringBuffer& out);

    std::atomic<bool> m_threadRunning{true};
    std::atomic<bool> m_stopClientThread{false};
    std::atomic<bool> m_sentClose{false};
    std::atomic<bool> m_receivedClose{false};
    std::atomic<bool> m_receivedEof{false};

private:
    TunnelClientEnd(Socket2* sock, bool dynamic, unsigned idleTimeoutMs, SshTunnelWaker* managerWaker);
    void wakeManager();
    static void* threadProc(void* arg);
    void tunnelClientThread();
    // Waits for the manager's verdict on the channel; true when open.
    bool awaitChannel();
    // Moves queued server data to the socket; false ends the thread.
    bool sendPhase(SocketParams& sp, LogBase& log, bool& activity);
    bool receivePhase(SocketParams& sp, LogBase& log, bool& activity);
    void exitLine(const char* text);

    std::mutex m_queueLock;
    std::deque<std::vector<unsigned char>> m_pendingToServer;
    std::deque<std::vector<unsigned char>> m_pendingToClient;
    uint32_t m_pendingToServerBytes = 0;
    size_t m_clientHeadSent = 0;  // bytes of the client queue's head already sent

    Socket2* m_clientSock;           // one reference
    SshTunnelWaker* m_waker;         // own; null when none could be made
    SshTunnelWaker* m_managerWaker;  // one reference, or null
    bool m_dynamic;
    unsigned m_idleTimeoutMs;
    XString m_socksUser, m_socksPassword;
    StringBuffer m_destIp;  // under the record's lock
    int m_destPort = 0;
    std::atomic<uint32_t> m_sshChannelNum{0xFFFFFFFFu};
    std::atomic<TunnelChannelState> m_channelState{TunnelChannelState::kHandshaking};
    std::atomic<uint32_t> m_deliveredUnacked{0};
    std::atomic<uint64_t> m_rcvByteCount{0}, m_sndByteCount{0};
    uint64_t m_createTickMs;
    std::atomic<uint64_t> m_lastRcvTickMs{0}, m_lastSndTickMs{0};
    StringBuffer m_exitLog;  // written by the client thread only
};
