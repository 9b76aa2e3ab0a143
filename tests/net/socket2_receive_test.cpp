// Receiving on a connection against python3 peers on the loopback: a match
// given in a charset (UTF-16, a single-byte code page, UTF-8), and a
// multi-megabyte stream to an output until the peer closes, compared byte
// for byte with what the peer sent, in bounded memory.
#include <gtest/gtest.h>

#include <string>

#include "../support/FileSink.h"
#include "../support/RecordingLog.h"
#include "NetPeer.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"

namespace {

// Serves each connection the bytes of one file (given, or randomSize
// random bytes that the peer makes): "hold" keeps the connection open
// afterwards, "close" closes it.
class FilePeer {
public:
    FilePeer(const std::string& bytes, const char* mode, unsigned randomSize = 0) {
        static const char* script = R"PY(
import os, socket, sys, time
mode, out, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
if n:
    open(sys.argv[1], 'wb').write(os.urandom(n))
data = open(sys.argv[1], 'rb').read()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(4)
open(out + '.tmp', 'w').write(str(s.getsockname()[1])); os.rename(out + '.tmp', out)
while True:
    c, _ = s.accept()
    c.sendall(data)
    if mode == 'close':
        c.close()
    else:
        time.sleep(30)
)PY";
        m_dir.write("peer.py", script);
        m_dir.write("data", bytes);
        m_proc.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("peer.py") + " " + m_dir.file("data") +
                                           " " + mode + " " + m_dir.file("port") + " " + std::to_string(randomSize)));
        const std::string p = waitForFile(m_dir, "port");
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_proc;
    int m_port = 0;
};

struct Conn {
    TcpSettings tcp;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
    Socket2Ref s{Socket2Ref::createWithRef()};
    bool ok;
    explicit Conn(int port) {
        StringBuffer host;
        host.append("127.0.0.1");
        ok = s->socket2Connect(host, port, false, tcp, 3000, sp, log);
    }
};

std::string pythonBytes(const std::string& expr) {
    return fromHex(runPython("import sys; sys.stdout.write((" + expr + ").hex())"));
}

TEST(Socket2Receive, MatchInACharset) {
    struct Case {
        const char* charset;
        const char* pyCodec;
        const char* match;
    } cases[] = {
        {"utf-16", "utf-16-le", "END"},
        {"utf-16be", "utf-16-be", "\xc3\xa9nd"},
        {"windows-1252", "cp1252",
         "\xe2\x82\xac"
         "5"},  // the euro sign is one byte, 0x80
        {"iso-8859-1", "latin-1", "\xc3\xbc!"},
        {"utf-8", "utf-8", "\xe2\x86\x92"},
    };
    for (const Case& c : cases) {
        // "A" followed by the match: a single-byte or a UTF-16 search that
        // started in the wrong place would stop early or run on.
        const std::string head = std::string("caf\xc3\xa9 \xc3\xbc A") + c.match;
        const std::string sent = pythonBytes("'" + head + " tail'.encode('" + c.pyCodec + "')");
        ASSERT_FALSE(sent.empty()) << c.charset;
        FilePeer peer(sent, "hold");
        Conn conn(peer.port());
        ASSERT_TRUE(conn.ok) << conn.log.all();
        XString match, received;
        match.appendUtf8(c.match);
        received.appendUtf8("[");
        ASSERT_TRUE(conn.s->receiveUntilMatch2(match, received, c.charset, 3000, conn.sp, conn.log))
            << c.charset << "\n"
            << conn.log.all();
        EXPECT_EQ(std::string(received.getUtf8()), "[" + head) << c.charset;
        // What followed the match stays for the next read.
        DataBuffer rest;
        conn.s->takeRumBuffered(rest);
        const std::string tail = pythonBytes("' tail'.encode('" + std::string(c.pyCodec) + "')");
        EXPECT_EQ(std::string((const char*)rest.getData2(), rest.getSize()), tail) << c.charset;
    }
}

