// The server side of a SOCKS 4 or SOCKS 5 handshake on an accepted
// connection: reads the greeting, the credentials and the connect request,
// lets the caller judge the credentials and open the destination, and
// sends the final reply. SOCKS 5 offers no authentication or user
// name/password (RFC 1929), IPv4 and domain destinations, CONNECT only.
//
// The caller checks the credentials (credentialsMatch) before it opens
// anything; a request is answered only after the caller has judged it.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"

class LogBase;
class Socket2;
class SocketParams;

class SocksProxyServer {
public:
    enum State { kNone = 0, kCredentialsReceived = 1, kRequestReceived = 3 };

    SocksProxyServer();
    ~SocksProxyServer();
    SocksProxyServer(const SocksProxyServer&) = delete;
    SocksProxyServer& operator=(const SocksProxyServer&) = delete;

    // Reads the greeting and what follows it. With user name/password the
    // state becomes kCredentialsReceived and the caller must call
    // proceedSocks5 or rejectConnection; otherwise the request is read too.
    bool initConnection(Socket2& client, SocketParams& sp, LogBase& log, bool& clientWillDisconnect);
    // Accepts the credentials, then reads the connect request.
    bool proceedSocks5(Socket2& client, SocketParams& sp, unsigned waitMs, LogBase& log);
    bool rejectConnection(Socket2& client, SocketParams& sp, unsigned waitMs, LogBase& log);
    bool sendFinalSocksResponse(bool connected, Socket2& client, SocketParams& sp, unsigned waitMs, LogBase& log);
    bool receiveSocks5ConnectRequest(Socket2& client, SocketParams& sp, LogBase& log);

    // True when the credentials received equal the expected ones (compared
    // in constant time).
    bool credentialsMatch(XString& user, XString& password);

    int m_version;
    int m_state;
    // Accept a client's "no authentication"; set false to require a
    // password.
    bool m_allowNoAuth;
    bool m_authChosen;
    XString m_username;
    XString m_password;
    unsigned m_destPort;
    StringBuffer m_destHost;

private:
    unsigned char m_socks4Reply[8];
    unsigned m_socks5ReplyLen;
    unsigned char m_socks5Reply[272];
};
