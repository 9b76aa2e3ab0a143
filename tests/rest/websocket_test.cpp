// The WebSocket client: the frame layer against the examples of RFC 6455
// (section 1.3's accept value, section 5.7's frames), then the public
// wrappers over a REST connection against python3-websockets (plain and
// TLS) and against a scripted python3-wsproto server sending hostile
// frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/LoopbackPort.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "WebSocketPeers.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "lumvek/LvBaseProgressU.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvRestU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvWebSocketU.h"
#include "rest/WebSocketFrame.h"
#include "tls/SChannelLumvek.h"

using lvtest::U16;
using lvtest::utf8;
using tlstest::canConnect;
using tlstest::Pki;

namespace {

std::string hex(const unsigned char* p, unsigned n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(WebSocketFrames, AcceptValueOfRfc6455Section1_3) {
    StringBuffer key, accept;
    key.append("dGhlIHNhbXBsZSBub25jZQ==");
    websocket::acceptValue(key, accept);
    EXPECT_STREQ(accept.getString(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, HeadersAndMaskingOfRfc6455Section5_7) {
    // The masked "Hello" of section 5.7 with its key 37 fa 21 3d.
    unsigned char head[websocket::kMaxHeader];
    const unsigned n = websocket::encodeHeader(0x81, 5, 0x3d21fa37, head);
    unsigned char hello[] = {'H', 'e', 'l', 'l', 'o'};
    websocket::mask(hello, 5, head + n - 4, 0);
    EXPECT_EQ(hex(head, n) + hex(hello, 5), "818537fa213d7f9f4d5158");
    // Header sizes by payload length: 7 bits, 16 bits, 64 bits.
    const struct {
        uint64_t length;
        unsigned size;
        const char* start;
    } lengths[] = {{125, 6, "82fd"},
                   {126, 8, "82fe007e"},
                   {256, 8, "82fe0100"},
                   {65535, 8, "82feffff"},
                   {65536, 14, "82ff0000000000010000"}};
    for (const auto& c : lengths) {
        const unsigned got = websocket::encodeHeader(0x82, c.length, 0, head);
        EXPECT_EQ(got, c.size) << c.length;
        EXPECT_EQ(hex(head, got - 4), c.start) << c.length;
    }
}

// Bytes in memory as a frame source.
class MemorySource : public websocket::FrameSource {
public:
    explicit MemorySource(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool receiveN(unsigned n, DataBuffer& out, LogBase&) override {
        if (m_bytes.size() - m_at < n) return false;
        out.append(m_bytes.data() + m_at, n);
        m_at += n;
        return true;
    }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

TEST(WebSocketFrames, ReaderTakesWhatTheRfcAllowsAndRefusesTheRest) {
    using websocket::ReadStatus;
    const std::string big(256, 'b');
    const struct {
        const char* name;
        std::string bytes;
        ReadStatus status;
        int opcode;
        std::string payload;
    } cases[] = {
        {"unmasked Hello", std::string("\x81\x05Hello", 7), ReadStatus::kOk, 1, "Hello"},
        {"masked Hello", std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11), ReadStatus::kOk, 1, "Hello"},
        {"16-bit length", std::string("\x82\x7e\x01\x00", 4) + big, ReadStatus::kOk, 2, big},
        {"64-bit length", std::string("\x82\x7f\0\0\0\0\0\0\x01\x00", 10) + big, ReadStatus::kOk, 2, big},
        {"length 2^63", std::string("\x82\x7f\x80\0\0\0\0\0\0\0", 10), ReadStatus::kOver4GB, 2, ""},
        {"ping of 126", std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'p'), ReadStatus::kBadControl, 9, ""},
        {"fragmented close", std::string("\x08\x02\x03\xe8", 4), ReadStatus::kBadControl, 8, ""},
        {"reserved bit", std::string("\xc1\x02hi", 4), ReadStatus::kInvalidOpcode, 0x41, ""},
        {"opcode 3", std::string("\x83\x02hi", 4), ReadStatus::kInvalidOpcode, 3, ""},
        {"opcode 3, empty", std::string("\x83\x00", 2), ReadStatus::kOk, 3, ""},
        {"over the room", std::string("\x81\x7e\x03\xe9", 4) + std::string(1001, 'x'), ReadStatus::kOverLimit, 1, ""},
        {"cut short", std::string("\x81\x05Hel", 5), ReadStatus::kIoFailed, 1, "Hel"},
    };
    for (const auto& c : cases) {
        MemorySource source(c.bytes);
        websocket::FrameHead head;
        DataBuffer payload;
        LogNull log;
        EXPECT_EQ(websocket::readFrame(source, 1000, head, payload, log), c.status) << c.name;
        EXPECT_EQ(head.opcode, c.opcode) << c.name;
        if (c.status == ReadStatus::kOk)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.getData2()), payload.getSize()), c.payload)
                << c.name;
    }
}

class WebSocketPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
};

