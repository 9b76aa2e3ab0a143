#include "net/SocksClient.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/ConnectFailReason.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

namespace {

constexpr unsigned kPacketSize = 2048;

// Four decimal numbers of 0..255 separated by dots, nothing else.
bool parseDottedQuad(const char* text, unsigned char out[4]) {
    unsigned a[4];
    char tail = 0;
    if (sscanf(text, "%u.%u.%u.%u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (a[i] > 255) return false;
        out[i] = (unsigned char)a[i];
    }
    return true;
}

void reportProgress(SocketParams& sp, const char* tag, const StringBuffer& proxyHost, int port, LogBase& log) {
    if (!sp.m_progressMonitor) return;
    StringBuffer text;
    text.append(proxyHost);
    text.append(":");
    text.append(port);
    sp.m_progressMonitor->progressInfo(tag, text.getString());
    (void)log;
}

bool sendAll(LumvekSocket& s, const unsigned char* data, unsigned n, unsigned waitMs, SocketParams& sp, LogBase& log) {
    unsigned sent = 0;
    return s.sockSend(data, n, kPacketSize, true, false, waitMs, sent, log, sp) && sent == n;
}

bool recvExactly(LumvekSocket& s, unsigned char* into, unsigned n, unsigned waitMs, SocketParams& sp, LogBase& log) {
    unsigned got = 0;
    return s.sockRecvN_buf(into, n, waitMs, sp, log, got) && got == n;
}

// The proxy wants credentials that were not given or not taken: the reason
// HTTP proxies leave for the same refusal.
bool credentialsRefused(SocketParams& sp) {
    sp.m_connectFailReason = kConnectProxyRefused;
    return false;
}

}  // namespace

bool SocksClient::socks4Connect(LumvekSocket& socket, const StringBuffer& host, int port, unsigned waitMs, _clsTcp& tcp,
                                StringBuffer& addressOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "socks4Connect");
    addressOut.clear();
    const int proxyPort = tcp.get_SocksPort();
    StringBuffer proxyHost, user;
    tcp.getSocksHostnameAnsi(proxyHost);
    tcp.getSocksUsernameAnsi(user);
    {
        LogContextExitor c2(log, "SOCKS4");
        log.LogDataSb("socksHostname", proxyHost);
        log.LogDataLong("socksPort", proxyPort);
        log.LogDataSb("socksUsername", user);
    }
    reportProgress(sp, "Socks4Connect", proxyHost, port, log);
    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.LogError("No SOCKS4 hostname and/or port");
        return false;
    }
    XString resolved;
    if (!LumvekSocket::dnsLookup(host, (unsigned)tcp.get_ConnectTimeoutMs(), sp, log, resolved)) {
        log.LogError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.LogDataSb("hostname", host);
        return false;
    }
    addressOut.append(resolved.getUtf8());
    unsigned char ip[4];
    if (!parseDottedQuad(addressOut.getString(), ip)) {
        log.LogError("Invalid SOCKS4 destination IP address");
        log.LogDataSb("ipAddr", addressOut);
        return false;
    }
    if (!socket.connectSocket(proxyHost, proxyPort, tcp, sp, log)) {
        log.LogError("Failed to connect to SOCKS4 server.");
        log.LogDataSb("socksHostname", proxyHost);
        log.LogDataLong("socksPort", proxyPort);
        return false;
    }
    DataBuffer req;
    const unsigned char head[8] = {
        4, 1, (unsigned char)((port >> 8) & 0xFF), (unsigned char)(port & 0xFF), ip[0], ip[1], ip[2], ip[3]};
    req.append(head, 8);
    req.append(user.getString(), user.getSize());
    req.appendChar(0);
    if (!sendAll(socket, req.getData2(), req.getSize(), waitMs, sp, log)) {
        log.LogError("Failed to send connect request to SOCKS4 server.");
        return false;
    }
    unsigned char reply[8];
    if (!recvExactly(socket, reply, 8, waitMs, sp, log)) {
        log.LogError("Failed to receive reply to SOCKS4 connect request.");
        return false;
    }
    if (reply[1] != 90) {
        log.LogError("SOCKS4 connect request denied.");
        log.LogDataLong("resultCode", reply[1]);
        return false;
    }
    return true;
}

