// The one connection object every protocol client reads and writes. It owns
// the TCP socket and, when TLS is in use, a TLS channel working on that
// socket; it may tunnel through a shared SSH connection on a direct-tcpip
// channel. The connection type routes every operation to the active layer:
// 1 TCP, 2 TLS, 3 SSH channel.
//
// Reference-counted: every holder keeps one reference; the last release
// destroys it. Sending over TCP or TLS takes the send lock, receiving (and
// everything on an SSH channel) the receive lock, the look-ahead buffer its
// own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferView.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "net/ConnectionLayers.h"
#include "net/LumvekSocket.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvDataSource.h"
#include "platform/lvOutput.h"
#include "platform/lvStreamIo.h"

class LumvekFdSet;
class PerformanceMon;
class ProgressMonitor;
class SocketParams;
class TlsAcceptQueue;
class XString;
class _clsTcp;
class _lvPublicKey;

// Called after each chunk of SendOnSocketFromSource; false stops the
// transfer as a failure.
class _lvSendOnSocketCb {
public:
    virtual ~_lvSendOnSocketCb() {}
    virtual bool _sendOnSock_cb(SocketParams& /*sp*/, LogBase& /*log*/) { return true; }
};

class Socket2 : public _lvOutput, public _lvDataSource, public ReadUntilMatchSrc, public _lvStreamIo {
public:
    static constexpr uint32_t kValidWord = 0x3CCDA1E9;
    static constexpr unsigned kNoChannel = 0xFFFFFFFFu;
    enum ConnType { kTcp = 1, kTls = 2, kSshChannel = 3 };

    // A new object with no reference; the creator takes the first.
    static Socket2* createNewSocket2();
    ~Socket2() override;

    bool isValidSocket2() const { return m_validity == kValidWord; }
    static int64_t numExistingObjects() { return m_numExistingObjects.load(); }
    unsigned memoryUsage();
    void SetObjectId(int id) { m_socket.SetObjectId(id); }

