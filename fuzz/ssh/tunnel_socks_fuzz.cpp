// The inbound SOCKS4/5 exchange of the SSH tunnel's dynamic forwarding, as
// its client thread runs it on an accepted connection (a socket pair stands
// in for it), then the refusal the tunnel sends when no channel opens.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "core/XString.h"
#include "net/FuzzAcceptedConnection.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "ssh/SshTunnelClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    serveFuzzInput(data, size, [size](Socket2& conn) {
        LogNull log;
        SocketParams sp(nullptr);
        SocksProxyServer socks;
        // Odd sizes: credentials required; even: anyone.
        XString user, password;
        if (size & 1) {
            user.appendUtf8("u");
            password.appendUtf8("p");
        }
        const char* why = nullptr;
        if (TunnelClientEnd::readSocksRequest(socks, conn, user, password, 200, sp, log, why)) {
            if (socks.m_destHost.getSize() > 255) __builtin_trap();
            if (socks.m_version == 4 && socks.m_destHost.beginsWith("0.0.0.")) __builtin_trap();
            sp.m_connectFailReason = 7;
            socks.sendFinalSocksResponse(false, conn, sp, 200, log);
        } else if (!why) {
            __builtin_trap();
        }
    });
    return 0;
}
