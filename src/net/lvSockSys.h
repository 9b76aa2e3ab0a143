// The system's sockets as the net folder calls them: POSIX sockets, or
// Winsock 2 on Windows. Descriptors are ints on both (a Winsock handle fits
// in one on i386 and x86-64 alike, and INVALID_SOCKET reads as -1). Each
// call answers as its POSIX form does and, on Windows, leaves the Winsock
// error in errno under its POSIX name, so callers test errno the same way.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstddef>

typedef int lv_ssize_t;
#ifndef SHUT_RD
#define SHUT_RD SD_RECEIVE
#define SHUT_WR SD_SEND
#define SHUT_RDWR SD_BOTH
#endif
// Winsock raises no SIGPIPE and has no close-on-exec.
constexpr int kLvSendFlags = 0;
constexpr int kLvSockCloexec = 0;

class LogBase;
// Winsock start-up, once per process; the first answer is kept.
bool winsockStartup(LogBase& log);
bool winsockStartupQuiet();
// The name functions of ws2_32.dll, bound at run time; false when the DLL
// cannot be loaded.
bool ws2Binding(LogBase& log);
// Set by the binding: getaddrinfo and freeaddrinfo were both found.
bool ws2HasGetAddrInfo();

inline bool lvSockStartup(LogBase& log) { return winsockStartup(log); }
// errno from the calling thread's Winsock error; answers rc.
int lvSockFail(int rc);
inline int lvSockErrno() { return errno; }