namespace {

// Everything of socks5Connect after the proxy connect; the caller ends the
// connection when this fails.
bool socks5Handshake(LumvekSocket& socket, const StringBuffer& dest, bool destIsAddress, const unsigned char ip[4],
                     int port, const StringBuffer& user, const StringBuffer& password, unsigned waitMs,
                     StringBuffer& boundAddressOut, int& boundPortOut, SocketParams& sp, LogBase& log) {
    const bool withAuth = user.getSize() && password.getSize();
    if (!withAuth) log.LogInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
    const unsigned char greet4[4] = {5, 2, 0, 2};
    const unsigned char greet3[3] = {5, 1, 0};
    if (!sendAll(socket, withAuth ? greet4 : greet3, withAuth ? 4 : 3, waitMs, sp, log)) {
        log.LogError("Failed to send version identifier to SOCKS5 server.");
        return false;
    }
    unsigned char reply[2];
    if (!recvExactly(socket, reply, 2, waitMs, sp, log)) {
        log.LogError("Failed to receive method-select reply from SOCKS5 server.");
        return false;
    }
    if (reply[1] == 0) {
        if (log.m_verboseLogging) log.LogInfo("SOCKS5 server is allowing no authentication.");
    } else if (reply[1] == 2) {
        if (log.m_verboseLogging) log.LogInfo("SOCKS5 server selected username/password authentication.");
        if (user.getSize() == 0 || password.getSize() == 0) {
            log.LogError(user.getSize() == 0 ? "SOCKS5 username is empty." : "SOCKS5 password is empty.");
            return credentialsRefused(sp);
        }
        DataBuffer auth;
        auth.setSecure(true);
        auth.appendChar(1);
        auth.appendChar((unsigned char)user.getSize());
        auth.append(user.getString(), user.getSize());
        auth.appendChar((unsigned char)password.getSize());
        auth.append(password.getString(), password.getSize());
        const bool sent = sendAll(socket, auth.getData2(), auth.getSize(), waitMs, sp, log);
        auth.secureClear();
        if (!sent) {
            log.LogError("Failed to send username/password to SOCKS5 server.");
            return false;
        }
        if (!recvExactly(socket, reply, 2, waitMs, sp, log)) {
            log.LogError("Failed to receive username/password reply from SOCKS5 server.");
            return false;
        }
        if (reply[1] != 0) {
            log.LogError("SOCKS5 server rejected username/password");
            log.LogDataSb("username", user);
            return credentialsRefused(sp);
        }
    } else {
        log.LogError("No acceptable SOCKS5 methods");
        log.LogDataLong("method", reply[1]);
        return credentialsRefused(sp);
    }

    DataBuffer req;
    const unsigned char head[4] = {5, 1, 0, (unsigned char)(destIsAddress ? 1 : 3)};
    req.append(head, 4);
    if (destIsAddress) {
        if (log.m_verboseLogging) {
            log.LogInfo("Sending the following IP address to the SOCKS server...");
            log.LogDataLong("a1", ip[0]);
            log.LogDataLong("a2", ip[1]);
            log.LogDataLong("a3", ip[2]);
            log.LogDataLong("a4", ip[3]);
        }
        req.append(ip, 4);
    } else {
        if (log.m_verboseLogging) {
            log.LogInfo("Sending the following dest hostname (i.e. domain) to SOCKS server...");
            log.LogDataSb("destHostname", dest);
        }
        req.appendChar((unsigned char)dest.getSize());
        req.append(dest.getString(), dest.getSize());
    }
    req.appendChar((unsigned char)((port >> 8) & 0xFF));
    req.appendChar((unsigned char)(port & 0xFF));
    if (!sendAll(socket, req.getData2(), req.getSize(), waitMs, sp, log)) {
        log.LogError("Failed to send connection request to SOCKS5 server.");
        return false;
    }
    unsigned char rhead[4];
    if (!recvExactly(socket, rhead, 4, waitMs, sp, log)) {
        log.LogError("Failed to receive response from SOCKS5 server..");
        return false;
    }
    if (rhead[1] != 0) {
        log.LogError("SOCKS5 server rejected connection request");
        log.LogDataLong("status", rhead[1]);
        return false;
    }
    if (log.m_verboseLogging) log.LogDataLong("responseAddressType", rhead[3]);
    unsigned char addr[256];
    if (rhead[3] == 3) {
        if (!recvExactly(socket, addr, 1, waitMs, sp, log)) {
            log.LogError("Failed to receive domain name length from SOCKS5 server.");
            return false;
        }
        const unsigned len = addr[0];
        if (log.m_verboseLogging) log.LogDataLong("domainNameLen", (int)len);
        if (len && !recvExactly(socket, addr, len, waitMs, sp, log)) {
            log.LogError("Failed to receive domain name from SOCKS5 server.");
            return false;
        }
        boundAddressOut.appendN((const char*)addr, len);
        if (log.m_verboseLogging) log.LogDataSb("domainName", boundAddressOut);
    } else if (rhead[3] == 1) {
        if (!recvExactly(socket, addr, 4, waitMs, sp, log)) {
            log.LogError("Failed to receive IPv4 address from SOCKS5 server.");
            return false;
        }
        char text[20];
        snprintf(text, sizeof(text), "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
        boundAddressOut.append(text);
        if (log.m_verboseLogging) log.LogDataSb("responseIpv4Addr", boundAddressOut);
    } else if (rhead[3] == 4) {
        if (!recvExactly(socket, addr, 16, waitMs, sp, log)) {
            log.LogError("Failed to receive IPv6 address from SOCKS5 server.");
            return false;
        }
    } else {
        log.LogError("Invalid response from SOCKS5 server");
        return false;
    }
    unsigned char portBytes[2];
    if (!recvExactly(socket, portBytes, 2, waitMs, sp, log)) {
        log.LogError("Failed to receive port reply from SOCKS5 server.");
        return false;
    }
    boundPortOut = (portBytes[0] << 8) | portBytes[1];
    if (log.m_verboseLogging) log.LogDataLong("responsePort", boundPortOut);
    return true;
}

}  // namespace

bool SocksClient::socks5Connect(LumvekSocket& socket, const StringBuffer& host, int port, unsigned waitMs, _clsTcp& tcp,
                                StringBuffer& boundAddressOut, int& boundPortOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "socks5Connect");
    boundPortOut = 0;
    boundAddressOut.clear();
    const int proxyPort = tcp.get_SocksPort();
    StringBuffer proxyHost, user, password;
    password.setSecureBuf(true);
    tcp.getSocksHostnameAnsi(proxyHost);
    tcp.getSocksUsernameAnsi(user);
    tcp.getSocksPasswordAnsi(password);
    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.LogError("No SOCKS5 hostname and/or port");
        return false;
    }
    reportProgress(sp, "Socks5Connect", proxyHost, port, log);
    {
        LogContextExitor c2(log, "SOCKS5");
        log.LogDataSb("socksHostname", proxyHost);
        log.LogDataLong("socksPort", proxyPort);
        log.LogDataSb("socksUsername", user);
    }
    // The one-byte length fields cannot carry longer values: refuse them
    // rather than send a shortened name or credential.
    if (user.getSize() > kMaxFieldLength || password.getSize() > kMaxFieldLength) {
        log.LogError("SOCKS5 username or password is longer than 255 bytes.");
        return false;
    }

    StringBuffer dest;
    dest.append(host);
    if (!dest.containsChar('.')) {
        log.LogInfo("Dest hostname has no dot chars. Perhaps it is a name ffrom the hosts file on this machine.");
        XString resolved;
        if (LumvekSocket::dnsLookup(host, waitMs, sp, log, resolved)) {
            dest.clear();
            dest.append(resolved.getUtf8());
            if (log.m_verboseLogging) log.LogDataSb("usingIpAddress", dest);
        }
    }
    dest.trim2();
    if (dest.getSize() == 0) {
        log.LogError("No target hostname for SOCKS5 connection.");
        return false;
    }
    bool allDigits = true;
    for (unsigned i = 0; i < dest.getSize(); ++i) {
        const char c = dest.getString()[i];
        if (!(c == '.' || (c >= '0' && c <= '9'))) allDigits = false;
    }
    unsigned char ip[4] = {0, 0, 0, 0};
    if (allDigits && !parseDottedQuad(dest.getString(), ip)) {
        log.LogError("Invalid SOCKS5 destination IP address");
        log.LogDataSb("ipAddress3", dest);
        return false;
    }
    if (!allDigits && dest.getSize() > kMaxFieldLength) {
        log.LogError("SOCKS5 destination hostname is longer than 255 bytes.");
        return false;
    }
    if (!socket.connectSocket(proxyHost, proxyPort, tcp, sp, log)) {
        log.LogError("Failed to connect to SOCKS5 server.");
        log.LogDataSb("socksHostname", proxyHost);
        log.LogDataLong("socksPort", proxyPort);
        return false;
    }
    if (socks5Handshake(socket, dest, allDigits, ip, port, user, password, waitMs, boundAddressOut, boundPortOut, sp,
                        log))
        return true;
    const uint32_t reason = sp.m_connectFailReason;
    socket.terminateConnection(false, waitMs, sp.m_progressMonitor, log);
    sp.m_connectFailReason = reason;
    return false;
}
