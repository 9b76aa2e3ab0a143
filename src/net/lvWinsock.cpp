// Winsock start-up and the run-time binding of ws2_32.dll's name functions
// (Windows build). The flags only ever go from pending to done, so they
// need no lock: a race at worst repeats a start-up, which Winsock counts.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "core/LogBase.h"
#include "net/lvSockSys.h"
#include "platform/lvWin32.h"

namespace {

typedef int(WSAAPI* GetAddrInfoFn)(const char*, const char*, const addrinfo*, addrinfo**);
typedef void(WSAAPI* FreeAddrInfoFn)(addrinfo*);
typedef hostent*(WSAAPI* GetHostByNameFn)(const char*);

bool g_startupPending = true;
bool g_startupOk = false;
bool g_loadFailed = false;
HMODULE g_ws2 = nullptr;
GetAddrInfoFn g_getAddrInfo = nullptr;
FreeAddrInfoFn g_freeAddrInfo = nullptr;
GetHostByNameFn g_getHostByName = nullptr;
bool g_hasGetAddrInfo = false;

const char* startupErrorText(int code) {
    switch (code) {
        case WSASYSNOTREADY: return "The underlying network subsystem is not ready for network communication.";
        case WSAVERNOTSUPPORTED:
            return "The version of Windows Sockets support requested is not provided by this particular Windows "
                   "Sockets implementation.";
        case WSAEINPROGRESS: return "A blocking Windows Sockets 1.1 operation is in progress.";
        case WSAEPROCLIM:
            return "Limit on the number of tasks supported by the Windows Sockets implementation has been reached.";
        case WSAEFAULT: return "The lpWSAData is not a valid pointer.";
        default: return nullptr;
    }
}

}  // namespace

bool winsockStartup(LogBase& log) {
    if (!g_startupPending) return g_startupOk;
    WSADATA data;
    int rc = WSAStartup(0x0909, &data);
    if (rc == WSAVERNOTSUPPORTED) {
        // Lower versions in turn, from 5.1 down to 1.0.
        for (int major = 5; major >= 1 && rc == WSAVERNOTSUPPORTED; --major) {
            for (int minor = major == 5 ? 1 : 9; minor >= 0; --minor) {
                rc = WSAStartup(static_cast<WORD>(major | (minor << 8)), &data);
                if (rc == WSAVERNOTSUPPORTED) continue;
                if (rc == 0) {
                    char text[64];
                    snprintf(text, sizeof text, "Using ws2_32.dll version %d,%d", major, minor);
                    log.LogData("ws2_32_DLL_Version", text);
                }
                break;
            }
        }
    }
    if (rc != 0) {
        if (const char* text = startupErrorText(rc)) {
            log.LogError(text);
        } else {
            char other[48];
            snprintf(other, sizeof other, "WSAStartup error: 0x%x", static_cast<unsigned>(rc));
            log.LogError(other);
        }
    }
    // A failed start-up is not tried again: its answer stands.
    g_startupPending = false;
    g_startupOk = rc == 0;
    ws2Binding(log);
    return g_startupOk;
}

bool winsockStartupQuiet() {
    if (!g_startupPending) return g_startupOk;
    LogNull quiet;
    return winsockStartup(quiet);
}

bool ws2Binding(LogBase& log) {
    if (g_loadFailed) return false;
    if (g_ws2) return true;
    HMODULE h = LoadLibraryA("ws2_32.dll");
    if (!h) {
        g_loadFailed = true;
        lvLogLastWindowsError(log);
        log.LogError("Failed to load ws2_32.dll");
        return false;
    }
    g_getAddrInfo = reinterpret_cast<GetAddrInfoFn>(reinterpret_cast<void*>(GetProcAddress(h, "getaddrinfo")));
    g_freeAddrInfo = reinterpret_cast<FreeAddrInfoFn>(reinterpret_cast<void*>(GetProcAddress(h, "freeaddrinfo")));
    g_getHostByName = reinterpret_cast<GetHostByNameFn>(reinterpret_cast<void*>(GetProcAddress(h, "gethostbyname")));
    if (!g_getAddrInfo) log.LogError("Failed to find getaddrinfo function in ws2_32.dll");
    if (!g_freeAddrInfo) log.LogError("Failed to find freeaddrinfo function in ws2_32.dll");
    if (!g_getHostByName) log.LogError("Failed to find gethostbyname function in ws2_32.dll");
    g_hasGetAddrInfo = g_getAddrInfo && g_freeAddrInfo;
    g_ws2 = h;
    return true;
}

