// A TLS connection streamed to an output: a large file from openssl
// s_server compared byte for byte in bounded memory, and a python3 server
// that ends with or without close_notify, sends a forged record, or keeps
// the connection open for the byte limit and a failing output.
#include <gtest/gtest.h>

#include <string>

#include "../support/FileSink.h"
#include "../support/RecordingLog.h"
#include "TlsPeers.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"

using namespace tlstest;

namespace {

// After sending the file: "notify" sends close_notify and closes, "bare"
// closes the TCP connection without it, "forged" writes a record no key
// made, "hold" keeps the connection open.
const char* kPythonServer = R"PY(
import os, socket, ssl, sys, time
cert, key, path, mode, port = sys.argv[1:6]
data = open(path, 'rb').read()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(port))); s.listen(4)
while True:
    c, _ = s.accept()
    try:
        t = ctx.wrap_socket(c, server_side=True)
    except Exception:
        c.close()
        continue
    t.sendall(data)
    if mode == 'notify':
        t.unwrap().close()
    elif mode == 'bare':
        t.shutdown(socket.SHUT_RDWR)
        t.close()
    elif mode == 'forged':
        os.write(t.fileno(), b'\x17\x03\x03\x00\x20' + b'\x5a' * 32)
        time.sleep(10)
    else:
        time.sleep(10)
)PY";

struct Client {
    TlsSettings settings;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
    Socket2Ref s{Socket2Ref::createWithRef()};
    bool ok;
    explicit Client(int port) {
        ok = s->socket2Connect(StringBuffer("127.0.0.1"), port, true, settings, 5000, sp, log);
    }
};

class ReceiveToOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
    static void randomFile(const std::string& path, unsigned size) {
        ASSERT_EQ(runTool("head -c " + std::to_string(size) + " /dev/urandom > " + path).status, 0);
    }
};

}  // namespace

TEST_F(ReceiveToOutput, StreamsALargeFileInBoundedMemory) {
    const Pki& p = Pki::get();
    TempDir dir;
    const unsigned size = 24u * 1024 * 1024 + 77;
    randomFile(dir.file("big"), size);
    Peer server("sh -c 'cd " + dir.path() + " && exec openssl s_server -accept 127.0.0.1:PORT -WWW -cert " +
                p.file("srv.pem") + " -key " + p.file("srv.key") + " </dev/null >/dev/null 2>&1'");
    Client c(server.port());
    ASSERT_TRUE(c.ok) << c.log.all();
    unsigned sent = 0;
    ASSERT_TRUE(c.s->s2_SendString(StringBuffer("GET /big HTTP/1.0\r\n\r\n"), 0x4000, 5000, sent, c.log, c.sp));

    lvtest::FileSink sink(dir.file("got"), 0);
    bool writeFailed = true;
    unsigned rate = 0;
    uint64_t total = 0;
    const bool canResetPeak = lvtest::resetPeak();
    const long before = lvtest::peakKb();
    const bool ok = c.s->receiveToOutput(sink, 32768, 5000, nullptr, c.sp, writeFailed, rate, total, c.log);
    const long peak = lvtest::peakKb();
    sink.close();
    ASSERT_TRUE(ok) << c.log.all();
    EXPECT_FALSE(writeFailed);
    EXPECT_GT(total, uint64_t(size));
    EXPECT_EQ(sink.m_written, total);
    EXPECT_LE(sink.m_largest, 16384u) << "one record at a time";
    // The reply is a header block and then the file.
    const std::string head = dir.read("got").substr(0, 512);
    const size_t body = head.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(total - (body + 4), uint64_t(size));
    EXPECT_EQ(
        runTool("tail -c +" + std::to_string(body + 5) + " " + dir.file("got") + " | cmp - " + dir.file("big")).status,
        0);
    if (canResetPeak && before > 0) {
        EXPECT_LT(peak - before, 4 * 1024) << before << " -> " << peak;
    }
}

TEST_F(ReceiveToOutput, EndsAsThePeerEnds) {
    const Pki& p = Pki::get();
    TempDir dir;
    dir.write("server.py", kPythonServer);
    const unsigned size = 300000;
    randomFile(dir.file("data"), size);
    struct Case {
        const char* mode;
        uint64_t maxBytes;   // receiveToOutput_N when not 0
        uint64_t failAfter;  // the output fails past this many bytes
        bool ok, closeNotify, connClosed, fatal, writeFailed;
    } cases[] = {
        {"notify", 0, 0, true, true, false, false, false},
        // Without close_notify the end of the connection ends the stream,
        // as on a plain socket; the missing close_notify stays visible.
        {"bare", 0, 0, true, false, true, false, false},
        {"forged", 0, 0, false, false, false, true, false},
        {"hold", 1000, 0, true, false, false, false, false},
        {"hold", 0, 100000, false, false, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + " max " + std::to_string(k.maxBytes));
        Peer server("/usr/bin/python3 " + dir.file("server.py") + " " + p.file("srv.pem") + " " + p.file("srv.key") +
                    " " + dir.file("data") + " " + k.mode + " PORT");
        Client c(server.port());
        ASSERT_TRUE(c.ok) << c.log.all();
        lvtest::FileSink sink(dir.file("got"), k.failAfter);
        bool writeFailed = !k.writeFailed;
        unsigned rate = 0;
        uint64_t total = 0;
        const bool ok =
            k.maxBytes
                ? c.s->receiveToOutput_N(sink, 4096, k.maxBytes, 3000, nullptr, c.sp, writeFailed, rate, total, c.log)
                : c.s->receiveToOutput(sink, 4096, 3000, nullptr, c.sp, writeFailed, rate, total, c.log);
        sink.close();
        EXPECT_EQ(ok, k.ok) << c.log.all();
        EXPECT_EQ(writeFailed, k.writeFailed);
        EXPECT_EQ(c.sp.m_tlsCloseNotify, k.closeNotify);
        EXPECT_EQ(c.sp.m_connClosed, k.connClosed);
        EXPECT_EQ(c.sp.m_fatalError, k.fatal);
        EXPECT_EQ(c.s->totalReceived(), total);
        if (k.maxBytes) {
            // Stops after the piece that reached the limit.
            EXPECT_GE(total, k.maxBytes);
            EXPECT_LE(total, 16384u);
        } else if (k.failAfter) {
            EXPECT_LT(sink.m_written, k.failAfter + 16384);
        } else {
            EXPECT_EQ(total, uint64_t(size));
            EXPECT_EQ(runTool("cmp " + dir.file("got") + " " + dir.file("data")).status, 0);
        }
    }
}