inline int lvSocket(int family, int type, int protocol) {
    winsockStartupQuiet();
    const SOCKET s = ::socket(family, type, protocol);
    if (s == INVALID_SOCKET) return lvSockFail(-1);
    // The handle is not inherited by programs the application starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<int>(s);
}
inline int lvSockClose(int fd) { return ::closesocket(static_cast<SOCKET>(fd)) == 0 ? 0 : lvSockFail(-1); }
inline int lvSockSetNonBlocking(int fd) {
    u_long on = 1;
    return ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSetSockOpt(int fd, int level, int name, const void* v, socklen_t n) {
    return ::setsockopt(static_cast<SOCKET>(fd), level, name, static_cast<const char*>(v), n) == 0 ? 0 : lvSockFail(-1);
}
inline int lvGetSockOpt(int fd, int level, int name, void* v, socklen_t* n) {
    return ::getsockopt(static_cast<SOCKET>(fd), level, name, static_cast<char*>(v), n) == 0 ? 0 : lvSockFail(-1);
}
inline lv_ssize_t lvSockSend(int fd, const void* p, size_t n, int flags) {
    const int rc = ::send(static_cast<SOCKET>(fd), static_cast<const char*>(p), static_cast<int>(n), flags);
    return rc == SOCKET_ERROR ? lvSockFail(-1) : rc;
}
inline lv_ssize_t lvSockRecv(int fd, void* p, size_t n, int flags) {
    const int rc = ::recv(static_cast<SOCKET>(fd), static_cast<char*>(p), static_cast<int>(n), flags);
    return rc == SOCKET_ERROR ? lvSockFail(-1) : rc;
}
inline lv_ssize_t lvSockSendTo(int fd, const void* p, size_t n, int flags, const sockaddr* to, socklen_t len) {
    const int rc = ::sendto(static_cast<SOCKET>(fd), static_cast<const char*>(p), static_cast<int>(n), flags, to, len);
    return rc == SOCKET_ERROR ? lvSockFail(-1) : rc;
}
inline int lvSockConnect(int fd, const sockaddr* a, socklen_t n) {
    if (::connect(static_cast<SOCKET>(fd), a, n) == 0) return 0;
    // A non-blocking connect that has begun is EINPROGRESS, as on POSIX.
    if (WSAGetLastError() == WSAEWOULDBLOCK) {
        errno = EINPROGRESS;
        return -1;
    }
    return lvSockFail(-1);
}
inline int lvSockBind(int fd, const sockaddr* a, socklen_t n) {
    return ::bind(static_cast<SOCKET>(fd), a, n) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSockListen(int fd, int backlog) {
    return ::listen(static_cast<SOCKET>(fd), backlog) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSockAccept(int fd, sockaddr* a, socklen_t* n) {
    const SOCKET s = ::accept(static_cast<SOCKET>(fd), a, n);
    if (s == INVALID_SOCKET) return lvSockFail(-1);
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<int>(s);
}
inline int lvSockName(int fd, sockaddr* a, socklen_t* n) {
    return ::getsockname(static_cast<SOCKET>(fd), a, n) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSockPeerName(int fd, sockaddr* a, socklen_t* n) {
    return ::getpeername(static_cast<SOCKET>(fd), a, n) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSockShutdown(int fd, int how) {
    return ::shutdown(static_cast<SOCKET>(fd), how) == 0 ? 0 : lvSockFail(-1);
}
inline int lvSockPoll(pollfd* fds, unsigned n, int ms) {
    const int rc = ::WSAPoll(fds, n, ms);
    return rc == SOCKET_ERROR ? lvSockFail(-1) : rc;
}
// Bytes sent but not yet acknowledged by the peer; false when the system
// does not tell (Windows).
inline bool lvSockUnacknowledged(int, int&) { return false; }
// A second handle through which another thread may shut the socket down:
// the same handle on Windows (it lives while its connection does), a
// duplicate on POSIX.
inline int lvSockGuard(int fd) { return fd; }
inline void lvSockGuardRelease(int) {}
// A wake-up descriptor that a poll can wait on beside sockets: a loopback
// datagram socket that sends to itself. -1 when none can be made.
int lvWakeOpen();
void lvWakeSignal(int fd);
void lvWakeDrain(int fd);
inline void lvWakeClose(int fd) { lvSockClose(fd); }
// getaddrinfo through the run-time binding; EAI_FAIL without it.
int lvGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** out);
void lvFreeAddrInfo(addrinfo* list);
const char* lvGaiText(int code);

#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

typedef ssize_t lv_ssize_t;
// No SIGPIPE from a send to a closed peer; sockets are not inherited.
constexpr int kLvSendFlags = MSG_NOSIGNAL;
constexpr int kLvSockCloexec = SOCK_CLOEXEC;

class LogBase;
inline bool lvSockStartup(LogBase&) { return true; }
inline int lvSockErrno() { return errno; }
inline int lvSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }
inline int lvSockClose(int fd) { return ::close(fd); }
inline int lvSockSetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
inline int lvSetSockOpt(int fd, int level, int name, const void* v, socklen_t n) {
    return ::setsockopt(fd, level, name, v, n);
}
inline int lvGetSockOpt(int fd, int level, int name, void* v, socklen_t* n) {
    return ::getsockopt(fd, level, name, v, n);
}
inline lv_ssize_t lvSockSend(int fd, const void* p, size_t n, int flags) { return ::send(fd, p, n, flags); }
inline lv_ssize_t lvSockRecv(int fd, void* p, size_t n, int flags) { return ::recv(fd, p, n, flags); }
inline lv_ssize_t lvSockSendTo(int fd, const void* p, size_t n, int flags, const sockaddr* to, socklen_t len) {
    return ::sendto(fd, p, n, flags, to, len);
}
inline int lvSockConnect(int fd, const sockaddr* a, socklen_t n) { return ::connect(fd, a, n); }
inline int lvSockBind(int fd, const sockaddr* a, socklen_t n) { return ::bind(fd, a, n); }
inline int lvSockListen(int fd, int backlog) { return ::listen(fd, backlog); }
inline int lvSockAccept(int fd, sockaddr* a, socklen_t* n) { return ::accept4(fd, a, n, SOCK_CLOEXEC); }
inline int lvSockName(int fd, sockaddr* a, socklen_t* n) { return ::getsockname(fd, a, n); }
inline int lvSockPeerName(int fd, sockaddr* a, socklen_t* n) { return ::getpeername(fd, a, n); }
inline int lvSockShutdown(int fd, int how) { return ::shutdown(fd, how); }
inline int lvSockPoll(pollfd* fds, unsigned n, int ms) { return ::poll(fds, n, ms); }
inline bool lvSockUnacknowledged(int fd, int& n) { return ::ioctl(fd, SIOCOUTQ, &n) == 0; }
inline int lvSockGuard(int fd) { return ::dup(fd); }
inline void lvSockGuardRelease(int fd) { ::close(fd); }
inline int lvWakeOpen() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
inline void lvWakeSignal(int fd) {
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) {
        // The waiter finds the news at its next look anyway.
    }
}
inline void lvWakeDrain(int fd) {
    uint64_t count = 0;
    if (::read(fd, &count, sizeof count) < 0) {
        // Nothing to drain.
    }
}
inline void lvWakeClose(int fd) { ::close(fd); }
inline int lvGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
    return ::getaddrinfo(host, service, hints, out);
}
inline void lvFreeAddrInfo(addrinfo* list) { ::freeaddrinfo(list); }
inline const char* lvGaiText(int code) { return ::gai_strerror(code); }
#endif
