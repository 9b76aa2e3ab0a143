// The byte transport under TLS (and under an SSH connection): an
// operating-system socket, its own or one lent by its owner, or a channel
// of an SSH connection carried by an inner connection object. Each operation goes to whichever one is held;
// bytes a channel read delivered beyond the request are kept for the next
// read. A use count keeps the transport from being torn down under a
// running call.
#pragma once

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "tls/TlsProtocol.h"

class BandwidthThrottle;
class LogBase;
class LumvekSocket;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTunnel;

class TlsEndpoint : public UseCountedObject {
public:
    // Teardown waits this many rounds of kTeardownSleepMs for running calls
    // before it shuts their connection down.
    static constexpr int kTeardownRounds = 501;
    static constexpr unsigned kTeardownSleepMs = 20;
    // Channel reads go in pieces of this size.
    static constexpr unsigned kChannelReadPiece = 4096;

    TlsEndpoint();
    // Over a tunnel connection, taking a reference on it.
    explicit TlsEndpoint(Socket2* tunnel);
    // Over a socket, which the endpoint then owns.
    explicit TlsEndpoint(LumvekSocket* socket);
    ~TlsEndpoint() override;
    TlsEndpoint(const TlsEndpoint&) = delete;
    TlsEndpoint& operator=(const TlsEndpoint&) = delete;

    // ---- what the endpoint carries ----
    // The endpoint owns socket from now on.
    void setLumvekSocket(LumvekSocket* socket);
    // Works on socket, which stays its owner's and must outlive the
    // endpoint's hold on it (until the next set, lend or teardown).
    void lendSocket(LumvekSocket* socket);
    // Null leaves the endpoint empty.
    void setSshTunnel(Socket2* tunnel);
    // Becomes a channel endpoint of the SSH connection (no channel open
    // yet; sshOpenChannel opens one). Null changes nothing.
    void setSshTransport(SshTunnel* transport);
    // The tunnel connection with the endpoint's reference, which passes to
    // the caller; null without one.
    Socket2* takeSshTunnel();
    // Waits for running calls, then drops the socket, the tunnel and the
    // leftover bytes. A call still running after the wait has its
    // connection shut down, and the teardown waits for it to return.
    void initializeEndpoint();
    // The socket to work on with one use taken: the own one, the one under
    // the tunnel's SSH connection, or a new own one. releaseSocketRef gives
    // the use back; nothing is taken when the result is null.
    LumvekSocket* getSocketRef();
    void releaseSocketRef();
    // The own socket with one use taken, or null; never creates one.
    LumvekSocket* getMSockRef();
    // The innermost TCP socket (created on an empty endpoint); no use taken.
    LumvekSocket* getUnderlyingLumvekSocket2();
    // The same, null on an empty endpoint.
    LumvekSocket* heldSocket();

