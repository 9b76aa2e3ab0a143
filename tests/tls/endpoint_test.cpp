// The transport under TLS: its own socket on loopback, and an SSH channel
// played by stand-in SSH connections, one scripted and one that forwards
// the channel to a real TLS server (openssl s_server).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "../support/RecordingLog.h"
#include "TlsPeers.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsEndpoint.h"
#include "tls/_clsTls.h"

using namespace tlstest;

namespace {

std::string textOf(const DataBuffer& b) { return std::string((const char*)b.getData2(), b.getSize()); }

// An SSH connection whose one channel delivers scripted pieces, one per
// read; a read with nothing scripted fails as a timeout, or waits for the
// next piece while holdReads is set.
class ScriptedSsh : public SshTunnel {
public:
    bool authenticatePassword(XString&, XString&, SocketParams&, LogBase&) override { return false; }
    bool authenticatePublicKey(XString&, _lvPublicKey&, SocketParams&, LogBase&) override { return false; }
    void disconnect(SocketParams&, LogBase&) override {}
    bool isConnected(LogBase&) override { return true; }
    void setIdleTimeoutMs(unsigned) override {}
    bool openDirectTcpChannel(const StringBuffer& host, int port, unsigned, unsigned& channelOut, bool&, SocketParams&,
                              LogBase&) override {
        m_target = std::string(host.getString()) + ":" + std::to_string(port);
        channelOut = 7;
        return true;
    }
    bool closeChannel(unsigned, bool&, SocketParams&, LogBase&) override {
        ++m_closes;
        return true;
    }
    void releaseChannel(unsigned) override {}
    bool channelSendData(unsigned, const unsigned char* data, unsigned n, unsigned, unsigned, SocketParams&,
                         LogBase&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.append((const char*)data, n);
        return true;
    }
    bool readChannelData(unsigned, DataBuffer& out, unsigned, bool&, bool&, bool&, bool&, SocketParams& sp,
                         LogBase&) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_reads;
        m_cv.wait(lock, [&] { return !m_holdReads || !m_pieces.empty(); });
        if (m_pieces.empty()) {
            sp.m_timedOut = true;
            return false;
        }
        out.append(m_pieces.front().data(), unsigned(m_pieces.front().size()));
        m_pieces.pop_front();
        return true;
    }
    void forcefulClose(LogBase&) override {}
    LumvekSocket* underlyingSocket() override { return nullptr; }

    void push(const std::string& piece) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pieces.push_back(piece);
        m_cv.notify_all();
    }
    void holdReads(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdReads = on;
        m_cv.notify_all();
    }
    int reads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

    std::string m_target;
    std::string m_sent;
    int m_closes = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_pieces;
    bool m_holdReads = false;
    int m_reads = 0;
};

// An SSH connection whose channel reads wait on a socket of its own, one end
// of a socket pair, as a real one waits on its TCP connection. It counts the
// channel closes made while a read runs.
class SocketSsh : public ScriptedSsh {
public:
    SocketSsh() {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            m_socket.reset(new LumvekSocket(fds[0], AF_UNIX));
            m_socket->setNonBlocking();
            m_peer = fds[1];
        }
    }
    ~SocketSsh() override {
        if (m_peer >= 0) close(m_peer);
    }
    bool closeChannel(unsigned, bool&, SocketParams&, LogBase&) override {
        if (m_reading) ++m_closesUnderRead;
        return true;
    }
    bool readChannelData(unsigned, DataBuffer& out, unsigned waitMs, bool&, bool&, bool& disconnected, bool&,
                         SocketParams& sp, LogBase& log) override {
        m_reading = true;
        unsigned char buf[256];
        unsigned n = sizeof buf;
        const bool ok = m_socket->sockRecv_nb(buf, n, false, waitMs, sp, log);
        out.append(buf, n);
        disconnected = m_socket->isInvalidSocket();
        m_reading = false;
        return ok;
    }
    LumvekSocket* underlyingSocket() override { return m_socket.get(); }

    std::atomic<int> m_closesUnderRead{0};