// A REST connection and the WebSocket component on it.
struct Client {
    LvRestU rest;
    LvWebSocketU ws;

    // Connects and runs the opening handshake; the status, or -1.
    int open(int port, const char* path, bool tls = false, bool headers = true) {
        rest.put_IdleTimeoutMs(30000);
        if (!rest.Connect(U16("127.0.0.1"), port, tls, false)) return -1;
        if (!ws.UseConnection(rest)) return -1;
        if (headers && !ws.AddClientHeaders()) return -1;
        if (!rest.SendReqNoBody(U16("GET"), U16(path))) return -1;
        return rest.ReadResponseHeader();
    }
    bool openAndValidate(int port, const char* path, bool tls = false) {
        return open(port, path, tls) == 101 && ws.ValidateServerHandshake();
    }
    // Reads frames until a final one; the message as text, "(failed)".
    std::string readMessage() {
        do {
            if (!ws.ReadFrame()) return "(failed)";
        } while (!ws.get_FinalFrame());
        LvString s;
        ws.GetFrameData(s);
        return s.getUtf8();
    }
    std::string errors() { return utf8(ws.lastErrorText()) + utf8(rest.lastErrorText()); }
};

TEST_F(WebSocketPeers, EchoOfTextBinaryFragmentsAndLengths) {
    wstest::Server server(wstest::kWebsocketsServer);
    ASSERT_NE(server.port(), 0) << server.errors();
    Client c;
    ASSERT_TRUE(c.openAndValidate(server.port(), "/echo")) << c.errors();
    EXPECT_TRUE(c.ws.get_IsConnected());

    EXPECT_TRUE(c.ws.SendFrame(U16("hello, wörld"), true));
    EXPECT_EQ(c.readMessage(), "hello, wörld");
    EXPECT_EQ(utf8(c.ws.frameOpcode()), "Text");

    // Three text frames make one message; a binary frame after a non-final
    // text frame continues it.
    EXPECT_TRUE(c.ws.SendFrame(U16("one "), false));
    EXPECT_TRUE(c.ws.SendFrame(U16("two "), false));
    EXPECT_TRUE(c.ws.SendFrame(U16("three"), true));
    EXPECT_EQ(c.readMessage(), "one two three");
    LvBinDataU tail;
    tail.AppendString(U16("!"), U16("utf-8"));
    EXPECT_TRUE(c.ws.SendFrame(U16("and a tail"), false));
    EXPECT_TRUE(c.ws.SendFrameBd(tail, true));
    EXPECT_EQ(c.readMessage(), "and a tail!");

    // Binary payloads over each length form, up to a 16 MiB message.
    for (unsigned n : {125u, 126u, 65535u, 65536u, 16u * 1024 * 1024}) {
        LvByteData bytes;
        std::string payload(n, '\0');
        for (unsigned i = 0; i < n; ++i) payload[i] = static_cast<char>(i * 7 + (i >> 9));
        bytes.append2(payload.data(), n);
        LvBinDataU bd;
        bd.AppendBinary(bytes);
        ASSERT_TRUE(c.ws.SendFrameBd(bd, true)) << n << c.errors();
        do {
            ASSERT_TRUE(c.ws.ReadFrame()) << n << c.errors();
        } while (!c.ws.get_FinalFrame());
        EXPECT_EQ(c.ws.get_FrameOpcodeInt(), 2);
        ASSERT_EQ(c.ws.get_FrameDataLen(), static_cast<int>(n));
        LvBinDataU back;
        EXPECT_TRUE(c.ws.GetFrameDataBd(back));
        EXPECT_EQ(c.ws.get_FrameDataLen(), 0);
        LvByteData got;
        back.GetBinary(got);
        EXPECT_TRUE(got.getSize() == n && std::string(reinterpret_cast<const char*>(got.getData()), n) == payload) << n;
    }

    // Our Close, the server's answer, and the code and reason it saw.
    EXPECT_TRUE(c.ws.SendClose(true, 1000, U16("done here")));
    EXPECT_FALSE(c.ws.SendClose(true, 1000, U16("")));
    EXPECT_NE(utf8(c.ws.lastErrorText()).find("Already sent the Close frame."), std::string::npos);
    EXPECT_TRUE(c.ws.ReadFrame()) << c.errors();
    EXPECT_TRUE(c.ws.get_CloseReceived());
    EXPECT_EQ(c.ws.get_CloseStatusCode(), 1000);
    EXPECT_FALSE(c.ws.get_IsConnected());
    EXPECT_EQ(server.records(".closed", 1), "/echo 1000 done here\n");
}

