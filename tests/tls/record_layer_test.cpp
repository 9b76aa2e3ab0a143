// Record protection and the engine's handling of records: layouts, tampering,
// padding, lengths, cleartext where protection is due, alerts and
// fragmentation.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "TlsTestSupport.h"
#include "crypto/Hmac.h"
#include "crypto/_lvCrypt.h"

using namespace tlstest;

namespace {

// Sender and receiver cut their secrets from this one array: cipher key at offset 0, MAC key at
// 16, IV at 32, or at 40 for TLS 1.3. The slices may overlap, since both sides only need equal
// bytes. The array can't shrink: the 48-byte MAC key of suite 0xC028 runs from 16 to exactly 64.
const unsigned char kKeyBytes[64] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                     33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                                     49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

// Pass only ids that the suite table holds, because the pointer from the lookup is dereferenced at
// once.
const TlsCipherSuite& suite(uint16_t id) { return *TlsCipherSuites::findById(id); }

// A sender and a receiver of one direction under the same keys.
struct Pair {
    // Both ends get the same bytes and differ only in the direction flag. Each counts its own
    // records, so a record opens only when the two counts agree.
    TlsSecurityParams out, in;
    explicit Pair(uint16_t id, bool tls13 = false) {
        lvtest::RecordingLog log;
        const TlsCipherSuite& s = suite(id);
        if (tls13) {
            DataBuffer key, iv;
            key.append(kKeyBytes, unsigned(s.keyLen));
            iv.append(kKeyBytes + 40, 12);
            EXPECT_TRUE(out.setTls13Keys(s, true, key, iv, log));
            EXPECT_TRUE(in.setTls13Keys(s, false, key, iv, log));
        } else {
            // The arguments after the direction are the MAC key, the cipher key and the IV, in
            // that order; swapping them on one side only would make every open fail.
            EXPECT_TRUE(out.setKeys(s, true, kKeyBytes + 16, kKeyBytes, kKeyBytes + 32, log));
            EXPECT_TRUE(in.setKeys(s, false, kKeyBytes + 16, kKeyBytes, kKeyBytes + 32, log));
        }
    }
};

// Takes a buffer holding exactly one record. The length bytes at offsets 3 and 4 are skipped and
// everything after the 5-byte header becomes the content, so a second record would be glued on,
// and fewer than 5 bytes would wrap the unsigned subtraction.
TlsRawRecord recordFrom(const DataBuffer& wire) {
    TlsRawRecord r;
    r.type = wire.byteAt(0);
    r.major = wire.byteAt(1);
    r.minor = wire.byteAt(2);
    r.content.append(wire.getData2() + 5, wire.getSize() - 5);
    return r;
}

// Copies by size rather than up to a terminator, so zero bytes in records and keystream output
// survive the comparison.
std::string str(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }

struct SuiteCase {
    uint16_t id;
    bool tls13;
};

// The flag must match the id, as it decides whether Pair derives its state through setTls13Keys or
// setKeys. The TLS 1.2 entries cover both AEAD and CBC suites, which lay out their fragments
// differently.
const SuiteCase kSuites[] = {{0xC02F, false}, {0xCCA8, false}, {0xC013, false}, {0xC027, false},
                             {0xC028, false}, {0x1301, true},  {0x1303, true},  {0x1302, true}};

}  // namespace

// A record of every suite opens once under the peer's keys, and fails with
// bad_record_mac after any byte of its fragment changes.
TEST(TlsRecordLayer, TamperedRecordsFailEverySuite) {
    for (const SuiteCase& c : kSuites) {
        Pair pair(c.id, c.tls13);
        lvtest::RecordingLog log;
        const std::string text = "application bytes that span more than one block";
        DataBuffer wire;
        ASSERT_TRUE(pair.out.sealRecord(kTlsApplicationData, 3, 3, (const unsigned char*)text.data(),
                                        unsigned(text.size()), wire, log));
        TlsRawRecord good = recordFrom(wire);
        int alert = 0;
        {
            // Opening a record moves the receiver's count on, so each attempt gets a new pair that
            // stands at sequence number 0, the number the record was sealed under. openRecord
            // replaces the content in place with the plaintext, which is what the next checks
            // read.
            Pair fresh(c.id, c.tls13);
            ASSERT_TRUE(fresh.in.openRecord(good, alert, log)) << c.id << log.all();
            EXPECT_EQ(str(good.content), text);
            EXPECT_EQ(good.type, kTlsApplicationData);
        }
        // Offsets within the fragment: the first byte, the eighth, the sixth from the end and the
        // last. For 0xC02F the 47 bytes of text give a fragment of 8 + 47 + 16 = 71 bytes, so the
        // positions are 0, 7, 65 and 70: both ends of the explicit nonce, then two bytes of the
        // tag.
        for (unsigned pos : {0u, 7u, wire.getSize() - 6 - 5, wire.getSize() - 5 - 1}) {
            Pair fresh(c.id, c.tls13);
            TlsRawRecord bad = recordFrom(wire);
            bad.content.getData2()[pos] ^= 0x40;
            EXPECT_FALSE(fresh.in.openRecord(bad, alert, log)) << c.id << " byte " << pos;
            EXPECT_EQ(alert, 20);
        }
        // The record is bound to its sequence number.
        TlsRawRecord replay = recordFrom(wire);
        EXPECT_FALSE(pair.in.openRecord(replay, alert, log) && pair.in.openRecord(replay, alert, log));
    }
}

