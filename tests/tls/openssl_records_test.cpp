// Records exchanged by openssl s_client and s_server on loopback, captured by
// a relay: the engine derives the keys from the secrets the client logged,
// decrypts both directions, checks both Finished messages and seals records
// that match openssl's byte for byte where the nonce is deterministic.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "../support/RecordingLog.h"
#include "tls/TlsKeyDerivation.h"
#include "TlsTestSupport.h"
#include "TestPaths.h"

using namespace tlstest;

namespace {

// Replays recorded openssl sessions through the engine in both roles, without a live handshake.
// runCapture fills a Capture with the two byte streams and the logged secrets; the stream helpers
// separate the plaintext handshake from the encrypted records, which a MemoryTransport then feeds
// to an engine keyed from those secrets. Reading a Finished message adds it to that engine's
// transcript, and later steps take their transcript and the Finished bytes from there, so the
// steps of a test cannot be reordered. New engines are made where record numbering has to start
// again at zero.
struct Capture {
    std::string c2s, s2c;
    std::map<std::string, std::string> secrets;  // keylog label -> secret bytes
    std::string clientRandom;
};

bool runCapture(const TempDir& dir, const char* version, const char* cipher, Capture& cap) {
    const ToolResult r = runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/tls/openssl_capture.py '" +
                                 dir.path() + "' " + version + " " + cipher + " 2>&1");
    if (r.status != 0) {
        ADD_FAILURE() << r.out;
        return false;
    }
    cap.c2s = dir.read("c2s.bin");
    cap.s2c = dir.read("s2c.bin");
    std::istringstream keylog(dir.read("keylog.txt"));
    std::string label, random, secret;
    // A keylog line is label, client random and secret. For a comment line the rest is read into
    // label merely to drop it. A label that occurs twice keeps its last secret.
    while (keylog >> label) {
        if (label[0] == '#') {
            std::getline(keylog, label);
            continue;
        }
        keylog >> random >> secret;
        cap.secrets[label] = fromHex(secret);
        cap.clientRandom = fromHex(random);
    }
    return !cap.c2s.empty() && !cap.s2c.empty();
}

struct WireRecord {
    int type;
    size_t offset;  // of the header in the stream
    std::string body;
};

// Walks the headers: one type byte, two version bytes and a two-byte big-endian length. The bytes
// 14 03 03 00 01 01 give type 20 with a one-byte body, and the next record starts six bytes on. A
// record cut off at the end of the stream is left out.
std::vector<WireRecord> splitRecords(const std::string& s) {
    std::vector<WireRecord> out;
    for (size_t pos = 0; pos + 5 <= s.size();) {
        const size_t len = (size_t((unsigned char)s[pos + 3]) << 8) | (unsigned char)s[pos + 4];
        if (pos + 5 + len > s.size()) break;
        out.push_back({(unsigned char)s[pos], pos, s.substr(pos + 5, len)});
        pos += 5 + len;
    }
    return out;
}

// The plaintext handshake messages before the first ChangeCipherSpec, and
// where the bytes after that record start.
std::string clearHandshake(const std::string& stream, size_t& afterCcs) {
    std::string hs;
    // Without a ChangeCipherSpec the encrypted part is empty, not the whole stream.
    afterCcs = stream.size();
    for (const WireRecord& r : splitRecords(stream)) {
        if (r.type == kTlsChangeCipherSpec) {
            // Five header bytes and the single body byte of ChangeCipherSpec.
            afterCcs = r.offset + 6;
            break;
        }
        // Bodies are joined without regard to record edges, because a message may span records and
        // a record may hold several messages.
        if (r.type == kTlsHandshake) hs += r.body;
    }
    return hs;
}

// The first handshake message of a run of messages.
std::string firstMessage(const std::string& hs) {
    // The length is the three bytes after the type and does not count the four-byte header: 01 00
    // 01 fc gives 508, so 512 bytes are returned. hs must hold at least four bytes.
    const size_t len =
        (size_t((unsigned char)hs[1]) << 16) | (size_t((unsigned char)hs[2]) << 8) | (unsigned char)hs[3];
    return hs.substr(0, 4 + len);
}