// The UTF-16LE bytes of "END" first appear one byte into the text (U+4541
// U+4E00 U+4400 U+2000 hold 45 00 4E 00 44 00 at offset 1): that is no
// match, since it starts in the middle of a code unit.
TEST(Socket2Receive, Utf16MatchStartsOnACodeUnit) {
    const std::string text = "\\u4541\\u4e00\\u4400\\u2000 realEND";
    const std::string sent = pythonBytes("'" + text + " tail'.encode('utf-16-le')");
    ASSERT_EQ(sent.substr(1, 6), std::string("E\0N\0D\0", 6));
    FilePeer peer(sent, "hold");
    Conn conn(peer.port());
    ASSERT_TRUE(conn.ok) << conn.log.all();
    XString match, received;
    match.appendUtf8("END");
    ASSERT_TRUE(conn.s->receiveUntilMatch2(match, received, "utf-16", 3000, conn.sp, conn.log)) << conn.log.all();
    EXPECT_EQ(std::string(received.getUtf8()), pythonBytes("'" + text + "'.encode('utf-8')"));
    DataBuffer rest;
    conn.s->takeRumBuffered(rest);
    EXPECT_EQ(std::string((const char*)rest.getData2(), rest.getSize()), std::string(" \0t\0a\0i\0l\0", 10));
}

TEST(Socket2Receive, MatchRefusals) {
    FilePeer peer("abc", "hold");
    Conn conn(peer.port());
    ASSERT_TRUE(conn.ok);
    XString empty, out;
    EXPECT_FALSE(conn.s->receiveUntilMatch2(empty, out, "utf-8", 300, conn.sp, conn.log));
    EXPECT_TRUE(conn.log.hasError("Match string is zero length.."));
    // A match that never comes: the wait ends it and the result stays empty.
    XString never;
    never.appendUtf8("zzz");
    EXPECT_FALSE(conn.s->receiveUntilMatch2(never, out, nullptr, 300, conn.sp, conn.log));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(conn.sp.m_timedOut);
}

TEST(Socket2Receive, StreamsToAnOutputUntilThePeerCloses) {
    TempDir dir;
    const unsigned size = 24u * 1024 * 1024 + 123;
    FilePeer peer("", "close", size);
    Conn conn(peer.port());
    ASSERT_TRUE(conn.ok);

    lvtest::FileSink sink(dir.file("got"), 0);
    bool writeFailed = true;
    unsigned rate = 0;
    uint64_t total = 0;
    const bool canResetPeak = lvtest::resetPeak();
    const long before = lvtest::peakKb();
    const bool ok = conn.s->receiveToOutput(sink, 32768, 5000, nullptr, conn.sp, writeFailed, rate, total, conn.log);
    const long peak = lvtest::peakKb();
    sink.close();
    ASSERT_TRUE(ok) << conn.log.all();
    EXPECT_FALSE(writeFailed);
    EXPECT_TRUE(conn.sp.m_connClosed);
    EXPECT_EQ(total, size);
    EXPECT_EQ(conn.s->totalReceived(), size);
    EXPECT_LE(sink.m_largest, 32768u);
    EXPECT_EQ(runTool("cmp " + peer.dir().file("data") + " " + dir.file("got")).status, 0);
    // No buffer of the whole transfer: the peak grows by far less than it.
    if (canResetPeak && before > 0) {
        EXPECT_LT(peak - before, 4 * 1024) << before << " -> " << peak;
    }
}

TEST(Socket2Receive, AFailingOutputStopsTheStream) {
    TempDir dir;
    FilePeer peer(std::string(1 << 20, 'x'), "close");
    Conn conn(peer.port());
    ASSERT_TRUE(conn.ok);
    lvtest::FileSink sink(dir.file("got"), 100000);
    bool writeFailed = false;
    unsigned rate = 0;
    uint64_t total = 0;
    EXPECT_FALSE(conn.s->receiveToOutput(sink, 4096, 5000, nullptr, conn.sp, writeFailed, rate, total, conn.log));
    EXPECT_TRUE(writeFailed);
    EXPECT_LT(sink.m_written, 110000u);
}

}  // namespace
