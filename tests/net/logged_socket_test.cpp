// The logged connection and the connection's data transfer against python3
// peers on the loopback: session-log delimiters, the look-ahead buffer,
// reads of exact counts, a peer that ends early, streaming from a source;
// and the pinned retry of a failed TLS connect over a scripted channel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/RecordingLog.h"
#include "NetPeer.h"
#include "core/DataBuffer.h"
#include "net/ConnectionLayers.h"
#include "net/LoggedSocket2.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TlsProtocolPin.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvMemoryDataSource.h"

namespace {

StringBuffer sb(const char* s) {
    StringBuffer b;
    b.append(s);
    return b;
}

std::string str(const DataBuffer& d) { return std::string((const char*)d.getData2(), d.getSize()); }

struct Logged {
    TcpSettings tcp;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
    LoggedSocket2 conn;
    explicit Logged(int port) {
        conn.m_keepInMemory = true;
        ok = conn.socket2Connect(sb("127.0.0.1"), port, false, tcp, 3000, sp, log);
    }
    bool send(const char* s) {
        return conn.s2_sendFewBytes((const unsigned char*)s, (unsigned)strlen(s), 3000, log, sp);
    }
    std::string sessionLog() const { return str(conn.m_sessionLog); }
    bool ok;
};

TEST(LoggedSocket, DelimitersMarkEachChangeOfDirection) {
    PythonServer echo("echo", false);
    Logged c(echo.port());
    ASSERT_TRUE(c.ok) << c.log.all();
    ASSERT_TRUE(c.send("ab"));
    ASSERT_TRUE(c.send("cd"));
    DataBuffer got;
    ASSERT_TRUE(c.conn.readNToDb(4, got, 3000, c.sp, c.log));
    EXPECT_EQ(str(got), "abcd");
    ASSERT_TRUE(c.send("e"));
    EXPECT_EQ(c.sessionLog(), "\r\n---- Sending ----\r\nabcd\r\n---- Received ----\r\nabcd\r\n---- Sending ----\r\ne");
}

TEST(LoggedSocket, LookAheadBytesComeFirstAndSurplusStays) {
    PythonServer echo("echo", false);
    Logged c(echo.port());
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(c.send("HEAD\r\n\r\nbody-0123456789"));
    DataBuffer head;
    ASSERT_TRUE(c.conn.readUntilMatch("\r\n\r\n", nullptr, head, 3000, c.sp, c.log)) << c.log.all();
    EXPECT_EQ(str(head), "HEAD\r\n\r\n");
    Socket2* s = c.conn.getSock2_careful();
    // The bytes after the match may not have arrived with it; wait for them.
    for (int i = 0; i < 100 && s->getRumAlreadyBufferedSize() < 4; ++i) {
        DataBuffer more;
        if (!s->receiveBytes2a(more, 64, 100, c.sp, c.log)) continue;
        s->addRumBuffered(more.getData2(), more.getSize());
    }
    ASSERT_GE(s->getRumAlreadyBufferedSize(), 4u);
    DataBuffer first;
    ASSERT_TRUE(c.conn.readNToDb(10, first, 3000, c.sp, c.log));
    EXPECT_EQ(str(first), "body-01234");
    // Discarding still consumes and still logs what was received.
    OutputNull sink;
    ASSERT_TRUE(c.conn.readNToOutput(3, sink, true, false, 3000, c.sp, c.log));
    EXPECT_EQ(sink.getByteCount64(), 0u);
    DataBuffer rest;
    ASSERT_TRUE(c.conn.readNToDb(2, rest, 3000, c.sp, c.log));
    EXPECT_EQ(str(rest), "89");
}

TEST(LoggedSocket, PeerThatEndsEarly) {
    PythonServer peer("halfclose", false);
    Logged c(peer.port());
    ASSERT_TRUE(c.ok);
    DataBuffer got;
    OutputDataBuffer sink(&got);
    // "hello" then FIN: with endCompletes the five bytes complete the read.
    ASSERT_TRUE(c.conn.readNToOutput(10, sink, false, true, 3000, c.sp, c.log)) << c.log.all();
    EXPECT_EQ(str(got), "hello");
    EXPECT_TRUE(c.conn.isNullSocketPtr());
    EXPECT_EQ(c.sessionLog(), "\r\n---- Received ----\r\nhello\r\n---- Not Connected ----\r\n");
    EXPECT_FALSE(c.send("x"));
}

TEST(Socket2Transfer, StreamsASourceAndReadsItBack) {
    PythonServer echo("echo", false);
    Socket2Ref s(Socket2Ref::createWithRef());
    TcpSettings tcp;
    SocketParams sp(nullptr);
    lvtest::RecordingLog log;
    ASSERT_TRUE(s->socket2Connect(sb("127.0.0.1"), echo.port(), false, tcp, 3000, sp, log));
    std::string payload;
    for (int i = 0; i < 30000; ++i) payload += (char)('a' + i % 26);
    _lvMemoryDataSource source;
    source.initializeMemSource(payload.data(), (unsigned)payload.size());
    unsigned rate = 0, percent = 0;
    uint64_t total = 0;
    DataBuffer last;
    ASSERT_TRUE(s->SendOnSocketFromSource(source, 100, 3000, log, sp, nullptr, false, rate, total,
                                          (int64_t)payload.size(), percent, &last, nullptr))
        << log.all();
    EXPECT_EQ(total, payload.size());
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(str(last), payload.substr(payload.size() - 16));
    DataBuffer back;
    ASSERT_TRUE(s->receiveAtLeastNBytes(back, (unsigned)payload.size(), 65536, 3000, sp, log));
    EXPECT_EQ(str(back), payload);
    EXPECT_EQ(s->totalReceived(), payload.size());

    // The connection read as a byte source hands out its read-ahead first.
    ASSERT_TRUE(s->s2_sendFewBytes((const unsigned char*)"0123456789", 10, 3000, log, sp));
    char piece[4];
    unsigned n = 0;
    bool eos = false;
    std::string readBack;
    while (readBack.size() < 10 && s->_readSource(piece, sizeof piece, n, eos, sp, 3000, log))
        readBack.append(piece, n);
    EXPECT_EQ(readBack, "0123456789");

    // A zlib stream on the wire, checked by python3's zlib.
    _lvMemoryDataSource zsource;
    zsource.initializeMemSource(payload.data(), (unsigned)payload.size());
    ASSERT_TRUE(s->SendZlibOnSocketFromSource(zsource, 3000, log, sp)) << log.all();
    DataBuffer z;
    // Everything the echo returns within the wait (the stream is small).
    while (s->receiveBytes2a(z, 65536, 300, sp, log)) {}
    TempDir t;
    t.write("z.bin", str(z));
    EXPECT_EQ(toolOutput("/usr/bin/python3 -c \"import zlib,sys;d=open(sys.argv[1],'rb').read();"
                         "o=zlib.decompressobj();print(d[:2].hex(),len(o.decompress(d)),o.eof)\" " +
                         t.file("z.bin")),
              "789c 30000 True\n");

    // A receive-until-match that never sees its pattern times out.
    StringBuffer match, got;
    match.append("NEVER");
    EXPECT_FALSE(s->receiveUntilMatchSb(match, got, 300, sp, log));
}

// ---- the pinned retry of a failed TLS connect ----

// Settings whose protocol can be pinned, with the ranges of a few codes.
class PinSettings : public TcpSettings, public TlsProtocolPin {
public:
    explicit PinSettings(int code) : m_code(code) {}
    int tlsProtocolCode() const override { return m_code; }
    bool tlsProtocolAllows(int minor) const override {
        const int lo = m_code == 34 ? 4 : m_code == 332 ? 2 : 3;
        const int hi = m_code == 33 ? 3 : 4;
        return minor >= lo && minor <= hi;
    }
    void setTlsProtocolPin(int code, bool scsv) override {
        m_code = code;
        m_scsv = scsv;
    }
    int m_code;
    bool m_scsv = false;
};

// A TLS channel that fails its first handshakes with a given reason and
// records the settings each attempt saw.
struct ScriptedTls {
    static std::vector<unsigned> failures;  // reason of each attempt; 0 succeeds
    static std::vector<std::pair<int, bool>> seen;
};
std::vector<unsigned> ScriptedTls::failures;
std::vector<std::pair<int, bool>> ScriptedTls::seen;

class ScriptedChannel : public TlsChannel {
public:
    std::unique_ptr<_clsTcp> copyServerSettings(_clsTcp&, LogBase&) override { return nullptr; }
    void reportNegotiated(_clsTcp&) override {}
    bool convertToTls(const StringBuffer&, _clsTcp& settings, LumvekSocket&, unsigned, SocketParams& sp,
                      LogBase&) override {
        PinSettings& pin = dynamic_cast<PinSettings&>(settings);
        const size_t attempt = ScriptedTls::seen.size();
        ScriptedTls::seen.emplace_back(pin.m_code, pin.m_scsv);
        const unsigned reason = attempt < ScriptedTls::failures.size() ? ScriptedTls::failures[attempt] : 0;
        sp.m_connectFailReason = reason;
        m_up = reason == 0;
        return m_up;
    }
    bool establishChannelThroughSsh(const StringBuffer&, _clsTcp&, Socket2*, unsigned, SocketParams&,
                                    LogBase&) override {
        return false;
    }
    bool sendBytes(const unsigned char*, unsigned, unsigned, unsigned&, LogBase&, SocketParams&) override {
        return false;
    }
    bool receiveBytes(DataBuffer&, unsigned, SocketParams&, LogBase&) override { return false; }
    void receiveToOutput(_lvOutput&, uint64_t, unsigned, PerformanceMon*, bool&, unsigned&, uint64_t&, SocketParams&,
                         LogBase&) override {}
    bool isConnected(LogBase&) override { return m_up; }
    bool convertFromTls(DataBuffer&, unsigned, SocketParams&, LogBase&) override { return false; }
    bool closeChannel(bool, bool, unsigned, LogBase&) override {
        m_up = false;
        return true;
    }
    bool isRenegotiateInProgress() override { return false; }
    bool tlsRenegotiate(unsigned, SocketParams&, LogBase&) override { return false; }
    int numAcceptedCAs() override { return 0; }
    bool acceptedCA(int, StringBuffer&) override { return false; }
    bool isTls13Enabled() override { return false; }
    void setTls13Enabled(bool) override {}
    void setFallbackScsv(bool) override {}
    LumvekSocket* underlyingSocket() override { return nullptr; }
    void peerCertificates(std::vector<DataBuffer>&) override {}
    bool peerCertVerified() const override { return false; }

private:
    bool m_up = false;
};

std::unique_ptr<TlsChannel> makeScripted() { return std::unique_ptr<TlsChannel>(new ScriptedChannel()); }

TEST(LoggedSocket, PinnedRetryOfAFailedTlsConnect) {
    const TlsChannelFactory previous = tlsChannelFactory();
    registerTlsChannelFactory(&makeScripted);
    // Each attempt makes its TCP connection before the handshake.
    PythonServer echo("echo", false);
    struct Case {
        int code;
        std::vector<unsigned> failures;
        bool connected;
        std::vector<std::pair<int, bool>> seen;  // code and fallback flag of each attempt
    } cases[] = {
        // Default range (TLS 1.2 and 1.3): once more at TLS 1.2 alone,
        // saying it falls back.
        {0, {100}, true, {{0, false}, {33, true}}},
        {0, {100, 100}, false, {{0, false}, {33, true}}},
        // TLS 1.2 exact: the same version again, nothing higher to fall from.
        {33, {100}, true, {{33, false}, {33, false}}},
        // TLS 1.3 only, or TLS 1.1 below the range: no retry.
        {34, {100}, false, {{34, false}}},
        {0, {128}, false, {{0, false}}},
        {332, {128}, true, {{332, false}, {32, true}}},
        // Other failures are not retried here.
        {0, {103}, false, {{0, false}}},
    };
    for (const Case& c : cases) {
        ScriptedTls::failures = c.failures;
        ScriptedTls::seen.clear();
        PinSettings settings(c.code);
        SocketParams sp(nullptr);
        lvtest::RecordingLog log;
        LoggedSocket2 conn;
        EXPECT_EQ(conn.socket2Connect(sb("127.0.0.1"), echo.port(), true, settings, 1000, sp, log), c.connected)
            << c.code;
        EXPECT_EQ(ScriptedTls::seen, c.seen) << c.code << " " << c.failures[0];
        // The setting is back as it was, and no fallback flag stays.
        EXPECT_EQ(settings.m_code, c.code);
        EXPECT_FALSE(settings.m_scsv);
        EXPECT_EQ(conn.isNullSocketPtr(), !c.connected);
    }
    registerTlsChannelFactory(previous);
}

}  // namespace
