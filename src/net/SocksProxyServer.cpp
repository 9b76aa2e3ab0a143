#include "net/SocksProxyServer.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"

namespace {

// Receives exactly n bytes on the connection's innermost TCP socket.
bool recvN(Socket2& c, unsigned char* into, unsigned n, SocketParams& sp, LogBase& log) {
    LumvekSocket* s = c.getUnderlyingLumvekSocket2();
    if (!s) return false;
    unsigned got = 0;
    return s->sockRecvN_buf(into, n, c.get_IdleTimeoutMs(), sp, log, got) && got == n;
}

bool sendRaw(Socket2& c, const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log) {
    LumvekSocket* s = c.getUnderlyingLumvekSocket2();
    if (!s) return false;
    unsigned sent = 0;
    return s->sockSend(data, n, 2048, true, false, c.get_IdleTimeoutMs(), sent, log, sp) && sent == n;
}

void formatIpv4(const unsigned char* a, StringBuffer& out) {
    char text[20];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    out.setString(text);
}

// Equal length and bytes, without an early exit on the first difference.
bool constantTimeEquals(const StringBuffer& a, const StringBuffer& b) {
    const unsigned n = a.getSize() > b.getSize() ? a.getSize() : b.getSize();
    unsigned diff = a.getSize() ^ b.getSize();
    const unsigned char* pa = (const unsigned char*)a.getString();
    const unsigned char* pb = (const unsigned char*)b.getString();
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char x = i < a.getSize() ? pa[i] : 0;
        const unsigned char y = i < b.getSize() ? pb[i] : 0;
        diff |= (unsigned)(x ^ y);
    }
    return diff == 0;
}

}  // namespace

SocksProxyServer::SocksProxyServer()
    : m_version(5), m_state(kNone), m_allowNoAuth(true), m_authChosen(true), m_destPort(0), m_socks5ReplyLen(0) {
    m_password.setSecureX(true);
    memset(m_socks4Reply, 0, sizeof(m_socks4Reply));
    memset(m_socks5Reply, 0, sizeof(m_socks5Reply));
}

SocksProxyServer::~SocksProxyServer() { m_password.secureClear(); }

bool SocksProxyServer::credentialsMatch(XString& user, XString& password) {
    const bool u = constantTimeEquals(m_username.getUtf8Sb(), user.getUtf8Sb());
    const bool p = constantTimeEquals(m_password.getUtf8Sb(), password.getUtf8Sb());
    return u & p;
}

