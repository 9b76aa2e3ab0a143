// REST response reading against a hostile python3 server on loopback: a
// length beside chunking, trailers, no length without a close, 304 with a
// length, oversized header and chunk-size line, gzip that does not inflate,
// a close in mid-body, event streams (CRLF and LF-only, split across reads,
// one endless event) and a silent server. Compressed bodies are made by
// python3's gzip and zlib modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "files/ClsStream.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/ClsRest.h"

namespace {

// A python3 server plays fixed, often malformed answers on loopback, and ClsRest has to read them,
// refuse them or time out. The request path picks a list of steps: bytes are sent, a number is a
// pause in seconds and 'close' ends the connection. HostileServer runs the script; Client::get()
// sends a head and reads the response header, after which body() or toStream() has to take the
// body before the next get() can use the same connection. Tests compare status, body, logged
// errors and whether the connection was reused.
const char* kServer = R"PY(
import gzip, os, socket, sys, threading, time, zlib
out = sys.argv[1]
BODY = b''.join(b'line %d of a body that compresses\n' % i for i in range(3000))
GZ = gzip.compress(BODY, mtime=0)

def chunked(data, sizes):
    parts, at = [], 0
    for n in sizes:
        if at >= len(data):
            break
        parts.append(b'%x\r\n' % len(data[at:at + n]) + data[at:at + n] + b'\r\n')
        at += n
    while at < len(data):
        parts.append(b'%x\r\n' % len(data[at:at + 1000]) + data[at:at + 1000] + b'\r\n')
        at += 1000
    return b''.join(parts)

def steps(path):
    ok = b'HTTP/1.1 200 OK\r\n'
    if path == '/plain':
        return [ok + b'Content-Length: 5\r\n\r\nplain']
    if path == '/lenchunked':
        return [ok + b'Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n']
    if path == '/trailer':
        return [ok + b'Transfer-Encoding: chunked\r\n\r\n4;ext=1\r\nwith\r\n8\r\n trailer\r\n0\r\nX-Sum: 1\r\nX-B: 2\r\n\r\n']
    if path == '/nolength':
        return [ok + b'Content-Type: text/plain\r\n\r\nuntil', 0.2, b' the close', 'close']
    if path == '/304':
        return [b'HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n']
    if path == '/bighead':
        return [ok + b'X-Pad: ' + b'a' * 70000 + b'\r\n\r\n', 30.0]
    if path == '/bigchunk':
        return [ok + b'Transfer-Encoding: chunked\r\n\r\n' + b'a' * 9000 + b'\r\n', 30.0]
    if path == '/badgzip':
        bad = b'\x1f\x8b\x08\x00' + b'\xff' * 36
        return [ok + b'Content-Encoding: gzip\r\nContent-Length: 40\r\n\r\n' + bad]
    if path == '/gzipchunked':
        return [ok + b'Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n' + chunked(GZ, [10, 7]) + b'0\r\n\r\n']
    if path == '/gziplen':
        return [ok + b'Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n' % len(GZ) + GZ]
    if path == '/deflate':
        z = zlib.compress(BODY)
        return [ok + b'Content-Encoding: deflate\r\nContent-Length: %d\r\n\r\n' % len(z) + z]
    if path == '/midclose':
        return [ok + b'Content-Length: 100\r\n\r\n0123456789', 0.1, 'close']
    if path == '/sse-crlf':
        ev = b'event: a\r\ndata: 1\r\n\r\ndata: 2\r\nid: 7\r\n\r\n'
        return [ok + b'Content-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n',
                b'%x\r\n' % 19 + ev[:19] + b'\r\n', 0.1, b'%x\r\n' % (len(ev) - 19) + ev[19:] + b'\r\n', 0.1,
                b'0\r\n\r\n']
    if path == '/sse-lf':
        return [ok + b'Content-Type: text/event-stream\r\n\r\ndata: x\n', 0.1, b'\ndata: y\nda', 0.1, b'ta: z\n\n', 0.1,
                'close']
    if path == '/sse-endless':
        return [ok + b'Content-Type: text/event-stream\r\n\r\n' + b'data: ' + b'x' * 1100000, 30.0]
    return [30.0]

def serve(c):
    buf = b''
    while True:
        while b'\r\n\r\n' not in buf:
            d = c.recv(65536)
            if not d:
                c.close()
                return
            buf += d
        head, buf = buf.split(b'\r\n\r\n', 1)
        with open(out + '.req', 'ab') as f:
            f.write(head + b'\r\n\r\n')
        for step in steps(head.split(b' ')[1].decode().split('?')[0]):
            if step == 'close':
                c.close()
                return
            if isinstance(step, float):
                time.sleep(step)
            else:
                c.sendall(step)

s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(16)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

class HostileServer {
public:
    HostileServer() {
        m_dir.write("server.py", kServer);
        // With exec python3 takes over the shell's process instead of running as its child, so the
        // process held here is the server itself.
        m_process =
            new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.file("port"));
        // The script binds port 0 to get a free one, writes the number to port.tmp and renames
        // that to port, so the file is complete once it appears.
        const std::string port = waitForFile(m_dir, "port", 20000);
        // Port 0 marks a server that did not start; SetUp() checks for it.
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    // A destructor's body runs before the members are destroyed, so the process object goes before
    // the directory its script uses.
    ~HostileServer() { delete m_process; }
    int port() const { return m_port; }
    // Every request head the server received, in order.
    std::string heads() const { return m_dir.read("port.req"); }
    // What python3 made the bodies from ("body") and its gzip form ("gz").
    static std::string data(const char* which) {
        TempDir d;
        // The script is cut before "def chunked", which leaves the imports, BODY and GZ and no
        // server. The argument "x" fills sys.argv[1], so which arrives as sys.argv[2]. GZ equals
        // the server's copy byte for byte because mtime=0 keeps the time out of the gzip header.
        d.write("server.py", std::string(kServer).substr(0, std::string(kServer).find("def chunked")) +
                                 "sys.stdout.buffer.write(BODY if sys.argv[2] == 'body' else GZ)\n");
        return toolOutput("/usr/bin/python3 " + d.file("server.py") + " x " + which);
    }

private:
    TempDir m_dir;
    BackgroundProcess* m_process = nullptr;
    int m_port = 0;
};

// One REST object and the connection it keeps from one get() to the next. pm is declared before sp
// because sp is initialized with its address.
struct Client {
    ClsRest* rest = ClsRest::createNewCls();
    lvtest::RecordingLog log;
    ProgressMonitor pm{nullptr, 0, 100, 0};
    SocketParams sp{&pm};

