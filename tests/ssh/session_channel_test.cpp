// Session channels against OpenSSH's sshd on loopback: commands with their
// exit codes and signals, a pty shell whose modes and size stty reports,
// environment variables, the sftp subsystem, X11 forwarding, keep-alive
// requests, bulk data through cat, many channels at once, a re-key in the
// middle of a transfer, and two threads sharing one connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/RecordingLog.h"
#include "SshPeer.h"
#include "core/ExtPtrArray.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

TransportPtr connectAndLogin(const SshServer& server, lvtest::RecordingLog& log) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(20000);
    TcpSettings tcp;
    tcp.put_ConnectTimeoutMs(5000);
    SocketParams sp(nullptr);
    if (!t->sshConnect(tcp, sp, log)) return nullptr;
    XString login, password;
    login.appendUtf8("lvtest");
    password.appendUtf8("lvpass");
    int status = -1;
    bool partial = false;
    if (!t->sshAuthenticatePw(login, password, status, sp, log, partial)) return nullptr;
    return t;
}

std::string text(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 24);
    }
    return s;
}

// One session channel, driven the way a component does.
class Session {
public:
    Session(SshTransport& t, lvtest::RecordingLog& log, bool stderrToStdout = true) : m_t(t), m_log(log) {
        t.setDefaultSshReadParamsTimeouts(m_rp);
        SocketParams sp(nullptr);
        m_ok = t.openSessionChannel(stderrToStdout, m_channel, m_rp, sp, log);
    }
    ~Session() {
        bool disconnected = false;
        SocketParams sp(nullptr);
        if (m_ok) m_t.closeChannel(m_channel, disconnected, m_rp, sp, m_log);
    }
    bool ok() const { return m_ok; }
    unsigned num() const { return m_channel; }
    SshChannelInfo info() {
        SshChannelInfo i;
        m_t.getChannelInfo(m_channel, i);
        return i;
    }
    bool exec(const std::string& command) {
        DataBuffer cmd;
        cmd.append(command.data(), unsigned(command.size()));
        bool disconnected = false;
        SocketParams sp(nullptr);
        return m_t.sendReqExec(info(), cmd, m_rp, disconnected, sp, m_log);
    }
    bool send(const std::string& data) {
        SocketParams sp(nullptr);
        return m_t.sendChannelData(m_channel, reinterpret_cast<const unsigned char*>(data.data()),
                                   unsigned(data.size()), m_rp, sp, m_log);
    }
    bool sendEof() {
        SocketParams sp(nullptr);
        return m_t.channelSendEof(m_channel, sp, m_log);
    }
    // Reads until the server closes the channel (or want bytes came).
    bool readToEnd(std::string& out, std::string* err = nullptr, size_t want = std::string::npos,
                   bool untilExit = false) {
        DataBuffer data, ext;
        for (int reads = 0; reads < 100000 && (out.size() < want || want == 0); ++reads) {
            m_rp.m_dataOut = &data;
            m_rp.m_extDataOut = err ? &ext : nullptr;
            SocketParams sp(nullptr);
            const bool ok = m_t.readChannelData(m_channel, m_rp, sp, m_log);
            out += text(data);
            if (err) *err += text(ext);
            data.clear();
            ext.clear();
            if (!ok) return false;
            if (m_rp.m_receivedClose || (untilExit && m_rp.m_receivedExitStatus)) return true;
        }
        return out.size() >= want;
    }
    SshReadParams& rp() { return m_rp; }

private:
    SshTransport& m_t;
    lvtest::RecordingLog& m_log;
    SshReadParams m_rp;
    unsigned m_channel = 0;
    bool m_ok = false;
};

}  // namespace

class SessionChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SshKeys::get().ok());
        // Keep-alive requests every second all through the suite: each
        // must be answered or sshd drops the connection.
        s_server = new SshServer(
            "AcceptEnv LV_* XAUTHORITY\nX11Forwarding yes\nSubsystem sftp internal-sftp\nClientAliveInterval 1\n"
            "ClientAliveCountMax 2\nMaxSessions 20");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server->up()) << s_server->log();
        m_t = connectAndLogin(*s_server, m_log);
        ASSERT_TRUE(m_t) << m_log.all();
    }
    static SshServer* s_server;
    lvtest::RecordingLog m_log;
    TransportPtr m_t;
};
SshServer* SessionChannelTest::s_server = nullptr;