private:
    std::unique_ptr<LumvekSocket> m_socket;
    int m_peer = -1;
    std::atomic<bool> m_reading{false};
};

// An SSH connection whose channels are TCP connections to the target,
// read in large pieces (more than the reader asks for).
class ForwardingSsh : public SshTunnel {
public:
    bool authenticatePassword(XString&, XString&, SocketParams&, LogBase&) override { return false; }
    bool authenticatePublicKey(XString&, _lvPublicKey&, SocketParams&, LogBase&) override { return false; }
    void disconnect(SocketParams&, LogBase&) override {}
    ~ForwardingSsh() override {
        if (m_fd >= 0) close(m_fd);
    }
    bool isConnected(LogBase&) override { return true; }
    void setIdleTimeoutMs(unsigned) override {}
    bool openDirectTcpChannel(const StringBuffer& host, int port, unsigned, unsigned& channelOut, bool&, SocketParams&,
                              LogBase&) override {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, host.getString(), &a.sin_addr);
        if (connect(m_fd, (sockaddr*)&a, sizeof a) != 0) return false;
        channelOut = 3;
        return true;
    }
    bool closeChannel(unsigned, bool&, SocketParams&, LogBase&) override {
        ++m_closes;
        shutdown(m_fd, SHUT_RDWR);
        return true;
    }
    void releaseChannel(unsigned) override {}
    bool channelSendData(unsigned, const unsigned char* data, unsigned n, unsigned, unsigned, SocketParams&,
                         LogBase&) override {
        m_bytesSent += n;
        for (unsigned done = 0; done < n;) {
            const ssize_t k = send(m_fd, data + done, n - done, MSG_NOSIGNAL);
            if (k <= 0) return false;
            done += unsigned(k);
        }
        return true;
    }
    bool readChannelData(unsigned, DataBuffer& out, unsigned waitMs, bool&, bool& closed, bool&, bool&,
                         SocketParams& sp, LogBase&) override {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, int(waitMs)) != 1) {
            sp.m_timedOut = true;
            return false;
        }
        char buf[16384];
        const ssize_t k = recv(m_fd, buf, sizeof buf, 0);
        if (k <= 0) {
            closed = true;
            return false;
        }
        ++m_reads;
        m_bytesReceived += unsigned(k);
        out.append(buf, unsigned(k));
        return true;
    }
    void forcefulClose(LogBase&) override {}
    LumvekSocket* underlyingSocket() override { return nullptr; }

    int m_fd = -1;
    int m_closes = 0;
    int m_reads = 0;
    unsigned m_bytesSent = 0;
    unsigned m_bytesReceived = 0;
};

// A loopback connection: the endpoint owns one end, the test the other.
struct SocketPair {
    SocketPair() {
        int port = 0;
        const int listener = listenLoopback(1, port);
        const int fd = connectLoopback(port);
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        LumvekSocket* s = new LumvekSocket(fd, AF_INET);
        s->setNonBlocking();
        endpoint.setLumvekSocket(s);
    }
    ~SocketPair() {
        if (peer >= 0) close(peer);
    }
    void say(const std::string& text) const { send(peer, text.data(), text.size(), MSG_NOSIGNAL); }
    void hangUp() {
        close(peer);
        peer = -1;
    }

    TlsEndpoint endpoint;
    int peer = -1;
};

class AbortingSink : public ProgressEvent {
public:
    void pevAbortCheck(bool& abort) override { abort = true; }
};

template <class T>
T* newShared() {
    T* t = new T;
    t->incRefCount();
    return t;
}