    explicit Client(int port) {
        rest->put_IdleTimeoutMs(20000);
        XString host;
        host.setFromUtf8("127.0.0.1");
        // When an answer costs the connection, the next get() has to open a new one; the requests
        // after /lenchunked and /nolength rely on that.
        connected = rest->restConnect(host, port, false, true, nullptr, log);
    }
    ~Client() { rest->decRefCount(); }

    // Returns the status, -1 when no valid response header is read, or -2 when the head could not
    // be sent.
    int get(const char* path) {
        rest->m_omit.setAll(true);
        if (!rest->sendReqHeader2("GET", path, "", sp, 0, false, log)) return -2;
        return rest->readResponseHeader(sp, log);
    }
    // out is filled on failure too, with whatever had arrived by then.
    bool body(std::string& out) {
        DataBuffer b;
        const bool ok = rest->readResponseBody(b, nullptr, sp, log);
        out.assign(reinterpret_cast<const char*>(b.getData2()), b.getSize());
        return ok;
    }
    bool toStream(std::string& out) {
        ClsStream* stream = ClsStream::createNewCls();
        const bool ok = rest->readResponseToStream(*stream, false, sp, log);
        DataBuffer all;
        // The response is written to the stream completely before this loop drains it. A failed or
        // empty read also ends the loop, which could otherwise spin on a stream that doesn't
        // report its end. Bytes delivered before a failure are returned too, which EventStreams
        // depends on.
        while (!stream->get_EndOfStream()) {
            DataBuffer piece;
            if (!stream->ReadBytes(nullptr, piece) || piece.getSize() == 0) break;
            all.append(piece);
        }
        stream->decRefCount();
        out.assign(reinterpret_cast<const char*>(all.getData2()), all.getSize());
        return ok;
    }
    bool connected = false;
};

class RestResponse : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, so no client tries port 0.
    void SetUp() override { ASSERT_NE(server.port(), 0); }
    HostileServer server;
};

