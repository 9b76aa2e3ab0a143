// A tunnel through an HTTP proxy with the CONNECT method on a plain TCP
// socket, with Basic, Digest or NTLM authentication and one retry after a
// 407.
// Only a 2xx reply opens the tunnel. Reply headers and bodies are read with
// caps, so a proxy cannot make the client buffer without bound.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;
class LumvekSocket;
class SocketParams;
class XString;
class _clsTcp;

class HttpProxyClient {
public:
    static constexpr unsigned kMaxReplyHeader = 32768;
    // The largest body of a proxy reply that is read and dropped.
    static constexpr uint32_t kMaxReplyBody = 1048576;

    static bool httpProxyConnect(bool tlsFollows, LumvekSocket& socket, const StringBuffer& host, int port,
                                 unsigned waitMs, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    static bool proxyConnectNtlm(XString& method, const StringBuffer& proxyHost, int proxyPort,
                                 const StringBuffer& host, int port, XString& login, XString& password, XString& domain,
                                 LumvekSocket& socket, unsigned waitMs, _clsTcp& tcp, SocketParams& sp, LogBase& log,
                                 bool& reconnectNeeded);
    // Reads a chunked body into bodyOut; at most kMaxReplyBody bytes.
    static bool consumeChunkedResponse(LumvekSocket& socket, unsigned waitMs, SocketParams& sp, LogBase& log,
                                       DataBuffer& bodyOut);
};