// TLS 1.2 AES-CBC with SHA-1: 20 data bytes go out as a 16-byte IV, the data,
// a 20-byte MAC and 8 padding bytes of value 7.
TEST(TlsRecordLayer, CbcRecordLayout) {
    Pair pair(0xC013);
    lvtest::RecordingLog log;
    const unsigned char data[20] = {0};
    DataBuffer wire;
    ASSERT_TRUE(pair.out.sealRecord(kTlsApplicationData, 3, 3, data, 20, wire, log));
    EXPECT_EQ(wire.getSize(), 5u + 64u);
    // Decrypted under a zero chaining block, as it was encrypted: the last
    // block ends in the padding.
    _lvCrypt* aes = _lvCrypt::createNewCrypt(2);
    _lvSymSettings s;
    s.m_cipherMode = 0;
    s.setKeyLength(128, 2);
    s.m_key.append(kKeyBytes, 16);
    _lvCryptContext ctx;
    DataBuffer plain;
    ASSERT_TRUE(aes->_initCrypt(false, s, &ctx, log));
    ASSERT_TRUE(aes->decryptSegment(&ctx, s, wire.getData2() + 5, 64, plain, log));
    delete aes;
    // Offset 16 skips the IV block; the 20 data bytes then end at 36 and the MAC at 56, where the
    // padding begins.
    EXPECT_EQ(toHex(str(plain).substr(16, 20)), toHex(std::string(20, '\0')));
    EXPECT_EQ(toHex(str(plain).substr(56)), "0707070707070707");
    // GCM's explicit nonce is the sequence number.
    Pair gcm(0xC02F);
    // Two records from the same sender are needed to see the nonce step from 0 to 1. It sits
    // straight after the 5-byte header.
    DataBuffer g1, g2;
    ASSERT_TRUE(gcm.out.sealRecord(kTlsApplicationData, 3, 3, data, 20, g1, log));
    ASSERT_TRUE(gcm.out.sealRecord(kTlsApplicationData, 3, 3, data, 20, g2, log));
    EXPECT_EQ(toHex(str(g1).substr(5, 8)), "0000000000000000");
    EXPECT_EQ(toHex(str(g2).substr(5, 8)), "0000000000000001");
}

