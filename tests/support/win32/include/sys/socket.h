// The socket calls of the test programs, in their Winsock form.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

// Option values by pointer, as POSIX passes them; a time limit is a
// count of milliseconds in Winsock.
template <class T>
inline int setsockopt(SOCKET s, int level, int name, const T* value, int len) {
    return ::setsockopt(s, level, name, reinterpret_cast<const char*>(value), len);
}
inline int setsockopt(SOCKET s, int level, int name, const timeval* tv, int) {
    const DWORD ms = static_cast<DWORD>(tv->tv_sec * 1000 + tv->tv_usec / 1000);
    return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&ms), sizeof ms);
}

#define SHUT_RD SD_RECEIVE
#define SHUT_WR SD_SEND
#define SHUT_RDWR SD_BOTH

// A connected pair of loopback TCP sockets: Windows has no socketpair.
inline int socketpair(int, int, int, int fds[2]) {
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    SOCKET one = INVALID_SOCKET, two = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        one = socket(AF_INET, SOCK_STREAM, 0);
        if (one != INVALID_SOCKET && connect(one, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            two = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
    if (two == INVALID_SOCKET) {
        if (one != INVALID_SOCKET) closesocket(one);
        return -1;
    }
    fds[0] = static_cast<int>(one);
    fds[1] = static_cast<int>(two);
    return 0;
}
