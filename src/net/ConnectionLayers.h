// The two layers of a connection that live in higher folders: the TLS
// channel (implemented by the TLS engine) and the SSH tunnel with its
// direct-tcpip channels (implemented by the SSH transport). Socket2 holds
// them through these interfaces; a call that needs a layer nobody
// registered fails with a logged message.
#pragma once

#include <memory>

#include "core/RefCountedObject.h"

class DataBuffer;
class LogBase;
class LumvekSocket;
class SocketParams;
class StringBuffer;
class _clsTcp;

// One TLS connection. The settings passed in are the component's TLS
// settings (the TLS folder's subclass of _clsTcp).
class TlsChannel {
public:
    virtual ~TlsChannel() {}
    // Client handshake on the socket's open connection; the channel takes
    // the connection over from the socket.
    virtual bool convertToTls(const StringBuffer& host, _clsTcp& settings, LumvekSocket& socket,
                              unsigned maxWaitMs, SocketParams& sp, LogBase& log) = 0;
    // TCP connect and client handshake.
    virtual bool connectImplicitTls(const StringBuffer& host, int port, _clsTcp& settings, unsigned maxWaitMs,
                                    SocketParams& sp, LogBase& log) = 0;
    virtual bool sendBytes(const unsigned char* data, unsigned n, unsigned waitMs, unsigned& sent, LogBase& log,
                           SocketParams& sp) = 0;
    // Appends what one record read delivers.
    virtual bool receiveBytes(DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log) = 0;
    virtual bool isConnected(LogBase& log) = 0;
    // Sends close-notify when asked, then closes the socket.
    virtual void closeChannel(bool sendCloseNotify, bool abortive, unsigned maxWaitMs, LogBase& log) = 0;
    virtual bool isRenegotiateInProgress() = 0;
    virtual bool isTls13Enabled() = 0;
    virtual void setTls13Enabled(bool on) = 0;
    // Adds TLS_FALLBACK_SCSV (RFC 7507) to the next ClientHello.
    virtual void setFallbackScsv(bool on) = 0;
    virtual LumvekSocket* underlyingSocket() = 0;
};

using TlsChannelFactory = std::unique_ptr<TlsChannel> (*)();
// One factory per process, registered by the TLS engine; null unregisters.
void registerTlsChannelFactory(TlsChannelFactory factory);
TlsChannelFactory tlsChannelFactory();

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
};