// An endpoint on an open channel of a stand-in SSH connection.
template <class Ssh>
struct ChannelEndpoint {
    ChannelEndpoint() : ssh(newShared<Ssh>()) {
        endpoint.setSshTransport(ssh);
        SocketParams sp(nullptr);
        LogNull quiet;
        open = endpoint.sshOpenChannel(StringBuffer("inner.test"), 22, sp, quiet);
    }
    ~ChannelEndpoint() {
        endpoint.initializeEndpoint();
        ssh->decRefCount();
    }
    ChannelEndpoint(const ChannelEndpoint&) = delete;
    ChannelEndpoint& operator=(const ChannelEndpoint&) = delete;
    // Whether the endpoint has let go of the channel and its SSH connection.
    bool letGo() { return !endpoint.isInsideSshTunnel() && ssh->getRefCount() == 1; }

    Ssh* ssh;
    TlsEndpoint endpoint;
    bool open = false;
};

// A teardown that met a running read: the read of n bytes runs on its own
// thread, and the teardown starts once the read holds its use of the
// endpoint (and meanwhile, if given, has run).
struct ReadUnderTeardown {
    uint64_t teardownMs = 0;
    bool readOk = false;
    std::string got;
};

ReadUnderTeardown tearDownUnderRead(TlsEndpoint& e, unsigned n, unsigned waitMs,
                                    const std::function<void()>& meanwhile = nullptr) {
    ReadUnderTeardown r;
    std::thread reader([&] {
        SocketParams sp(nullptr);
        LogNull quiet;
        DataBuffer out;
        unsigned count = 0;
        r.readOk = e.tlsRecvN(n, out, waitMs, sp, quiet, count);
        r.got = textOf(out);
    });
    while (e.getUseCount() == 0) std::this_thread::yield();
    if (meanwhile) meanwhile();
    const uint64_t start = lvMonotonicMs();
    e.initializeEndpoint();
    r.teardownMs = lvMonotonicMs() - start;
    reader.join();
    return r;
}

}  // namespace

TEST(TlsEndpoint, EmptyEndpointForwardsNothing) {
    TlsEndpoint e;
    lvtest::RecordingLog log;
    SocketParams sp(nullptr);
    StringBuffer address;
    int port = 0;
    EXPECT_FALSE(e.tlsIsConnected(log));
    EXPECT_FALSE(e.isInvalidSocket());
    EXPECT_FALSE(e.GetPeerName(address, port));
    EXPECT_FALSE(e.GetSockName2(address, port, log));
    EXPECT_FALSE(e.pollDataAvailable(sp, log));
    EXPECT_TRUE(e.sendFinOnly(log));
    unsigned sent = 0;
    EXPECT_FALSE(e.tlsSendBytes2((const unsigned char*)"x", 1, 16, false, 100, sent, log, sp));
    EXPECT_EQ(sp.m_connType, 2u);
    unsigned char byte;
    unsigned n = 0;
    EXPECT_TRUE(e.tlsRecvN_nb(&byte, n, false, 100, sp, log));
    n = 1;
    EXPECT_FALSE(e.tlsRecvN_nb(nullptr, n, false, 100, sp, log));

    // The SSH operations say why they cannot work.
    e.setSshTransport(nullptr);
    EXPECT_FALSE(e.isInsideSshTunnel());
    EXPECT_FALSE(e.sshOpenChannel(StringBuffer("example.test"), 443, sp, log));
    EXPECT_TRUE(log.hasError("Cannot open SSH channel -- no SSH connection exists.")) << log.all();
    EXPECT_EQ(e.sshCloseChannel(sp, log), nullptr);
    EXPECT_TRUE(e.sshCloseTunnel(sp, log));
    EXPECT_NE(log.all().find("No SSH tunnel connection exists."), std::string::npos);
    EXPECT_EQ(e.getSshChannelNum(), 0u);
    e.setSshChannelNum(5);
    EXPECT_EQ(e.getSshChannelNum(), 0u);
    EXPECT_EQ(e.getRecvBandwidthThrottle(), nullptr);
    EXPECT_EQ(e.getSendBandwidthThrottle(), nullptr);
    // Nothing above created a socket.
    EXPECT_EQ(e.getMSockRef(), nullptr);
}