// The ProgressInfo events of the WebSocket component ("ws-..."), in order.
class InfoRecorder : public LvBaseProgressU {
public:
    void ProgressInfo(const uint16_t* name, const uint16_t* value) override {
        const std::string n = utf8(name);
        if (n.rfind("ws-", 0) == 0) seen += n + "=" + utf8(value) + ";";
    }
    std::string seen;
};

TEST_F(WebSocketPeers, ServerFragmentsPingAndClose) {
    wstest::Server server(wstest::kWebsocketsServer);
    ASSERT_NE(server.port(), 0) << server.errors();
    {
        Client c;
        ASSERT_TRUE(c.openAndValidate(server.port(), "/fragments")) << c.errors();
        // Each fragment is a frame of its own; the data collects until taken.
        std::vector<std::string> kinds;
        do {
            ASSERT_TRUE(c.ws.ReadFrame()) << c.errors();
            kinds.push_back(utf8(c.ws.frameOpcode()));
        } while (!c.ws.get_FinalFrame());
        // The server ends a message sent in pieces with an empty final frame.
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds[0], "Text");
        for (size_t i = 1; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], "Continuation");
        EXPECT_EQ(utf8(c.ws.getFrameData()), "part one, part two, part three");
        EXPECT_EQ(c.ws.get_FrameDataLen(), 0);
        do {
            ASSERT_TRUE(c.ws.ReadFrame());
        } while (!c.ws.get_FinalFrame());
        EXPECT_EQ(c.ws.get_FrameDataLen(), 3);
        EXPECT_EQ(c.ws.get_FrameOpcodeInt(), 0);
    }
    {
        // An automatic Pong carries the Ping's bytes; the server says so.
        Client c;
        ASSERT_TRUE(c.openAndValidate(server.port(), "/ping")) << c.errors();
        EXPECT_EQ(c.readMessage(), "pong arrived");
        // Our own Ping gets its Pong, which ReadFrame skips by default.
        c.ws.put_PongAutoConsume(false);
        EXPECT_TRUE(c.ws.SendPing(U16("are you there")));
        EXPECT_TRUE(c.ws.ReadFrame());
        EXPECT_EQ(utf8(c.ws.frameOpcode()), "Pong");
    }
    {
        Client c;
        c.ws.put_PingAutoRespond(false);
        ASSERT_TRUE(c.openAndValidate(server.port(), "/ping")) << c.errors();
        EXPECT_TRUE(c.ws.ReadFrame());
        EXPECT_EQ(utf8(c.ws.frameOpcode()), "Ping");
        EXPECT_TRUE(c.ws.get_NeedSendPong());
        EXPECT_TRUE(c.ws.SendPong());
        EXPECT_EQ(c.readMessage(), "pong arrived");
    }
    {
        // The server's Close with a reason: answered with its code alone,
        // each step told to the application.
        Client c;
        InfoRecorder events;
        c.ws.put_EventCallbackObject(&events);
        ASSERT_TRUE(c.openAndValidate(server.port(), "/close")) << c.errors();
        EXPECT_TRUE(c.ws.ReadFrame()) << c.errors();
        EXPECT_EQ(events.seen,
                  "ws-close-frame=Received Close Frame;ws-close-status-code=1001;ws-close-reason=going away;"
                  "ws-sent-close=Sent Automatic Close Response.;ws-connection-closed=Closed the connection because "
                  "the Close frame was both received and sent.;");
        EXPECT_EQ(utf8(c.ws.frameOpcode()), "Close");
        EXPECT_EQ(c.ws.get_CloseStatusCode(), 1001);
        EXPECT_EQ(utf8(c.ws.closeReason()), "going away");
        EXPECT_FALSE(c.ws.get_IsConnected());
        EXPECT_FALSE(c.ws.SendClose(false, 0, U16("")));
    }
    const std::string records = server.records(".closed", 4);
    // The automatic answer carries the code alone.
    EXPECT_NE(records.find("/close 1001 \n"), std::string::npos) << records;
}