TEST_F(RestResponse, FramingOfLengthChunksAndClose) {
    Client c(server.port());
    ASSERT_TRUE(c.connected) << c.log.all();
    std::string body;

    // Chunking wins over the length; the connection is not trusted after.
    ASSERT_EQ(c.get("/lenchunked"), 200) << c.log.all();
    // The header says 3 bytes, the chunks carry 5 and 6. Reading by length would give "5\r\n"
    // instead of the 11 bytes of "hello world".
    ASSERT_TRUE(c.body(body)) << c.log.all();
    EXPECT_EQ(body, "hello world");
    ASSERT_EQ(c.get("/plain"), 200) << c.log.all();
    // Known once the next header is read: /plain came over a new connection.
    EXPECT_FALSE(c.rest->m_connectionReused);
    ASSERT_TRUE(c.body(body));
    EXPECT_EQ(body, "plain");

    // Chunk extensions and trailer fields are read; the connection goes on.
    ASSERT_EQ(c.get("/trailer"), 200);
    ASSERT_TRUE(c.body(body)) << c.log.all();
    EXPECT_EQ(body, "with trailer");
    // Trailer fields left unread would stand where this status line is expected.
    ASSERT_EQ(c.get("/304"), 304);
    EXPECT_TRUE(c.rest->m_connectionReused);
    // The header announces 10 bytes and none follow, so a client that waited for them would sit
    // until its idle timeout.
    ASSERT_TRUE(c.body(body));
    EXPECT_EQ(body, "");  // its Content-Length announces nothing to read
    ASSERT_EQ(c.get("/plain"), 200);
    EXPECT_TRUE(c.rest->m_connectionReused);
    ASSERT_TRUE(c.body(body));
    EXPECT_EQ(body, "plain");

    // No length and no chunking: the body lasts until the close.
    ASSERT_EQ(c.get("/nolength"), 200);
    // "until" comes first and " the close" 0.2 seconds later, so a pause must not count as the
    // end.
    ASSERT_TRUE(c.body(body)) << c.log.all();
    EXPECT_EQ(body, "until the close");

    // A close in mid-body is a failure, and the connection is gone.
    ASSERT_EQ(c.get("/midclose"), 200);
    // 10 of the 100 announced bytes arrive before the close.
    EXPECT_FALSE(c.body(body));
    EXPECT_TRUE(c.log.hasError("Failed to read response body.")) << c.log.all();
    EXPECT_EQ(c.rest->getSocket2(c.log), nullptr);
}

TEST_F(RestResponse, OversizedHeaderAndChunkLineFail) {
    Client big(server.port());
    // After 70000 bytes of padding the server holds the connection open for 30 seconds, longer
    // than the 20-second idle timeout. A close can't cause this failure, and the logged text tells
    // the size limit from a timeout.
    EXPECT_EQ(big.get("/bighead"), -1);
    EXPECT_TRUE(big.log.hasError("The response header passes its size limit.")) << big.log.all();
    EXPECT_EQ(big.rest->get_ResponseStatusCode(), -1);

    Client chunk(server.port());
    // The size line is 9000 times "a", a valid hex digit, so its length and not a bad character is
    // what gets refused.
    ASSERT_EQ(chunk.get("/bigchunk"), 200);
    std::string body;
    EXPECT_FALSE(chunk.body(body));
    EXPECT_TRUE(chunk.log.hasError("Failed to get next chunk size.")) << chunk.log.all();
    EXPECT_TRUE(chunk.log.hasError("The response body passes its size limit."));
}

TEST_F(RestResponse, CompressedBodies) {
    const std::string original = HostileServer::data("body");
    const std::string gz = HostileServer::data("gz");
    // Guards the comparisons below: had the tool printed nothing, an empty body would pass as
    // equal.
    ASSERT_GT(original.size(), 50000u);
    Client c(server.port());
    std::string body;
    // /gzipchunked cuts its data after 10 and after 7 more bytes, then every 1000, so the 10-byte
    // gzip header arrives apart from the compressed data.
    for (const char* path : {"/gzipchunked", "/gziplen", "/deflate"}) {
        ASSERT_EQ(c.get(path), 200) << path << c.log.all();
        ASSERT_TRUE(c.body(body)) << path << c.log.all();
        // Comparing inside EXPECT_TRUE keeps some 100000 bytes out of a failure message.
        EXPECT_TRUE(body == original) << path << " " << body.size();
    }
    // To a stream a chunked body arrives decompressed, one of known length
    // as it was sent.
    ASSERT_EQ(c.get("/gzipchunked"), 200);
    ASSERT_TRUE(c.toStream(body)) << c.log.all();
    EXPECT_TRUE(body == original);
    ASSERT_EQ(c.get("/gziplen"), 200);
    ASSERT_TRUE(c.toStream(body)) << c.log.all();
    EXPECT_TRUE(body == gz);

    // A body that does not inflate fails the read; it was read whole, so the
    // connection carries the next request.
    ASSERT_EQ(c.get("/badgzip"), 200);
    EXPECT_FALSE(c.body(body));
    EXPECT_TRUE(c.log.hasError("The response body does not decompress.")) << c.log.all();
    ASSERT_EQ(c.get("/plain"), 200);
    EXPECT_TRUE(c.rest->m_connectionReused);
    ASSERT_TRUE(c.body(body));
    EXPECT_EQ(body, "plain");
}