TEST(TlsEndpoint, ChannelSurplusIsKeptForTheNextRead) {
    ScriptedSsh* ssh = newShared<ScriptedSsh>();
    {
        TlsEndpoint e;
        lvtest::RecordingLog log;
        SocketParams sp(nullptr);
        e.setSshTransport(ssh);
        ASSERT_TRUE(e.isInsideSshTunnel());
        EXPECT_EQ(e.getSshTunnel(), ssh);
        ASSERT_TRUE(e.sshOpenChannel(StringBuffer("inner.test"), 443, sp, log)) << log.all();
        EXPECT_EQ(ssh->m_target, "inner.test:443");
        EXPECT_EQ(e.getSshChannelNum(), 7u);
        e.setSshChannelNum(9);
        EXPECT_EQ(e.getSshChannelNum(), 9u);
        e.setSshChannelNum(7);

        ssh->push("0123456789abcdefghijklmno");  // 25 bytes for a 10-byte request
        DataBuffer out;
        unsigned count = 0;
        ASSERT_TRUE(e.tlsRecvN(10, out, 1000, sp, log, count)) << log.all();
        EXPECT_EQ(count, 10u);
        EXPECT_EQ(textOf(out), "0123456789");
        EXPECT_TRUE(e.pollDataAvailable(sp, log));
        EXPECT_TRUE(e.waitForDataHB(1000, sp, log));
        unsigned char rest[15];
        unsigned n = sizeof rest;
        ASSERT_TRUE(e.tlsRecvN_nb(rest, n, false, 1000, sp, log));
        EXPECT_EQ(std::string((const char*)rest, n), "abcdefghijklmno");
        EXPECT_EQ(ssh->reads(), 1);

        // Pieces that add nothing are read past; a request spanning pieces
        // keeps the surplus of the last.
        for (const char* piece : {"", "pq", "", "rstuv"}) ssh->push(piece);
        out.clear();
        ASSERT_TRUE(e.tlsRecvN(6, out, 1000, sp, log, count));
        EXPECT_EQ(textOf(out), "pqrstu");
        out.clear();
        ASSERT_TRUE(e.tlsRecvN(1, out, 1000, sp, log, count));
        EXPECT_EQ(textOf(out), "v");

        // A failed channel read is reported with what the call saw.
        out.clear();
        EXPECT_FALSE(e.tlsRecvN(4, out, 1000, sp, log, count));
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(sp.m_timedOut);
        EXPECT_TRUE(log.valueOf("idleTimeoutMs_wf") != "(none)") << log.all();

        unsigned sent = 0;
        ASSERT_TRUE(e.tlsSendBytes2((const unsigned char*)"hello", 5, 4096, false, 1000, sent, log, sp));
        EXPECT_EQ(sent, 5u);
        EXPECT_EQ(ssh->m_sent, "hello");

        // Closing the channel hands the SSH connection back.
        SshTunnel* back = e.sshCloseChannel(sp, log);
        EXPECT_EQ(back, ssh);
        EXPECT_EQ(ssh->m_closes, 1);
        if (back) back->decRefCount();
    }
    EXPECT_EQ(ssh->getRefCount(), 1);
    ssh->decRefCount();
}

TEST(TlsEndpoint, TeardownWaitsForARunningRead) {
    ChannelEndpoint<ScriptedSsh> c;
    ASSERT_TRUE(c.open);
    c.ssh->holdReads(true);
    std::thread feeder;
    const ReadUnderTeardown r = tearDownUnderRead(c.endpoint, 3, 5000, [&] {
        feeder = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.ssh->push("abc");
        });
    });
    feeder.join();
    EXPECT_TRUE(r.readOk);
    EXPECT_EQ(r.got, "abc");
    EXPECT_GE(r.teardownMs, 250u);
    EXPECT_LT(r.teardownMs, 5000u);
    EXPECT_TRUE(c.letGo());
}

