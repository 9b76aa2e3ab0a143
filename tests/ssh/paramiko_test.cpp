// The rows sshd dropped, against a python3-paramiko server: plain "zlib"
// compression, the reconnect that turns compression on when the server
// insists on it, and a compressed packet that inflates past the largest
// packet.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../support/RecordingLog.h"
#include "ParamikoServer.h"
#include "core/XString.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshTransport.h"

using sshtest::ParamikoServer;

namespace {

struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

TransportPtr connectTo(int port, bool compression, lvtest::RecordingLog& log, bool oldGexRequest = false) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setIdleTimeoutMs(10000);
    t->setAllowCompression(compression);
    t->setUseOldGexRequest(oldGexRequest);
    TcpSettings tcp;
    SocketParams sp(nullptr);
    if (!t->sshConnect(tcp, sp, log)) t.reset();
    return t;
}

bool login(SshTransport& t, lvtest::RecordingLog& log) {
    XString user, password;
    user.appendUtf8("lvtest");
    password.appendUtf8("lvpass");
    int status = -1;
    bool partial = false;
    SocketParams sp(nullptr);
    return t.sshAuthenticatePw(user, password, status, sp, log, partial);
}

std::string echoThrough(SshTransport& t, const std::string& data, lvtest::RecordingLog& log) {
    unsigned ch = 0;
    bool disconnected = false;
    SocketParams sp(nullptr);
    if (!t.openDirectTcpChannel(StringBuffer("127.0.0.1"), 9, 32768, ch, disconnected, sp, log)) return "(no channel)";
    if (!t.channelSendData(ch, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), 0, 10000, sp,
                           log))
        return "(send failed)";
    std::string got;
    while (got.size() < data.size()) {
        DataBuffer out;
        bool eof = false, closed = false, disc = false, gone = false;
        if (!t.readChannelData(ch, out, 10000, eof, closed, disc, gone, sp, log)) break;
        got.append(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }
    return got;
}

}  // namespace

TEST(SshParamiko, PlainZlibBothWays) {
    ParamikoServer server("echo", "zlib");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), true, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    EXPECT_EQ(1, t->negotiated().compC2S);
    EXPECT_EQ(1, t->negotiated().compS2C);
    ASSERT_TRUE(login(*t, log)) << log.all();
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(data == echoThrough(*t, data, log)) << log.all() << server.log();
    EXPECT_NE(std::string::npos, server.log().find("compression zlib zlib")) << server.log();
}

// The server lists only "zlib": the first attempt fails on compression,
// and the second, on a new TCP connection, offers it.
TEST(SshParamiko, ReconnectsWithCompressionWhenTheServerRequiresIt) {
    ParamikoServer server("echo", "zlib", 2);
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), false, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    EXPECT_TRUE(log.hasError("Unable to agree upon client-to-server compression algorithm.")) << log.all();
    EXPECT_TRUE(t->allowCompression());
    EXPECT_EQ(1, t->negotiated().compC2S);
    EXPECT_TRUE(login(*t, log)) << log.all();
}

TEST(SshParamiko, CompressedBombIsRefused) {
    ParamikoServer server("bomb", "zlib");
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), true, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    ASSERT_TRUE(login(*t, log)) << log.all();
    EXPECT_NE("x", echoThrough(*t, "x", log));
    EXPECT_TRUE(log.hasError("Decompressed SSH payload is larger than the largest packet.")) << log.all();
    EXPECT_FALSE(t->isConnected(log));
}

// The old one-number group request (RFC 4419 section 5), which paramiko's
// server still answers; the exchange hash then leaves out min and max.
TEST(SshParamiko, GroupExchangeWithTheOldRequest) {
    for (const char* kex : {"diffie-hellman-group-exchange-sha256", "diffie-hellman-group-exchange-sha1"}) {
        SCOPED_TRACE(kex);
        ParamikoServer server("echo", "none", 1, kex);
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), false, log, true);
        ASSERT_TRUE(t) << log.all() << server.log();
        EXPECT_STREQ(kex, t->negotiated().kex->name);
        ASSERT_TRUE(login(*t, log)) << log.all();
        EXPECT_EQ("old request", echoThrough(*t, "old request", log));
    }
}

// Signatures that must not pass: SHA-1 RSA after rsa-sha2 was negotiated
// (RFC 8332 section 3), and a signature over another hash.
TEST(SshParamiko, HostKeySignaturesThatMustFail) {
    struct {
        const char* mode;
        const char* error;
        const char* familyError;
    } cases[] = {
        {"sha1sig", "Host key signature of the wrong algorithm.", "RSA host key signature verification failure."},
        {"badsig", "The server's signature of the exchange hash is not valid.",
         "ED25519 host key signature verification failure"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ParamikoServer server(c.mode, "none", 2);
        lvtest::RecordingLog log;
        EXPECT_FALSE(connectTo(server.port(), false, log)) << server.log();
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
        EXPECT_TRUE(log.hasError(c.familyError)) << log.all();
    }
}

// The host key judged after the connect is the one for the whole
// connection: a re-key with another key fails.
TEST(SshParamiko, ReKeyWithAnotherHostKeyFails) {
    ParamikoServer server("swapkey", "none");
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), false, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    ASSERT_TRUE(login(*t, log)) << log.all();
    // The server swaps its key once it sees the login (it polls for it).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SocketParams sp(nullptr);
    EXPECT_FALSE(t->reKey(sp, log));
    EXPECT_TRUE(log.hasError("The server changed its host key in a re-exchange.")) << log.all();
    EXPECT_FALSE(t->isConnected(log));
}
