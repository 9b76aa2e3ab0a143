// Reassembly of handshake messages across records, the transcript, the
// queue's typed dequeues and the messages it refuses.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "TlsTestSupport.h"

using namespace tlstest;

namespace {

std::string message(int type, const std::string& body) {
    const size_t n = body.size();
    return std::string{char(type), char(n >> 16), char(n >> 8), char(n)} + body;
}

std::string record(const std::string& content) {
    const size_t n = content.size();
    return std::string{'\x16', '\x03', '\x03', char(n >> 8), char(n)} + content;
}

std::string str(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }

// A TLS 1.2 Certificate body holding the given blobs.
std::string certificates(const std::vector<std::string>& ders) {
    std::string list;
    for (const std::string& d : ders)
        list += std::string{char(d.size() >> 16), char(d.size() >> 8), char(d.size())} + d;
    return std::string{char(list.size() >> 16), char(list.size() >> 8), char(list.size())} + list;
}

bool readAll(TlsProtocol& engine, MemoryTransport& t, lvtest::RecordingLog& log) {
    while (t.m_pos < t.m_in.size()) {
        TlsIncomingSummary summary;
        if (!engine.readIncomingMessages(t, 100, summary, log)) return false;
    }
    return true;
}

}  // namespace

// Three messages in one record are queued in order and all enter the
// transcript; a HelloRequest is queued but stays out of it.
TEST(TlsHandshakeQueue, SeveralMessagesInOneRecord) {
    const std::string hello = message(kHsServerHello, std::string(70, 'h'));
    const std::string certs = message(kHsCertificate, certificates({std::string("\x30\x03\x02\x01\x01", 5)}));
    const std::string done = message(kHsServerHelloDone, "");
    TlsProtocol engine;
    lvtest::RecordingLog log;
    MemoryTransport t(record(message(kHsHelloRequest, "")) + record(hello + certs + done));
    ASSERT_TRUE(readAll(engine, t, log)) << log.all();
    EXPECT_EQ(str(engine.m_handshakeTranscript), hello + certs + done);
    EXPECT_EQ(engine.m_transcriptLenAtServerHello, 0u);
    for (int type : {kHsHelloRequest, kHsServerHello, kHsCertificate, kHsServerHelloDone}) {
        // A dequeue that names another type leaves the head in place.
        EXPECT_EQ(engine.dqHandshakeMessage(kHsFinished, log), nullptr);
        TlsHandshakeMessage* m = engine.dqHandshakeMessage(type, log);
        ASSERT_NE(m, nullptr) << type;
        if (type == kHsServerHello) {
            EXPECT_EQ(str(m->m_body), std::string(70, 'h'));
        }
        if (type == kHsCertificate) {
            EXPECT_EQ(static_cast<TlsCertificates*>(m)->getNumCertificates(), 1u);
        }
        m->decRefCount();
    }
    EXPECT_EQ(engine.nextHandshakeMessageType(), -1);
}

// A 5000-byte message split over two records is parsed when the second
// arrives; a record that ends two bytes into the next header keeps them.
TEST(TlsHandshakeQueue, MessagesSplitOverRecords) {
    const std::string big = message(kHsCertificate, certificates({std::string(4990, '\x30')}));
    const std::string fin = message(kHsFinished, std::string(12, 'f'));
    TlsProtocol engine;
    lvtest::RecordingLog log;
    MemoryTransport t(record(big.substr(0, 3000)));
    ASSERT_TRUE(readAll(engine, t, log));
    EXPECT_EQ(engine.nextHandshakeMessageType(), -1);
    t.m_in += record(big.substr(3000) + fin.substr(0, 2));
    ASSERT_TRUE(readAll(engine, t, log));
    EXPECT_EQ(engine.nextHandshakeMessageType(), kHsCertificate);
    EXPECT_EQ(engine.m_partialHandshake.getSize(), 2u);
    t.m_in += record(fin.substr(2));
    ASSERT_TRUE(readAll(engine, t, log));
    EXPECT_EQ(engine.m_transcriptLenAtFinished, big.size());
    engine.dqHandshakeMessage(kHsCertificate, log)->decRefCount();
    TlsHandshakeMessage* m = engine.dqHandshakeMessage(kHsFinished, log);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<TlsFinished*>(m)->m_verifyData.getSize(), 12u);
    m->decRefCount();
}

// Messages the queue refuses, each with the alert it sends.
TEST(TlsHandshakeQueue, RefusedMessages) {
    struct Case {
        const char* name;
        std::string content;
        int alert;
    };
    const Case cases[] = {
        {"Finished of 65 bytes", message(kHsFinished, std::string(65, 'f')), 50},
        {"KeyUpdate", message(24, std::string(1, '\0')), 10},
        {"CertificateStatus of type 2", message(kHsCertificateStatus, std::string("\x02\x00\x00\x00", 4)), 50},
        {"empty ServerHello", message(kHsServerHello, ""), 50},
        {"certificate list longer than the message",
         message(kHsCertificate, std::string("\x00\x00\x09\x00\x00\x01x", 7)), 50},
        {"empty certificate entry", message(kHsCertificate, std::string("\x00\x00\x03\x00\x00\x00", 6)), 50},
        {"too many certificates", message(kHsCertificate, certificates(std::vector<std::string>(65, "\x30"))), 50},
        // Refused from the header alone: nothing is kept for it.
        {"message longer than 256 KB", std::string("\x0b\x04\x00\x01", 4), 50},
    };
    for (const Case& c : cases) {
        TlsProtocol engine;
        lvtest::RecordingLog log;
        MemoryTransport t(record(c.content));
        EXPECT_FALSE(readAll(engine, t, log)) << c.name;
        ASSERT_GE(t.m_sent.size(), 2u) << c.name;
        EXPECT_EQ(toHex(t.m_sent.substr(t.m_sent.size() - 2)), toHex(std::string{'\x02', char(c.alert)})) << c.name;
        EXPECT_EQ(engine.m_partialHandshake.getSize(), 0u) << c.name;
    }
}

// Sending: the messages enter the transcript and go out in records of at
// most 16384 bytes.
TEST(TlsHandshakeQueue, SendsHandshakeMessagesInRecords) {
    TlsProtocol engine;
    lvtest::RecordingLog log;
    const std::string certs = message(kHsCertificate, certificates({std::string(20000, '\x30')}));
    MemoryTransport t;
    ASSERT_TRUE(engine.sendHandshakeMessages(bytesOf(certs), t, 100, log));
    EXPECT_EQ(str(engine.m_handshakeTranscript), certs);
    ASSERT_EQ(t.m_sent.size(), certs.size() + 10);
    EXPECT_EQ(toHex(t.m_sent.substr(0, 5)), "1603014000");
    // Read back by a peer engine, the message is whole again.
    TlsProtocol peer;
    MemoryTransport back(t.m_sent);
    ASSERT_TRUE(readAll(peer, back, log));
    TlsHandshakeMessage* m = peer.dqHandshakeMessage(kHsCertificate, log);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<TlsCertificates*>(m)->getCertificateDer(0)->getSize(), 20000u);
    m->decRefCount();
}
