// ConnectFailReason of the server handshake at each step it can fail, with
// a scripted client that speaks just enough TLS 1.2 to go wrong there.
#include <gtest/gtest.h>

#include <thread>

#include "../support/RecordingLog.h"
#include "TlsPeers.h"
#include "TlsTestSupport.h"
#include "keys/PublicKey.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsServerHandshake.h"

using namespace tlstest;

namespace {

// Modes: close (connects and leaves), ssl2 (an SSL 2.0 hello), v13 (offers
// TLS 1.3 only); the rest send a ClientHello, read up to ServerHelloDone
// and then: hangup (closes), certurl (a CertificateUrl), badkx (an empty
// ClientKeyExchange), nokx (a Finished instead), nocert (an empty
// Certificate and a key exchange), badverify (a certificate, a key exchange
// and a CertificateVerify that signs nothing), badfin (a full X25519 key
// exchange, then a Finished with the wrong verify data).
const char* kScript = R"PY(
import os, socket, struct, sys
port, mode, cert = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(('127.0.0.1', port)); s.settimeout(20)
def rec(body): return b'\x16\x03\x03' + struct.pack('>H', len(body)) + body
def hs(t, body): return bytes([t]) + len(body).to_bytes(3, 'big') + body
def ext(t, d): return struct.pack('>HH', t, len(d)) + d
def vec2(d): return struct.pack('>H', len(d)) + d
def drain():  # until the server closes
    try:
        while s.recv(65536): pass
    except OSError: pass
if mode == 'close':
    s.close(); sys.exit(0)
if mode == 'ssl2':
    body = b'\x01\x03\x01' + struct.pack('>HHH', 3, 0, 16) + b'\x00\xc0\x2f' + os.urandom(16)
    s.sendall(bytes([0x80, len(body)]) + body); drain(); sys.exit(0)
exts = ext(10, vec2(b'\x00\x1d')) + ext(11, b'\x01\x00') + ext(13, vec2(b'\x08\x04\x04\x01'))
if mode == 'v13': exts += ext(43, b'\x02\x03\x04')
hello = hs(1, b'\x03\x03' + os.urandom(32) + b'\x00' + vec2(b'\xc0\x2f') + b'\x01\x00' + vec2(exts))
s.sendall(rec(hello))
buf = msgs = b''
done = False
byType = {}
while not done:
    while len(buf) < 5 or len(buf) < 5 + struct.unpack('>H', buf[3:5])[0]:
        d = s.recv(65536)
        if not d: sys.exit(3)
        buf += d
    n = struct.unpack('>H', buf[3:5])[0]
    if buf[0] != 22: sys.exit(4)
    msgs += buf[5:5 + n]; buf = buf[5 + n:]
    i = 0
    while i + 4 <= len(msgs):
        t, l = msgs[i], int.from_bytes(msgs[i + 1:i + 4], 'big')
        if i + 4 + l > len(msgs): break
        done = done or t == 14
        byType[t] = msgs[i + 4:i + 4 + l]
        i += 4 + l
if mode == 'hangup':
    s.close(); sys.exit(0)
if mode == 'badfin':  # a full X25519 exchange, then a Finished whose verify data is wrong
    import hmac, hashlib
    from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives import serialization
    def prf(secret, label, seed, n):
        out, a = b'', label + seed
        while len(out) < n:
            a = hmac.new(secret, a, hashlib.sha256).digest()
            out += hmac.new(secret, a + label + seed, hashlib.sha256).digest()
        return out[:n]
    clientRandom = hello[6:38]
    serverRandom = byType[2][2:34]
    ske = byType[12]
    peer = X25519PublicKey.from_public_bytes(ske[4:4 + ske[3]])
    mine = X25519PrivateKey.generate()
    pub = mine.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    master = prf(mine.exchange(peer), b'master secret', clientRandom + serverRandom, 48)
    block = prf(master, b'key expansion', serverRandom + clientRandom, 40)
    key, iv = block[0:16], block[32:36]
    s.sendall(rec(hs(16, bytes([len(pub)]) + pub)) + b'\x14\x03\x03\x00\x01\x01')
    fin = hs(20, bytes(12))
    nonce = bytes(8)
    aad = bytes(8) + b'\x16\x03\x03' + struct.pack('>H', len(fin))
    body = nonce + AESGCM(key).encrypt(iv + nonce, fin, aad)
    s.sendall(b'\x16\x03\x03' + struct.pack('>H', len(body)) + body)
    alert = b''
    while len(alert) < 7:
        d = s.recv(7 - len(alert))
        if not d: break
        alert += d
    print('alert', alert[6] if len(alert) == 7 and alert[0] == 21 else -1)
    drain(); sys.exit(0)
kx = hs(16, b'\x20' + os.urandom(32))
der = open(cert, 'rb').read()
out = {
    'certurl': hs(21, b'\x00' + vec2(vec2(b'http://127.0.0.1/client.der') + b'\x01' + os.urandom(20))),
    'badkx': hs(16, b'\x00'),
    'nokx': hs(20, os.urandom(12)),
    'nocert': hs(11, b'\x00\x00\x00') + kx,
    'badverify': hs(11, (len(der) + 3).to_bytes(3, 'big') + len(der).to_bytes(3, 'big') + der) + kx +
                 hs(15, b'\x08\x04' + vec2(os.urandom(256))),
}[mode]
s.sendall(rec(out))
drain()
)PY";

