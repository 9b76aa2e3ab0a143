// The packet layer on its own: what the writer seals the reader opens, under
// every protection, however the bytes are split; and malformed packets (a
// bad MAC or tag, a bad length, a bad padding length, a truncated packet)
// fail cleanly with the fault named and no payload.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshPacketCodec.h"

namespace {

// Each value is one parameter of the tests below: keysFor turns it into key material, a writer and
// a reader are set up with the same keys, and readAll passes the sealed bytes across in pieces. A
// null mac goes with no cipher at all or with a cipher that makes its own tag, as GCM and
// chacha20-poly1305 do.
struct Protection {
    const char* cipher;  // null: none
    const char* mac;
};

// The rows cover clear packets, MACs over the plaintext and over the ciphertext (etm), ciphers
// with a built-in tag, CBC chains and a stream cipher. Every TEST_P of the fixture runs once per
// row.
const Protection kProtections[] = {{nullptr, nullptr},
                                   {"aes128-ctr", "hmac-sha2-256"},
                                   {"aes256-ctr", "hmac-sha2-512"},
                                   {"aes128-ctr", "hmac-sha2-256-etm@openssh.com"},
                                   {"aes256-ctr", "hmac-sha2-512-etm@openssh.com"},
                                   {"aes256-gcm@openssh.com", nullptr},
                                   {"aes128-gcm@openssh.com", nullptr},
                                   {"chacha20-poly1305@openssh.com", nullptr},
                                   {"aes192-ctr", "hmac-sha1"},
                                   {"aes128-cbc", "hmac-sha1-96"},
                                   {"3des-cbc", "hmac-md5"},
                                   {"blowfish-cbc", "hmac-sha1-etm@openssh.com"},
                                   {"twofish256-cbc", "hmac-ripemd160"},
                                   {"arcfour256", "hmac-sha2-256"}};

// This appends and does not clear, so k must be new. 64 bytes are enough for the largest needs,
// the chacha20-poly1305 key and the hmac-sha2-512 key. The IV runs from F0 to FF, so in the CTR
// modes the first counter step already carries: a tail of FE FF becomes FF 00.
void keysFor(const Protection& p, SshDirectionKeys& k) {
    k.cipher = p.cipher ? sshalg::findCipher(p.cipher) : nullptr;
    k.mac = p.mac ? sshalg::findMac(p.mac) : nullptr;
    for (unsigned i = 0; i < 64; ++i) {
        k.key.appendChar((unsigned char)(i * 7 + 1));
        k.macKey.appendChar((unsigned char)(i * 13 + 5));
        if (i < 16) k.iv.appendChar((unsigned char)(0xF0 + i));
    }
}

DataBuffer bytes(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), unsigned(s.size()));
    return b;
}

std::string text(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }

// Feeds the wire bytes in pieces of step and collects every payload.
SshPacketReader::Result readAll(SshPacketReader& r, const DataBuffer& wire, unsigned step,
                                std::vector<std::string>& out, lvtest::RecordingLog& log) {
    unsigned pos = 0;
    // The reader is asked before it is fed, and again after each packet, since one piece may hold
    // several packets. The loop ends on a failure, or on kNeedMore once the wire is used up; that
    // result alone does not tell a clean end from a cut packet, so callers also check the
    // payloads.
    for (;;) {
        DataBuffer payload;
        unsigned need = 0;
        const SshPacketReader::Result res = r.next(payload, need, log);
        if (res == SshPacketReader::kFailed) return res;
        if (res == SshPacketReader::kPacket) {
            out.push_back(text(payload));
            continue;
        }
        if (pos >= wire.getSize()) return res;
        // pos is below the size here, so the subtraction cannot wrap. The last piece may be short:
        // 20 bytes in steps of 7 go as 7, 7 and 6.
        const unsigned n = std::min(step, wire.getSize() - pos);
        r.feed(wire.getData2() + pos, n);
        pos += n;
    }
}

}  // namespace

class SshPacketCodecTest : public ::testing::TestWithParam<Protection> {};

TEST_P(SshPacketCodecTest, RoundTripWhateverTheSplit) {
    lvtest::RecordingLog log;
    SshDirectionKeys keys;
    keysFor(GetParam(), keys);
    const std::vector<std::string> payloads = {"\x02", std::string(100, 'a'), std::string(32768, 'z'), "\x15"};
    // Step 1 splits even the length field, 7 falls out of step with the 8- and 16-byte blocks, and
    // 100000 delivers all four packets in one feed. Writer and reader are made anew each time
    // because their cipher state and sequence numbers run on.
    for (unsigned step : {1u, 7u, 100000u}) {
        SshPacketWriter w;
        SshPacketReader r;
        ASSERT_TRUE(w.setKeys(keys, log) && r.setKeys(keys, log)) << log.all();
        DataBuffer wire;
        for (const std::string& p : payloads) ASSERT_TRUE(w.seal(bytes(p), wire, log));
        std::vector<std::string> got;
        EXPECT_EQ(SshPacketReader::kNeedMore, readAll(r, wire, step, got, log)) << log.all();
        EXPECT_EQ(payloads, got);
        // The count starts at 0 and rises by one per packet, whatever the number of feeds.
        EXPECT_EQ(4u, r.sequence());
    }
}

// Changes to a sealed packet, and the fault each must give.
struct Damage {
    const char* name;
    unsigned offsetFromEnd;  // 0: none; else the byte at size - offset is flipped
    // Used only when offsetFromEnd is 0.
    unsigned offsetFromStart;
    unsigned char mask;
    SshPacketReader::Fault fault;
};