TEST_F(SessionChannelTest, ExecReportsOutputAndExitCodes) {
    struct Case {
        const char* command;
        uint32_t status;
    } cases[] = {{"true", 0}, {"exit 1", 1}, {"exit 255", 255}};
    for (const Case& c : cases) {
        Session s(*m_t, m_log);
        ASSERT_TRUE(s.ok()) << m_log.all();
        ASSERT_TRUE(s.exec(c.command)) << m_log.all();
        std::string out;
        EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
        bool received = false;
        uint32_t status = 12345;
        ASSERT_TRUE(m_t->getExitStatus(s.num(), received, status));
        EXPECT_TRUE(received) << c.command;
        EXPECT_EQ(c.status, status) << c.command;
    }
    // Error output apart from the data, or merged into it.
    for (bool merged : {false, true}) {
        Session s(*m_t, m_log, merged);
        ASSERT_TRUE(s.exec("printf out; sleep 0.2; printf err >&2")) << m_log.all();
        std::string out, err;
        EXPECT_TRUE(s.readToEnd(out, &err)) << m_log.all();
        EXPECT_EQ(merged ? "outerr" : "out", out);
        EXPECT_EQ(merged ? "" : "err", err);
    }
}

TEST_F(SessionChannelTest, KilledCommandReportsItsSignal) {
    Session s(*m_t, m_log);
    ASSERT_TRUE(s.exec("kill -KILL $$")) << m_log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
    bool received = false, core = true;
    StringBuffer name, message;
    ASSERT_TRUE(m_t->getExitSignal(s.num(), received, name, core, message));
    EXPECT_TRUE(received) << m_log.all();
    EXPECT_STREQ("KILL", name.getString());
    EXPECT_FALSE(core);
    StringBuffer xml;
    m_t->appendChannelStateXml(xml);
    EXPECT_NE(nullptr, strstr(xml.getString(), "channelType=\"session\"")) << xml.getString();
}

// sshd's own log shows the signal it parsed from the request (in its
// PID namespace it cannot deliver it to the command's process group).
TEST(SessionChannelSignal, SignalRequestReachesTheServer) {
    ASSERT_TRUE(SshKeys::get().ok());
    SshServer server("LogLevel DEBUG1");
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectAndLogin(server, log);
    ASSERT_TRUE(t) << log.all();
    Session s(*t, log);
    ASSERT_TRUE(s.exec("sleep 1")) << log.all();
    SocketParams sp(nullptr);
    ASSERT_TRUE(t->sendReqSignal(s.num(), s.info().serverChannelNum, "TERM", sp, log));
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << log.all();
    EXPECT_NE(std::string::npos, server.log().find("session_signal_req: signal TERM")) << server.log();
}

// The modes we ask for are the terminal's, as stty prints them; a window
// change reaches the terminal before the next command runs.
TEST_F(SessionChannelTest, PtyShellWithModesAndWindowChange) {
    Session s(*m_t, m_log);
    ExtPtrArraySb names;
    names.setOwnsObjects(true);
    names.appendString("ECHO");
    names.appendString("ISIG");
    names.appendString("no-such-mode");
    names.appendString("TTY_OP_OSPEED");
    const std::vector<uint32_t> values = {0, 0, 1, 9600};
    bool disconnected = false;
    SocketParams sp(nullptr);
    ASSERT_TRUE(m_t->sendReqPty(s.info(), "xterm", 80, 24, 0, 0, names, values, s.rp(), disconnected, sp, m_log))
        << m_log.all();
    ASSERT_TRUE(m_t->sendReqShell(s.info(), s.rp(), disconnected, sp, m_log)) << m_log.all();
    ASSERT_TRUE(m_t->sendReqWindowChange(s.num(), s.info().serverChannelNum, 132, 43, 0, 0, sp, m_log));
    ASSERT_TRUE(s.send("stty -a; echo; stty size; exit\n")) << m_log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
    EXPECT_NE(std::string::npos, out.find("speed 9600 baud")) << out;
    EXPECT_NE(std::string::npos, out.find("-echo ")) << out;
    EXPECT_NE(std::string::npos, out.find("-isig")) << out;
    EXPECT_NE(std::string::npos, out.find("43 132")) << out;
}

TEST_F(SessionChannelTest, EnvironmentVariablesTheServerAccepts) {
    Session s(*m_t, m_log);
    bool disconnected = false;
    SocketParams sp(nullptr);
    EXPECT_TRUE(m_t->sendReqSetEnv(s.info(), "LV_GREETING", "hello there", s.rp(), disconnected, sp, m_log))
        << m_log.all();
    // Not in AcceptEnv: refused, and the channel goes on.
    EXPECT_FALSE(m_t->sendReqSetEnv(s.info(), "OTHER_VAR", "x", s.rp(), disconnected, sp, m_log));
    EXPECT_TRUE(m_log.hasError("Received FAILURE response to env request.")) << m_log.all();
    EXPECT_FALSE(disconnected);
    ASSERT_TRUE(s.exec("echo \"$LV_GREETING/$OTHER_VAR\"")) << m_log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
    EXPECT_EQ("hello there/\n", out);
}