std::string str(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }

// Reads application data until the peer's close_notify.
std::string readAllAppData(TlsProtocol& engine, MemoryTransport& t, lvtest::RecordingLog& log) {
    DataBuffer all;
    // Stops on close_notify or on a failed read, so callers check m_closeNotifyReceived to tell
    // the two apart.
    while (!engine.m_closeNotifyReceived && engine.receiveApplicationData(t, all, 1000, log)) {}
    return str(all);
}

struct Tls12Case {
    const char* openssl;
    uint16_t suite;
    bool deterministicNonce;  // ChaCha20-Poly1305: nonce from the sequence number
};

class OpensslTls12 : public ::testing::TestWithParam<Tls12Case> {};

TEST_P(OpensslTls12, DecryptsBothDirectionsAndChecksFinished) {
    const Tls12Case& c = GetParam();
    TempDir dir;
    Capture cap;
    ASSERT_TRUE(runCapture(dir, "tls1_2", c.openssl, cap));
    ASSERT_EQ(cap.secrets.count("CLIENT_RANDOM"), 1u);
    // In TLS 1.2 the CLIENT_RANDOM line carries the master secret, so the engines skip the key
    // exchange and start at deriveKeys.
    const std::string master = cap.secrets["CLIENT_RANDOM"];
    size_t c2sEnc = 0, s2cEnc = 0;
    const std::string clientHs = clearHandshake(cap.c2s, c2sEnc);
    const std::string serverHs = clearHandshake(cap.s2c, s2cEnc);
    const std::string clientHello = firstMessage(clientHs);
    // The random sits at offset 6, after the four-byte message header and two version bytes. The
    // match shows that the logged secret belongs to this session.
    ASSERT_EQ(clientHello.substr(6, 32), cap.clientRandom);
    // ClientHello, the server's flight, then ClientKeyExchange.
    const std::string transcript = clientHello + serverHs + clientHs.substr(clientHello.size());

    // Builds an engine in the state just after both ChangeCipherSpec records. The second parameter
    // is the transcript so far, to which messages read later are added. deriveKeys only prepares
    // pending parameters; they take effect when the two install calls move them into place. With
    // asServer the engine reads with the client's keys.
    auto engineFor = [&](bool asServer, const std::string& incoming) {
        std::unique_ptr<TlsProtocol> e(new TlsProtocol);
        lvtest::RecordingLog log;
        e->m_majorVersion = 3;
        e->m_minorVersion = 3;
        const unsigned char id[2] = {(unsigned char)(c.suite >> 8), (unsigned char)c.suite};
        EXPECT_TRUE(e->setNegotiatedCipherSuite(id, log));
        setBytes(e->m_clientRandom, cap.clientRandom);
        setBytes(e->m_serverRandom, serverHs.substr(6, 32));
        setBytes(e->m_masterSecret, master);
        setBytes(e->m_handshakeTranscript, incoming);
        EXPECT_TRUE(e->deriveKeys(!asServer, log)) << log.all();
        e->installNewIncomingParams(std::move(e->m_pendingIncoming));
        e->installNewOutgoingParams(std::move(e->m_pendingOutgoing));
        return e;
    };

    // Client to server, read as the server would.
    lvtest::RecordingLog log;
    std::unique_ptr<TlsProtocol> server = engineFor(true, transcript);
    MemoryTransport c2s(cap.c2s.substr(c2sEnc));
    TlsIncomingSummary summary;
    ASSERT_TRUE(server->readHandshakeMessages(summary, false, c2s, 1000, log)) << log.all();
    // The dequeued message carries a reference that the caller must drop with decRefCount after
    // its last use.
    TlsHandshakeMessage* msg = server->dqHandshakeMessage(kHsFinished, log);
    ASSERT_NE(msg, nullptr);
    DataBuffer expected;
    // The received Finished is already in the transcript at this point, so the hash has to stop
    // before it.
    ASSERT_TRUE(server->calcFinishedVerifyData(true, false, expected, log));
    EXPECT_EQ(hexOf(static_cast<TlsFinished*>(msg)->m_verifyData), hexOf(expected));
    msg->decRefCount();
    DataBuffer request;
    ASSERT_TRUE(server->receiveApplicationData(c2s, request, 1000, log)) << log.all();
    EXPECT_EQ(str(request), "GET / HTTP/1.0\r\n\r\n");

    // Server to client; the transcript now ends with the client Finished.
    std::unique_ptr<TlsProtocol> client = engineFor(false, str(server->m_handshakeTranscript));
    MemoryTransport s2c(cap.s2c.substr(s2cEnc));
    TlsIncomingSummary summary2;
    ASSERT_TRUE(client->readHandshakeMessages(summary2, false, s2c, 1000, log)) << log.all();
    msg = client->dqHandshakeMessage(kHsFinished, log);
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(client->calcFinishedVerifyData(false, false, expected, log));
    EXPECT_EQ(hexOf(static_cast<TlsFinished*>(msg)->m_verifyData), hexOf(expected));
    msg->decRefCount();
    const std::string page = readAllAppData(*client, s2c, log);
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.0 200 ok"), 0) << page.substr(0, 40);
    EXPECT_TRUE(client->m_closeNotifyReceived);

    // Our own sealing: the client Finished record again, under fresh client
    // keys. With a nonce from the sequence number it must be openssl's
    // record byte for byte; otherwise the server side must open it.
    std::unique_ptr<TlsProtocol> resend = engineFor(false, transcript);
    const std::string finishedRecord = cap.c2s.substr(c2sEnc, 5 + splitRecords(cap.c2s.substr(c2sEnc))[0].body.size());
    DataBuffer sealed;
    // What the server engine added to the transcript beyond the known part is the decrypted
    // Finished message.
    const std::string finishedMsg = str(server->m_handshakeTranscript).substr(transcript.size());
    ASSERT_TRUE(resend->m_currentOutgoing->sealRecord(kTlsHandshake, 3, 3,
                                                      reinterpret_cast<const unsigned char*>(finishedMsg.data()),
                                                      unsigned(finishedMsg.size()), sealed, log));
    if (c.deterministicNonce) {
        EXPECT_EQ(toHex(str(sealed)), toHex(finishedRecord));
    }
    // server has moved past record number zero, so a new engine is needed to open this record.
    std::unique_ptr<TlsProtocol> reader = engineFor(true, transcript);
    MemoryTransport again(str(sealed));
    ASSERT_TRUE(reader->readTlsRecord(again, 1000, log)) << log.all();
    EXPECT_EQ(str(reader->m_record.content), finishedMsg);
}

