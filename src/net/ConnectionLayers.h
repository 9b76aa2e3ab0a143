// The two layers of a connection that live in higher folders: the TLS
// channel (implemented by the TLS engine) and the SSH tunnel with its
// direct-tcpip channels (implemented by the SSH transport). Socket2 holds
// them through these interfaces; a call that needs a layer nobody
// registered fails with a logged message.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class Certificate;
class ClsBase;
class LogBase;
class LumvekSocket;
class PerformanceMon;
class Socket2;
class SocketParams;
class StringBuffer;
class XString;
class _clsTcp;
class _lvOutput;
class _lvPublicKey;

// Replaces to by copies of the DER blobs of from.
inline void tlsCopyDers(const std::vector<DataBuffer>& from, std::vector<DataBuffer>& to) {
    to.clear();
    for (const DataBuffer& d : from) to.push_back(d);
}

// A saved TLS session, kept by a component between connects and lent to
// the channel for resumption (the TLS engine's session record).
class TlsSavedSession {
public:
    virtual ~TlsSavedSession() {}
    virtual bool containsValidSessionInfo() const = 0;
};

// The TLS settings of a component below the TLS folder (the socket
// component), as the channel reads them when it starts a handshake.
struct TlsSettingsValues {
    TlsSettingsValues() {
        m_clientKeyDer.setSecure(true);
        m_serverKeyDer.setSecure(true);
    }
    int m_protocolCode = 0;  // as protocolStrToInt gives it
    XString m_allowedCiphers;
    XString m_pinSet;
    XString m_alpn;
    XString m_sniHostname;
    bool m_requireCertVerify = true;
    // Adds TLS_FALLBACK_SCSV (RFC 7507): set for a retry at a lower version.
    bool m_fallbackScsv = false;
    std::vector<DataBuffer> m_clientChain;  // DER, leaf first
    DataBuffer m_clientKeyDer;
    // Set instead of the key: the leaf that signs through its session.
    std::shared_ptr<Certificate> m_clientKeyLeaf;
    std::vector<DataBuffer> m_serverChain;
    DataBuffer m_serverKeyDer;
    std::shared_ptr<Certificate> m_serverKeyLeaf;
    // Acceptable client CA names; a non-empty list makes the server ask
    // for, and require, a client certificate.
    std::vector<StringBuffer> m_acceptedCaNames;
};

class TlsSettingsSource {
public:
    virtual ~TlsSettingsSource() {}
    virtual void getTlsSettings(TlsSettingsValues& out) = 0;
    // The negotiated version and suite texts after a handshake.
    virtual void setTlsNegotiated(const char* version, const char* suite) = 0;
};

// One TLS connection. The settings passed in are the component's TLS
// settings (the TLS folder's subclass of _clsTcp).
class TlsChannel {
public:
    virtual ~TlsChannel() {}
    // A copy of what a server handshake reads from settings, taken while the
    // caller holds them still, so that handshakes of accepted connections
    // can run on other threads; null, logged, when they are unusable.
    virtual std::unique_ptr<_clsTcp> copyServerSettings(_clsTcp& settings, LogBase& log) = 0;
    // The version and suite this channel negotiated, into settings (and the
    // component behind them).
    virtual void reportNegotiated(_clsTcp& settings) = 0;
    // The handshake on the socket's open connection: a server's when the
    // socket was accepted, a client's otherwise. The socket stays its
    // owner's: the channel works on it until convertFromTls, the next
    // handshake or its own end, and the owner keeps it alive that long.
    virtual bool convertToTls(const StringBuffer& host, _clsTcp& settings, LumvekSocket& socket, unsigned maxWaitMs,
                              SocketParams& sp, LogBase& log) = 0;
    // Client handshake over the SSH channel that tunnel carries (an inner
    // connection object holding the SSH connection and an open channel);
    // the channel keeps a reference on it.
    virtual bool establishChannelThroughSsh(const StringBuffer& host, _clsTcp& settings, Socket2* tunnel,
                                            unsigned maxWaitMs, SocketParams& sp, LogBase& log) = 0;
    virtual bool sendBytes(const unsigned char* data, unsigned n, unsigned waitMs, unsigned& sent, LogBase& log,
                           SocketParams& sp) = 0;
    // Appends what one record read delivers.
    virtual bool receiveBytes(DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log) = 0;
    // What the peer sends, each record's plaintext written to sink as it is
    // opened (so at most one record is held), until maxBytes (0: no limit)
    // have passed, a close_notify, an abort, or a failed receive. A failing
    // sink sets writeFailed; a failure of TLS itself (a bad record, an alert)
    // sets the context's fatal flag, while a closed connection or the idle
    // wait leave the transport's flags as for a plain socket.
    virtual void receiveToOutput(_lvOutput& sink, uint64_t maxBytes, unsigned waitMs, PerformanceMon* meter,
                                 bool& writeFailed, unsigned& rate, uint64_t& total, SocketParams& sp,
                                 LogBase& log) = 0;
    virtual bool isConnected(LogBase& log) = 0;
    // Ends TLS with a close_notify each way and lets go of the socket, whose
    // connection goes on in the clear; application data that came before
    // the peer's close_notify is appended to leftover.
    virtual bool convertFromTls(DataBuffer& leftover, unsigned maxWaitMs, SocketParams& sp, LogBase& log) = 0;
    // Sends close-notify when asked and waits (at most maxWaitMs) for the
    // peer to close its side, then closes the socket. False when the peer
    // may not have received everything sent: the close_notify could not be
    // sent, the connection was reset, or the wait ended unconfirmed.
    virtual bool closeChannel(bool sendCloseNotify, bool abortive, unsigned maxWaitMs, LogBase& log) = 0;
    virtual bool isRenegotiateInProgress() = 0;
    // A new handshake on the established connection (TLS 1.2 and below,
    // secure renegotiation only): a client's hello, or a server's
    // HelloRequest and the handshake the client then starts.
    virtual bool tlsRenegotiate(unsigned maxWaitMs, SocketParams& sp, LogBase& log) = 0;
    // The acceptable client CA names: a server's configured ones, or those
    // of the CertificateRequest a client received.
    virtual int numAcceptedCAs() = 0;
    virtual bool acceptedCA(int index, StringBuffer& out) = 0;
    virtual bool isTls13Enabled() = 0;
    virtual void setTls13Enabled(bool on) = 0;
    // The established session into out (a record of the engine's own kind);
    // false when there is none to save.
    virtual bool copySession(TlsSavedSession& out) const {
        (void)out;
        return false;
    }
    // Adds TLS_FALLBACK_SCSV (RFC 7507) to the next ClientHello.
    virtual void setFallbackScsv(bool on) = 0;
    // The TCP socket the channel works on: the lent one, or the one under
    // the SSH connection it runs through; null when it has none.
    virtual LumvekSocket* underlyingSocket() = 0;
    // The peer's certificates (DER, as sent: leaf first) of the handshake
    // that established the channel: a server's chain, or the certificates
    // a client presented to this server.
    virtual void peerCertificates(std::vector<DataBuffer>& out) = 0;
    // Whether the server's chain and name were checked and passed in that
    // handshake (false when the check was off or this is the server side).
    virtual bool peerCertVerified() const = 0;
};