    // ---- layers and queries ----
    int connType() const { return m_connType; }
    bool isTls() const { return m_connType == kTls; }
    // The TLS peer's certificates (DER, leaf first); false, with nothing,
    // when the connection is not TLS.
    bool getRemoteServerCerts(std::vector<DataBuffer>& out);
    // Whether the TLS server's certificate verified in the handshake; false
    // when the connection is not TLS.
    bool getRemoteServerCertVerified() const;
    bool isTcpSsh() const { return m_tunnel != nullptr; }
    bool isSsh() const { return m_tunnel != nullptr; }
    bool isListening() { return m_connType == kTcp && m_socket.isListening(); }
    bool isInvalidSocket();
    // The innermost TCP socket: the tunnel's (under TLS too) or the own.
    LumvekSocket* getUnderlyingLumvekSocket2();
    LumvekSocket& tcpSocket() { return m_socket; }
    // A tunnel counts as connected only with an open channel when
    // checkChannel is set.
    bool isSock2Connected(bool checkChannel, LogBase& log);
    void logConnectionType(LogBase& log);
    unsigned getSshChannelNum() const { return m_tunnel ? m_channel : 0; }
    // Names the channel of the held tunnel; nothing without one.
    void setSshChannelNum(unsigned channel);
    const StringBuffer& connectedHost() const { return m_connectedHost; }
    int connectedPort() const { return m_connectedPort; }
    bool throughProxy() const { return m_throughProxy; }
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool waitForDataHB(unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    bool GetPeerName(StringBuffer& address, int& port);
    bool GetSockName2(StringBuffer& address, int& port, LogBase& log);
    uint64_t totalReceived() const { return m_totalReceived; }
    void resetTotalReceived() { m_totalReceived = 0; }
    void setTotalReceived(uint64_t n) { m_totalReceived = n; }

    // ---- options ----
    void setTcpNoDelay(bool on, LogBase& log);
    bool getTcpNoDelay() const { return m_noDelay; }
    void put_IdleTimeoutMs(unsigned ms);
    unsigned get_IdleTimeoutMs() const { return m_idleTimeoutMs; }
    void setSoRcvBuf(unsigned size, LogBase& log);
    void setSoSndBuf(unsigned size, LogBase& log);
    bool SetKeepAlive(bool on, LogBase& log);
    void setMaxSendBandwidth(int bytesPerSec);
    void setMaxRecvBandwidth(int bytesPerSec);
    // Recorded on the TCP socket; sending is the same whatever it holds.
    void setBulkSendBehavior(bool enable, bool slowStart) { m_socket.setBulkSendBehavior(enable, slowStart); }
    // The throttles of the innermost TCP socket; null without one.
    BandwidthThrottle* getSendBandwidthThrottle();
    BandwidthThrottle* getRecvBandwidthThrottle();

    // ---- connecting ----
    // The connect road: SOCKS, HTTP CONNECT, an HTTP proxy without CONNECT,
    // or direct; TLS afterwards when asked.
    bool socket2Connect(const StringBuffer& host, int port, bool tls, _clsTcp& settings, unsigned idleTimeoutMs,
                        SocketParams& sp, LogBase& log);
    bool connect2(const StringBuffer& host, int port, bool tls, _clsTcp& settings, SocketParams& sp, LogBase& log);
    bool convertToTls(const StringBuffer& host, _clsTcp& settings, unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    // Back to plain TCP on the same connection after TLS; what the peer sent
    // before its close_notify stays ready for the next receive.
    bool convertFromTls(unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    // A new TLS handshake on this connection (TLS 1.2 and below).
    bool tlsRenegotiate(unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    // Allows or forbids TLS 1.3 for the next handshakes on this connection
    // (allowed by default).
    void set_tls13_enabled(bool on);
    // Copies the current TLS session into out (the TLS engine's session
    // record); false when there is none to save.
    bool getSslSessionInfo(TlsSavedSession& out);
    // The acceptable client CA names of a TLS connection (none otherwise).
    int numAcceptedCAs();
    bool acceptedCA(int index, StringBuffer& out);
    bool bindAndListen(_clsTcp& settings, int& port, int backlog, SocketParams& sp, LogBase& log);
    // The caller owns the one reference of the result. With tls, the
    // server handshakes of the clients accepted run side by side (see
    // TlsAcceptQueue): the first to finish is returned, and a client that
    // stalls holds up no other.
    Socket2* acceptNextConnectionHB(bool tls, _clsTcp& settings, bool serverSide, unsigned maxWaitMs, SocketParams& sp,
                                    LogBase& log);

    // ---- SSH tunnel ----
    // Adopts the caller's reference to tunnel (null: no tunnel) and the
    // channel number.
    void takeSshTunnel(SshTunnel* tunnel, unsigned channel);
    void dropSshTunnel();
    // The tunnel with one reference for the caller; null when none.
    SshTunnel* getSshTunnelRef();
    bool sshOpenChannel(const StringBuffer& host, int port, unsigned maxPacket, SocketParams& sp, LogBase& log);
    bool sshCloseChannel(SocketParams& sp, LogBase& log);
    // Connects to an SSH server (through the registered SSH engine) and
    // holds that connection as the tunnel, with no channel yet.
    bool sshTunnel(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log);
    bool sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log);
    // Closes the channel, disconnects the SSH connection and drops it.
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    // A new object (one reference for the caller) on the same tunnel, for
    // a channel of its own.
    Socket2* cloneForNewSshChannel(LogBase& log);

    // ---- closing ----
    // False when the peer may not have received everything sent (see
    // TlsChannel::closeChannel; on TCP a reset, or a wait that ended with
    // bytes unacknowledged).
    bool sockClose(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, LogBase& log, ProgressMonitor* pm,
                   bool abortive);
    void sockCloseNoLogging(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, ProgressMonitor* pm);
    void forcefulClose2(LogBase& log);
    // Wakes a call that waits on this connection, from another thread, by
    // shutting down the socket it waits on (an SSH channel's: the SSH
    // connection's); the waiting call returns and closes it, so nothing is
    // closed under it.
    void interruptBlockedCall();

    // ---- sending ----
    bool s2_SendBytes2(const unsigned char* data, unsigned n, unsigned maxPacket, bool noWait, unsigned waitMs,
                       unsigned& sent, LogBase& log, SocketParams& sp);
    bool s2_SendBytes(const DataBuffer& data, unsigned maxPacket, bool noWait, unsigned waitMs, unsigned& sent,
                      LogBase& log, SocketParams& sp);
    bool s2_SendString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, unsigned& sent, LogBase& log,
                       SocketParams& sp);
    bool s2_SendSmallString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, LogBase& log,
                            SocketParams& sp);
    bool s2_sendFewBytes(const unsigned char* data, unsigned n, unsigned waitMs, LogBase& log, SocketParams& sp);
    bool s2_sendManyBytes(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs, LogBase& log,
                          SocketParams& sp);
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool checkWaitForTlsRenegotiate(unsigned waitMs, SocketParams& sp, LogBase& log);
    bool SendOnSocketFromSource(_lvDataSource& source, unsigned chunkSize, unsigned waitMs, LogBase& log,
                                SocketParams& sp, PerformanceMon* meter, bool progressTexts, unsigned& bytesPerSec,
                                uint64_t& totalSent, int64_t totalExpected, unsigned& percentDone,
                                DataBuffer* lastBytes, _lvSendOnSocketCb* callback);
    // The source as one zlib stream (level 6) onto the connection.
    bool SendZlibOnSocketFromSource(_lvDataSource& source, unsigned waitMs, LogBase& log, SocketParams& sp);
    // sent * 100 / expected, scaled so 64-bit totals cannot overflow.
    static unsigned percentOf(uint64_t sent, int64_t expected);

    // ---- receiving ----
    bool receiveBytes2a(DataBuffer& out, unsigned maxBytes, unsigned waitMs, SocketParams& sp, LogBase& log);
    bool receiveAtLeastNBytes(DataBuffer& out, unsigned minSize, unsigned maxPerReceive, unsigned waitMs,
                              SocketParams& sp, LogBase& log);
    bool receiveUntilMatchSb(StringBuffer& match, StringBuffer& received, unsigned waitMs, SocketParams& sp,
                             LogBase& log);
    bool receiveUntilMatchDb(const char* match1, const char* match2, DataBuffer& received, unsigned waitMs,
                             SocketParams& sp, LogBase& log);
    // The match text converted to charset (null: "ansi") before the search;
    // what arrived, up to and including the match, is appended to received
    // decoded from that charset.
    bool receiveUntilMatch2(XString& match, XString& received, const char* charset, unsigned waitMs, SocketParams& sp,
                            LogBase& log);
    // Until the peer closes the connection (or a failure, abort or the idle
    // wait), streamed to the sink one buffer at a time.
    bool receiveToOutput(_lvOutput& sink, unsigned bufferSize, unsigned waitMs, PerformanceMon* meter, SocketParams& sp,
                         bool& writeFailed, unsigned& rate, uint64_t& total, LogBase& log);
    // The same, ending once maxBytes have arrived (0: no limit).
    bool receiveToOutput_N(_lvOutput& sink, unsigned bufferSize, uint64_t maxBytes, unsigned waitMs,
                           PerformanceMon* meter, SocketParams& sp, bool& writeFailed, unsigned& rate, uint64_t& total,
                           LogBase& log);

    // ---- the look-ahead (receive-until-match) buffer ----
    unsigned getRumAlreadyBufferedSize() { return m_rumBuffer.getViewSize(); }
    void clearRumBuffer();
    void takeRumBuffered(DataBuffer& out);
    void copyRumBuffered(DataBuffer& out);
    void addRumBuffered(const unsigned char* data, unsigned n);

    // ReadUntilMatchSrc
    DataBufferView* rumGetBuffer() override { return &m_rumBuffer; }
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams& p,
                         LogBase& log) override;
    bool rumIsConnected(LogBase& log) override;