// SSH_FXP_INIT version 3 gets SSH_FXP_VERSION from the server's sftp.
TEST_F(SessionChannelTest, SftpSubsystem) {
    {
        Session s(*m_t, m_log);
        bool disconnected = false;
        SocketParams sp(nullptr);
        EXPECT_FALSE(m_t->sendReqSubsystem(s.info(), "no-such-subsystem", s.rp(), disconnected, sp, m_log));
    }
    Session s(*m_t, m_log);
    bool disconnected = false;
    SocketParams sp(nullptr);
    ASSERT_TRUE(m_t->sendReqSubsystem(s.info(), "sftp", s.rp(), disconnected, sp, m_log)) << m_log.all();
    ASSERT_TRUE(s.send(std::string("\0\0\0\5\1\0\0\0\3", 9))) << m_log.all();
    std::string out;
    ASSERT_TRUE(s.readToEnd(out, nullptr, 9)) << m_log.all();
    ASSERT_GE(out.size(), 9u);
    EXPECT_EQ(2, out[4]);                                     // SSH_FXP_VERSION
    EXPECT_EQ(std::string("\0\0\0\3", 4), out.substr(5, 4));  // version 3
}

TEST_F(SessionChannelTest, X11ForwardingSetsTheDisplay) {
    Session s(*m_t, m_log);
    bool disconnected = false;
    SocketParams sp(nullptr);
    // sshd stores the cookie with xauth; the authority file goes where the
    // test account can surely write.
    TempDir dir;
    runTool("chmod 777 " + dir.path());
    ASSERT_TRUE(m_t->sendReqSetEnv(s.info(), "XAUTHORITY", dir.file("xauth").c_str(), s.rp(), disconnected, sp, m_log));
    ASSERT_TRUE(m_t->sendReqX11Forwarding(s.info(), false, "MIT-MAGIC-COOKIE-1", "00112233445566778899aabbccddeeff", 0,
                                          s.rp(), disconnected, sp, m_log))
        << m_log.all() << s_server->log();
    ASSERT_TRUE(s.exec("echo \"$DISPLAY\"")) << m_log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
    EXPECT_NE(std::string::npos, out.find("localhost:1")) << out;
    disconnected = true;
    EXPECT_TRUE(m_t->closeChannel(s.num(), disconnected, s.rp(), sp, m_log)) << m_log.all();
}

// sshd asks every second whether we are alive and hangs up after two
// unanswered requests; a command that runs for several seconds finishes.
TEST_F(SessionChannelTest, KeepAliveRequestsAreAnswered) {
    m_log.m_verboseLogging = true;
    Session s(*m_t, m_log);
    ASSERT_TRUE(s.exec("sleep 4; echo done")) << m_log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << m_log.all();
    EXPECT_EQ("done\n", out);
    EXPECT_NE(std::string::npos, m_log.all().find("keepalive@openssh.com")) << m_log.all();
    EXPECT_TRUE(m_t->isConnected(m_log));
}

// cat echoes what it reads; the data goes in pieces that outrun both
// windows, so each side waits for the other's adjustments.
void catRoundTrip(SshTransport& t, lvtest::RecordingLog& log, size_t total, unsigned seed) {
    Session s(t, log);
    ASSERT_TRUE(s.ok()) << log.all();
    ASSERT_TRUE(s.exec("cat")) << log.all();
    const size_t piece = 1024 * 1024;
    const std::string data = pattern(piece, seed);
    std::string back;
    for (size_t sent = 0; sent < total; sent += piece) {
        ASSERT_TRUE(s.send(data)) << log.all();
        std::string got;
        ASSERT_TRUE(s.readToEnd(got, nullptr, piece)) << log.all();
        back += got;
        while (back.size() >= piece) {
            ASSERT_TRUE(back.compare(0, piece, data) == 0);
            back.erase(0, piece);
        }
    }
    ASSERT_TRUE(s.sendEof());
    std::string rest;
    EXPECT_TRUE(s.readToEnd(rest)) << log.all();
    EXPECT_TRUE((back + rest).empty());
}

TEST_F(SessionChannelTest, BulkDataThroughCat) { catRoundTrip(*m_t, m_log, 256u * 1024 * 1024, 1); }