// CBC records built here by hand: a good one opens; one whose padding bytes
// are wrong and one whose MAC is wrong fail alike, with one log line.
TEST(TlsRecordLayer, CbcPaddingAndMacFailTheSameWay) {
    const TlsCipherSuite& s = suite(0xC013);
    // Returns the opened text, or the alert number as text when opening fails, together with
    // everything logged. Each call has its own log and receiver, so the results of two calls can
    // be compared directly.
    auto build = [&](bool badPadding, bool badMac) {
        lvtest::RecordingLog log;
        const std::string data = "0123456789";
        // The MAC covers the 8-byte sequence number, type, version and length ahead of the data.
        // The length here is that of the data alone, 10, and not that of the encrypted fragment.
        unsigned char head[13] = {0, 0, 0, 0, 0, 0, 0, 0, 23, 3, 3, 0, (unsigned char)data.size()};
        DataBuffer macInput;
        macInput.append(head, 13);
        macInput.append(data.data(), unsigned(data.size()));
        unsigned char mac[20];
        EXPECT_TRUE(Hmac::doHMAC(macInput.getData2(), int(macInput.getSize()), kKeyBytes + 16, 20, 1, mac, log));
        if (badMac) mac[3] ^= 1;
        DataBuffer plain;
        // This block is encrypted with the rest, and its ciphertext is what the next block chains
        // from. The receiver discards its decrypted form, so any value works.
        plain.appendCharN(0xAA, 16);  // explicit IV block
        plain.append(data.data(), unsigned(data.size()));
        plain.append(mac, 20);
        // With 16 + 10 + 20 = 46 bytes so far, 46 % 16 is 14 and pad is 1, so two bytes of value 1
        // fill the buffer to 48. The last of them is the length byte, which is why pad + 1 bytes
        // are appended.
        const unsigned pad = 15 - (plain.getSize() % 16);
        plain.appendCharN((unsigned char)pad, pad + 1);
        // Changes the padding byte before the length byte, so the MAC is still found in its right
        // place and only the padding check can fail. This needs pad to be at least 1: with 11 data
        // bytes pad would be 0 and the flip would hit the MAC instead.
        if (badPadding) plain.getData2()[plain.getSize() - 2] ^= 1;
        _lvCrypt* aes = _lvCrypt::createNewCrypt(2);
        _lvSymSettings st;
        st.m_cipherMode = 0;
        st.m_paddingScheme = 3;
        st.setKeyLength(128, 2);
        st.m_key.append(kKeyBytes, 16);
        _lvCryptContext ctx;
        ctx.loadInitialIv(16, st);
        DataBuffer cipher;
        EXPECT_TRUE(aes->_initCrypt(true, st, &ctx, log));
        EXPECT_TRUE(aes->encryptSegment(&ctx, st, plain.getData2(), plain.getSize(), cipher, log));
        delete aes;
        TlsSecurityParams in;
        EXPECT_TRUE(in.setKeys(s, false, kKeyBytes + 16, kKeyBytes, kKeyBytes + 32, log));
        TlsRawRecord rec;
        rec.type = 23, rec.major = 3, rec.minor = 3;
        rec.content.append(cipher);
        int alert = 0;
        const bool ok = in.openRecord(rec, alert, log);
        return std::make_pair(ok ? str(rec.content) : std::to_string(alert), log.all());
    };
    EXPECT_EQ(build(false, false).first, "0123456789");
    const auto padding = build(true, false), mac = build(false, true);
    EXPECT_EQ(padding.first, "20");
    EXPECT_EQ(mac.first, "20");
    // Comparing the whole logs, not just the alerts, makes sure that nothing reported tells which
    // of the two checks failed.
    EXPECT_EQ(padding.second, mac.second);
}

// TLS 1.3: zero padding after the real type is removed; a plaintext of only
// zeros has no type and is refused.
TEST(TlsRecordLayer, Tls13InnerPadding) {
    const TlsCipherSuite& s = suite(0x1301);
    lvtest::RecordingLog log;
    DataBuffer key, iv;
    key.append(kKeyBytes, 16);
    iv.append(kKeyBytes + 40, 12);
    // The explicit lengths keep the zero bytes in the strings. The first is "hi", the type byte
    // 0x17 and four zeros; the second is five zeros.
    for (const std::string& inner : {std::string("hi\x17\0\0\0\0", 7), std::string(5, '\0')}) {
        const unsigned len = unsigned(inner.size()) + 16;
        // TLS 1.3 authenticates the record header itself, whose length counts the 16-byte tag: 7 +
        // 16 = 23 for the first case. Only the low length byte is filled in, so the total must
        // stay below 256.
        unsigned char aadBytes[5] = {23, 3, 3, 0, (unsigned char)len};
        DataBuffer aad, ct, tag;
        aad.append(aadBytes, 5);
        // The IV serves unchanged as the nonce because the record's sequence number is 0 and XOR
        // with zero alters nothing. A second record under these keys would need a different nonce.
        ASSERT_TRUE(_lvCrypt::aesGcmEncrypt(key, iv, aad, bytesOf(inner), ct, tag, log));
        TlsSecurityParams in;
        ASSERT_TRUE(in.setTls13Keys(s, false, key, iv, log));
        TlsRawRecord rec;
        rec.type = 23, rec.major = 3, rec.minor = 3;
        rec.content.append(ct);
        rec.content.append(tag);
        int alert = 0;
        const bool ok = in.openRecord(rec, alert, log);
        if (inner[0] == 'h') {
            ASSERT_TRUE(ok) << log.all();
            EXPECT_EQ(str(rec.content), "hi");
            EXPECT_EQ(rec.type, kTlsApplicationData);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(alert, 20);
        }
    }
}