using TlsChannelFactory = std::unique_ptr<TlsChannel> (*)();
using TlsSessionFactory = std::unique_ptr<TlsSavedSession> (*)();
// One factory of each per process, registered by the TLS engine; null
// unregisters.
void registerTlsChannelFactory(TlsChannelFactory factory);
TlsChannelFactory tlsChannelFactory();
void registerTlsSessionFactory(TlsSessionFactory factory);
// An empty saved session; null when no TLS engine is registered.
std::unique_ptr<TlsSavedSession> newTlsSavedSession();

// An SSH connection that carries direct-tcpip channels. Shared: every
// Socket2 that tunnels through it holds one reference.
class SshTunnel : public RefCountedObject {
public:
    virtual bool isConnected(LogBase& log) = 0;
    virtual void setIdleTimeoutMs(unsigned ms) = 0;
    // Opens a direct-tcpip channel to host:port; channelOut is its client
    // number. disconnected tells that the server went away.
    virtual bool openDirectTcpChannel(const StringBuffer& host, int port, unsigned maxPacket, unsigned& channelOut,
                                      bool& disconnected, SocketParams& sp, LogBase& log) = 0;
    virtual bool closeChannel(unsigned channel, bool& disconnected, SocketParams& sp, LogBase& log) = 0;
    // Forgets the channel's bookkeeping (after a close, or when a holder
    // goes away).
    virtual void releaseChannel(unsigned channel) = 0;
    virtual bool channelSendData(unsigned channel, const unsigned char* data, unsigned n, unsigned maxPacket,
                                 unsigned waitMs, SocketParams& sp, LogBase& log) = 0;
    // Appends the channel's data to out; the flags report end-of-file,
    // close, a lost server and a channel that no longer exists.
    virtual bool readChannelData(unsigned channel, DataBuffer& out, unsigned waitMs, bool& eof, bool& closed,
                                 bool& disconnected, bool& vanished, SocketParams& sp, LogBase& log) = 0;
    virtual void forcefulClose(LogBase& log) = 0;
    virtual LumvekSocket* underlyingSocket() = 0;
    // User authentication; false (logged) when the server refuses or the
    // connection is lost.
    virtual bool authenticatePassword(XString& login, XString& password, SocketParams& sp, LogBase& log) = 0;
    virtual bool authenticatePublicKey(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) = 0;
    // Says goodbye to the server and closes the connection.
    virtual void disconnect(SocketParams& sp, LogBase& log) = 0;
};

// The entry points of the SSH engine, registered by it when the library
// loads; null while none is.
class SshConnector {
public:
    virtual ~SshConnector() {}
    // A new connection with one reference for the caller, identification
    // and key exchange done; null (logged) on failure.
    virtual SshTunnel* connect(const StringBuffer& host, int port, _clsTcp& settings, unsigned idleTimeoutMs,
                               SocketParams& sp, LogBase& log) = 0;
    // The connection of an SSH component, with one reference for the
    // caller and the component's StderrToStdout turned off; null when the
    // object is not an SSH component or is not connected.
    virtual SshTunnel* lendComponentConnection(ClsBase& sshComponent, LogBase& log) = 0;
};
void registerSshConnector(SshConnector* connector);
SshConnector* sshConnector();
