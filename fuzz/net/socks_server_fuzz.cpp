// A SOCKS client's greeting, credentials and request as the server reads
// them from an accepted connection (a socket pair stands in for it).
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "core/XString.h"
#include "net/FuzzAcceptedConnection.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    serveFuzzInput(data, size, [size](Socket2& conn) {
        LogNull log;
        SocketParams sp(nullptr);
        SocksProxyServer server;
        server.m_allowNoAuth = (size & 1) != 0;
        bool willDisconnect = false;
        if (server.initConnection(conn, sp, log, willDisconnect)) {
            if (server.m_state == SocksProxyServer::kCredentialsReceived) {
                XString user, password;
                user.appendUtf8("u");
                password.appendUtf8("p");
                if (server.credentialsMatch(user, password))
                    server.proceedSocks5(conn, sp, 200, log);
                else
                    server.rejectConnection(conn, sp, 200, log);
            }
            if (server.m_destHost.getSize() > 255) __builtin_trap();
            server.sendFinalSocksResponse(false, conn, sp, 200, log);
        }
    });
    return 0;
}