TEST(TlsEndpoint, TeardownEndsAReadThatOutlastsTheWait) {
    // The read would wait a minute; after its ten seconds the teardown
    // shuts the connection down, which ends the read, and waits for the
    // read to return and close it, rather than freeing the socket it runs
    // on.
    SocketPair pair;
    const ReadUnderTeardown r = tearDownUnderRead(pair.endpoint, 4, 60000);
    EXPECT_FALSE(r.readOk);
    EXPECT_GE(r.teardownMs, 9000u);
    EXPECT_LT(r.teardownMs, 30000u);
    EXPECT_EQ(pair.endpoint.getMSockRef(), nullptr);
}

TEST(TlsEndpoint, TeardownEndsAChannelReadThatOutlastsTheWait) {
    // The same through an SSH channel: the teardown shuts down the SSH
    // connection's socket the read waits on, and closes no channel while
    // the read runs.
    ChannelEndpoint<SocketSsh> c;
    ASSERT_TRUE(c.open);
    const ReadUnderTeardown r = tearDownUnderRead(c.endpoint, 4, 60000);
    EXPECT_FALSE(r.readOk);
    EXPECT_GE(r.teardownMs, 9000u);
    EXPECT_LT(r.teardownMs, 30000u);
    EXPECT_EQ(c.ssh->m_closesUnderRead, 0);
    EXPECT_TRUE(c.letGo());
}

TEST(TlsEndpoint, SocketReadsTimeOutAndSeeThePeerLeave) {
    lvtest::RecordingLog log;
    {
        SocketPair pair;
        SocketParams sp(nullptr);
        DataBuffer out;
        unsigned count = 0;
        uint64_t start = lvMonotonicMs();
        EXPECT_FALSE(pair.endpoint.tlsRecvN(4, out, 300, sp, log, count));
        uint64_t waited = lvMonotonicMs() - start;
        EXPECT_TRUE(sp.m_timedOut);
        EXPECT_GE(waited, 280u);
        EXPECT_LT(waited, 2000u);
        EXPECT_EQ(out.getSize(), 0u);

        // The probe wait polls once instead of blocking.
        start = lvMonotonicMs();
        EXPECT_FALSE(pair.endpoint.tlsRecvN(4, out, LumvekSocket::kQuickProbe, sp, log, count));
        EXPECT_LT(lvMonotonicMs() - start, 2000u);

        // Part of a request, then the peer leaves.
        pair.say("ab");
        pair.hangUp();
        unsigned char buf[5];
        unsigned n = sizeof buf;
        EXPECT_FALSE(pair.endpoint.tlsRecvN_nb(buf, n, false, 3000, sp, log));
        EXPECT_EQ(n, 2u);
        EXPECT_TRUE(sp.m_connClosed) << log.all();

        // The throttles are the socket's own.
        pair.endpoint.setMaxRecvBandwidth(5000);
        pair.endpoint.setMaxSendBandwidth(7000);
        ASSERT_NE(pair.endpoint.getRecvBandwidthThrottle(), nullptr);
        EXPECT_EQ(pair.endpoint.getRecvBandwidthThrottle()->getMaxBytesPerSec(), 5000);
        EXPECT_EQ(pair.endpoint.getSendBandwidthThrottle()->getMaxBytesPerSec(), 7000);
    }
    {
        // A line read stops at the line feed; the bytes after it stay.
        SocketPair pair;
        SocketParams sp(nullptr);
        pair.say("SSH-2.0-Test\r\nrest");
        DataBuffer line;
        ASSERT_TRUE(pair.endpoint.readToNextEndOfLine(line, 3000, log, sp)) << log.all();
        EXPECT_EQ(textOf(line), "SSH-2.0-Test\r\n");
        DataBuffer rest;
        unsigned count = 0;
        ASSERT_TRUE(pair.endpoint.tlsRecvN(4, rest, 3000, sp, log, count));
        EXPECT_EQ(textOf(rest), "rest");

        // The progress monitor stops a line read before its first byte.
        pair.say("never read\n");
        AbortingSink sink;
        ProgressMonitor pm(&sink, 50, 100, 0);
        SocketParams abortSp(&pm);
        line.clear();
        EXPECT_FALSE(pair.endpoint.readToNextEndOfLine(line, 3000, log, abortSp));
        EXPECT_TRUE(abortSp.m_aborted);
        EXPECT_EQ(line.getSize(), 0u);
    }
}