    // _lvDataSource
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                     unsigned timeoutMs, LogBase& log) override;
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                       LogBase& log) override;
    bool _endOfStream() override;

private:
    Socket2();
    // The tunnel with a reference held for the scope, so that another
    // thread dropping it cannot free it under this one.
    class TunnelUse;
    bool ensureTlsChannel(LogBase& log);
    Socket2* acceptTlsConnection(_clsTcp& settings, unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    // closeEnds: the peer closing the connection is the normal end.
    bool streamToOutput(_lvOutput& sink, unsigned bufferSize, uint64_t maxBytes, bool closeEnds, unsigned waitMs,
                        PerformanceMon* meter, SocketParams& sp, bool& writeFailed, unsigned& rate, uint64_t& total,
                        LogBase& log);
    bool connectTls(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log);
    // The TCP connect and the client handshake on the own socket.
    bool implicitTlsAttempt(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log);
    // Moves the tunnel and its open channel into an inner connection object
    // and runs the TLS client handshake over it.
    bool tlsThroughTunnel(const StringBuffer& host, _clsTcp& settings, unsigned maxWaitMs, SocketParams& sp,
                          LogBase& log);
    bool proxyConnect(const StringBuffer& host, int port, bool tls, _clsTcp& settings, SocketParams& sp, LogBase& log,
                      bool& handled);
    void applyNoDelay(LogBase& log);
    // False, with both buffers emptied, when plaintext is pending.
    bool dropPlaintextReadAhead(LogBase& log);
    bool sendOnChannel(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs, unsigned& sent,
                       LogBase& log, SocketParams& sp);
    static unsigned sshWait(unsigned waitMs);

    uint32_t m_validity;
    LumvekCritSec m_recvLock;
    LumvekCritSec m_sendLock;
    LumvekCritSec m_rumLock;
    // Guards the tunnel pointer itself (not its use).
    LumvekCritSec m_tunnelLock;
    DataBufferView m_rumBuffer;
    DataBuffer m_readAhead;
    // Declared before the channel, which works on it: it outlives the
    // channel.
    LumvekSocket m_socket;
    std::unique_ptr<TlsChannel> m_tls;
    // The handshakes of the clients a listening connection accepted for TLS.
    std::unique_ptr<TlsAcceptQueue> m_pendingAccepts;
    bool m_noDelay;
    unsigned m_idleTimeoutMs;
    SshTunnel* m_tunnel;
    unsigned m_channel;
    int m_connType;
    uint64_t m_totalReceived;
    StringBuffer m_connectedHost;
    int m_connectedPort;
    bool m_throughProxy;
    bool m_tls13Off;

    static std::atomic<int64_t> m_numExistingObjects;
};