// What the engine answers to records it must refuse: the alert it sends.
TEST(TlsRecordLayer, EngineRefusesRecords) {
    struct Case {
        const char* name;
        std::string wire;
        bool expectEncrypted;
        int alert;
    };
    // The header length 0x4801 is 18433, one more than 16384 + 2048. The next string does the same
    // for the cleartext limit with 0x4001, or 16385.
    std::string big = std::string("\x17\x03\x03\x48\x01", 5) + std::string(18433, 'x');
    std::string plain16k = std::string("\x16\x03\x03\x40\x01", 5) + std::string(16385, 'x');
    // Each wire string has an explicit length since many contain zero bytes. The entry with the
    // top bit set claims 32773 bytes but supplies 5, so it has to be refused from the header,
    // before the content is read.
    const Case cases[] = {
        {"record longer than any ciphertext", big, false, 22},
        {"length with its top bit set", std::string("\x16\x03\x03\x80\x05hello", 10), false, 22},
        {"cleartext record longer than 16384", plain16k, false, 22},
        {"cleartext application data", std::string("\x17\x03\x03\x00\x02hi", 7), false, 10},
        {"cleartext alert after encryption started", std::string("\x15\x03\x03\x00\x02\x02\x28", 7), true, 10},
        {"cleartext handshake after encryption started", std::string("\x16\x03\x03\x00\x04\x0e\x00\x00\x00", 9), true,
         10},
        {"SSL 2.0 hello", std::string("\x80\x2e\x01\x03\x01", 5), false, 71},
        {"unknown content type", std::string("\x18\x03\x03\x00\x01x", 6), false, 10},
        {"alert of three bytes", std::string("\x15\x03\x03\x00\x03\x01\x00\x00", 8), false, 50},
        {"ChangeCipherSpec of two bytes", std::string("\x14\x03\x03\x00\x02\x01\x01", 7), false, 10},
    };
    for (const Case& c : cases) {
        TlsProtocol engine;
        engine.setExpectEncrypted(c.expectEncrypted);
        MemoryTransport t(c.wire);
        lvtest::RecordingLog log;
        TlsIncomingSummary summary;
        EXPECT_FALSE(engine.readIncomingMessages(t, 100, summary, log)) << c.name;
        // An alert record takes at least 7 bytes, 5 of header and 2 of body. The engine has no
        // keys installed, even where encryption is expected, so the level and description can be
        // read in clear as the last two bytes sent.
        ASSERT_GE(t.m_sent.size(), 7u) << c.name;
        EXPECT_EQ(toHex(t.m_sent.substr(t.m_sent.size() - 2)), toHex(std::string{'\x02', char(c.alert)})) << c.name;
        EXPECT_TRUE(t.m_terminated) << c.name;
        EXPECT_TRUE(engine.m_pendingAppData.empty()) << c.name;
    }
}

// Alerts received: a warning other than close_notify sets only the warning
// flag; a fatal one closes the transport and drops the keys.
TEST(TlsRecordLayer, AlertsReceived) {
    lvtest::RecordingLog log;
    {
        TlsProtocol engine;
        MemoryTransport t(std::string("\x15\x03\x03\x00\x02\x01\x5a", 7));
        TlsIncomingSummary summary;
        ASSERT_TRUE(engine.readIncomingMessages(t, 100, summary, log));
        EXPECT_TRUE(summary.m_warningAlert);
        EXPECT_FALSE(summary.m_fatalAlert || summary.m_closeNotify || engine.m_closeNotifyReceived);
        EXPECT_EQ(engine.m_lastAlertDescription, 90);
    }
    {
        Pair pair(0xC02F);
        TlsProtocol engine;
        // The engine takes ownership of the empty parameters first, and the keys are then set
        // through m_currentIncoming. The null MAC key is fine for this suite, as an AEAD cipher
        // authenticates without one.
        engine.installNewIncomingParams(std::unique_ptr<TlsSecurityParams>(new TlsSecurityParams));
        ASSERT_TRUE(engine.m_currentIncoming->setKeys(suite(0xC02F), false, nullptr, kKeyBytes, kKeyBytes + 32, log));
        const unsigned char fatal[2] = {2, 40};
        DataBuffer wire;
        ASSERT_TRUE(pair.out.sealRecord(kTlsAlert, 3, 3, fatal, 2, wire, log));
        MemoryTransport t(str(wire));
        TlsIncomingSummary summary;
        // Reading a fatal alert counts as a successful read, unlike the refused records above, so
        // a caller has to look at the summary to learn that the connection is over.
        ASSERT_TRUE(engine.readIncomingMessages(t, 100, summary, log)) << log.all();
        EXPECT_TRUE(summary.m_fatalAlert);
        EXPECT_TRUE(t.m_terminated);
        EXPECT_FALSE(engine.m_currentIncoming->m_active);
        EXPECT_FALSE(engine.m_currentOutgoing->m_active);
    }
}