// One run's outcome. The script's thread writes clientSaw and the server side writes the rest;
// serveScript joins the thread before it returns, so the caller reads all of it without a lock.
struct Result {
    bool ok = false;
    unsigned reason = 0;
    lvtest::RecordingLog log;
    std::string clientSaw;  // what the script printed
};

// Our server (RSA, optionally asking for a client certificate) accepts one
// connection from the script in the given mode.
void serveScript(const std::string& mode, bool requestCert, Result& r) {
    const Pki& p = Pki::get();
    TempDir dir;
    // The script is run from this folder, so dir has to stay in scope until the client thread is
    // joined.
    dir.write("client.py", kScript);
    TlsServerConfig config;
    config.m_chain.push_back(p.bytes("srv.der"));
    _lvPublicKey key;
    LogNull quiet;
    key.loadAnyDer(p.bytes("srv.key.der"), quiet);
    // The config holds only a pointer, so key must outlive the acceptTls call.
    config.m_key = &key;
    // Requested and required go together: with a request alone, the empty Certificate of "nocert"
    // would not have to end the handshake.
    config.m_requestClientCert = config.m_requireClientCert = requestCert;
    TlsSettings settings;
    int port = 0;
    // Listening starts before the client thread does, so the port is known for the command line
    // and an early connection waits in the backlog instead of being refused.
    const int fd = listenLoopback(1, port);
    std::thread client([&] {
        r.clientSaw = runTool("/usr/bin/python3 " + dir.file("client.py") + " " + std::to_string(port) + " " + mode +
                              " " + p.file("client.der"))
                          .out;
    });
    // Waits at most 20 seconds, as a bare accept would block for good if the script never started.
    // In that case conn is -1, and r keeps ok false and reason 0, a number that no test expects.
    pollfd pfd{fd, POLLIN, 0};
    const int conn = poll(&pfd, 1, 20000) == 1 ? accept(fd, nullptr, nullptr) : -1;
    if (conn >= 0) {
        LumvekSocket accepted(conn, AF_INET);
        accepted.setNonBlocking();
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        r.ok = channel.acceptTls(accepted, config, settings, settings, 10000, sp, r.log);
        // Copied out here because sp ends with this block, while the caller needs the number
        // later.
        r.reason = sp.m_connectFailReason;
        // Runs after a failed handshake too. The channel and the socket then go out of scope
        // before the join, which matters because the script's drain() reads until the server
        // closes or its own 20 second timeout passes.
        channel.closeChannel(true, false, 300, r.log);
    }
    client.join();
    close(fd);
}

}  // namespace

TEST(ServerFailReasons, EachStepHasItsNumber) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // "badverify" sends a genuine client certificate. Its issuer has to be trusted for the
    // handshake to get as far as the worthless signature.
    Pki::get().trustCa();
    // A row holds the mode, whether a client certificate is requested, the expected number and a
    // text the log must contain. "certurl" is there twice because its number must not depend on
    // the request, while "nocert" and "badverify" need the request for the client's certificate to
    // matter. An empty text, as for "hangup", means that only the number is checked.
    const struct {
        const char* mode;
        bool requestCert;
        unsigned reason;
        const char* logged;
    } cases[] = {
        {"close", false, 119, "Failed to receive ClientHello."},
        {"ssl2", false, 125, "Cannot accept SSL 2.0 connections."},
        {"v13", false, 117, "does not allow"},
        {"hangup", false, 109, ""},
        {"certurl", false, 122, "such a certificate is not fetched"},
        {"certurl", true, 122, "such a certificate is not fetched"},
        {"badkx", false, 123, "Invalid ClientKeyExchange."},
        {"nokx", false, 102, "Expected to receive the ClientKeyExchange message."},
        {"nocert", true, 121, "the client provided none"},
        {"badverify", true, 124, "The client's CertificateVerify is not valid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.requestCert ? ", certificate requested" : ""));
        // New for each row, so an error logged by an earlier mode cannot satisfy hasError for this
        // one.
        Result r;
        serveScript(c.mode, c.requestCert, r);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.reason) << r.log.all();
        if (*c.logged) {
            EXPECT_TRUE(r.log.hasError(c.logged)) << r.log.all();
        }
    }
}