// The rows cover AES-GCM, ChaCha20-Poly1305 and CBC with SHA-1, SHA-384 and SHA-256 MACs; the last
// uses RSA key exchange, where the server sends no ServerKeyExchange.
INSTANTIATE_TEST_SUITE_P(Suites, OpensslTls12,
                         ::testing::Values(Tls12Case{"ECDHE-RSA-AES128-GCM-SHA256", 0xC02F, false},
                                           Tls12Case{"ECDHE-RSA-AES256-GCM-SHA384", 0xC030, false},
                                           Tls12Case{"ECDHE-RSA-CHACHA20-POLY1305", 0xCCA8, true},
                                           Tls12Case{"ECDHE-RSA-AES128-SHA", 0xC013, false},
                                           Tls12Case{"ECDHE-RSA-AES256-SHA384", 0xC028, false},
                                           Tls12Case{"AES128-SHA256", 0x003C, false}));

struct Tls13Case {
    const char* name;
    uint16_t suite;
};

class OpensslTls13 : public ::testing::TestWithParam<Tls13Case> {};

TEST_P(OpensslTls13, DecryptsHandshakeAndApplicationRecords) {
    const Tls13Case& c = GetParam();
    TempDir dir;
    Capture cap;
    ASSERT_TRUE(runCapture(dir, "tls1_3", c.name, cap));
    for (const char* label : {"CLIENT_HANDSHAKE_TRAFFIC_SECRET", "SERVER_HANDSHAKE_TRAFFIC_SECRET",
                              "CLIENT_TRAFFIC_SECRET_0", "SERVER_TRAFFIC_SECRET_0"})
        ASSERT_EQ(cap.secrets.count(label), 1u) << label;
    size_t c2sEnc = 0, s2cEnc = 0;
    // Only the two hellos travel in the clear. ChangeCipherSpec changes no keys in TLS 1.3 and
    // serves here just to find where the encrypted records begin.
    const std::string clientHello = firstMessage(clearHandshake(cap.c2s, c2sEnc));
    const std::string serverHello = firstMessage(clearHandshake(cap.s2c, s2cEnc));
    lvtest::RecordingLog log;

    // Makes an engine that is keyed for reading only: it derives the peer's write pair from the
    // named secret and installs the incoming direction. A server therefore fills the client's pair
    // and a client the server's.
    auto engineWith = [&](bool asServer, const char* inLabel) {
        std::unique_ptr<TlsProtocol> e(new TlsProtocol);
        e->m_majorVersion = 3;
        e->m_minorVersion = 4;
        e->m_isServer = asServer;
        const unsigned char id[2] = {(unsigned char)(c.suite >> 8), (unsigned char)c.suite};
        EXPECT_TRUE(e->setNegotiatedCipherSuite(id, log));
        const int h = e->m_cipherSuite.prfHashId();
        DataBuffer& key = asServer ? e->m_clientWriteKey : e->m_serverWriteKey;
        DataBuffer& iv = asServer ? e->m_clientWriteIv : e->m_serverWriteIv;
        EXPECT_TRUE(Tls13KeySchedule::trafficKeys(h, bytesOf(cap.secrets[inLabel]), unsigned(e->m_cipherSuite.keyLen),
                                                  key, iv, log));
        EXPECT_TRUE(e->installTls13Keys(true, false, log)) << log.all();
        return e;
    };

    // The server's encrypted flight under its handshake keys.
    std::unique_ptr<TlsProtocol> client = engineWith(false, "SERVER_HANDSHAKE_TRAFFIC_SECRET");
    // Has to be set before reading, since the messages read are added behind it and Finished
    // covers everything from the ClientHello on.
    setBytes(client->m_handshakeTranscript, clientHello + serverHello);
    MemoryTransport s2c(cap.s2c.substr(s2cEnc));
    TlsIncomingSummary summary;
    // This is the order on the wire. EncryptedExtensions comes before them and is not taken from
    // the queue here.
    for (int type : {kHsCertificate, kHsCertificateVerify, kHsFinished}) {
        ASSERT_TRUE(client->readHandshakeMessages(summary, false, s2c, 1000, log)) << log.all();
        TlsHandshakeMessage* msg = client->dqHandshakeMessage(type, log);
        ASSERT_NE(msg, nullptr) << type;
        if (type == kHsCertificate) {
            auto* certs = static_cast<TlsCertificates*>(msg);
            ASSERT_EQ(certs->getNumCertificates(), 1u);
            EXPECT_EQ(certs->getCertificateDer(0)->byteAt(0), 0x30);
        }
        if (type == kHsFinished) {
            DataBuffer expected;
            // The length recorded at Finished leaves that message out of the hash, although the
            // transcript already contains it.
            ASSERT_TRUE(Tls13KeySchedule::finishedVerifyData(
                client->m_cipherSuite.prfHashId(), bytesOf(cap.secrets["SERVER_HANDSHAKE_TRAFFIC_SECRET"]),
                client->m_handshakeTranscript.getData2(), client->m_transcriptLenAtFinished, expected, log));
            EXPECT_EQ(hexOf(static_cast<TlsFinished*>(msg)->m_verifyData), hexOf(expected));
        }
        msg->decRefCount();
    }
    // Saved before the session tickets are read, because the client's Finished covers the
    // transcript up to here.
    const std::string throughServerFinished = str(client->m_handshakeTranscript);

    // Then its application keys: session tickets are dropped, the page and
    // the close_notify come through.
    const int h = client->m_cipherSuite.prfHashId();
    // The new pair overwrites the handshake keys, which is only right once the server's Finished
    // has been read; it takes effect at the install call.
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(h, bytesOf(cap.secrets["SERVER_TRAFFIC_SECRET_0"]),
                                              unsigned(client->m_cipherSuite.keyLen), client->m_serverWriteKey,
                                              client->m_serverWriteIv, log));
    ASSERT_TRUE(client->installTls13Keys(true, false, log));
    const std::string page = readAllAppData(*client, s2c, log);
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.0 200 ok"), 0) << log.all();
    EXPECT_TRUE(client->m_closeNotifyReceived);

    // The client's Finished under its handshake keys, then its request.
    std::unique_ptr<TlsProtocol> server = engineWith(true, "CLIENT_HANDSHAKE_TRAFFIC_SECRET");
    setBytes(server->m_handshakeTranscript, throughServerFinished);
    MemoryTransport c2s(cap.c2s.substr(c2sEnc));
    TlsIncomingSummary summary2;
    ASSERT_TRUE(server->readHandshakeMessages(summary2, false, c2s, 1000, log)) << log.all();
    TlsHandshakeMessage* fin = server->dqHandshakeMessage(kHsFinished, log);
    ASSERT_NE(fin, nullptr);
    DataBuffer expected;
    // The saved transcript is used because the server engine's own one now ends with the client's
    // Finished.
    ASSERT_TRUE(
        Tls13KeySchedule::finishedVerifyData(h, bytesOf(cap.secrets["CLIENT_HANDSHAKE_TRAFFIC_SECRET"]),
                                             reinterpret_cast<const unsigned char*>(throughServerFinished.data()),
                                             unsigned(throughServerFinished.size()), expected, log));
    EXPECT_EQ(hexOf(static_cast<TlsFinished*>(fin)->m_verifyData), hexOf(expected));
    fin->decRefCount();
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(h, bytesOf(cap.secrets["CLIENT_TRAFFIC_SECRET_0"]),
                                              unsigned(server->m_cipherSuite.keyLen), server->m_clientWriteKey,
                                              server->m_clientWriteIv, log));
    ASSERT_TRUE(server->installTls13Keys(true, false, log));
    DataBuffer request;
    ASSERT_TRUE(server->receiveApplicationData(c2s, request, 1000, log)) << log.all();
    EXPECT_EQ(str(request), "GET / HTTP/1.0\r\n\r\n");

    // Sealing the client Finished ourselves gives openssl's record exactly.
    std::unique_ptr<TlsProtocol> sender(new TlsProtocol);
    // The sender stays in the default client role, so installing the outgoing direction uses the
    // client's write pair.
    sender->m_cipherSuite = client->m_cipherSuite;
    ASSERT_TRUE(Tls13KeySchedule::trafficKeys(h, bytesOf(cap.secrets["CLIENT_HANDSHAKE_TRAFFIC_SECRET"]),
                                              unsigned(sender->m_cipherSuite.keyLen), sender->m_clientWriteKey,
                                              sender->m_clientWriteIv, log));
    ASSERT_TRUE(sender->installTls13Keys(false, true, log));
    const std::string finishedMsg = str(server->m_handshakeTranscript).substr(throughServerFinished.size());
    DataBuffer sealed;
    // Version 3, 4 asks for TLS 1.3 framing: the content type goes inside the encryption and the
    // outer header shows application data with version 03 03.
    ASSERT_TRUE(sender->m_currentOutgoing->sealRecord(kTlsHandshake, 3, 4,
                                                      reinterpret_cast<const unsigned char*>(finishedMsg.data()),
                                                      unsigned(finishedMsg.size()), sealed, log));
    const WireRecord first = splitRecords(cap.c2s.substr(c2sEnc))[0];
    // TLS 1.3 builds each nonce from the IV and the record number, so the bytes must match for
    // every suite here, unlike TLS 1.2 with GCM or CBC.
    EXPECT_EQ(toHex(str(sealed)), toHex(cap.c2s.substr(c2sEnc, 5 + first.body.size())));
}

INSTANTIATE_TEST_SUITE_P(Suites, OpensslTls13,
                         ::testing::Values(Tls13Case{"TLS_AES_128_GCM_SHA256", 0x1301},
                                           Tls13Case{"TLS_AES_256_GCM_SHA384", 0x1302},
                                           Tls13Case{"TLS_CHACHA20_POLY1305_SHA256", 0x1303}));

}  // namespace
