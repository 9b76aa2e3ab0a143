// Switching a plain connection to TLS: bytes the peer sent in the clear
// behind its go-ahead must never be read as protected data, and the
// connection's own socket, with its limits, carries TLS.
#include <gtest/gtest.h>

#include <string>

#include "TlsPeers.h"
#include "net/NetClock.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;

namespace {

// A python3 TLS server on the test certificate, listening on the port its
// first argument names; each connection runs session (lines indented for
// the try block) and is then closed.
std::string tlsServer(const TempDir& dir, const std::string& name, const std::string& session) {
    const Pki& p = Pki::get();
    dir.write(name,
              "import socket, ssl, sys\n"
              "ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
              "ls.bind(('127.0.0.1', int(sys.argv[1]))); ls.listen(4)\n"
              "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
              "ctx.load_cert_chain('" +
                  p.file("srv.pem") + "', '" + p.file("srv.key") +
                  "')\n"
                  "while True:\n"
                  "    c, _ = ls.accept()\n"
                  "    c.settimeout(20)\n"
                  "    try:\n" +
                  session +
                  "    except Exception:\n"
                  "        pass\n"
                  "    c.close()\n");
    return "/usr/bin/python3 " + dir.file(name) + " PORT";
}

// Its go-ahead line, then (in the same segment) what an attacker injected,
// then TLS; over TLS it says "protected".
std::string starttlsServer(const TempDir& dir, const std::string& injected) {
    std::string hex;
    static const char* kDigits = "0123456789abcdef";
    for (unsigned char ch : injected) hex += {kDigits[ch >> 4], kDigits[ch & 15]};
    return tlsServer(dir, "starttls.py",
                     "        c.sendall(b'220 go ahead\\r\\n' + bytes.fromhex(sys.argv[2]))\n"
                     "        t = ctx.wrap_socket(c, server_side=True)\n"
                     "        t.sendall(b'protected\\r\\n'); t.recv(10)\n") +
           " '" + hex + "'";
}

// After a go-ahead line when asked, reads n bytes over TLS and answers how
// many came.
std::string countingServer(const TempDir& dir, bool goAhead, unsigned n) {
    return tlsServer(dir, "count.py",
                     "        if sys.argv[2] == '1': c.sendall(b'220 go ahead\\r\\n')\n"
                     "        t = ctx.wrap_socket(c, server_side=True)\n"
                     "        got, n = 0, int(sys.argv[3])\n"
                     "        while got < n:\n"
                     "            d = t.recv(65536)\n"
                     "            if not d: break\n"
                     "            got += len(d)\n"
                     "        t.sendall(b'got %d\\r\\n' % got); t.recv(10)\n") +
           (goAhead ? " 1 " : " 0 ") + std::to_string(n);
}

}  // namespace

TEST(StartTls, TheConnectionsSocketCarriesTlsWithItsLimits) {
    // The upload limit is set before the connect; under TLS, implicit or
    // switched to, the connection's own socket holds the connection and
    // the limit goes on holding on it.
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    SChannelLumvek::registerFactory();
    Pki::get().trustCa();
    constexpr unsigned kBytes = 80000;
    constexpr int kBytesPerSec = 40000;
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "switched to TLS" : "implicit TLS");
        TempDir dir;
        Peer server(countingServer(dir, switched, kBytes));
        lvtest::RecordingLog log;
        _clsTls settings;
        settings.put_BandwidthThrottleUp(kBytesPerSec);
        Socket2Ref s(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        ASSERT_TRUE(s->socket2Connect(StringBuffer("127.0.0.1"), server.port(), !switched, settings, 5000, sp, log))
            << log.all();
        StringBuffer match("\r\n"), line;
        if (switched) {
            ASSERT_TRUE(s->receiveUntilMatchSb(match, line, 10000, sp, log));
            ASSERT_TRUE(s->convertToTls(StringBuffer("localhost"), settings, 10000, sp, log)) << log.all();
        }
        ASSERT_TRUE(s->isTls());
        EXPECT_EQ(s->getUnderlyingLumvekSocket2(), &s->tcpSocket());
        StringBuffer address;
        int peerPort = 0;
        EXPECT_TRUE(s->tcpSocket().GetPeerName(address, peerPort));
        EXPECT_EQ(peerPort, server.port());

        DataBuffer payload;
        ASSERT_TRUE(payload.appendCharN('x', kBytes));
        unsigned sent = 0;
        const uint64_t start = lvMonotonicMs();
        ASSERT_TRUE(s->s2_SendBytes(payload, 0x4000, false, 20000, sent, log, sp)) << log.all();
        const uint64_t elapsedMs = lvMonotonicMs() - start;
        line.clear();
        ASSERT_TRUE(s->receiveUntilMatchSb(match, line, 20000, sp, log)) << log.all();
        EXPECT_STREQ(line.getString(), "got 80000\r\n");
        // Two seconds at the limit; unlimited it takes milliseconds.
        EXPECT_GE(elapsedMs, 1000u);
        s->sockClose(true, true, 300, log, nullptr, false);
        EXPECT_TRUE(s->tcpSocket().isInvalidSocket());
    }
}

TEST(StartTls, BytesAheadOfTheHandshakeFailTheConversion) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    SChannelLumvek::registerFactory();
    Pki::get().trustCa();
    const struct {
        const char* what;
        std::string injected;
    } cases[] = {
        {"nothing ahead", ""},
        {"a command behind the go-ahead", "250 INJECTED\r\n"},
        {"one byte", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Peer server(starttlsServer(dir, c.injected));
        lvtest::RecordingLog log;
        _clsTls settings;
        Socket2Ref s(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        ASSERT_TRUE(s->socket2Connect(StringBuffer("127.0.0.1"), server.port(), false, settings, 5000, sp, log));
        // The go-ahead and whatever came with it are read in one receive;
        // the match leaves the rest buffered.
        StringBuffer match("\r\n"), line;
        ASSERT_TRUE(s->receiveUntilMatchSb(match, line, 10000, sp, log));
        EXPECT_STREQ(line.getString(), "220 go ahead\r\n");
        const bool ok = s->convertToTls(StringBuffer("localhost"), settings, 10000, sp, log);
        StringBuffer next;
        if (c.injected.empty()) {
            ASSERT_TRUE(ok) << log.all();
            ASSERT_TRUE(s->receiveUntilMatchSb(match, next, 10000, sp, log)) << log.all();
            EXPECT_STREQ(next.getString(), "protected\r\n");
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(s->isTls());
        EXPECT_TRUE(log.hasError("Unprotected bytes arrived before the TLS handshake")) << log.all();
        EXPECT_EQ(log.valueOf("numPlaintextBytes"), std::to_string(c.injected.size()));
        // The injected bytes are gone: nothing of them can be read later.
        DataBuffer rest;
        s->receiveBytes2a(rest, 4096, 300, sp, log);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.getData2()), rest.getSize()).find("INJECTED"),
                  std::string::npos);
    }
}
