// A SOCKS client's greeting, credentials and request as the server reads
// them from an accepted connection (a socket pair stands in for it).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    if (size && write(fds[1], data, size) != (ssize_t)size) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    shutdown(fds[1], SHUT_WR);
    {
        Socket2Ref conn(Socket2Ref::createWithRef());
        LumvekSocket accepted(fds[0], AF_UNIX);
        accepted.setNonBlocking();
        conn->tcpSocket().TakeSocket(accepted);
        conn->put_IdleTimeoutMs(200);
        LogNull log;
        SocketParams sp(nullptr);
        SocksProxyServer server;
        server.m_allowNoAuth = (size & 1) != 0;
        bool willDisconnect = false;
        if (server.initConnection(*conn, sp, log, willDisconnect)) {
            if (server.m_state == SocksProxyServer::kCredentialsReceived) {
                XString user, password;
                user.appendUtf8("u");
                password.appendUtf8("p");
                if (server.credentialsMatch(user, password))
                    server.proceedSocks5(*conn, sp, 200, log);
                else
                    server.rejectConnection(*conn, sp, 200, log);
            }
            if (server.m_destHost.getSize() > 255) __builtin_trap();
            server.sendFinalSocksResponse(false, *conn, sp, 200, log);
        }
    }
    close(fds[1]);
    return 0;
}