TEST_P(SshPacketCodecTest, DamagedPacketsFailCleanly) {
    const Protection& p = GetParam();
    const bool authenticated = p.cipher != nullptr;
    // The payload starts at offset 5, after the length and the padding length, so offset 40 lies
    // within its 64 bytes. The length case expects kBadLength, not kBadMac: the length has to be
    // judged before the reader waits for that many bytes. Where CBC encrypts the length, the flip
    // scrambles the whole first block and not just one bit.
    const Damage cases[] = {
        {"last MAC or tag byte", 1, 0, 0x01, SshPacketReader::kBadMac},
        {"a payload byte", 0, 40, 0x80, SshPacketReader::kBadMac},
        {"top bit of the length", 0, 0, 0x80, SshPacketReader::kBadLength},
    };
    for (const Damage& d : cases) {
        // Without a MAC a changed payload byte is simply other data, so the clear row runs only
        // the length case.
        if (!authenticated && d.fault == SshPacketReader::kBadMac) continue;
        SCOPED_TRACE(d.name);
        lvtest::RecordingLog log;
        SshDirectionKeys keys;
        keysFor(p, keys);
        SshPacketWriter w;
        SshPacketReader r;
        ASSERT_TRUE(w.setKeys(keys, log) && r.setKeys(keys, log));
        DataBuffer wire;
        ASSERT_TRUE(w.seal(bytes(std::string(64, 'q')), wire, log));
        // With aes128-ctr, hmac-sha2-256 and the smallest padding the packet has 80 + 32 bytes, so
        // an offset of 1 from the end picks index 111, the last MAC byte.
        const unsigned at = d.offsetFromEnd ? wire.getSize() - d.offsetFromEnd : d.offsetFromStart;
        wire.getData2()[at] ^= d.mask;
        std::vector<std::string> got;
        EXPECT_EQ(SshPacketReader::kFailed, readAll(r, wire, 1000, got, log));
        EXPECT_EQ(d.fault, r.fault());
        EXPECT_TRUE(got.empty());
        // A failed reader stays failed.
        DataBuffer payload;
        unsigned need = 0;
        EXPECT_EQ(SshPacketReader::kFailed, r.next(payload, need, log));
    }
}

TEST_P(SshPacketCodecTest, TruncatedPacketWaitsForTheRest) {
    lvtest::RecordingLog log;
    SshDirectionKeys keys;
    keysFor(GetParam(), keys);
    SshPacketWriter w;
    SshPacketReader r;
    ASSERT_TRUE(w.setKeys(keys, log) && r.setKeys(keys, log));
    DataBuffer wire;
    ASSERT_TRUE(w.seal(bytes("hello"), wire, log));
    // Everything but the final byte is there, so the reader knows the packet's length and must ask
    // for exactly one more. The second next() has to carry on from the first: decrypting the
    // opening block twice would put a CBC chain or a stream out of step.
    r.feed(wire.getData2(), wire.getSize() - 1);
    DataBuffer payload;
    unsigned need = 0;
    EXPECT_EQ(SshPacketReader::kNeedMore, r.next(payload, need, log));
    EXPECT_EQ(1u, need);
    EXPECT_TRUE(payload.empty());
    r.feed(wire.getData2() + wire.getSize() - 1, 1);
    EXPECT_EQ(SshPacketReader::kPacket, r.next(payload, need, log));
    EXPECT_EQ("hello", text(payload));
}

// Test names end in the row's index, so /0 is the clear row and /5 is aes256-gcm; a row inserted
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Protections, SshPacketCodecTest, ::testing::ValuesIn(kProtections));

// Hand-made packets without protection, where every field is the test's.
TEST(SshPacketFraming, MalformedClearPackets) {
    // Strings are built with explicit sizes because they contain zero bytes. A length of 12 makes
    // 16 bytes in all and allows padding from 4 to 10. 0x9004 is 36868, and with the four length
    // bytes still a multiple of eight, so only the upper bound can refuse it. The oversized cases
    // supply just 8 bytes: the reader must fail at once, not wait for the rest.
    struct Case {
        const char* name;
        std::string wire;
        SshPacketReader::Fault fault;
    } cases[] = {
        // length 12, padding 2 (< 4)
        {"padding below four", std::string("\0\0\0\x0c\x03", 5) + std::string(11, 'x'), SshPacketReader::kBadPadding},
        // length 12, padding 11: no message byte left
        {"padding eats the payload", std::string("\0\0\0\x0c\x0b", 5) + std::string(11, 'x'),
         SshPacketReader::kBadPadding},
        {"length not a multiple of eight", std::string("\0\0\0\x0d\x04", 5) + std::string(12, 'x'),
         SshPacketReader::kBadLength},
        {"over 36864", std::string("\0\0\x90\x04\x04", 5) + std::string(3, 'x'), SshPacketReader::kBadLength},
        {"2^31", std::string("\x80\0\0\x04\x04", 5) + std::string(3, 'x'), SshPacketReader::kBadLength},
        {"zero", std::string("\0\0\0\0\x04\0\0\0", 8), SshPacketReader::kBadLength},
        // length 12, padding 12: past the end of the packet
        {"padding past the packet", std::string("\0\0\0\x0c\x0c", 5) + std::string(11, 'x'),
         SshPacketReader::kBadPadding},
        {"too short for any padding", std::string("\0\0\0\x04\x04\0\0\0", 8), SshPacketReader::kBadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::RecordingLog log;
        // No setKeys call: a new reader starts with clear packets.
        SshPacketReader r;
        r.feed(reinterpret_cast<const unsigned char*>(c.wire.data()), unsigned(c.wire.size()));
        DataBuffer payload;
        unsigned need = 0;
        EXPECT_EQ(SshPacketReader::kFailed, r.next(payload, need, log)) << log.all();
        EXPECT_EQ(c.fault, r.fault());
        EXPECT_TRUE(payload.empty());
    }
}
