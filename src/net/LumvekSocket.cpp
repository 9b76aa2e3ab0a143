#include "net/LumvekSocket.h"
#include "net/ConnectFailReason.h"
#include "net/lvSockSys.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "frame/LvSettings.h"
#include "net/DnsCache.h"
#include "net/LumvekFdSet.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

// Sockets may be made on several threads at once.
std::atomic<int> g_nextSocketObjectId{1};

// Cloud-storage and web-API services that want a slow start of bulk sends.
const char* const kSlowStartDomains[] = {
    "amazonaws.com", "blob.core.windows.net", "googleapis.com",     "dropboxapi.com",
    "box.com",       "backblazeb2.com",       "graph.microsoft.com"};

constexpr unsigned kMinBufSize = 4096;
constexpr unsigned kMaxBufSize = 8388608;

}  // namespace

std::atomic<bool> LumvekSocket::m_discoveredOnlyIpv4{false};

bool _lvSockBulkSendBehavior::domainNeedsSlowStart(const char* host) {
    if (!host) return false;
    StringBuffer text;
    text.append(host);
    for (const char* d : kSlowStartDomains)
        if (text.containsSubstringNoCase(d)) return true;
    return false;
}

LumvekSocket::LumvekSocket()
    : m_lastAddrInfoError(0), m_reportSendProgress(true), m_reportRecvProgress(true), m_serverSide(false),
      m_perfEnabled(false), m_lastSendErrno(0), m_wouldBlockCount(0), m_magic(kMagic), m_sendInProgress(false),
      m_recvInProgress(false), m_closeInProgress(false), m_sndBufSize((unsigned)LvSettings::m_socketSendBufSize),
      m_rcvBufSize((unsigned)LvSettings::m_socketRecvBufSize), m_connected(false), m_listening(false), m_finSent(false),
      m_socket(-1), m_family(AF_INET), m_objectId(g_nextSocketObjectId++), m_boundIpv6(false) {
    m_recvPerf.m_direction = PerformanceMon::kReceiving;
    m_sendPerf.m_direction = PerformanceMon::kSending;
}

LumvekSocket::LumvekSocket(int fd, int family) : LumvekSocket() {
    m_socket = fd;
    m_family = (unsigned)family;
    m_connected = fd != -1;
}

LumvekSocket::~LumvekSocket() {
    if (m_socket != -1) {
        LogNull quiet;
        terminateConnection(false, 10, nullptr, quiet);
    }
    m_magic = 0;
}

bool LumvekSocket::assertSocketExists(LogBase& log) {
    if (m_socket != -1) return true;
    log.LogError("No socket exists..");
    return false;
}

bool LumvekSocket::addToFdSet(LumvekFdSet& set, int objectId) {
    return m_socket != -1 && set.fd_Set(m_socket, objectId);
}

bool LumvekSocket::isFdSet(LumvekFdSet& set) { return m_socket != -1 && set.isSet(m_socket); }

bool LumvekSocket::TakeSocket(LumvekSocket& other) {
    if (m_socket != -1) {
        LogNull quiet;
        terminateConnection(false, 10, nullptr, quiet);
    }
    m_perfEnabled = other.m_perfEnabled;
    m_family = other.m_family;
    m_socket = other.m_socket.load();
    m_lastSendErrno = other.m_lastSendErrno;
    m_connected = other.m_connected.load();
    m_connectedHost.setString(other.m_connectedHost);
    m_serverSide = other.m_serverSide;
    m_rcvBufSize = other.m_rcvBufSize;
    m_sndBufSize = other.m_sndBufSize;
    m_wouldBlockCount = other.m_wouldBlockCount;
    other.m_connected = false;
    other.m_finSent = false;
    other.m_socket = -1;
    LogNull quiet;
    checkSetBufSizes(quiet);
    return true;
}

void LumvekSocket::setNonBlocking() {
    if (m_socket == -1) return;
    lvSockSetNonBlocking(m_socket);
}