bool ws2HasGetAddrInfo() { return g_hasGetAddrInfo; }

int lvGetAddrInfo(const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
    *out = nullptr;
    winsockStartupQuiet();
    if (!g_hasGetAddrInfo) return EAI_FAIL;
    return g_getAddrInfo(host, service, hints, out);
}

void lvFreeAddrInfo(addrinfo* list) {
    if (list && g_freeAddrInfo) g_freeAddrInfo(list);
}

const char* lvGaiText(int code) {
    switch (code) {
        case EAI_AGAIN: return "Temporary failure in name resolution";
        case EAI_BADFLAGS: return "Bad value for ai_flags";
        case EAI_FAIL: return "Non-recoverable failure in name resolution";
        case EAI_FAMILY: return "ai_family not supported";
        case EAI_MEMORY: return "Memory allocation failure";
        case EAI_NONAME: return "Name or service not known";
        case EAI_SERVICE: return "Servname not supported for ai_socktype";
        case EAI_SOCKTYPE: return "ai_socktype not supported";
        default: return "Unknown error";
    }
}

int lvWakeOpen() {
    const int fd = lvSocket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof self;
    if (lvSockBind(fd, reinterpret_cast<sockaddr*>(&self), n) != 0 ||
        lvSockName(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0 ||
        lvSockConnect(fd, reinterpret_cast<sockaddr*>(&self), n) != 0 || lvSockSetNonBlocking(fd) != 0) {
        lvSockClose(fd);
        return -1;
    }
    return fd;
}

void lvWakeSignal(int fd) {
    const char one = 1;
    lvSockSend(fd, &one, 1, 0);
}

void lvWakeDrain(int fd) {
    char scratch[64];
    while (lvSockRecv(fd, scratch, sizeof scratch, 0) > 0) {}
}

int lvSockFail(int rc) {
    switch (WSAGetLastError()) {
        case WSAEWOULDBLOCK: errno = EWOULDBLOCK; break;
        case WSAEINPROGRESS: errno = EINPROGRESS; break;
        case WSAEALREADY: errno = EALREADY; break;
        case WSAEINTR: errno = EINTR; break;
        case WSAECONNREFUSED: errno = ECONNREFUSED; break;
        case WSAECONNRESET: errno = ECONNRESET; break;
        case WSAECONNABORTED: errno = ECONNABORTED; break;
        case WSAENOTCONN: errno = ENOTCONN; break;
        case WSAETIMEDOUT: errno = ETIMEDOUT; break;
        case WSAEADDRINUSE: errno = EADDRINUSE; break;
        case WSAEADDRNOTAVAIL: errno = EADDRNOTAVAIL; break;
        case WSAENETUNREACH: errno = ENETUNREACH; break;
        case WSAEHOSTUNREACH: errno = EHOSTUNREACH; break;
        case WSAENETDOWN: errno = ENETDOWN; break;
        case WSAEAFNOSUPPORT: errno = EAFNOSUPPORT; break;
        case WSAEMSGSIZE: errno = EMSGSIZE; break;
        case WSAENOTSOCK: errno = ENOTSOCK; break;
        case WSAESHUTDOWN: errno = EPIPE; break;
        case WSAEACCES: errno = EACCES; break;
        case WSAEINVAL: errno = EINVAL; break;
        case WSAEMFILE: errno = EMFILE; break;
        case WSAENOBUFS: errno = ENOBUFS; break;
        default: errno = EIO; break;
    }
    return rc;
}

#endif