bool SocksProxyServer::initConnection(Socket2& client, SocketParams& sp, LogBase& log, bool& clientWillDisconnect) {
    LogContextExitor ctx(log, "socksServerInit");
    m_authChosen = false;
    clientWillDisconnect = false;
    m_state = kNone;
    unsigned char head[2];
    if (!recvN(client, head, 2, sp, log)) {
        log.LogError("Failed to receive first data bytes on SOCKS connection.");
        return false;
    }
    if (head[0] == 5) {
        log.LogInfo("Received SOCKS5 connect request");
        m_version = 5;
        const unsigned count = head[1];
        if (count == 0) {
            log.LogError("Number of SOCKS5 authentication methods = 0");
            return false;
        }
        unsigned char methods[255];
        if (!recvN(client, methods, count, sp, log)) {
            log.LogError("Failed to receive auth methods on SOCKS5 connection.");
            return false;
        }
        bool offersNone = false, offersPassword = false;
        {
            LogContextExitor c2(log, "ClientSupportedAuthMethods");
            for (unsigned i = 0; i < count; ++i) {
                if (methods[i] == 0) {
                    offersNone = true;
                    log.LogInfo("No authentication");
                } else if (methods[i] == 1) {
                    log.LogInfo("GSSAPI");
                } else if (methods[i] == 2) {
                    offersPassword = true;
                    log.LogInfo("Username/Password");
                } else {
                    log.LogDataLong("method", methods[i]);
                }
            }
        }
        unsigned char answer[2] = {5, 255};
        if (m_allowNoAuth && offersNone) {
            answer[1] = 0;
        } else if (offersPassword) {
            answer[1] = 2;
            m_authChosen = true;
        } else {
            log.LogError("No authentication methods match what is supported by this SOCKS5 server.");
        }
        if (!sendRaw(client, answer, 2, sp, log)) {
            log.LogError("Failed to send initial SOCKS5 response.");
            return false;
        }
        if (answer[1] == 255) {
            log.LogError("No supported authentication methods...");
            clientWillDisconnect = true;
            return false;
        }
        m_username.clear();
        m_password.secureClear();
        if (answer[1] == 2) {
            unsigned char b[256];
            if (!recvN(client, b, 1, sp, log)) {
                log.LogError("Failed to receive 1st byte of auth request on SOCKS5 connection.");
                return false;
            }
            if (!recvN(client, b, 1, sp, log)) {
                log.LogError("Failed to receive username length on SOCKS5 connection.");
                return false;
            }
            unsigned len = b[0];
            if (len && !recvN(client, b, len, sp, log)) {
                log.LogError("Failed to receive username on SOCKS5 connection.");
                return false;
            }
            m_username.appendAnsiN((const char*)b, len);
            if (!recvN(client, b, 1, sp, log)) {
                log.LogError("Failed to receive password length on SOCKS5 connection.");
                return false;
            }
            len = b[0];
            if (len && !recvN(client, b, len, sp, log)) {
                memset(b, 0, sizeof(b));
                log.LogError("Failed to receive password on SOCKS5 connection.");
                return false;
            }
            m_password.appendAnsiN((const char*)b, len);
            memset(b, 0, sizeof(b));
            m_state = kCredentialsReceived;
            return true;
        }
        log.LogError("No SOCKS5 authentication necessary.");
        return receiveSocks5ConnectRequest(client, sp, log);
    }
    if (head[0] == 4) {
        log.LogInfo("Received SOCKS4 connect request");
        m_version = 4;
        unsigned char b[6];
        if (!recvN(client, b, 2, sp, log)) {
            log.LogError("Failed to receive destination port on SOCKS4 connection.");
            return false;
        }
        m_socks4Reply[0] = 0;
        m_socks4Reply[2] = b[0];
        m_socks4Reply[3] = b[1];
        m_destPort = (unsigned)(b[0] << 8 | b[1]);
        log.LogDataUint32("destPort", m_destPort);
        if (!recvN(client, b, 4, sp, log)) {
            log.LogError("Failed to receive destination IP on SOCKS4 connection.");
            return false;
        }
        memcpy(m_socks4Reply + 4, b, 4);
        formatIpv4(b, m_destHost);
        log.LogDataSb("destIP", m_destHost);
        // The user ID is at most 255 bytes and its zero byte.
        DataBuffer userId;
        LumvekSocket* s = client.getUnderlyingLumvekSocket2();
        unsigned char c = 1;
        while (c != 0) {
            if (userId.getSize() >= 256 || !s || !recvN(client, &c, 1, sp, log)) {
                log.LogError("Failed to receive user ID on SOCKS4 connection.");
                return false;
            }
            if (c) userId.appendChar(c);
        }
        m_username.clear();
        m_username.appendAnsiN((const char*)userId.getData2(), userId.getSize());
        log.LogDataX("userID", m_username);
        m_password.secureClear();
        return true;
    }
    log.LogError("Invalid data on SOCKS4 connection (1st two bytes)");
    return false;
}

bool SocksProxyServer::receiveSocks5ConnectRequest(Socket2& client, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "receiveSocks5ConnectRequest");
    m_state = kNone;
    unsigned char head[4];
    if (!recvN(client, head, 4, sp, log)) {
        log.LogError("Failed to receive SOCKS5 connect request (1).");
        return false;
    }
    if (head[0] != 5) {
        log.LogError("1st byte of SOCKS5 connect request must be 0x05.");
        return false;
    }
    if (head[1] != 1) {
        log.LogError("The SOCKS5 proxy server says that UDP and TCP/IP port binding not yet supported.");
        return false;
    }
    if (head[3] == 4) {
        log.LogError("The SOCKS5 proxy server says it does not support IPv6 addresses.");
        return false;
    }
    unsigned char* r = m_socks5Reply;
    r[0] = 5;
    r[1] = 0;
    r[2] = 0;
    r[3] = head[3];
    unsigned len = 4;
    if (head[3] == 1) {
        if (!recvN(client, r + 4, 4, sp, log)) {
            log.LogError("Failed to receive destination IP on SOCKS5 connection.");
            return false;
        }
        formatIpv4(r + 4, m_destHost);
        log.LogDataSb("destIP", m_destHost);
        len += 4;
    } else if (head[3] == 3) {
        if (!recvN(client, r + 4, 1, sp, log)) {
            log.LogError("Failed to receive domain name length on SOCKS5 connection.");
            return false;
        }
        const unsigned n = r[4];
        len += 1;
        m_destHost.clear();
        if (n) {
            if (!recvN(client, r + 5, n, sp, log)) {
                log.LogError("Failed to receive domain on SOCKS5 connection.");
                return false;
            }
            m_destHost.appendN((const char*)r + 5, n);
            log.LogDataSb("destDomain", m_destHost);
            len += n;
        }
    } else {
        log.LogError("Unrecognized address type in SOCKS5 connect request.");
        log.LogDataLong("requestType", head[3]);
        return false;
    }
    if (!recvN(client, r + len, 2, sp, log)) {
        log.LogError("Failed to receive destination port on SOCKS5 connection.");
        return false;
    }
    m_destPort = (unsigned)(r[len] << 8 | r[len + 1]);
    log.LogDataUint32("destPort", m_destPort);
    len += 2;
    m_socks5ReplyLen = len;
    m_state = kRequestReceived;
    return true;
}