TEST_F(SessionChannelTest, SixteenChannelsAtOnce) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < 16; ++i) {
        sessions.emplace_back(new Session(*m_t, m_log));
        ASSERT_TRUE(sessions.back()->ok()) << m_log.all();
        ASSERT_TRUE(sessions.back()->exec("cat")) << m_log.all();
    }
    EXPECT_EQ(16u, m_t->numOpenChannels());
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(sessions[i]->send(pattern(100000, unsigned(i)))) << m_log.all();
        ASSERT_TRUE(sessions[i]->sendEof());
    }
    for (int i = 15; i >= 0; --i) {
        std::string out;
        EXPECT_TRUE(sessions[i]->readToEnd(out)) << m_log.all();
        EXPECT_TRUE(out == pattern(100000, unsigned(i))) << i;
    }
}

TEST(SessionChannelRekey, ServerRekeysInTheMiddleOfATransfer) {
    ASSERT_TRUE(SshKeys::get().ok());
    SshServer server("RekeyLimit 1M");
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectAndLogin(server, log);
    ASSERT_TRUE(t) << log.all();
    catRoundTrip(*t, log, 16u * 1024 * 1024, 7);
    EXPECT_GE(t->keyExchangeCount(), 10u);
}

// Both sides re-key while 64 MiB of a command's output stream in: the
// server every megabyte, this side every 8 MiB read.
TEST(SessionChannelRekey, BothSidesRekeyDuringALargeExec) {
    ASSERT_TRUE(SshKeys::get().ok());
    SshServer server("RekeyLimit 1M");
    ASSERT_TRUE(server.up());
    TempDir dir;
    const std::string data = pattern(64u * 1024 * 1024, 31);
    ASSERT_TRUE(dir.write("out.bin", data));
    runTool("chmod 755 " + dir.path() + " && chmod 644 " + dir.file("out.bin"));
    lvtest::RecordingLog log;
    TransportPtr t = connectAndLogin(server, log);
    ASSERT_TRUE(t) << log.all();
    Session s(*t, log, false);
    ASSERT_TRUE(s.ok() && s.exec("cat " + dir.file("out.bin"))) << log.all();
    std::string out;
    const unsigned before = t->keyExchangeCount();
    unsigned ours = 0;
    for (size_t next = 8u << 20; out.size() < data.size(); next += 8u << 20) {
        ASSERT_TRUE(s.readToEnd(out, nullptr, next)) << log.all();
        SocketParams sp(nullptr);
        if (out.size() < data.size()) {
            ASSERT_TRUE(t->reKey(sp, log)) << log.all();
            ++ours;
        }
    }
    EXPECT_TRUE(out == data) << out.size();
    EXPECT_EQ(7u, ours);
    // 64 server re-keys at most, and ours.
    EXPECT_GE(t->keyExchangeCount(), before + ours + 30) << server.log();
}

// With a small re-key limit the server starts key exchanges while we wait
// for the answers to our requests; every wait still ends with its answer.
TEST(SessionChannelRekey, ServerRekeysWhileRequestsWait) {
    ASSERT_TRUE(SshKeys::get().ok());
    SshServer server("RekeyLimit 4K\nAcceptEnv LV_*");
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectAndLogin(server, log);
    ASSERT_TRUE(t) << log.all();
    const unsigned before = t->keyExchangeCount();
    Session s(*t, log);
    ASSERT_TRUE(s.ok()) << log.all();
    const std::string value(300, 'v');
    for (int i = 0; i < 60; ++i) {
        bool disconnected = false;
        SocketParams sp(nullptr);
        ASSERT_TRUE(t->sendReqSetEnv(s.info(), ("LV_" + std::to_string(i)).c_str(), value.c_str(), s.rp(), disconnected,
                                     sp, log))
            << i << log.all();
    }
    EXPECT_GE(t->keyExchangeCount(), before + 3);
    ASSERT_TRUE(s.exec("echo ${#LV_59}")) << log.all();
    std::string out;
    EXPECT_TRUE(s.readToEnd(out)) << log.all();
    EXPECT_EQ("300\n", out);
}

// Two threads, each with its own channel of one connection: the
// transport's lock keeps every message exchange whole (run under
// ThreadSanitizer too, as a Threads suite).
class SessionChannelThreads : public SessionChannelTest {};

TEST_F(SessionChannelThreads, TwoChannelsOnTwoThreads) {
    lvtest::RecordingLog logs[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] { catRoundTrip(*m_t, logs[i], 8u * 1024 * 1024, unsigned(10 + i)); });
    for (std::thread& w : workers) w.join();
}
