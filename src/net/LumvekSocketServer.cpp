// Binding, listening, accepting, closing and system-error reports of
// LumvekSocket.
#ifdef __linux__
#endif

#include <cerrno>
#include "net/lvSockSys.h"
#include <cstring>

#include "core/LumvekObject.h"
#include "crypto/LumvekRand.h"
#include "net/LumvekSocket.h"
#include "net/NetClock.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

void LumvekSocket::forgetDescriptor() {
    m_socket = -1;
    m_connected = false;
    m_listening = false;
}

bool LumvekSocket::bindSysCall2(const struct sockaddr* addr, unsigned addrLen, bool& addressInUse, LogBase& log) {
    addressInUse = false;
    if (!addr) {
        log.LogError("Invalid name passed to bindSysCall.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataHex("bindSockAddr", (const unsigned char*)addr, addrLen);
    if (lvSockBind(m_socket, addr, addrLen) != 0) {
        addressInUse = errno == EADDRINUSE;
        reportSocketError(nullptr, log);
        log.LogError("Socket bind failed.");
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo("Socket bind successful.");
    return true;
}

bool LumvekSocket::bind_ipv4(unsigned short port, const char* ip, bool& addressInUse, LogBase& log) {
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (ip && *ip && !inet_pton4(ip, (unsigned char*)&sa.sin_addr)) {
        log.LogError("Invalid IPv4 address");
        log.LogData("ipv4Addr", ip);
        return false;
    }
    const bool ok = bindSysCall2((const struct sockaddr*)&sa, sizeof sa, addressInUse, log);
    if (ok) m_boundIpv6 = false;
    return ok;
}

bool LumvekSocket::bind_ipv6(unsigned short port, const char* ip, bool& addressInUse, LogBase& log) {
    struct sockaddr_in6 sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    if (ip && *ip && !inet_pton6(ip, (unsigned char*)&sa.sin6_addr)) {
        log.LogError("Invalid IPv6 address");
        log.LogData("ipv6Addr", ip);
        return false;
    }
    const bool ok = bindSysCall2((const struct sockaddr*)&sa, sizeof sa, addressInUse, log);
    if (ok) m_boundIpv6 = true;
    return ok;
}

bool LumvekSocket::bindToPort2(bool ipv6, int port, const char* ip, LogBase& log) {
    bool inUse = false;
    return ipv6 ? bind_ipv6((unsigned short)port, ip, inUse, log) : bind_ipv4((unsigned short)port, ip, inUse, log);
}

bool LumvekSocket::listenOnPort(_clsTcp& tcp, int& port, int backlog, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "listenOnPort");
    if (!createForListening(tcp, log)) return false;
    tcp.m_clientIpAddress.trim2();
    const char* ip = tcp.m_clientIpAddress.getString();
    const unsigned window =
        (tcp.m_connectTimeoutMs >= 1 && tcp.m_connectTimeoutMs <= 2000) ? (unsigned)tcp.m_connectTimeoutMs : 2000u;
    const uint64_t start = lvMonotonicMs();
    LogNull quiet;
    for (bool first = true;; first = false) {
        bool inUse = false;
        LogBase& bindLog = first ? log : quiet;
        const bool bound = tcp.m_preferIpv6 ? bind_ipv6((unsigned short)port, ip, inUse, bindLog)
                                            : bind_ipv4((unsigned short)port, ip, inUse, bindLog);
        if (bound) break;
        if (!inUse || sp.spAbortCheck(log) || lvMonotonicMs() - start >= window) {
            ensureSocketClosed();
            return false;
        }
        Psdk::sleepMs(100);
    }
    if (port == 0) {
        StringBuffer boundIp;
        const bool ok =
            tcp.m_preferIpv6 ? lv_getsockname_ipv6(boundIp, port, log) : lv_getsockname_ipv4(boundIp, port, log);
        if (!ok) {
            log.LogError("Failed to get allocated port for listening.");
            ensureSocketClosed();
            return false;
        }
    }
    if (lvSockListen(m_socket, backlog) != 0) {
        log.LogError("listen failed.");
        logSocketError(log);
        ensureSocketClosed();
        return false;
    }
    m_listening = true;
    return true;
}

bool LumvekSocket::NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log) {
    ensureSocketClosed();
    if (!createForListening(tcp, log)) return false;
    tcp.m_clientIpAddress.trim2();
    if (!bindToPort2(tcp.m_preferIpv6, port, tcp.m_clientIpAddress.getString(), log)) {
        if (port == 0) log.LogError("Failed to bind socket.");
        ensureSocketClosed();
        return false;
    }
    if (lvSockListen(m_socket, 1) != 0) {
        log.LogError("Failed to listen on socket.");
        ensureSocketClosed();
        return false;
    }
    m_listening = true;
    return true;
}

bool LumvekSocket::NewSocketAndListen(_clsTcp& tcp, LogBase& log) { return NewSocketAndListenAtPort(tcp, 0, log); }

bool LumvekSocket::NewSocketAndListenAtPortRange(_clsTcp& tcp, int startPort, int endPort, int backlog, int& port,
                                                 LogBase& log) {
    port = 0;
    ensureSocketClosed();
    if (startPort > endPort || startPort < 0 || endPort > 65535) {
        log.LogError("Invalid port range");
        return false;
    }
    if (!createForListening(tcp, log)) return false;
    const int first = LumvekRand::randomInt(startPort, endPort);
    LogNull quiet;
    int candidate = first;
    do {
        if (bindToPort2(tcp.m_preferIpv6, candidate, tcp.m_clientIpAddress.getString(), quiet)) {
            log.LogDataLong("port", candidate);
            port = candidate;
            if (lvSockListen(m_socket, backlog) != 0) {
                log.LogError("Failed to listen on socket.");
                ensureSocketClosed();
                return false;
            }
            m_listening = true;
            return true;
        }
        candidate = candidate == endPort ? startPort : candidate + 1;
    } while (candidate != first);
    log.LogError("Failed to find usable port in range");
    log.LogDataLong("startingPort", startPort);
    log.LogDataLong("endingPort", endPort);
    ensureSocketClosed();
    return false;
}

bool LumvekSocket::acceptNextConnection(LumvekSocket& target, bool serverSide, unsigned, SocketParams& sp,
                                        LogBase& log) {
    LogContextExitor ctx(log, "acceptNextConnection");
    sp.initFlags();
    if (m_socket == -1) {
        log.LogError("No socket for accepting a connection.");
        return false;
    }
    struct sockaddr_storage peer;
    socklen_t n = sizeof peer;
    const int fd = lvSockAccept(m_socket, (struct sockaddr*)&peer, &n);
    if (fd == -1) {
        reportSocketError(&sp, log);
        log.LogError("accept socket call returned INVALID_SOCKET");
        return false;
    }
    target.initializeAcceptedConnection(fd, serverSide, m_boundIpv6, log);
    return true;
}

void LumvekSocket::initializeAcceptedConnection(int fd, bool serverSide, bool ipv6, LogBase& log) {
    ensureSocketClosed();
    m_socket = fd;
    checkSetBufSizes(log);
    setNonBlocking();
    m_family = ipv6 ? AF_INET6 : AF_INET;
    if (fd != -1) {
        m_connected = true;
        m_serverSide = serverSide;
    }
    m_finSent = false;
}

bool LumvekSocket::GetSockName2(StringBuffer& ip, int& port, LogBase& log) {
    return m_family == AF_INET6 ? lv_getsockname_ipv6(ip, port, log) : lv_getsockname_ipv4(ip, port, log);
}

bool LumvekSocket::lv_getsockname_ipv4(StringBuffer& ip, int& port, LogBase& log) {
    LogContextExitor ctx(log, "lv_getsockname_ipv4");
    ip.clear();
    port = 0;
    if (m_socket == -1) {
        log.LogError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    struct sockaddr_in sa;
    socklen_t n = sizeof sa;
    if (lvSockName(m_socket, (struct sockaddr*)&sa, &n) != 0 || sa.sin_family != AF_INET) {
        log.LogError("Failed to getsockname");
        logSocketError(log);
        return false;
    }
    inet_ntop4((const unsigned char*)&sa.sin_addr, ip);
    port = ntohs(sa.sin_port);
    return true;
}

bool LumvekSocket::lv_getsockname_ipv6(StringBuffer& ip, int& port, LogBase& log) {
    LogContextExitor ctx(log, "lv_getsockname_ipv6");
    ip.clear();
    port = 0;
    if (m_socket == -1) {
        log.LogError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    struct sockaddr_in6 sa;
    socklen_t n = sizeof sa;
    if (lvSockName(m_socket, (struct sockaddr*)&sa, &n) != 0 || sa.sin6_family != AF_INET6) {
        log.LogError("Failed to getsockname ipv6");
        logSocketError(log);
        return false;
    }
    inet_ntop6((const unsigned char*)&sa.sin6_addr, ip);
    port = ntohs(sa.sin6_port);
    return true;
}

bool LumvekSocket::GetPeerName(StringBuffer& ip, int& port) {
    ip.clear();
    port = 0;
    if (m_socket == -1) return false;
    struct sockaddr_storage ss;
    socklen_t n = sizeof ss;
    if (lvSockPeerName(m_socket, (struct sockaddr*)&ss, &n) != 0) return false;
    if (ss.ss_family == AF_INET6) {
        const struct sockaddr_in6* sa = (const struct sockaddr_in6*)&ss;
        inet_ntop6((const unsigned char*)&sa->sin6_addr, ip);
        port = ntohs(sa->sin6_port);
    } else {
        const struct sockaddr_in* sa = (const struct sockaddr_in*)&ss;
        inet_ntop4((const unsigned char*)&sa->sin_addr, ip);
        port = ntohs(sa->sin_port);
    }
    return true;
}

void LumvekSocket::interruptBlockedCall() {
    const int fd = m_socket;
    if (fd != -1) lvSockShutdown(fd, SHUT_RDWR);
}

bool LumvekSocket::passiveClose(LogBase& log) {
    SocketCloseClaim closing(m_closeInProgress);
    if (!closing.held() || m_socket == -1) return true;
    LogContextExitor ctx(log, "passiveClose");
    if (lvSockShutdown(m_socket, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        if (log.m_verboseLogging) {
            log.LogError("error on socket shutdown.");
            logSocketError(log);
        }
        lvSockClose(m_socket);
        forgetDescriptor();
        return false;
    }
    const bool ok = lvSockClose(m_socket) == 0;
    forgetDescriptor();
    if (!ok) {
        log.LogError("error on closesocket.");
        logSocketError(log);
        if (log.m_verboseLogging) log.LogInfo("Passive socket closing finished.");
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo("Passive socket closing complete.");
    return true;
}

bool LumvekSocket::sendFinOnly(LogBase& log) {
    LogContextExitor ctx(log, "sendFinOnly");
    if (m_socket == -1) return true;
    if (m_finSent) {
        log.LogInfo("Already sent FIN.");
        return true;
    }
    if (lvSockShutdown(m_socket, SHUT_WR) == 0) {
        m_finSent = true;
        return true;
    }
    m_finSent = true;
    SocketCloseClaim closing(m_closeInProgress);
    if (closing.held() && m_socket != -1) {
        log.LogError("error on socket lvSockShutdown(SD_SEND).");
        logSocketError(log);
        lvSockClose(m_socket);
        forgetDescriptor();
    }
    return false;
}

bool LumvekSocket::receiveAfterFin(unsigned timeoutMs, ProgressMonitor*, LogBase& log) {
    if (m_socket == -1) return false;
    const unsigned window = (timeoutMs >= 1 && timeoutMs <= 30000) ? timeoutMs : 30000u;
    const uint64_t start = lvMonotonicMs();
    unsigned char scratch[4096];
    while (lvMonotonicMs() - start < window) {
        const ssize_t rc = lvSockRecv(m_socket, scratch, sizeof scratch, 0);
        if (rc == 0) {
            if (log.m_verboseLogging) log.LogInfo("TCP connection cleanly closed by peer.");
            return true;
        }
        if (rc < 0) {
            if (!recvWouldBlock(errno)) {
                // A reset: what the peer had not read yet is gone.
                log.LogError("The connection was reset before the peer closed it.");
                logSocketError(log);
                return false;
            }
            // Woken by the peer's data or FIN: a sleep between empty reads
            // would add a scheduler tick to every close.
            const uint64_t spent = lvMonotonicMs() - start;
            if (spent >= window) break;
            pollfd readable{};
            readable.fd = m_socket;
            readable.events = POLLIN;
            lvSockPoll(&readable, 1, int(window - spent));
        }
    }
    return allSentAcknowledged(log);
}

bool LumvekSocket::allSentAcknowledged(LogBase& log) const {
#ifdef __linux__
    int unacknowledged = 0;
    if (m_socket != -1 && lvSockUnacknowledged(m_socket, unacknowledged)) {
        // A FIN sent takes one sequence number of its own, counted until the
        // peer acknowledges it: only what lies before it is data.
        if (m_finSent && unacknowledged > 0) --unacknowledged;
        if (unacknowledged == 0) return true;
        log.LogError("The peer had not acknowledged all that was sent when the close wait ended.");
        log.LogDataLong("unacknowledgedBytes", unacknowledged);
        return false;
    }
#endif
    log.LogError("The peer did not close the connection within the wait, so delivery is not confirmed.");
    return false;
}

bool LumvekSocket::terminateConnection(bool quick, unsigned timeoutMs, ProgressMonitor* pm, LogBase& log) {
    LogContextExitor ctx(log, "terminateConnection");
    SocketCloseClaim closing(m_closeInProgress);
    if (!closing.held() || m_socket == -1) return true;
    bool clean = m_listening || quick;
    if (!clean) {
        if (!m_finSent) {
            if (lvSockShutdown(m_socket, SHUT_WR) != 0) {
                log.LogError("error on socket shutdown.");
                logSocketError(log);
                lvSockClose(m_socket);
                forgetDescriptor();
                return false;
            }
            m_finSent = true;
            clean = receiveAfterFin(timeoutMs, pm, log);
        } else {
            clean = true;
        }
    }
    if (log.m_uncommonOptions.containsSubstringNoCase("AbortiveClose")) {
        struct linger lg;
        lg.l_onoff = 1;
        lg.l_linger = 0;
        lvSetSockOpt(m_socket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    if (lvSockClose(m_socket) != 0) {
        log.LogError("error on closesocket.");
        logSocketError(log);
        clean = false;
    }
    m_socket = -1;
    if (log.m_verboseLogging)
        log.LogInfo(m_listening ? "Closed listen socket."
                    : clean     ? "Cleanly terminated TCP connection."
                                : "Terminated TCP connection.");
    m_connected = false;
    m_listening = false;
    return clean;
}

void LumvekSocket::ensureSocketClosed() {
    SocketCloseClaim closing(m_closeInProgress);
    if (!closing.held() || m_socket == -1) return;
    lvSockClose(m_socket);
    m_socket = -1;
    m_finSent = false;
    m_connected = false;
    m_listening = false;
}

bool LumvekSocket::sockIsConnected(LogBase& log) {
    if (m_socket == -1) {
        m_connected = false;
        return false;
    }
    if (!m_connected || m_closeInProgress) return false;
    if (m_sendInProgress || m_recvInProgress || log.m_noPeek) return true;
    unsigned char c;
    const ssize_t rc = lvSockRecv(m_socket, &c, 1, MSG_PEEK);
    if (rc == 0) {
        passiveClose(log);
        return false;
    }
    if (rc > 0) return true;
    const int err = errno;
    if (recvWouldBlock(err)) return true;
    LogContextExitor ctx(log, "isConnected_recv_peek");
    reportSocketError2(err, nullptr, log);
    return false;
}

void LumvekSocket::reportSocketError2(int error, SocketParams* sp, LogBase& log) {
    if (sp) {
        if (error == EAGAIN || error == EWOULDBLOCK)
            sp->m_sockErrClass = 3;
        else if (error == ECONNABORTED)
            sp->m_sockErrClass = 2;
        else if (error == ECONNRESET)
            sp->m_sockErrClass = 1;
        else
            sp->m_sockErrClass = 4;
    }
    const bool classed = error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == ECONNRESET;
    if (!classed) {
        if (error == 0) {
            if (log.m_verboseLogging) log.LogInfo("No socket error. (errno=0)");
            return;
        }
        if (error == EINPROGRESS) {
            log.LogInfo("Info: Socket operation in progress..");
            return;
        }
    }
    log.LogDataLong("socketErrno", error);
    log.LogData("socketError", strerror(error));
}

int LumvekSocket::reportSocketError(SocketParams* sp, LogBase& log) {
    const int err = errno;
    if (err == EINPROGRESS)
        log.LogInfo("Info: Socket operation in progress..");
    else
        reportSocketError2(err, sp, log);
    return err;
}

int LumvekSocket::getLastSockErr() { return errno; }

void LumvekSocket::logSocketError(LogBase& log) { log.LogLastErrorOS(); }