int LumvekSocket::setNoDelay(bool on, LogBase& log) {
    if (m_socket == -1) return -1;
    if (log.m_verboseLogging) log.LogInfo(on ? "Turning on TCP_NODELAY." : "Turning off TCP_NODELAY.");
    const int v = on ? 1 : 0;
    return lvSetSockOpt(m_socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void LumvekSocket::ackPromptly() {
#if defined(TCP_QUICKACK)
    // The kernel falls back to delayed ACKs on its own, so this lasts only
    // until then; it is asked for again before each wait.
    if (m_socket == -1) return;
    const int v = 1;
    lvSetSockOpt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &v, sizeof v);
#endif
}

bool LumvekSocket::SetKeepAlive(bool on, LogBase&) {
    if (m_socket == -1) return false;
    const int v = on ? 1 : 0;
    lvSetSockOpt(m_socket, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
    return true;
}

int LumvekSocket::put_SoReuseAddr(bool on) {
    if (m_socket == -1) return -1;
    const int v = on ? 1 : 0;
    return lvSetSockOpt(m_socket, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

void LumvekSocket::checkSetSndBufSize(LogBase& log) {
    if (m_socket == -1 || m_sndBufSize < kMinBufSize || m_sndBufSize > kMaxBufSize) return;
    m_sndBufSize -= m_sndBufSize % kMinBufSize;
    if (log.m_verboseLogging) {
        log.LogInfo("Setting SO_SNDBUF size");
        log.LogDataUint32("sendBufSize", m_sndBufSize);
    }
    const int v = (int)m_sndBufSize;
    lvSetSockOpt(m_socket, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
}

void LumvekSocket::checkSetRcvBufSize(LogBase& log) {
    if (m_socket == -1 || m_rcvBufSize < kMinBufSize || m_rcvBufSize > kMaxBufSize) return;
    m_rcvBufSize -= m_rcvBufSize % kMinBufSize;
    if (log.m_verboseLogging) {
        log.LogInfo("Setting SO_RCVBUF size");
        log.LogDataUint32("recvBufSize", m_rcvBufSize);
    }
    const int v = (int)m_rcvBufSize;
    lvSetSockOpt(m_socket, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
}

void LumvekSocket::checkSetBufSizes(LogBase& log) {
    checkSetRcvBufSize(log);
    checkSetSndBufSize(log);
}

void LumvekSocket::setSoSndBuf(unsigned size, LogBase& log) {
    if (m_magic != kMagic) {
        log.LogError("Internal error: Socket object already deleted.");
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (size == m_sndBufSize || size < kMinBufSize) return;
    m_sndBufSize = size > kMaxBufSize ? kMaxBufSize : size - size % kMinBufSize;
    checkSetSndBufSize(log);
}

void LumvekSocket::setSoRcvBuf(unsigned size, LogBase& log) {
    if (size == m_rcvBufSize || size < kMinBufSize) return;
    m_rcvBufSize = size > kMaxBufSize ? kMaxBufSize : size - size % kMinBufSize;
    checkSetRcvBufSize(log);
}

void LumvekSocket::put_sockSndBufSize(unsigned size, LogBase& log) {
    if (size != m_sndBufSize) m_sndBufSize = size;
    if (size != 0) checkSetSndBufSize(log);
}

void LumvekSocket::put_sockRcvBufSize(unsigned size, LogBase& log) {
    if (size != m_rcvBufSize) m_rcvBufSize = size;
    if (size != 0) checkSetRcvBufSize(log);
}

void LumvekSocket::logSocketOptions(LogBase& log) {
    if (m_socket == -1) return;
    LogContextExitor ctx(log, "socketOptions");
    struct Option {
        int level, name;
        const char* text;
    };
    const Option options[] = {{SOL_SOCKET, SO_SNDBUF, "SO_SNDBUF"},
                              {SOL_SOCKET, SO_RCVBUF, "SO_RCVBUF"},
                              {IPPROTO_TCP, TCP_NODELAY, "TCP_NODELAY"},
                              {SOL_SOCKET, SO_KEEPALIVE, "SO_KEEPALIVE"}};
    for (const Option& o : options) {
        int v = 0;
        socklen_t n = sizeof v;
        if (lvGetSockOpt(m_socket, o.level, o.name, &v, &n) == 0) log.LogDataLong(o.text, v);
    }
}

void LumvekSocket::setBulkSendBehavior(bool enable, bool slowStart) {
    if (enable == m_bulkSend.m_enabled) return;
    m_bulkSend.m_enabled = enable;
    m_bulkSend.m_slowStart = slowStart;
}

bool LumvekSocket::createDescriptor(int family, int type, int protocol, _clsTcp& tcp, LogBase& log) {
    ensureSocketClosed();
    m_family = (unsigned)family;
    lvSockStartup(log);
    m_socket = lvSocket(family, type, protocol);
    if (m_socket == -1) {
        reportSocketError(nullptr, log);
        return false;
    }
    if (!tcp.m_sndBufUnset) {
        m_sndBufSize = (unsigned)tcp.m_soSndBuf;
        checkSetSndBufSize(log);
    }
    if (!tcp.m_rcvBufUnset) {
        m_rcvBufSize = (unsigned)tcp.m_soRcvBuf;
        checkSetRcvBufSize(log);
    }
    return true;
}

bool LumvekSocket::bindLocalIfSet(_clsTcp& tcp, bool ipv6, const char* logName, LogBase& log) {
    if (tcp.m_clientIpAddress.getSize() == 0 && tcp.m_clientPort == 0) return true;
    log.LogDataSb(logName, tcp.m_clientIpAddress);
    if (tcp.m_clientPort != 0) log.LogDataLong("bindPort", tcp.m_clientPort);
    bool inUse = false;
    const unsigned short port = (unsigned short)(tcp.m_clientPort & 0xFFFF);
    const bool ok = ipv6 ? bind_ipv6(port, tcp.m_clientIpAddress.getString(), inUse, log)
                         : bind_ipv4(port, tcp.m_clientIpAddress.getString(), inUse, log);
    if (!ok) {
        log.LogError("Failed to bind to local IP address");
        ensureSocketClosed();
    }
    return ok;
}

bool LumvekSocket::createSocket_ipv4(_clsTcp& tcp, LogBase& log, bool bindLocal) {
    LogContextExitor ctx(log, "createSocket_ipv4", log.m_verboseLogging);
    if (!createDescriptor(AF_INET, SOCK_STREAM, 0, tcp, log)) {
        log.LogError("Failed to create TCP socket (AF_INET / SOCK_STREAM)");
        return false;
    }
    return !bindLocal || bindLocalIfSet(tcp, false, "bindIpAddr1", log);
}

bool LumvekSocket::createSocket_ipv6(_clsTcp& tcp, LogBase& log, bool bindLocal) {
    LogContextExitor ctx(log, "createSocket_ipv6", log.m_verboseLogging);
    log.LogInfo("Creating IPv6 socket...");
    if (!createDescriptor(AF_INET6, SOCK_STREAM, 0, tcp, log)) {
        log.LogError("Failed to create TCP socket (AF_INET6 / SOCK_STREAM)");
        return false;
    }
    return !bindLocal || bindLocalIfSet(tcp, true, "bindIpAddr2", log);
}

bool LumvekSocket::createSocket_ipv6_or_ipv4(_clsTcp& tcp, const struct addrinfo* entry, LogBase& log, bool bindLocal) {
    LogContextExitor ctx(log, "createSocket", log.m_verboseLogging);
    if (!entry) {
        log.LogError("NULL pointer passed to createSocket_ipv6");
        return false;
    }
    if (!createDescriptor(entry->ai_family, entry->ai_socktype, entry->ai_protocol, tcp, log)) {
        log.LogDataLong("ai_family", entry->ai_family);
        log.LogDataLong("ai_socktype", entry->ai_socktype);
        log.LogDataLong("ai_protocol", entry->ai_protocol);
        return false;
    }
    SetKeepAlive(true, log);
    return !bindLocal || bindLocalIfSet(tcp, entry->ai_family == AF_INET6, "bindIpAddr3", log);
}

bool LumvekSocket::createForListening(_clsTcp& tcp, LogBase& log) {
    LogContextExitor ctx(log, "createForListening", log.m_verboseLogging);
    const bool ok = tcp.m_preferIpv6 ? createSocket_ipv6(tcp, log, false) : createSocket_ipv4(tcp, log, false);
    if (!ok) log.LogError("Failed to create socket.");
    return ok;
}

bool LumvekSocket::normalizeConnectHostname(StringBuffer& host, SocketParams& sp, LogBase& log) {
    host.trim2();
    host.replaceFirstOccurance("ftp://", "", false);
    host.replaceFirstOccurance("http://", "", false);
    host.replaceFirstOccurance("https://", "", false);
    host.removeCharOccurances('/');
    host.trim2();
    if (host.containsChar(':') && !host.containsChar('.') && host.beginsWith("[")) {
        host.removeCharOccurances('[');
        host.removeCharOccurances(']');
    }
    if (host.equalsIgnoreCase("localhost")) {
        host.setString("127.0.0.1");
        m_connectedHost.setString("127.0.0.1");
    }
    if (host.getSize() == 0) {
        sp.m_connectFailReason = kConnectEmptyHost;
        log.LogError("Cannot connect, hostname is zero length");
        return false;
    }
    return true;
}

bool LumvekSocket::connectSocket(const StringBuffer& host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "connectSocket");
    if (log.m_verboseLogging) {
        log.LogDataSb("domainOrIpAddress", host);
        log.LogDataLong("port", port);
        log.LogDataLong("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    if (host.containsChar('@'))
        log.LogError(
            "It seems you are passing in an email address where a domain or IP address is needed?  "
            "That's strange...");
    sp.m_connectFailReason = 0;
    StringBuffer hostPort;
    hostPort.append(host);
    hostPort.appendChar(':');
    hostPort.append(port);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("SocketConnect", hostPort.getString());

    bool ok = false;
    if (host.equalsIgnoreCase("localhost") || host.equals("127.0.0.1")) {
        ok = connectSocket2_ipv4(host, port, tcp, sp, log);
    } else {
        bool usedCache = false;
        bool anyFromCache = false;
        // One attempt; false also stops the sequence when the name does
        // not exist, so a missing name is asked once.
        auto attempt = [&](bool useCache, int kind, bool dropIpv6Preference) {
            m_lastAddrInfoError = 0;
            const bool saved = tcp.m_preferIpv6;
            if (dropIpv6Preference) tcp.m_preferIpv6 = false;
            ok = connectSocket2_ipv6(host, port, tcp, useCache, kind, usedCache, sp, log);
            tcp.m_preferIpv6 = saved;
            anyFromCache = anyFromCache || usedCache;
            return ok || m_lastAddrInfoError == EAI_NONAME || sp.m_connectFailReason == kConnectEmptyHost;
        };
        bool done = false;
        if (m_discoveredOnlyIpv4 && tcp.m_preferIpv6) done = attempt(true, 0, true);
        if (!done) done = attempt(true, 0, false);
        if (!done && !sp.m_timedOut) {
            bool skipToFallback = false;
            if (anyFromCache) {
                done = attempt(false, 0, false);
                skipToFallback = !done && sp.m_timedOut;
            }
            if (!done && !skipToFallback) {
                done = attempt(false, 1, false);
                if (!done && !sp.m_timedOut) done = attempt(false, 2, false);
            }
            if (!done && tcp.m_preferIpv6 && !sp.m_timedOut) {
                done = attempt(false, 0, true);
                if (ok) m_discoveredOnlyIpv4 = true;
            }
        }
    }
    if (!ok || m_magic != kMagic) return false;
    m_finSent = false;
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("SocketConnected", hostPort.getString());
    return true;
}

bool LumvekSocket::connectSocket2_ipv6(const StringBuffer& host, int port, _clsTcp& tcp, bool useCache, int hintKind,
                                       bool& usedCache, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "connect_ipv6_or_ipv4");
    usedCache = false;
    sp.initFlags();
    m_connectedHost.clear();
    StringBuffer name;
    name.append(host);
    if (!normalizeConnectHostname(name, sp, log)) {
        log.LogError("Failed to normalize hostname.");
        return false;
    }
    StringBuffer lookedUp;
    lookedUp.append(name);
    if (useCache) {
        StringBuffer cached;
        if (isDottedIpAddress(name))
            cached.append(name);
        else
            DnsCache::dnsCacheLookup(name, cached);
        if (cached.getSize()) {
            usedCache = true;
            name.setString(cached);
        }
    }
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICSERV;
    if (hintKind == 1) hints.ai_flags |= AI_V4MAPPED | AI_ALL;
    if (hintKind == 2) hints.ai_flags |= AI_V4MAPPED;
    unsigned char bytes[16];
    const bool numeric4 = inet_pton4(name.getString(), bytes);
    const bool numeric6 = !numeric4 && inet_pton6(name.getString(), bytes);
    if (numeric4) {
        if (log.m_verboseLogging) log.LogInfo("This is an IPV4 numeric address.");
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET;
    } else if (numeric6) {
        if (log.m_verboseLogging) log.LogInfo("This is an IPV6 numeric address.");
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    if (hintKind == 2) hints.ai_family = AF_INET6;
    if (log.m_verboseLogging)
        log.LogInfo(numeric4 || numeric6 ? "Domain to IP address resolution not needed."
                                         : "Single-threaded domain to IP address resolution");

    struct addrinfo* list = nullptr;
    const bool found = getAddressInfo(name.getString(), port, &hints, log, &list, this);
    if (!found || !list) {
        log.LogError(found ? "No address info result list." : "getAddressInfo failed.");
        if (list) lvFreeAddrInfo(list);
        sp.m_connectFailReason = kConnectDnsFailed;
        sp.m_hostResolveFailed = true;
        return false;
    }
    const struct addrinfo* entry = nullptr;
    if (tcp.m_preferIpv6) {
        if (log.m_verboseLogging)
            log.LogInfo("The application prefers IPv6 over IPv4. Looking for IPv6 addresses first...");
        entry = findIpAddrInfo(list, AF_INET6, log);
    }
    if (!entry) entry = findIpAddrInfo(list, AF_INET, log);
    if (!entry) {
        if (log.m_verboseLogging) log.LogInfo("No IPv4 address found, checking for IPv6...");
        entry = findIpAddrInfo(list, AF_INET6, log);
    }
    bool ok = false;
    if (!entry) {
        log.LogError("No IPv4 or IPv6 addresses found.");
        sp.m_connectFailReason = kConnectDnsFailed;
        sp.m_hostResolveFailed = true;
    } else {
        if (log.m_verboseLogging)
            log.LogInfo(entry->ai_family == AF_INET ? "connecting to IPV4 address..."
                                                    : "connecting to IPV6 address...");
        const void* addr = entry->ai_family == AF_INET
                               ? (const void*)&((const struct sockaddr_in*)entry->ai_addr)->sin_addr
                               : (const void*)&((const struct sockaddr_in6*)entry->ai_addr)->sin6_addr;
        lv_inet_ntop(entry->ai_family == AF_INET ? 2 : 10, addr, m_connectedHost);
        if (log.m_verboseLogging) log.LogDataSb("ipAddress", m_connectedHost);
        if (!usedCache) DnsCache::dnsCacheInsert(lookedUp, m_connectedHost.getString());
        if (!createSocket_ipv6_or_ipv4(tcp, entry, log, true) || m_socket == -1) {
            sp.m_connectFailReason = kConnectInternal;
            log.LogError("Failed to create socket for connecting.");
        } else {
            ok = connectSocketInner(tcp, entry->ai_addr, (unsigned)entry->ai_addrlen, sp, log);
        }
    }
    lvFreeAddrInfo(list);
    return ok;
}

bool LumvekSocket::connectSocket2_ipv4(const StringBuffer& host, int port, _clsTcp& tcp, SocketParams& sp,
                                       LogBase& log) {
    LogContextExitor ctx(log, "connect_ipv4");
    if (log.m_verboseLogging) {
        log.LogDataSb("hostname", host);
        log.LogDataLong("port", port);
        log.LogDataLong("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    sp.initFlags();
    m_connectedHost.clear();
    StringBuffer name;
    name.append(host);
    if (!normalizeConnectHostname(name, sp, log)) return false;
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    if (inet_pton4(name.getString(), (unsigned char*)&sa.sin_addr)) {
        m_connectedHost.setString(name);
    } else {
        StringBuffer ipText;
        uint32_t address = 0;
        bool aborted = false, timedOut = false;
        const bool found = domainLookup_ipv4(name, (unsigned)tcp.m_connectTimeoutMs, log, sp.m_progressMonitor, ipText,
                                             address, aborted, timedOut);
        sp.m_aborted = aborted;
        sp.m_timedOut = timedOut;
        if (!found || ipText.getSize() == 0) {
            sp.m_hostResolveFailed = true;
            log.LogError("Cannot get host by name..");
            log.LogDataSb("hostname", name);
            sp.m_connectFailReason = aborted ? 4 : timedOut ? 3 : 2;
            return false;
        }
        m_connectedHost.setString(ipText);
        std::memcpy(&sa.sin_addr, &address, 4);
        if (address == 0) {
            sp.m_connectFailReason = kConnectDnsFailed;
            sp.m_hostResolveFailed = true;
            return false;
        }
    }
    if (!createSocket_ipv4(tcp, log, true) || m_socket == -1) {
        sp.m_connectFailReason = kConnectInternal;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    return connectSocketInner(tcp, (const struct sockaddr*)&sa, sizeof sa, sp, log);
}

bool LumvekSocket::connectSocketInner(_clsTcp& tcp, const struct sockaddr* addr, unsigned addrLen, SocketParams& sp,
                                      LogBase& log) {
    if (m_magic != kMagic) return false;
    LogContextExitor ctx(log, "connect", log.m_verboseLogging);
    if (m_socket == -1) {
        sp.m_connectFailReason = kConnectInternal;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    unsigned limit = (unsigned)tcp.m_connectTimeoutMs;
    setNonBlocking();
    if (lvSockConnect(m_socket, addr, addrLen) != 0) {
        const int err = errno;
        if (err != EINPROGRESS) {
            sp.m_connectFailReason = kConnectRejected;
            reportSocketError2(err, &sp, log);
            ensureSocketClosed();
            return false;
        }
        if (limit == 0) limit = kDefaultSendWaitMs;
        if (log.m_verboseLogging) {
            log.LogInfo("Waiting for the connect to complete...");
            log.LogDataUint32("connectTimeoutMs", limit);
        }
        const bool writable = waitWriteableMsHB(limit, false, true, sp, log);
        if (m_magic != kMagic) return false;
        if (!writable) {
            sp.m_connectFailReason = sp.m_aborted ? 4 : sp.m_timedOut ? 6 : 7;
            sp.logSocketResults("failedWaitToConnect", log);
            ensureSocketClosed();
            return false;
        }
        int soError = 0;
        socklen_t n = sizeof soError;
        if (lvGetSockOpt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &n) != 0) {
            log.LogError("Failed to get SO_ERROR on socket.");
        } else if (soError != 0) {
            log.LogError("getsockopt indicates an error.");
            reportSocketError2(soError, nullptr, log);
            sp.m_connectFailReason = kConnectRejected;
            ensureSocketClosed();
            return false;
        }
    }
    m_connected = true;
    m_finSent = false;
    if (log.m_verboseLogging) {
        StringBuffer ip;
        int port = 0;
        if (GetSockName2(ip, port, log)) {
            log.LogDataSb("myIP", ip);
            log.LogDataLong("myPort", port);
        }
    }
    m_recvPerf.resetPerformanceMon(log);
    m_sendPerf.resetPerformanceMon(log);
    if (log.m_verboseLogging) log.LogInfo("socket connect successful.");
    return true;
}

void LumvekSocket::logConnectFailReason(int code, LogBase& log) {
    static const char* const kTimeoutLines[] = {
        "A few possible causes for a connection timeout are:",
        "- The remote host is not reachable (perhaps a firewall is blocking the connection on the remote end).",
        "- Your ISP is blocking the outbound connection (this is common for SMTP port 25).",
        "- If your timeout is too short, then maybe the server is just too slow to accept the connection."};
    static const char* const kRejectLines[] = {"A few possible causes for a connection being rejected are:",
                                               "- A firewall (software or hardware) is blocking the connection.",
                                               "- Nothing is listening at the remote host:port"};
    const char* text = nullptr;
    switch (code) {
        case kConnectEmptyHost: text = "Empty hostname"; break;
        case kConnectDnsFailed: text = "DNS lookup failed"; break;
        case kConnectDnsTimeout: text = "DNS timeout"; break;
        case kConnectAborted: text = "App aborted in event callback"; break;
        case kConnectInternal: text = "Internal error"; break;
        case kConnectTimeout: text = "Timeout"; break;
        case kConnectRejected: text = "Connection rejected"; break;
        case kFailNoServerCert: text = "No server certificate"; break;
        case kFailCertNotVerified: text = "Server certificate validation failed"; break;
        case kFailCertRequirement: text = "App-defined server certificate requirements failure"; break;
        default: break;
    }
    if (!text) {
        log.LogDataLong("ConnectFailReason", code);
        return;
    }
    log.LogData("ConnectFailReason", text);
    if (code == kConnectTimeout)
        for (const char* line : kTimeoutLines) log.LogError(line);
    if (code == kConnectRejected)
        for (const char* line : kRejectLines) log.LogError(line);
}