bool SocksProxyServer::proceedSocks5(Socket2& client, SocketParams& sp, unsigned waitMs, LogBase& log) {
    LogContextExitor ctx(log, "proceedSocks5");
    sp.initFlags();
    if (m_state != kCredentialsReceived) {
        log.LogError("SOCKS5 handshake not in correct state (1)");
        return false;
    }
    const unsigned char ok[2] = {1, 0};
    if (!client.s2_sendFewBytes(ok, 2, waitMs, log, sp)) {
        log.LogError("Failed to send SOCKS5 authentication success response.");
        m_state = kNone;
        return false;
    }
    return receiveSocks5ConnectRequest(client, sp, log);
}

bool SocksProxyServer::rejectConnection(Socket2& client, SocketParams& sp, unsigned waitMs, LogBase& log) {
    LogContextExitor ctx(log, "rejectConnection");
    sp.initFlags();
    if (m_version == 4) {
        m_socks4Reply[1] = 91;
        log.LogDataHex("rejectResponse", m_socks4Reply, 8);
        if (client.s2_sendFewBytes(m_socks4Reply, 8, waitMs, log, sp)) return true;
        log.LogError("Failed to send SOCKS4 reject response.");
        return false;
    }
    if (m_state == kCredentialsReceived) {
        m_state = kNone;
        const unsigned char no[2] = {1, 255};
        if (client.s2_sendFewBytes(no, 2, waitMs, log, sp)) return true;
        log.LogError("Failed to send SOCKS5 authentication reject response.");
        return false;
    }
    if (m_state == kRequestReceived) {
        m_state = kNone;
        m_socks5Reply[1] = 7;
        if (log.m_verboseLogging) log.LogDataHex("response", m_socks5Reply, m_socks5ReplyLen);
        if (client.s2_sendFewBytes(m_socks5Reply, m_socks5ReplyLen, waitMs, log, sp)) return true;
        log.LogError("Failed to send SOCKS5 reject response.");
        return false;
    }
    return false;
}

bool SocksProxyServer::sendFinalSocksResponse(bool connected, Socket2& client, SocketParams& sp, unsigned waitMs,
                                              LogBase& log) {
    LogContextExitor ctx(log, "sendFinalSocksResponse");
    if (m_version == 4) {
        m_socks4Reply[1] = connected ? 90 : 91;
        if (log.m_verboseLogging) log.LogDataHex("response", m_socks4Reply, 8);
        if (client.s2_sendFewBytes(m_socks4Reply, 8, waitMs, log, sp)) return true;
        log.LogError(connected ? "Failed to send SOCKS4 success response." : "Failed to send SOCKS4 failed response.");
        return false;
    }
    if (m_state != kRequestReceived) {
        log.LogError("SOCKS5 handshake not in correct state (3)");
        return false;
    }
    unsigned char code = 0;
    if (!connected) {
        switch (sp.m_connectFailReason) {
            case 2:
            case 3:
            case 6: code = 4; break;
            case 7: code = 5; break;
            case 9: code = 7; break;
            default: code = 1; break;
        }
    }
    m_socks5Reply[1] = code;
    log.LogDataHex("response", m_socks5Reply, m_socks5ReplyLen);
    if (client.s2_sendFewBytes(m_socks5Reply, m_socks5ReplyLen, waitMs, log, sp)) return true;
    log.LogError(connected ? "Failed to send SOCKS5 connect response."
                           : "Failed to send SOCKS5 connect response (after failing to connect to server).");
    return false;
}
