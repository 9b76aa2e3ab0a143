// The OS socket against python3 peers on the loopback: connecting,
// refusal, reset, half close, slow and silent peers, marker reads, what a
// close wait tells, and the listening side with every close mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../support/RecordingLog.h"
#include "NetPeer.h"
#include "core/DataBuffer.h"
#include "net/LumvekSocket.h"
#include "net/NetClock.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"

namespace {

StringBuffer sb(const char* s) {
    StringBuffer b;
    b.append(s);
    return b;
}

// A port on which nothing listens: bound, read and released.
int freePort(bool ipv6) {
    TcpSettings tcp;
    tcp.m_preferIpv6 = ipv6;
    LumvekSocket s;
    LogNull log;
    SocketParams sp(nullptr);
    int port = 0;
    if (!s.listenOnPort(tcp, port, 1, sp, log)) return 0;
    return port;
}

std::string receiveAll(LumvekSocket& s, unsigned n, SocketParams& sp, LogBase& log) {
    std::string out(n, '\0');
    unsigned got = n;
    s.sockRecvN_nb((unsigned char*)&out[0], got, false, 3000, sp, log);
    out.resize(got);
    return out;
}

struct Connected {
    TcpSettings tcp;
    LumvekSocket socket;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
    bool ok = false;
    Connected(const char* host, int port) {
        tcp.m_connectTimeoutMs = 3000;
        ok = socket.connectSocket(sb(host), port, tcp, sp, log);
    }
};

TEST(SocketConnect, EchoOverIpv4AndIpv6) {
    struct Case {
        bool ipv6;
        const char* host;
        const char* connectedHost;
    } cases[] = {
        {false, "LOCALHOST", "127.0.0.1"}, {false, " http://127.0.0.1/ ", "127.0.0.1"}, {true, "[::1]", "::1"}};
    for (const Case& c : cases) {
        PythonServer server("echo", c.ipv6);
        ASSERT_NE(server.port(), 0);
        Connected conn(c.host, server.port());
        ASSERT_TRUE(conn.ok) << c.host << "\n" << conn.log.all();
        EXPECT_STREQ(conn.socket.connectedHost().getString(), c.connectedHost);
        const std::string message(100000, 'm');
        unsigned sent = 0;
        ASSERT_TRUE(conn.socket.sockSend((const unsigned char*)message.data(), (unsigned)message.size(), 0, true, false,
                                         3000, sent, conn.log, conn.sp));
        EXPECT_EQ(sent, message.size());
        EXPECT_EQ(receiveAll(conn.socket, (unsigned)message.size(), conn.sp, conn.log), message);
        StringBuffer ip;
        int port = 0;
        ASSERT_TRUE(conn.socket.GetPeerName(ip, port));
        EXPECT_STREQ(ip.getString(), c.connectedHost);
        EXPECT_EQ(port, server.port());
        ASSERT_TRUE(conn.socket.GetSockName2(ip, port, conn.log));
        EXPECT_STREQ(ip.getString(), c.connectedHost);

        // The connection moves to another object and keeps working there.
        LumvekSocket taken;
        ASSERT_TRUE(taken.TakeSocket(conn.socket));
        EXPECT_TRUE(conn.socket.isInvalidSocket());
        StringBuffer ping;
        ping.append("ping");
        ASSERT_TRUE(taken.tcpSendString(ping, 0, false, 2000, conn.log, conn.sp));
        EXPECT_EQ(receiveAll(taken, 4, conn.sp, conn.log), "ping");
        EXPECT_TRUE(taken.sockIsConnected(conn.log));
        EXPECT_TRUE(taken.terminateConnection(false, 2000, nullptr, conn.log));
        EXPECT_TRUE(taken.isInvalidSocket());
    }
}

TEST(SocketConnect, RefusedAndEmptyHost) {
    for (bool ipv6 : {false, true}) {
        const int port = freePort(ipv6);
        ASSERT_NE(port, 0);
        Connected conn(ipv6 ? "::1" : "127.0.0.1", port);
        EXPECT_FALSE(conn.ok);
        EXPECT_EQ(conn.sp.m_connectFailReason, 7u) << conn.log.all();
        EXPECT_TRUE(conn.socket.isInvalidSocket());
    }
    Connected empty("https://", 80);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.sp.m_connectFailReason, 1u);
    EXPECT_TRUE(empty.log.hasError("Cannot connect, hostname is zero length"));
}

