#include "platform/lvInetText.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

bool lvParseIpAddress(int family, const char* text, unsigned char* out) {
    if (!text || !out || (family != 4 && family != 6)) return false;
    return inet_pton(family == 4 ? AF_INET : AF_INET6, text, out) == 1;
}

const char* lvFormatIpAddress(const unsigned char* bytes, size_t n, char* out, size_t outSize) {
    if (!bytes || !out || (n != 4 && n != 16)) return nullptr;
    // inet_ntop's Windows form takes a non-const source.
    return inet_ntop(n == 4 ? AF_INET : AF_INET6, const_cast<unsigned char*>(bytes), out, outSize);
}
