#include <gtest/gtest.h>

#include <string>

#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/poly1305.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::loadCipherVectors;
using lvtest::toHex;
using lvtest::unhex;

namespace {

std::string streamed(const Bytes& key, const Bytes& msg, size_t piece) {
    _lvPoly1305 mac;
    EXPECT_TRUE(mac.poly1305_init(key.data()));
    for (size_t off = 0; off < msg.size(); off += piece)
        mac.poly1305_update(msg.data() + off, unsigned(std::min(piece, msg.size() - off)));
    unsigned char tag[16];
    EXPECT_TRUE(mac.poly1305_final(tag));
    return toHex(tag, 16);
}

std::string oneShot(const Bytes& key, const Bytes& msg) {
    unsigned char tag[16];
    EXPECT_TRUE(lv_poly1305(key.data(), msg.data(), unsigned(msg.size()), tag));
    return toHex(tag, 16);
}

// RFC 7539 / 8439 section 2.5.2 and appendix A.3, whole and in pieces.
TEST(Poly1305, Rfc8439Vectors) {
    for (const CipherRecord& r : loadCipherVectors("poly1305-rfc7539.txt")) {
        const Bytes key = r.bytes("KEY"), msg = r.bytes("MSG");
        const std::string tag = toHex(r.bytes("TAG").data(), 16);
        EXPECT_EQ(oneShot(key, msg), tag) << r.where();
        for (size_t piece : {1u, 15u, 16u, 17u, 100u}) EXPECT_EQ(streamed(key, msg, piece), tag) << r.where();
    }
    const Bytes key = unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    const std::string text = "Cryptographic Forum Research Group";
    EXPECT_EQ(oneShot(key, Bytes(text.begin(), text.end())), "a8061dc1305136c6c22b8baf0c0127a9");
}

TEST(Poly1305, EdgeCases) {
    Bytes key(32);
    for (size_t i = 0; i < 32; ++i) key[i] = uint8_t(i * 9 + 1);
    // An empty message authenticates to s.
    EXPECT_EQ(oneShot(key, {}), toHex(key.data() + 16, 16));
    // The clamp makes the bits it clears irrelevant.
    Bytes clamped = key;
    for (int i : {3, 7, 11, 15}) clamped[size_t(i)] &= 0x0F;
    for (int i : {4, 8, 12}) clamped[size_t(i)] &= 0xFC;
    Bytes msg(33, 0xA5);
    EXPECT_EQ(oneShot(key, msg), oneShot(clamped, msg));
    // 16 and 17 bytes differ from their zero-padded forms.
    EXPECT_NE(oneShot(key, Bytes(16, 1)), oneShot(key, Bytes(15, 1)));
    _lvPoly1305 mac;
    mac.poly1305_init(key.data());
    unsigned char tag[16];
    mac.poly1305_final(tag);
    EXPECT_EQ(toHex(mac.keyCopy(), 32), std::string(64, '0'));
    EXPECT_FALSE(lv_poly1305(nullptr, msg.data(), 1, tag));
    EXPECT_FALSE(mac.poly1305_init(nullptr));
}

}  // namespace