TEST_F(WebSocketPeers, TlsAndAsyncForms) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    Pki::get().trustCa();
    wstest::Server server(wstest::kWebsocketsServer, Pki::get().file("srv.pem"), Pki::get().file("srv.key"));
    ASSERT_NE(server.port(), 0) << server.errors();
    Client c;
    ASSERT_TRUE(c.openAndValidate(server.port(), "/echo", true)) << c.errors();
    LvTaskU* send = c.ws.SendFrameAsync(U16("through a task"), true);
    ASSERT_TRUE(send && send->Run() && send->Wait(30000));
    EXPECT_TRUE(send->get_TaskSuccess());
    delete send;
    LvTaskU* read = c.ws.ReadFrameAsync();
    ASSERT_TRUE(read && read->Run() && read->Wait(30000));
    EXPECT_TRUE(read->get_TaskSuccess());
    delete read;
    EXPECT_EQ(utf8(c.ws.getFrameData()), "through a task");
    // Nothing comes: the wait ends with reason 1.
    c.ws.put_IdleTimeoutMs(300);
    EXPECT_FALSE(c.ws.ReadFrame());
    EXPECT_EQ(c.ws.get_ReadFrameFailReason(), 1);
}

TEST_F(WebSocketPeers, LighttpdTunnelToATcpEcho) {
    // lighttpd's WebSocket tunnel turns frames into bytes for a python3
    // echo server and its answers into text frames.
    PythonServer echo("echo", false);
    ASSERT_NE(echo.port(), 0);
    TempDir dir;
    const int port = lvtest::freeLoopbackPort();
    dir.write("l.conf", "server.document-root = \"" + dir.path() + "\"\nserver.port = " + std::to_string(port) +
                            "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.file("err.log") +
                            "\"\nserver.modules = (\"mod_wstunnel\")\nwstunnel.frame-type = \"text\"\n"
                            "wstunnel.server = (\"/ws\" => ((\"host\" => \"127.0.0.1\", \"port\" => " +
                            std::to_string(echo.port()) + ")))\n");
    BackgroundProcess server("exec /usr/sbin/lighttpd -D -f " + dir.file("l.conf"));
    for (int i = 0; i < 400 && !canConnect(port); ++i) usleep(50000);
    ASSERT_TRUE(canConnect(port)) << dir.read("err.log");

    Client c;
    ASSERT_TRUE(c.openAndValidate(port, "/ws")) << c.errors() << dir.read("err.log");
    std::string sent;
    for (int i = 0; i < 5; ++i) {
        const std::string line = "line " + std::to_string(i) + " through the tunnel\n";
        sent += line;
        ASSERT_TRUE(c.ws.SendFrame(U16(line.c_str()), true));
    }
    // The echo's bytes come back in frames of whatever size it sent.
    std::string back;
    while (back.size() < sent.size()) {
        const std::string message = c.readMessage();
        ASSERT_NE(message, "(failed)") << c.errors();
        back += message;
    }
    EXPECT_EQ(back, sent);
    EXPECT_TRUE(c.ws.SendClose(true, 1000, U16("bye")));
    // lighttpd answers with a Close whose payload is the code written as
    // digits, so only its arrival is checked.
    EXPECT_TRUE(c.ws.ReadFrame()) << c.errors();
    EXPECT_TRUE(c.ws.get_CloseReceived());
    EXPECT_FALSE(c.ws.get_IsConnected());
}

