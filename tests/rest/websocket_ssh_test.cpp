// The WebSocket client over a socket component's channel through sshd: the
// REST component borrows the channel, the WebSocket component the REST
// component's connection, and python3-websockets answers at the far end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../ssh/SshPeer.h"
#include "../support/Utf16Text.h"
#include "SshChannel.h"
#include "WebSocketPeers.h"
#include "lumvek/LvRestU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvWebSocketU.h"

using lvtest::U16;
using lvtest::utf8;

namespace {

TEST(WebSocketSsh, EchoThroughAnSshChannel) {
    ASSERT_TRUE(sshtest::SshKeys::get().ok());
    sshtest::SshServer sshd;
    ASSERT_TRUE(sshd.up()) << sshd.log();
    wstest::Server server(wstest::kWebsocketsServer);
    ASSERT_NE(server.port(), 0) << server.errors();

    LvSocketU tunnel;
    std::string error;
    std::unique_ptr<LvSocketU> channel = openSshChannel(tunnel, sshd.port(), server.port(), error);
    ASSERT_TRUE(channel) << error;

    LvRestU rest;
    LvWebSocketU ws;
    ASSERT_TRUE(rest.UseConnection(*channel, false)) << utf8(rest.lastErrorText());
    ASSERT_TRUE(ws.UseConnection(rest));
    ASSERT_TRUE(ws.AddClientHeaders());
    ASSERT_TRUE(rest.SendReqNoBody(U16("GET"), U16("/echo"))) << utf8(rest.lastErrorText());
    ASSERT_EQ(rest.ReadResponseHeader(), 101) << utf8(rest.lastErrorText());
    ASSERT_TRUE(ws.ValidateServerHandshake()) << utf8(ws.lastErrorText());

    // A message over several SSH packets, then the closing handshake.
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "tunnelled text " + std::to_string(i) + "\n";
    ASSERT_TRUE(ws.SendFrame(U16(big.c_str()), true)) << utf8(ws.lastErrorText());
    do {
        ASSERT_TRUE(ws.ReadFrame()) << utf8(ws.lastErrorText());
    } while (!ws.get_FinalFrame());
    EXPECT_TRUE(utf8(ws.getFrameData()) == big);
    EXPECT_TRUE(ws.SendClose(true, 1000, U16("over ssh")));
    EXPECT_TRUE(ws.ReadFrame()) << utf8(ws.lastErrorText());
    EXPECT_EQ(ws.get_CloseStatusCode(), 1000);
    EXPECT_EQ(server.records(".closed", 1), "/echo 1000 over ssh\n");
}

}  // namespace