TEST(TlsEndpoint, PeerClosingMidRecordFailsTheHandshake) {
    // A server that answers the hello with a record header announcing 100
    // bytes, sends ten of them and hangs up.
    int port = 0;
    const int listener = listenLoopback(1, port);
    std::thread server([&] {
        const int fd = accept(listener, nullptr, nullptr);
        char buf[4096];
        recv(fd, buf, sizeof buf, 0);
        const unsigned char partial[15] = {0x16, 0x03, 0x03, 0x00, 0x64,  // handshake record of 100 bytes
                                           0x02, 0x00, 0x00, 0x60, 0x03, 0x03, 1, 2, 3, 4};
        send(fd, partial, sizeof partial, MSG_NOSIGNAL);
        close(fd);
    });
    LumvekSocket socket;
    SChannelLumvek client;
    TlsSettings settings;
    SocketParams sp(nullptr);
    lvtest::RecordingLog log;
    const uint64_t start = lvMonotonicMs();
    EXPECT_FALSE(connectImplicit(client, socket, StringBuffer("127.0.0.1"), port, settings, 10000, sp, log));
    server.join();
    close(listener);
    // The close ends the wait at once rather than at the timeout.
    EXPECT_LT(lvMonotonicMs() - start, 5000u);
    EXPECT_NE(sp.m_connectFailReason, 0u);
    EXPECT_TRUE(log.hasError("Client handshake failed.")) << log.all();
    EXPECT_FALSE(client.isConnected(log));
}

TEST(TlsEndpoint, TlsRunsThroughAnSshChannel) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    Pki::get().trustCa();
    SChannelLumvek::registerFactory();
    const Pki& p = Pki::get();
    for (const char* version : {"-tls1_3", "-tls1_2"}) {
        SCOPED_TRACE(version);
        Peer server(std::string("openssl s_server -accept 127.0.0.1:PORT -www -quiet ") + version + " -cert " +
                    p.file("srv.pem") + " -key " + p.file("srv.key"));
        ForwardingSsh* ssh = newShared<ForwardingSsh>();
        {
            Socket2Ref s(Socket2Ref::createWithRef());
            ssh->incRefCount();  // the connection object adopts one
            s->takeSshTunnel(ssh, Socket2::kNoChannel);
            TlsSettings settings;
            SocketParams sp(nullptr);
            lvtest::RecordingLog log;
            ASSERT_TRUE(s->connect2(StringBuffer("127.0.0.1"), server.port(), true, settings, sp, log)) << log.all();
            EXPECT_TRUE(s->isTls());
            EXPECT_TRUE(log.all().find("info: Secure Channel through SSH Established.") != std::string::npos)
                << log.all();
            unsigned sent = 0;
            ASSERT_TRUE(s->s2_SendString(StringBuffer("GET / HTTP/1.0\r\n\r\n"), 0x4000, 5000, sent, log, sp));
            DataBuffer got;
            for (int i = 0; i < 1000 && s->receiveBytes2a(got, 65536, 5000, sp, log); ++i) {}
            EXPECT_EQ(textOf(got).rfind("HTTP/1.0 200 ok", 0), 0u) << textOf(got);
            EXPECT_NE(textOf(got).find(strcmp(version, "-tls1_3") ? "TLSv1.2" : "TLSv1.3"), std::string::npos);
            s->sockClose(true, true, 300, log, nullptr, false);
            EXPECT_EQ(ssh->m_closes, 1);
        }
        // Every record went as channel data, in reads larger than a record
        // header.
        EXPECT_GT(ssh->m_bytesSent, 200u);
        EXPECT_GT(ssh->m_bytesReceived, 1000u);
        EXPECT_LT(ssh->m_reads, 60);
        EXPECT_EQ(ssh->getRefCount(), 1);
        ssh->decRefCount();
    }
}