TEST_F(WebSocketPeers, HandshakeChecks) {
    wstest::Server good(wstest::kWebsocketsServer);
    wstest::Server hostile(wstest::kHostileServer);
    ASSERT_NE(good.port(), 0) << good.errors();
    ASSERT_NE(hostile.port(), 0) << hostile.errors();
    {
        // No upgrade asked for: no 101.
        Client c;
        EXPECT_NE(c.open(good.port(), "/echo", false, false), 101);
        EXPECT_FALSE(c.ws.ValidateServerHandshake());
        EXPECT_NE(utf8(c.ws.lastErrorText()).find("Expected a response status code equal to 101."), std::string::npos);
    }
    const struct {
        const char* path;
        const char* message;
    } refused[] = {
        {"/badaccept", "The Sec-WebSocket-Accept header did not contain the expected response."},
        {"/keepalive", "Connection header must be present and equal to \"Upgrade\""},
    };
    for (const auto& r : refused) {
        Client c;
        ASSERT_EQ(c.open(hostile.port(), r.path), 101) << c.errors();
        EXPECT_FALSE(c.ws.ValidateServerHandshake()) << r.path;
        EXPECT_NE(utf8(c.ws.lastErrorText()).find(r.message), std::string::npos) << utf8(c.ws.lastErrorText());
    }
    LvWebSocketU alone;
    EXPECT_FALSE(alone.AddClientHeaders());
    EXPECT_FALSE(alone.ValidateServerHandshake());
    LvRestU unconnected;
    EXPECT_FALSE(alone.UseConnection(unconnected));
    EXPECT_FALSE(alone.get_IsConnected());
}

TEST_F(WebSocketPeers, HostileFramesGetTheirCloseCode) {
    wstest::Server server(wstest::kHostileServer);
    ASSERT_NE(server.port(), 0) << server.errors();
    const struct {
        const char* path;
        bool read;           // ReadFrame succeeds
        const char* expect;  // the message, or the Close code the server saw
    } cases[] = {
        {"/huge", false, "1009"},      {"/bigping", false, "1002"}, {"/fragclose", false, "1002"},
        {"/rsv", false, "1002"},       {"/opcode3", false, "1002"}, {"/overlimit", false, "1009"},
        {"/opcode3empty", true, "ok"}, {"/split", true, ""},        {"/early", true, "sent with the handshake"},
    };
    std::string split;
    for (int i = 0; i < 20; ++i) split += "a frame in many reads";
    for (const auto& c : cases) {
        Client client;
        client.ws.put_MaxMessageSize(1000);
        if (std::string(c.path) == "/split") client.ws.put_MaxMessageSize(100000);
        ASSERT_TRUE(client.openAndValidate(server.port(), c.path)) << c.path << client.errors();
        if (!c.read) {
            EXPECT_FALSE(client.ws.ReadFrame()) << c.path;
            EXPECT_EQ(client.ws.get_ReadFrameFailReason(), 4) << c.path;
            EXPECT_FALSE(client.ws.get_IsConnected()) << c.path;
            EXPECT_FALSE(client.ws.SendFrame(U16("after"), true));
            continue;
        }
        if (std::string(c.path) == "/opcode3empty") {
            ASSERT_TRUE(client.ws.ReadFrame()) << client.errors();
            EXPECT_EQ(client.ws.get_FrameOpcodeInt(), 3);
        }
        EXPECT_EQ(client.readMessage(), *c.expect ? c.expect : split) << c.path << client.errors();
        EXPECT_TRUE(client.ws.SendClose(true, 1000, U16("")));
    }
    const std::string records = server.records(".close", 9);
    for (const auto& c : cases) {
        const std::string line = std::string(c.path) + " " + (c.read ? "1000" : c.expect) + "\n";
        EXPECT_NE(records.find(line), std::string::npos) << line << records;
    }
}

}  // namespace
