// The client side of an SSH-2 connection: the transport layer (RFC 4253:
// identification, key exchange and re-exchange, the protected packet
// stream), user authentication (RFC 4252: password and public key) and the
// connection layer's direct-tcpip channels (RFC 4254). All socket work goes
// through the embedded endpoint. Shared by reference: every connection that
// tunnels through it holds one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "net/ConnectionLayers.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshPacketCodec.h"
#include "tls/TlsEndpoint.h"

class LogBase;
class SocketParams;
class SshChannel;
class SshMessage;
class SshReadParams;
class XString;
class _clsTcp;
class _lvPublicKey;

class SshTransport : public SshTunnel {
public:
    // The outcome of a user-authentication attempt.
    enum AuthStatus { kAuthSucceeded = 0, kAuthRejected = 1, kAuthConnectionLost = 2 };
    // A wait of 0 from the caller means this long.
    static constexpr unsigned kDefaultIdleMs = 6 * 60 * 60 * 1000;

    // A new transport with one reference; null when memory runs out.
    static SshTransport* createNewSshTransport();
    ~SshTransport() override;
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    // ---- set before sshConnect ----
    void setHostnameUtf8(const char* host) { m_host.setString(host); }
    void setPort(int port) { m_port = port; }
    void setIdleTimeoutMs(unsigned ms) override { m_idleTimeoutMs = ms; }
    unsigned idleTimeoutMs() const { return m_idleTimeoutMs; }
    // Idle milliseconds after which an SSH_MSG_IGNORE keeps the connection
    // alive; 0 sends none.
    void setKeepAliveIntervalMs(unsigned ms) { m_keepAliveMs = ms; }
    // Logs every message type sent and received.
    void setSessionLog(bool on) { m_sessionLog = on; }

    // TCP connect (or, after useTransportTunnel, a channel of the outer
    // connection), identification and the first key exchange, which checks
    // the server's signature. False on any failure.
    bool sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    // Runs this connection through a direct-tcpip channel of outer.
    void useTransportTunnel(SshTransport* outer);
    // "SHA256:..." of the server's host key after a key exchange; empty
    // before. The caller decides whether it trusts that key.
    const StringBuffer& hostKeyFingerprint() const { return m_fingerprint; }
    const DataBuffer& hostKeyBlob() const { return m_hostKeyBlob; }
    const StringBuffer& serverIdentification() const { return m_serverIdent; }
    const SshNegotiated& negotiated() const { return m_alg; }
    // How many key exchanges ran (the first one included).
    unsigned keyExchangeCount() const { return m_kexCount; }

    // ---- user authentication ----
    // status is an AuthStatus; partial tells that the server accepted the
    // step but wants another method too.
    bool sshAuthenticatePw(XString& login, XString& password, int& status, SocketParams& sp, LogBase& log,
                           bool& partial);
    // keyAlgorithm is not used (the key's type picks the algorithm).
    bool sshAuthenticatePk(XString& login, const char* keyAlgorithm, _lvPublicKey& key, int& status, SocketParams& sp,
                           LogBase& log);
    bool isAuthenticated() const { return m_authenticated; }

