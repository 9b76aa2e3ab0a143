// Loopback sockets of the tests: a free TCP (or UDP) port on 127.0.0.1, as the system
// hands one out (the socket is closed again, so a peer started next can bind
// it; 0 when none is given), and the calls that differ on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <random>

namespace lvtest {

// Closes a socket of a test's own (a Winsock handle on Windows).
inline void closeSocket(int fd) {
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(fd));
#else
    close(fd);
#endif
}

// Winsock wants a start-up before a test's own sockets; elsewhere nothing.
inline void startSockets() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);
#endif
}

// Binds a socket of that type to 127.0.0.1:port (0: the system picks) and
// gives the port it got, or 0; the socket is closed again.
inline int bindLoopbackPort(int type, int port) {
    const int fd = static_cast<int>(socket(AF_INET, type, 0));
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    socklen_t len = sizeof a;
    int got = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        got = ntohs(a.sin_port);
    closeSocket(fd);
    return got;
}

// type SOCK_DGRAM gives a free UDP port. Ports come from below the range
// the system gives outgoing connections (from 32768 on Linux), so that a
// connection made by another test before the peer binds cannot take it.
inline int freeLoopbackPort(int type = SOCK_STREAM) {
    startSockets();
    static std::atomic<unsigned> counter{0};
    // Some systems' random_device repeats its sequence in every process:
    // the process id and the clock go with it.
#ifdef _WIN32
    const unsigned pid = static_cast<unsigned>(GetCurrentProcessId());
#else
    const unsigned pid = static_cast<unsigned>(getpid());
#endif
    static const unsigned seed = std::random_device{}() ^ (pid * 2654435761u) ^
                                 static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 0; i < 50; ++i) {
        const unsigned pick = (seed + counter.fetch_add(1) * 7919u) % 12000u;
        if (const int port = bindLoopbackPort(type, 20000 + static_cast<int>(pick))) return port;
    }
    return bindLoopbackPort(type, 0);
}

}  // namespace lvtest
