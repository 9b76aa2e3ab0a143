// The channel layer against a scripted python3-paramiko server: data never
// exceeds the server's window or maximum packet (small windows, packets of
// 1024 bytes and of 64 bytes or less), a window that never reopens ends in
// a clean timeout, and a misbehaving server (data for an unknown channel
// or past our window, extended data of an unknown type, CLOSE before the
// open is confirmed, a huge open-failure text, a flood of global requests)
// is logged with memory bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "../support/RecordingLog.h"
#include "ParamikoChannelServer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

using sshtest::ParamikoChannelServer;

namespace {

struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

TransportPtr connectTo(int port, lvtest::RecordingLog& log, unsigned idleMs = 15000) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setIdleTimeoutMs(idleMs);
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

// A session channel running a command; 0 when that failed.
unsigned execChannel(SshTransport& t, SshReadParams& rp, lvtest::RecordingLog& log) {
    t.setDefaultSshReadParamsTimeouts(rp);
    SocketParams sp(nullptr);
    unsigned ch = 0;
    if (!t.openSessionChannel(true, ch, rp, sp, log)) return 0;
    SshChannelInfo info;
    t.getChannelInfo(ch, info);
    DataBuffer cmd;
    cmd.append("run", 3);
    bool disconnected = false;
    return t.sendReqExec(info, cmd, rp, disconnected, sp, log) ? ch : 0;
}

// Reads until the channel closes; false when a read failed first.
bool readToClose(SshTransport& t, unsigned ch, SshReadParams& rp, std::string& out, lvtest::RecordingLog& log,
                 size_t want = std::string::npos) {
    DataBuffer data;
    for (int reads = 0; reads < 100000 && out.size() < want; ++reads) {
        rp.m_dataOut = &data;
        SocketParams sp(nullptr);
        const bool ok = t.readChannelData(ch, rp, sp, log);
        out.append(reinterpret_cast<const char*>(data.getData2()), data.getSize());
        data.clear();
        if (!ok) return false;
        if (rp.m_receivedClose) return true;
    }
    return true;
}

// The sizes of the data messages the server logged, and their total.
void dataSizes(const std::string& serverLog, unsigned& largest, size_t& total) {
    largest = 0;
    total = 0;
    std::istringstream in(serverLog);
    std::string word;
    unsigned n = 0;
    while (in >> word)
        if (word == "data" && in >> n) {
            largest = std::max(largest, n);
            total += n;
        }
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + (i >> 8));
    return s;
}

}  // namespace

struct FlowCase {
    unsigned window, maxPacket;
    unsigned largestData;  // the biggest data message we may send
};

class ChannelFlowTest : public ::testing::TestWithParam<FlowCase> {};

// 100,000 bytes through the server's echo: every message fits its packet
// limit, none outruns its window, and all of it comes back.
TEST_P(ChannelFlowTest, DataStaysWithinWindowAndPacket) {
    const FlowCase c = GetParam();
    ParamikoChannelServer server("echo", c.window, c.maxPacket);
    ASSERT_NE(0, server.port()) << server.log();
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t) << log.all() << server.log();
    SshReadParams rp;
    const unsigned ch = execChannel(*t, rp, log);
    ASSERT_NE(0u, ch) << log.all() << server.log();
    SshChannelInfo info;
    ASSERT_TRUE(t->getChannelInfo(ch, info));
    EXPECT_EQ(c.maxPacket, info.serverMaxPacketSize);
    EXPECT_EQ(c.window, info.serverInitialWindowSize);
    const std::string data = pattern(100000);
    std::string back;
    // In pieces the server's echo can take while we do not read.
    for (size_t off = 0; off < data.size(); off += 5000) {
        SocketParams sp(nullptr);
        ASSERT_TRUE(
            t->sendChannelData(ch, reinterpret_cast<const unsigned char*>(data.data()) + off, 5000, rp, sp, log))
            << log.all() << server.log();
        ASSERT_TRUE(readToClose(*t, ch, rp, back, log, off + 5000)) << log.all();
    }
    EXPECT_TRUE(back == data);
    unsigned largest = 0;
    size_t total = 0;
    dataSizes(server.log(), largest, total);
    EXPECT_EQ(data.size(), total);
    EXPECT_EQ(c.largestData, largest) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Windows, ChannelFlowTest,
                         ::testing::Values(FlowCase{10000, 1024, 960}, FlowCase{100000, 64, 64},
                                           FlowCase{4000, 17, 17}));

TEST(ChannelFlow, WindowThatNeverReopensTimesOutCleanly) {
    ParamikoChannelServer server("stall", 10000, 4096);
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log, 2000);
    ASSERT_TRUE(t) << log.all() << server.log();
    SshReadParams rp;
    const unsigned ch = execChannel(*t, rp, log);
    ASSERT_NE(0u, ch) << log.all();
    const std::string data = pattern(30000);
    SocketParams sp(nullptr);
    rp.m_idleTimeoutMs = 2000;
    EXPECT_FALSE(t->sendChannelData(ch, reinterpret_cast<const unsigned char*>(data.data()), 30000, rp, sp, log));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(log.hasError("No WINDOW_ADJUST seems to be coming...")) << log.all();
    EXPECT_TRUE(t->isConnected(log));
    unsigned largest = 0;
    size_t total = 0;
    dataSizes(server.log(), largest, total);
    EXPECT_EQ(10000u, total) << server.log();
}