// 40000 bytes of application data go out as records of 16384, 16384 and
// 7232 bytes, and come back whole; after the close_notify a receive fails.
TEST(TlsRecordLayer, ApplicationDataFragmentsAndCloseNotify) {
    lvtest::RecordingLog log;
    TlsProtocol sender, receiver;
    // No handshake runs here, so the version and the keys are set by hand on both engines.
    sender.m_majorVersion = receiver.m_majorVersion = 3;
    sender.m_minorVersion = receiver.m_minorVersion = 3;
    const TlsCipherSuite& s = suite(0xCCA8);
    ASSERT_TRUE(sender.m_currentOutgoing->setKeys(s, true, nullptr, kKeyBytes, kKeyBytes + 32, log));
    ASSERT_TRUE(receiver.m_currentIncoming->setKeys(s, false, nullptr, kKeyBytes, kKeyBytes + 32, log));
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31);
    MemoryTransport wire;
    ASSERT_TRUE(sender.sendApplicationData((const unsigned char*)data.data(), unsigned(data.size()), wire, 100, log));
    ASSERT_TRUE(sender.sendCloseNotify(wire, 100, log));
    std::vector<unsigned> plainSizes;
    // Walks the records by their header lengths. The casts keep bytes above 0x7F from turning
    // negative. Taking off 16 for the tag leaves the plaintext size, as this suite sends no
    // explicit nonce: 0x4010 is 16400, which gives 16384. The final 2 is the close_notify alert.
    for (size_t pos = 0; pos < wire.m_sent.size();) {
        const unsigned len = (unsigned((unsigned char)wire.m_sent[pos + 3]) << 8) | (unsigned char)wire.m_sent[pos + 4];
        plainSizes.push_back(len - 16);
        pos += 5 + len;
    }
    EXPECT_EQ(plainSizes, (std::vector<unsigned>{16384, 16384, 7232, 2}));
    MemoryTransport in(wire.m_sent);
    DataBuffer got;
    while (got.getSize() < data.size()) ASSERT_TRUE(receiver.receiveApplicationData(in, got, 100, log)) << log.all();
    EXPECT_TRUE(str(got) == data);
    // The call that meets the close_notify still succeeds and only sets the flag; it is the call
    // after it that fails.
    ASSERT_TRUE(receiver.receiveApplicationData(in, got, 100, log));
    EXPECT_TRUE(receiver.m_closeNotifyReceived);
    EXPECT_FALSE(receiver.receiveApplicationData(in, got, 100, log));
    EXPECT_TRUE(log.hasError("Already received close-notify."));
}

// Application data that nobody receives is kept up to a cap; waiting for a
// close_notify does not let a peer fill memory.
TEST(TlsRecordLayer, PendingApplicationDataIsCapped) {
    lvtest::RecordingLog log;
    Pair pair(0xC02F);
    TlsProtocol engine;
    ASSERT_TRUE(engine.m_currentIncoming->setKeys(suite(0xC02F), false, nullptr, kKeyBytes, kKeyBytes + 32, log));
    const std::string chunk(16384, 'd');
    MemoryTransport t;
    // The cap of 4 MiB equals 256 records of 16384 bytes, so 260 go past it. One sender seals them
    // in order, which keeps their sequence numbers in step with the engine's.
    for (int i = 0; i < 260; ++i) {
        DataBuffer wire;
        ASSERT_TRUE(
            pair.out.sealRecord(kTlsApplicationData, 3, 3, (const unsigned char*)chunk.data(), 16384, wire, log));
        t.m_in += str(wire);
    }
    EXPECT_FALSE(engine.readCloseNotify(t, 100, log));
    EXPECT_TRUE(log.hasError("Too much application data arrived while none was being received."));
    EXPECT_LE(engine.m_pendingAppData.getSize(), 4u * 1024 * 1024);
    // Unread input shows that the engine stopped at the cap and did not fail merely because the
    // transport ran dry.
    EXPECT_LT(t.m_pos, t.m_in.size());
}