// Asks to abort at its first abort check.
class AbortingSink : public ProgressEvent {
public:
    void pevAbortCheck(bool& abort) override { abort = true; }
};

TEST(SocketConnect, TimeoutAndAbortWhileWaiting) {
    // A listener with a full accept queue drops further SYNs, so a connect
    // to it stays in progress.
    for (bool ipv6 : {false, true}) {
        TcpSettings tcp;
        tcp.m_preferIpv6 = ipv6;
        LumvekSocket listener;
        SocketParams lsp(nullptr);
        LogNull quiet;
        int port = 0;
        ASSERT_TRUE(listener.listenOnPort(tcp, port, 0, lsp, quiet));
        const char* host = ipv6 ? "::1" : "127.0.0.1";
        Connected filler(host, port);
        ASSERT_TRUE(filler.ok);

        TcpSettings shortWait;
        shortWait.m_connectTimeoutMs = 1000;
        LumvekSocket s;
        SocketParams sp(nullptr);
        lvtest::RecordingLog log;
        StringBuffer h;
        h.append(host);
        const uint64_t start = lvMonotonicMs();
        EXPECT_FALSE(s.connectSocket(h, port, shortWait, sp, log));
        const uint64_t waited = lvMonotonicMs() - start;
        EXPECT_EQ(sp.m_connectFailReason, 6u) << log.all();
        EXPECT_TRUE(sp.m_timedOut);
        // One attempt: a timeout ends the sequence of fallbacks.
        EXPECT_GE(waited, 990u);
        EXPECT_LT(waited, 1900u);
        EXPECT_TRUE(log.hasError("timeout waiting for connect to complete;"));

        AbortingSink sink;
        ProgressMonitor pm(&sink, 50, 100, 0);
        SocketParams abortSp(&pm);
        shortWait.m_connectTimeoutMs = 5000;
        LumvekSocket aborted;
        const uint64_t abortStart = lvMonotonicMs();
        EXPECT_FALSE(aborted.connectSocket(h, port, shortWait, abortSp, log));
        EXPECT_EQ(abortSp.m_connectFailReason, 4u) << log.all();
        EXPECT_TRUE(abortSp.m_aborted);
        EXPECT_LT(lvMonotonicMs() - abortStart, 2000u);
    }
}