    // ---- forwarding ----
    bool GetSockName2(StringBuffer& address, int& port, LogBase& log);
    bool GetPeerName(StringBuffer& address, int& port);
    // Over a tunnel the SSH channel must be open too.
    bool tlsIsConnected(LogBase& log);
    // Closes the connection (over a tunnel: its channel); the objects stay,
    // so a socket can connect again.
    bool terminateEndpoint(unsigned maxWaitMs, ProgressMonitor* pm, LogBase& log, bool quick);
    void put_EnablePerf(bool on);
    bool get_EnablePerf();
    void setMaxRecvBandwidth(int bytesPerSec);
    void setMaxSendBandwidth(int bytesPerSec);
    // The socket's throttles, or those under the tunnel; no use taken.
    BandwidthThrottle* getRecvBandwidthThrottle();
    BandwidthThrottle* getSendBandwidthThrottle();
    bool isInvalidSocket();
    bool SetKeepAlive(bool on, LogBase& log);
    bool setNoDelay(bool on, LogBase& log);
    bool assertSocketExists(LogBase& log);
    // Always true; nothing is sent over a tunnel.
    bool sendFinOnly(LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool waitForDataHB(unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    bool tlsSendBytes(const DataBuffer& data, unsigned chunkSize, bool capChunk, unsigned maxWaitMs, unsigned& sent,
                      LogBase& log, SocketParams& sp);
    bool tlsSendBytes2(const unsigned char* data, unsigned n, unsigned chunkSize, bool capChunk, unsigned maxWaitMs,
                       unsigned& sent, LogBase& log, SocketParams& sp);

    // ---- reading ----
    // Exactly n bytes into out (fewer on failure; n tells how many came).
    bool tlsRecvN_nb(unsigned char* out, unsigned& n, bool poll, unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    // n bytes appended to out; a wait of LumvekSocket::kQuickProbe polls
    // once. count tells how many were appended.
    bool tlsRecvN(unsigned n, DataBuffer& out, unsigned maxWaitMs, SocketParams& sp, LogBase& log, unsigned& count);
    // Single bytes up to and including a line feed; false on a failed read
    // or an abort asked before each byte. Meant for short lines.
    bool readToNextEndOfLine(DataBuffer& out, unsigned maxWaitMs, LogBase& log, SocketParams& sp);
    // n bytes from the tunnel appended to out, leftover bytes first.
    bool ReadN_ssh(unsigned n, DataBuffer& out, bool poll, unsigned maxWaitMs, SocketParams& sp, LogBase& log);

    // ---- the SSH tunnel ----
    bool isInsideSshTunnel();
    // The tunnel connection's SSH connection (no reference taken); null
    // without one.
    SshTunnel* getSshTunnel();
    unsigned getSshChannelNum();
    void setSshChannelNum(unsigned channel);
    bool sshOpenChannel(const StringBuffer& host, int port, SocketParams& sp, LogBase& log);
    // Closes the channel and hands the SSH connection, with its reference,
    // to the caller; null without tunnel.
    SshTunnel* sshCloseChannel(SocketParams& sp, LogBase& log);
    // Closes the whole SSH connection under the channel.
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);

private:
    class Use;
    void dropBoth();
    bool hasLeftover();
    // Tears down when no call runs; false when one still does.
    bool teardownIfIdle();
    // Wakes the calls still running on the connection, which then fail.
    void interruptBlockedCalls();
    // The tunnel connection with one use taken, or null (no use taken).
    Socket2* tunnelUse();
    // onSocket or onTunnel on what is held, under one use; none when empty.
    template <class R, class OnSocket, class OnTunnel>
    R forward(R none, OnSocket onSocket, OnTunnel onTunnel);

    DataBuffer m_leftover;
    Socket2* m_tunnel;
    LumvekSocket* m_socket;
    // m_socket is its owner's, not deleted here.
    bool m_socketLent;
    DataBuffer m_copyBuf;
    DataBuffer m_shuffleBuf;
};

// getSocketRef for the scope.
class TlsEndpointSocketRef {
public:
    explicit TlsEndpointSocketRef(TlsEndpoint& e) : m_e(e), m_s(e.getSocketRef()) {}
    ~TlsEndpointSocketRef() {
        if (m_s) m_e.releaseSocketRef();
    }
    TlsEndpointSocketRef(const TlsEndpointSocketRef&) = delete;
    TlsEndpointSocketRef& operator=(const TlsEndpointSocketRef&) = delete;
    LumvekSocket* get() const { return m_s; }
    LumvekSocket* operator->() const { return m_s; }
    explicit operator bool() const { return m_s != nullptr; }

private:
    TlsEndpoint& m_e;
    LumvekSocket* m_s;
};

// The endpoint as the engine's transport for one call: each thread (a
// sender, a receiver) has its own, with its own call context.
class TlsEndpointCall : public TlsTransport {
public:
    TlsEndpointCall(TlsEndpoint& endpoint, SocketParams& sp) : m_endpoint(endpoint), m_sp(sp) {}
    bool tlsRecvN(unsigned char* out, unsigned n, unsigned timeoutMs, LogBase& log) override;
    bool tlsSendBytes(const unsigned char* data, unsigned n, unsigned timeoutMs, LogBase& log) override;
    void tlsTerminate(LogBase& log) override;

private:
    TlsEndpoint& m_endpoint;
    SocketParams& m_sp;
};