TEST_F(RestResponse, EventStreams) {
    std::string events;
    Client crlf(server.port());
    // The first chunk is 19 bytes, 10 for "event: a" and 9 for "data: 1" with their line ends. The
    // blank line that completes the event comes in the second chunk.
    ASSERT_EQ(crlf.get("/sse-crlf"), 200);
    EXPECT_TRUE(crlf.toStream(events)) << crlf.log.all();
    EXPECT_EQ(events, "event: a\r\ndata: 1\r\n\r\ndata: 2\r\nid: 7\r\n\r\n");

    // LF-only events come out with CR LF; a stream that lasts until the
    // close fails when the close comes, after delivering its events.
    Client lf(server.port());
    // The pieces split the blank line between "data: x\n" and "\n", and the field name between
    // "da" and "ta: z", so lines must be joined across reads.
    ASSERT_EQ(lf.get("/sse-lf"), 200);
    EXPECT_FALSE(lf.toStream(events));
    EXPECT_TRUE(lf.log.hasError("Failed to get event.")) << lf.log.all();
    EXPECT_EQ(events, "data: x\r\n\r\ndata: y\r\ndata: z\r\n\r\n");

    Client endless(server.port());
    ASSERT_EQ(endless.get("/sse-endless"), 200);
    EXPECT_FALSE(endless.toStream(events));
    EXPECT_TRUE(endless.log.hasError("An event of the event stream passes its size limit.")) << endless.log.all();
    // The event never reached its blank line, so none of its 1100000 bytes of data were passed on.
    EXPECT_EQ(events, "");
}

// The start line is curl's; the fields are curl's in another order.
TEST_F(RestResponse, RequestHeadMatchesCurl) {
    Client c(server.port());
    // curl sends Host, User-Agent and Accept by default; with these two set, both sides carry the
    // same fields.
    c.rest->addHeader("User-Agent", "lv-test", false, c.log);
    c.rest->addHeader("Accept", "*/*", false, c.log);
    c.rest->addQueryParam("a", "1", false, c.log);
    c.rest->addQueryParam("b", "x y", false, c.log);
    ASSERT_EQ(c.get("/plain"), 200) << c.log.all();
    std::string body;
    ASSERT_TRUE(c.body(body));
    // The server stores a head before it answers, so ours is complete here, and what is appended
    // later is curl's.
    const std::string ours = server.heads();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/plain?a=1&b=x%20y";
    EXPECT_EQ(toolOutput("curl -s -H 'User-Agent: lv-test' -H 'Accept: */*' '" + url + "'"), "plain");
    const std::string theirs = server.heads().substr(ours.size());
    auto lines = [](const std::string& head) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(head.substr(at, end - at));
        // Sorting starts at the second entry: the start line stays first and the order of the
        // fields stops mattering.
        if (out.size() > 1) std::sort(out.begin() + 1, out.end());
        return out;
    };
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(lines(ours), lines(theirs)) << ours << "--\n" << theirs;
    EXPECT_EQ(ours.substr(0, ours.find("\r\n")), "GET /plain?a=1&b=x%20y HTTP/1.1");
}

TEST_F(RestResponse, SilentServerTimesOut) {
    Client c(server.port());
    // Set after connecting, so it limits the wait for the answer. No branch of the script matches
    // /silent, which leaves the 30-second pause.
    c.rest->put_IdleTimeoutMs(1500);
    EXPECT_EQ(c.get("/silent"), -1);
    EXPECT_TRUE(c.log.hasError("The server did not respond in 1500 milliseconds.")) << c.log.all();
    EXPECT_TRUE(c.log.hasError("Try increasing the value of your Rest.IdleTimeoutMs property."));
    EXPECT_EQ(c.rest->getSocket2(c.log), nullptr);
}

}  // namespace