class Socket2::TunnelUse {
public:
    explicit TunnelUse(Socket2& s) : m_tunnel(s.getSshTunnelRef()) {}
    ~TunnelUse() {
        if (m_tunnel) m_tunnel->decRefCount();
    }
    TunnelUse(const TunnelUse&) = delete;
    TunnelUse& operator=(const TunnelUse&) = delete;
    SshTunnel* get() const { return m_tunnel; }
    SshTunnel* operator->() const { return m_tunnel; }
    explicit operator bool() const { return m_tunnel != nullptr; }

private:
    SshTunnel* m_tunnel;
};

// Holds one reference to a Socket2 (or none) and releases it.
class Socket2Ref {
public:
    Socket2Ref() {}
    // Adopts a reference the caller already holds.
    explicit Socket2Ref(Socket2* s) : m_s(s) {}
    ~Socket2Ref() { reset(); }
    Socket2Ref(const Socket2Ref&) = delete;
    Socket2Ref& operator=(const Socket2Ref&) = delete;
    Socket2* get() const { return m_s; }
    Socket2* operator->() const { return m_s; }
    Socket2& operator*() const { return *m_s; }
    explicit operator bool() const { return m_s != nullptr; }
    void reset(Socket2* s = nullptr);
    Socket2* release() {
        Socket2* s = m_s;
        m_s = nullptr;
        return s;
    }
    // A new object with one reference.
    static Socket2* createWithRef();

private:
    Socket2* m_s = nullptr;
};