TEST(SocketReceive, ResetByPeerIsFatal) {
    PythonServer server("rst", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    unsigned char buf[16];
    unsigned n = sizeof buf;
    EXPECT_FALSE(conn.socket.sockRecv_nb(buf, n, false, 3000, conn.sp, conn.log));
    EXPECT_TRUE(conn.sp.m_fatalError);
    EXPECT_EQ(conn.sp.m_sockErrClass, 1u);
    // A send to a connection that is gone fails; it must not raise SIGPIPE.
    unsigned sent = 0;
    const unsigned char data[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) conn.socket.sockSend(data, 4, 0, true, false, 500, sent, conn.log, conn.sp);
    SUCCEED();
}

TEST(SocketReceive, HalfCloseByPeer) {
    PythonServer server("halfclose", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    EXPECT_EQ(receiveAll(conn.socket, 5, conn.sp, conn.log), "hello");
    // The peer's FIN ends our receiving, but the peer still reads.
    unsigned char c;
    unsigned n = 1;
    EXPECT_FALSE(conn.socket.sockRecv_nb(&c, n, false, 3000, conn.sp, conn.log));
    EXPECT_TRUE(conn.sp.m_connClosed);
    EXPECT_TRUE(conn.socket.isInvalidSocket());  // closed passively
    EXPECT_FALSE(conn.socket.sockIsConnected(conn.log));
}

TEST(SocketReceive, WeSendAfterPeerHalfClosed) {
    PythonServer server("halfclose", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    EXPECT_EQ(receiveAll(conn.socket, 5, conn.sp, conn.log), "hello");
    StringBuffer text = sb("twelve bytes");
    EXPECT_TRUE(conn.socket.tcpSendString(text, 0, false, 2000, conn.log, conn.sp));
    EXPECT_TRUE(conn.socket.sendFinOnly(conn.log));
    EXPECT_TRUE(conn.socket.finSent());
    EXPECT_EQ(waitForFile(server.dir(), "port.got"), "12");
}

TEST(SocketReceive, SilentPeerTimesOut) {
    PythonServer server("silent", true);
    Connected conn("::1", server.port());
    ASSERT_TRUE(conn.ok);
    uint64_t start = lvMonotonicMs();
    EXPECT_FALSE(conn.socket.waitReadableMsHB(LumvekSocket::kQuickProbe, conn.sp, conn.log));
    EXPECT_TRUE(conn.sp.m_timedOut);
    EXPECT_LT(lvMonotonicMs() - start, 2000u);

    unsigned char buf[64];
    unsigned n = 0;
    EXPECT_TRUE(conn.socket.sockRecv_nb(buf, n, false, 100, conn.sp, conn.log));
    n = sizeof buf;
    start = lvMonotonicMs();
    EXPECT_FALSE(conn.socket.sockRecv_nb(buf, n, false, LumvekSocket::kQuickProbe, conn.sp, conn.log));
    EXPECT_TRUE(conn.sp.m_timedOut);
    n = sizeof buf;
    EXPECT_FALSE(conn.socket.sockRecv_nb(buf, n, false, 300, conn.sp, conn.log));
    const uint64_t waited = lvMonotonicMs() - start;
    EXPECT_TRUE(conn.sp.hasOnlyTimeout());
    EXPECT_GE(waited, 290u);
    EXPECT_LT(waited, 2000u);
    EXPECT_TRUE(conn.socket.sockIsConnected(conn.log));  // a timeout leaves the connection
}

TEST(SocketSend, SlowReaderFillsTheBuffer) {
    PythonServer server("slow", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    conn.socket.put_sockSndBufSize(4096, conn.log);
    const std::string block(1 << 20, 'z');
    unsigned sent = 0;
    EXPECT_FALSE(conn.socket.sockSend((const unsigned char*)block.data(), (unsigned)block.size(), 65536, false, true, 0,
                                      sent, conn.log, conn.sp));
    EXPECT_TRUE(conn.sp.m_sendWouldBlock);
    EXPECT_LT(sent, block.size());
    lvtest::RecordingLog results;
    conn.sp.logSocketResults("sendFailed", results);
    EXPECT_EQ(results.valueOf("sendFailed"), "Socket send would block on poll.");

    const uint64_t start = lvMonotonicMs();
    EXPECT_FALSE(conn.socket.sockSend((const unsigned char*)block.data(), (unsigned)block.size(), 0, true, false, 300,
                                      sent, conn.log, conn.sp));
    EXPECT_TRUE(conn.sp.m_timedOut);
    EXPECT_LT(lvMonotonicMs() - start, 3000u);
    EXPECT_TRUE(conn.log.hasError("Socket send idle timeout"));
    // The full window leaves bytes undelivered, which a close wait names
    // (where the system counts them).
    EXPECT_FALSE(conn.socket.terminateConnection(false, 100, nullptr, conn.log));
#ifdef __linux__
    EXPECT_TRUE(conn.log.hasError("The peer had not acknowledged all that was sent when the close wait ended."))
        << conn.log.all();
    EXPECT_GT(std::stoi(conn.log.valueOf("unacknowledgedBytes")), 0);
#endif
}

// A close whose wait ends before the peer closes: a peer that took every
// byte (its TCP acknowledged them) costs no word, though our FIN may still
// be unacknowledged. (Bytes left undelivered are named: see
// SlowReaderFillsTheBuffer.)
TEST(SocketClose, CloseWaitIsQuietWhenAllWasAcknowledged) {
    PythonServer silent("silent", false);
    for (unsigned waitMs : {1u, 10u, 100u}) {
        SCOPED_TRACE(waitMs);
        Connected conn("127.0.0.1", silent.port());
        ASSERT_TRUE(conn.ok);
        unsigned sent = 0;
        ASSERT_TRUE(conn.socket.sockSend((const unsigned char*)"GET / HTTP/1.1\r\n\r\n", 18, 2048, true, false, 3000,
                                         sent, conn.log, conn.sp));
        EXPECT_TRUE(conn.socket.terminateConnection(false, waitMs, nullptr, conn.log)) << conn.log.all();
        EXPECT_FALSE(conn.log.hasError("The peer had not acknowledged all that was sent when the close wait ended."))
            << conn.log.all();
    }
}

TEST(SocketReceive, MarkerReads) {
    PythonServer server("lines", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    DataBuffer block;
    ASSERT_TRUE(conn.socket.ReadToDoubleCRLF(block, 3000, conn.log, conn.sp));
    EXPECT_EQ(std::string((const char*)block.getData2(), block.getSize()), "Status: 200\r\nA: b\r\n\r\n");
    DataBuffer rest;
    ASSERT_TRUE(conn.socket.ReadUntilByte(rest, 's', 3000, conn.log, conn.sp));
    EXPECT_EQ(std::string((const char*)rest.getData2(), rest.getSize()), "res");
    // A bare LF after other bytes does not end a line; CR LF does.
    DataBuffer line1;
    ASSERT_TRUE(conn.socket.ReadToNextCRLF(line1, 3000, conn.log, conn.sp));
    EXPECT_EQ(std::string((const char*)line1.getData2(), line1.getSize()), "ta\nb\r\n");

    PythonServer flood("flood", false);
    Connected endless("127.0.0.1", flood.port());
    ASSERT_TRUE(endless.ok);
    DataBuffer line;
    EXPECT_FALSE(endless.socket.ReadToNextCRLF(line, 3000, endless.log, endless.sp));
    EXPECT_EQ(line.getSize(), LumvekSocket::kMaxMarkerRead);
}

// A python3 client that connects to our listener, sends a byte and reports
// how the connection ended: "fin" (orderly), "rst" (reset) or "data".
std::string clientCommand(const TempDir& dir, int port, bool ipv6) {
    dir.write("client.py", R"PY(
import socket, sys
host, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
c = socket.create_connection((host, port), timeout=5)
c.sendall(b'!')
try:
    d = c.recv(100)
    r = 'fin' if d == b'' else 'data'
except ConnectionResetError:
    r = 'rst'
open(out, 'w').write(r)
)PY");
    return "exec /usr/bin/python3 " + dir.file("client.py") + " " + (ipv6 ? "::1" : "127.0.0.1") + " " +
           std::to_string(port) + " " + dir.file("result");
}

TEST(SocketListen, AcceptAndEveryCloseMode) {
    struct Case {
        bool ipv6;
        const char* options;
        bool quick;
        const char* peerSees;
    } cases[] = {{false, "", false, "fin"}, {true, "", true, "fin"}, {false, "AbortiveClose", true, "rst"}};
    for (const Case& c : cases) {
        TcpSettings tcp;
        tcp.m_preferIpv6 = c.ipv6;
        LumvekSocket listener;
        lvtest::RecordingLog log;
        int port = 0;
        ASSERT_TRUE(listener.NewSocketAndListenAtPortRange(tcp, 30000, 60000, 5, port, log)) << log.all();
        EXPECT_GE(port, 30000);
        EXPECT_TRUE(listener.isListening());
        TempDir dir;
        BackgroundProcess client(clientCommand(dir, port, c.ipv6));
        SocketParams sp(nullptr);
        ASSERT_TRUE(listener.waitReadableMsHB(5000, sp, log));
        LumvekSocket accepted;
        ASSERT_TRUE(listener.acceptNextConnection(accepted, true, 0, sp, log)) << log.all();
        EXPECT_TRUE(accepted.m_serverSide);
        EXPECT_EQ(receiveAll(accepted, 1, sp, log), "!");
        log.m_uncommonOptions.setString(c.options);
        // Graceful: our FIN, then the peer's within the drain window.
        EXPECT_TRUE(accepted.terminateConnection(c.quick, 2000, nullptr, log)) << c.options;
        EXPECT_TRUE(client.waitExit(5000));
        EXPECT_EQ(dir.read("result"), c.peerSees) << c.options;
        EXPECT_TRUE(listener.terminateConnection(false, 10, nullptr, log));
    }
}

TEST(SocketListen, PortZeroBusyPortAndOnePortRange) {
    TcpSettings tcp;
    lvtest::RecordingLog log;
    SocketParams sp(nullptr);
    LumvekSocket first;
    int port = 0;
    ASSERT_TRUE(first.listenOnPort(tcp, port, 5, sp, log));
    ASSERT_NE(port, 0);

    // The same port again: retried every 100 ms up to the window.
    tcp.m_connectTimeoutMs = 400;
    LumvekSocket second;
    int again = port;
    const uint64_t start = lvMonotonicMs();
    EXPECT_FALSE(second.listenOnPort(tcp, again, 5, sp, log));
    EXPECT_GE(lvMonotonicMs() - start, 390u);

    LumvekSocket ranged;
    int got = 0;
    lvtest::RecordingLog rangeLog;
    EXPECT_FALSE(ranged.NewSocketAndListenAtPortRange(tcp, port, port, 5, got, rangeLog));
    EXPECT_TRUE(rangeLog.hasError("Failed to find usable port in range"));
    first.terminateConnection(false, 10, nullptr, log);
    EXPECT_TRUE(ranged.NewSocketAndListenAtPortRange(tcp, port, port, 5, got, rangeLog));
    EXPECT_EQ(got, port);
}

TEST(SocketReceive, IntoOutputs) {
    PythonServer server("echo", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    std::string message(300000, '\0');
    for (size_t i = 0; i < message.size(); ++i) message[i] = (char)(i * 7 + i / 251);
    unsigned sent = 0;
    ASSERT_TRUE(conn.socket.sockSend((const unsigned char*)message.data(), (unsigned)message.size(), 0, true, false,
                                     3000, sent, conn.log, conn.sp));
    DataBuffer first;
    OutputDataBuffer toFirst(&first);
    ASSERT_TRUE(conn.socket.ReadNToOutput(200000, toFirst, 3000, conn.sp, conn.log));
    ASSERT_EQ(first.getSize(), 200000u);
    EXPECT_EQ(std::string((const char*)first.getData2(), 200000), message.substr(0, 200000));

    // The rest in chunks, stopping at maxBytes even though more could come.
    DataBuffer second;
    OutputDataBuffer toSecond(&second);
    bool outputFailed = true;
    unsigned rate = 0;
    uint64_t total = 0;
    conn.socket.sockReceiveToOutput(toSecond, 100000, 4096, nullptr, outputFailed, rate, total, 3000, conn.sp,
                                    conn.log);
    EXPECT_FALSE(outputFailed);
    EXPECT_EQ(total, 100000u);
    ASSERT_EQ(second.getSize(), 100000u);
    EXPECT_EQ(std::string((const char*)second.getData2(), 100000), message.substr(200000));
}

TEST(SocketOptions, BufferSizeRules) {
    LumvekSocket s;
    LogNull log;
    s.setSoSndBuf(10000000, log);
    EXPECT_EQ(s.sndBufSize(), 8388608u);
    s.setSoSndBuf(5000, log);
    EXPECT_EQ(s.sndBufSize(), 4096u);
    s.setSoSndBuf(3000, log);
    EXPECT_EQ(s.sndBufSize(), 4096u);
    EXPECT_EQ(s.setNoDelay(true, log), -1);
    EXPECT_FALSE(s.SetKeepAlive(true, log));
    EXPECT_TRUE(_lvSockBulkSendBehavior::domainNeedsSlowStart("bucket.S3.AMAZONAWS.com"));
    EXPECT_FALSE(_lvSockBulkSendBehavior::domainNeedsSlowStart("example.com"));
}

}  // namespace

namespace {

class PoolTaskSink : public ProgressEvent {
public:
    PoolTaskSink() { m_isAsync = true; }
};

}  // namespace

// A wait inside a thread-pool task gives a monitor without a heartbeat the
// pool's, so the task's cancel request is polled; other monitors keep theirs.
TEST(SocketWait, WriteWaitGivesPoolTasksAHeartbeat) {
    PythonServer server("silent", false);
    Connected conn("127.0.0.1", server.port());
    ASSERT_TRUE(conn.ok);
    PoolTaskSink poolSink;
    ProgressMonitor pooled(&poolSink, 0, 100, 0);
    SocketParams pooledSp(&pooled);
    EXPECT_TRUE(conn.socket.waitWriteableMsHB(1000, false, false, pooledSp, conn.log));
    EXPECT_EQ(pooled.getHeartbeatMs(), 66u);
    ProgressEvent plainSink;
    ProgressMonitor plain(&plainSink, 0, 100, 0);
    SocketParams plainSp(&plain);
    EXPECT_TRUE(conn.socket.waitWriteableMsHB(1000, false, false, plainSp, conn.log));
    EXPECT_EQ(plain.getHeartbeatMs(), 0u);
}
