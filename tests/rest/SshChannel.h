// A socket component's channel through sshd to 127.0.0.1:port, for the
// tests that lend it to the REST component: the tunnel logs in as the test
// account. Null, with the reason in error, when a step fails.
#pragma once

#include <memory>
#include <string>

#include "../support/Utf16Text.h"
#include "lumvek/LvSocketU.h"

inline std::unique_ptr<LvSocketU> openSshChannel(LvSocketU& tunnel, int sshPort, int port, std::string& error) {
    using lvtest::U16;
    std::unique_ptr<LvSocketU> channel;
    if (tunnel.SshOpenTunnel(U16("127.0.0.1"), sshPort) && tunnel.SshAuthenticatePw(U16("lvtest"), U16("lvpass")))
        channel.reset(tunnel.SshOpenChannel(U16("127.0.0.1"), port, false, 20000));
    if (!channel) error = lvtest::utf8(tunnel.lastErrorText());
    return channel;
}
