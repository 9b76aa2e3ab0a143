// The client side of the SOCKS 4 and SOCKS 5 (RFC 1928, RFC 1929)
// handshakes on a plain TCP socket: connect to the proxy of the settings,
// ask it to connect onward, and leave the socket carrying the
// destination's bytes. SOCKS 4 sends a locally resolved IPv4 address.
#pragma once

#include "core/StringBuffer.h"

class LogBase;
class LumvekSocket;
class SocketParams;
class _clsTcp;

class SocksClient {
public:
    // The length fields of SOCKS 5 are one byte.
    static constexpr unsigned kMaxFieldLength = 255;

    // addressOut: the destination's IPv4 address as resolved. After a
    // refusal the connection to the proxy stays open.
    static bool socks4Connect(LumvekSocket& socket, const StringBuffer& host, int port, unsigned waitMs, _clsTcp& tcp,
                              StringBuffer& addressOut, SocketParams& sp, LogBase& log);
    // The outs receive the address and port the proxy reports. Any failure
    // after the proxy connect ends the connection.
    static bool socks5Connect(LumvekSocket& socket, const StringBuffer& host, int port, unsigned waitMs, _clsTcp& tcp,
                              StringBuffer& boundAddressOut, int& boundPortOut, SocketParams& sp, LogBase& log);
};