// A Finished that decrypts but carries the wrong verify data is answered
// with decrypt_error, as RFC 5246 7.2.2 says.
TEST(ServerFailReasons, WrongFinishedIsADecryptError) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    Result r;
    // The script does a real key exchange so that its record decrypts and the server gets as far
    // as comparing the verify data, which is twelve zero bytes. Its key block is 40 bytes, two
    // 16-byte keys and then two 4-byte IVs, so the client's key is bytes 0 to 15 and its IV bytes
    // 32 to 35.
    serveScript("badfin", false, r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, 116u) << r.log.all();
    EXPECT_TRUE(r.log.hasError("The client's Finished is not valid.")) << r.log.all();
    // The script reads 7 bytes: a 5-byte record header, the alert level and the description, which
    // it prints. 51 is decrypt_error; a short read or a record of another type would print -1. The
    // alert can be read without keys because the server has not yet switched its own sending to
    // encryption.
    EXPECT_EQ(r.clientSaw, "alert 51\n") << r.log.all();
}

// A ClientHello that arrives whole while every send fails: the server's
// flight cannot go out.
TEST(ServerFailReasons, AFlightThatCannotBeSent) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // Only sending is replaced. Reading still comes from MemoryTransport, which is handed the
    // ClientHello record through the inherited constructor.
    struct DeadSend : MemoryTransport {
        using MemoryTransport::MemoryTransport;
        bool tlsSendBytes(const unsigned char*, unsigned, unsigned, LogBase&) override { return false; }
    };
    // TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256, x25519, uncompressed points,
    // rsa_pss_rsae_sha256 and rsa_pkcs1_sha256.
    const std::string exts(
        "\x00\x0a\x00\x04\x00\x02\x00\x1d"
        "\x00\x0b\x00\x02\x01\x00"
        "\x00\x0d\x00\x06\x00\x04\x08\x04\x04\x01",
        24);
    // The lengths are spelled out for these literals because they contain zero bytes, at which a
    // plain C string would end. The message is built from the inside out, since each length field
    // needs the finished size of what it covers: exts is 24 bytes, body 2 + 32 + 7 + 2 + 24 = 67,
    // hello 4 + 67 = 71 and record 5 + 71 = 76.
    std::string body("\x03\x03", 2);
    body += std::string(32, '\x5a');
    // An empty session id, a list of one suite (2 bytes, c02f) and one compression method, null.
    body += std::string("\x00\x00\x02\xc0\x2f\x01\x00", 7);
    body += char(exts.size() >> 8);
    body += char(exts.size() & 0xff);
    body += exts;
    // A handshake length has three bytes. The literal holds the message type and the zero high
    // byte, and the two lines below add the rest, 0 and 67.
    std::string hello("\x01\x00", 2);
    hello += char(body.size() >> 8);
    hello += char(body.size() & 0xff);
    hello += body;
    // The record header says 3.1 while the hello inside says 3.3. A first ClientHello may do that
    // for the sake of old servers, and the version offered is the one in the hello.
    std::string record("\x16\x03\x01", 3);
    record += char(hello.size() >> 8);
    record += char(hello.size() & 0xff);
    record += hello;

    TlsServerConfig config;
    config.m_chain.push_back(Pki::get().bytes("srv.der"));
    _lvPublicKey key;
    lvtest::RecordingLog log;
    ASSERT_TRUE(key.loadAnyDer(Pki::get().bytes("srv.key.der"), log));
    config.m_key = &key;
    TlsProtocol engine;
    // The handshake is driven here without SChannelLumvek, so the test has to prepare the engine
    // itself before the run.
    engine.tlsClearAll(true, log);
    DeadSend transport(record);
    TlsServerHandshake hs(engine, config);
    EXPECT_FALSE(hs.run(transport, 5000, log));
    // Read from the handshake object itself, as there is no SocketParams here to carry the number.
    EXPECT_EQ(hs.m_failReason, 120u) << log.all();
}
