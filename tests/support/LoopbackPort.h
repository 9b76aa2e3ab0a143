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

// type SOCK_DGRAM gives a free UDP port.
inline int freeLoopbackPort(int type = SOCK_STREAM) {
    startSockets();
    const int fd = static_cast<int>(socket(AF_INET, type, 0));
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    closeSocket(fd);
    return port;
}

}  // namespace lvtest