struct HostileCase {
    const char* mode;
    bool connectionSurvives;
    const char* logged;  // an entry our log must hold
};

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServerTest, IsLoggedAndBounded) {
    const HostileCase c = GetParam();
    ParamikoChannelServer server(c.mode);
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t) << log.all() << server.log();
    SshReadParams rp;
    const std::string mode = c.mode;
    if (mode == "closefirst" || mode == "bigfail") {
        EXPECT_EQ(0u, execChannel(*t, rp, log));
    } else {
        const unsigned ch = execChannel(*t, rp, log);
        ASSERT_NE(0u, ch) << log.all() << server.log();
        if (mode == "pastwindow") {
            // Nobody reads: the data waits in the channel, one window of it
            // at most, and the message past the window ends the connection.
            int num = 0;
            SocketParams sp(nullptr);
            for (int i = 0; i < 100 && t->waitForChannelData(rp, num, sp, log) == 1; ++i) {}
            StringBuffer xml;
            t->appendChannelStateXml(xml);
            EXPECT_NE(nullptr, strstr(xml.getString(), "dataPickupSz=\"2097152\"")) << xml.getString();
        } else {
            std::string out;
            const bool ok = readToClose(*t, ch, rp, out, log);
            EXPECT_EQ(c.connectionSurvives, ok) << log.all();
            if (c.connectionSurvives) EXPECT_EQ("ok", out);
        }
    }
    EXPECT_EQ(c.connectionSurvives, t->isConnected(log)) << log.all();
    EXPECT_NE(std::string::npos, log.all().find(c.logged)) << server.log();
    if (mode == "flood") EXPECT_NE(std::string::npos, server.log().find("refused 100")) << server.log();
    if (mode == "serveropen") EXPECT_NE(std::string::npos, server.log().find("open refused")) << server.log();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileServerTest,
    ::testing::Values(HostileCase{"unknown", false, "Message for a channel that is not open."},
                      HostileCase{"pastwindow", false, "The server sent more than the channel's window."},
                      HostileCase{"ext2", true, "extendedDataType=2"},
                      HostileCase{"flood", true, "GlobalRequestName=flood99@test.invalid"},
                      HostileCase{"serveropen", true, "refusedChannelType=session"},
                      HostileCase{"closefirst", false, "Channel message before the channel was open."},
                      HostileCase{"bigfail", false, "Malformed SSH packet from the server."}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.mode); });

// A command that ended with EOF only: its exit status and CLOSE arrive while
// the next channel waits for the reply to its exec. They belong to the
// first channel; the second runs as if nothing came between.
TEST(ChannelFlow, LateEndOfOneChannelLeavesTheNextOneAlone) {
    ParamikoChannelServer server("latefinish");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t) << log.all() << server.log();
    SshReadParams rp;
    const unsigned first = execChannel(*t, rp, log);
    ASSERT_NE(0u, first) << log.all() << server.log();
    std::string out;
    DataBuffer data;
    for (int reads = 0; reads < 1000 && !rp.m_receivedEof; ++reads) {
        rp.m_dataOut = &data;
        SocketParams sp(nullptr);
        ASSERT_TRUE(t->readChannelData(first, rp, sp, log)) << log.all();
    }
    EXPECT_EQ("quick", std::string(reinterpret_cast<const char*>(data.getData2()), data.getSize()));
    bool received = true;
    uint32_t status = 0;
    ASSERT_TRUE(t->getExitStatus(first, received, status));
    EXPECT_FALSE(received);

    SshReadParams rp2;
    const unsigned second = execChannel(*t, rp2, log);
    ASSERT_NE(0u, second) << log.all() << server.log();
    ASSERT_TRUE(t->getExitStatus(first, received, status));
    EXPECT_TRUE(received);
    EXPECT_EQ(7u, status);
    ASSERT_TRUE(t->getExitStatus(second, received, status));
    EXPECT_FALSE(received);
    SshChannelInfo info;
    ASSERT_TRUE(t->getChannelInfo(second, info));
    EXPECT_FALSE(info.receivedClose);

    SocketParams sp(nullptr);
    ASSERT_TRUE(t->sendChannelData(second, reinterpret_cast<const unsigned char*>("echoed"), 6, rp2, sp, log));
    ASSERT_TRUE(t->channelSendEof(second, sp, log));
    std::string echoed;
    ASSERT_TRUE(readToClose(*t, second, rp2, echoed, log)) << log.all() << server.log();
    EXPECT_EQ("echoed", echoed);
    ASSERT_TRUE(t->getExitStatus(second, received, status));
    EXPECT_TRUE(received);
    EXPECT_EQ(0u, status);
    EXPECT_TRUE(t->isConnected(log));
}
