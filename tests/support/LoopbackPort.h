// Loopback sockets of the tests: a free TCP (or UDP) port on 127.0.0.1, as the system
// hands one out (the socket is closed again, so a peer started next can bind
// it; 0 when none is given), and the calls that differ on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <direct.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>
#include <string>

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

// Claims a port for this process for ten minutes, machine-wide: a port is
// free once its test socket closes, and until its peer binds it another
// test process (the lanes run every suite twice at once) could pick it too
// and then talk to the wrong server. A claim is a directory, made
// atomically; one older than the lease is taken over.
inline bool claimPort(int type, int port) {
    static const std::string root = [] {
#ifdef _WIN32
        // Under wine Z: is the Linux root, so Windows and Linux tests share
        // the claims; elsewhere the user's temporary directory.
        std::string dir = "Z:\\tmp\\lvtest-ports";
        if (_mkdir(dir.c_str()) != 0 && errno != EEXIST) {
            char temp[MAX_PATH];
            const DWORD n = GetTempPathA(MAX_PATH, temp);
            dir = (n && n < MAX_PATH ? std::string(temp) : std::string(".\\")) + "lvtest-ports";
            _mkdir(dir.c_str());
        }
        return dir + "\\";
#else
        const std::string dir = "/tmp/lvtest-ports";
        // Every user's tests share it.
        if (mkdir(dir.c_str(), 01777) == 0) chmod(dir.c_str(), 01777);
        return dir + "/";
#endif
    }();
    const std::string claim = root + (type == SOCK_DGRAM ? "u" : "t") + std::to_string(port);
    auto make = [&] {
#ifdef _WIN32
        return _mkdir(claim.c_str()) == 0;
#else
        return mkdir(claim.c_str(), 0755) == 0;
#endif
    };
    if (make()) return true;
    struct stat st;
    constexpr time_t kLeaseSeconds = 600;
    if (stat(claim.c_str(), &st) != 0 || time(nullptr) - st.st_mtime < kLeaseSeconds) return false;
        // A stale claim is removed and made anew.
#ifdef _WIN32
    _rmdir(claim.c_str());
#else
    rmdir(claim.c_str());
#endif
    return make();
}

// type SOCK_DGRAM gives a free UDP port. Ports come from below the range
// the system gives outgoing connections (from 32768 on Linux), so that a
// connection made by another test before the peer binds cannot take it,
// and each is claimed for this process (claimPort).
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
        const int port = bindLoopbackPort(type, 20000 + static_cast<int>(pick));
        if (port && claimPort(type, port)) return port;
    }
    return bindLoopbackPort(type, 0);
}

}  // namespace lvtest