    // ---- messages and connection state ----
    bool sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log);
    bool sendDisconnect(SocketParams& sp, LogBase& log);
    void forcefulClose(LogBase& log) override;
    bool isConnected(LogBase& log) override;
    void setDefaultSshReadParamsTimeouts(SshReadParams& rp) const;
    bool setNoDelay(bool on, LogBase& log) { return m_endpoint.setNoDelay(on, log); }
    bool getPeerName(StringBuffer& address, int& port) { return m_endpoint.GetPeerName(address, port); }
    bool getSockName(StringBuffer& address, int& port, LogBase& log) {
        return m_endpoint.GetSockName2(address, port, log);
    }
    LumvekSocket* getUnderlyingLumvekSocket2() { return m_endpoint.getUnderlyingLumvekSocket2(); }
    LumvekSocket* underlyingSocket() override { return getUnderlyingLumvekSocket2(); }
    TlsEndpoint& endpoint() { return m_endpoint; }

    // ---- channels ----
    // Opens the channel; status 0 success, 1 refused (failCode and
    // failText from the server), 2 connection lost.
    bool openChannel(SshChannel* channel, int& status, unsigned& clientChannel, unsigned& failCode,
                     StringBuffer& failText, SshReadParams& rp, SocketParams& sp, LogBase& log, bool& disconnected);
    bool channelSendData2(unsigned clientChannel, const unsigned char* data, unsigned n, unsigned maxPacket,
                          SshReadParams& rp, SocketParams& sp, LogBase& log);
    // Appends what the channel has (waiting for data when it has none) to
    // rp.m_output and reports end-of-file, close and loss in rp. False on a
    // timeout (sp.m_timedOut) or failure.
    bool readChannelData(unsigned clientChannel, SshReadParams& rp, SocketParams& sp, LogBase& log);
    bool closeChannel(unsigned clientChannel, bool& disconnected, SshReadParams& rp, SocketParams& sp, LogBase& log);
    // Sends EOF on the channel (this side sends no more).
    bool sendChannelEof(unsigned clientChannel, SocketParams& sp, LogBase& log);
    unsigned numOpenChannels();

    // ---- SshTunnel ----
    bool openDirectTcpChannel(const StringBuffer& host, int port, unsigned maxPacket, unsigned& channelOut,
                              bool& disconnected, SocketParams& sp, LogBase& log) override;
    bool closeChannel(unsigned channel, bool& disconnected, SocketParams& sp, LogBase& log) override;
    void releaseChannel(unsigned channel) override;
    bool channelSendData(unsigned channel, const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs,
                         SocketParams& sp, LogBase& log) override;
    bool readChannelData(unsigned channel, DataBuffer& out, unsigned waitMs, bool& eof, bool& closed,
                         bool& disconnected, bool& vanished, SocketParams& sp, LogBase& log) override;
    bool authenticatePassword(XString& login, XString& password, SocketParams& sp, LogBase& log) override;
    bool authenticatePublicKey(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) override;
    void disconnect(SocketParams& sp, LogBase& log) override { sendDisconnect(sp, log); }

private:
    SshTransport();

    // ---- transport layer (SshTransport.cpp) ----
    bool exchangeIdentification(SocketParams& sp, LogBase& log);
    bool sendPayload(const DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool sendMessage(const SshMessage& msg, SocketParams& sp, LogBase& log);
    // One packet as it came (waitMs before its first byte).
    bool readPacket(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log);
    // The next message that the transport layer does not consume itself;
    // channel messages are applied to the channels and also returned.
    bool nextMessage(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log);
    // A key exchange; serverKexInit is the server's KEXINIT when the server
    // started it (a rekey), else empty.
    bool keyExchange(const DataBuffer& serverKexInit, SocketParams& sp, LogBase& log);
    bool readKexMessage(unsigned char expected, DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool handleDisconnectMsg(const DataBuffer& payload, LogBase& log);
    void sendKeepAliveIfIdle(SocketParams& sp, LogBase& log);
    void lostConnection(SocketParams& sp);
    // Sends DISCONNECT with the reason, closes, and returns false.
    bool fatal(uint32_t reason, const char* text, SocketParams& sp, LogBase& log);
    void logMessage(const char* dir, const DataBuffer& payload, LogBase& log);

    // ---- user authentication (SshTransportAuth.cpp) ----
    bool requestUserAuthService(SocketParams& sp, LogBase& log);
    bool awaitAuthResult(int& status, bool& partial, SocketParams& sp, LogBase& log);

    // ---- channels (SshTransportChannels.cpp) ----
    SshChannel* findChannel(uint32_t clientNum);
    // Applies a channel or global message from the server; false on a
    // protocol violation (already sent as DISCONNECT).
    bool applyConnectionMessage(const DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool acknowledgeConsumed(SshChannel& ch, uint32_t n, SocketParams& sp, LogBase& log);
    unsigned effectiveWait(const SshReadParams& rp) const;

    TlsEndpoint m_endpoint;
    StringBuffer m_host;
    int m_port = 22;
    unsigned m_idleTimeoutMs = 0;
    unsigned m_keepAliveMs = 0;
    bool m_sessionLog = false;
    SshTransport* m_outer = nullptr;  // holds a reference

    StringBuffer m_clientIdent, m_serverIdent;
    DataBuffer m_clientKexInit, m_serverKexInit;
    SshNegotiated m_alg;
    DataBuffer m_sessionId;
    DataBuffer m_hostKeyBlob;
    StringBuffer m_fingerprint;
    SshPacketWriter m_writer;
    SshPacketReader m_reader;
    unsigned m_kexCount = 0;
    bool m_inKex = false;
    bool m_connected = false;
    bool m_serviceAccepted = false;
    bool m_authenticated = false;
    uint32_t m_lastSendTick = 0;
    std::vector<SshChannel*> m_channels;
};
