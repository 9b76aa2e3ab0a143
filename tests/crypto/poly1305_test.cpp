#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "CipherVectors.h"
#include "CpuPaths.h"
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

class Poly1305Paths : public lvtest::EveryPath {};

// RFC 7539 / 8439 section 2.5.2 and appendix A.3, whole and in pieces.
TEST_P(Poly1305Paths, Rfc8439Vectors) {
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

LV_WIDTH_PATHS(Poly1305Paths);

// Random keys and messages of every length up to 1100 bytes and a few long
// ones, tagged by python3's cryptography in one run, so that every lane
// count and tail meets the reference on every path, whole and in pieces
// that leave part-blocks and long runs between them.
TEST(Poly1305, MatchesPythonCryptography) {
    const std::string out = runPython(
        "import random\n"
        "from cryptography.hazmat.primitives.poly1305 import Poly1305\n"
        "rng = random.Random(1305)\n"
        "for n in list(range(1101)) + [2048 + 15, 4096, 16384, 16384 + 1, 65536 + 129]:\n"
        "    key = rng.randbytes(32)\n"
        "    msg = rng.randbytes(n)\n"
        "    print(key.hex(), msg.hex() or '-', Poly1305.generate_tag(key, msg).hex())\n");
    struct Case {
        Bytes key, msg;
        std::string tag;
    };
    std::vector<Case> cases;
    std::istringstream lines(out);
    std::string key, msg, tag;
    while (lines >> key >> msg >> tag) cases.push_back({unhex(key), msg == "-" ? Bytes() : unhex(msg), tag});
    ASSERT_EQ(cases.size(), 1106u) << "python3 with cryptography is needed";

    const size_t pieces[] = {7, 64, 300, 1000};
    for (uint32_t disabled : lvtest::kWidthPaths) {
        CpuFeatures::setDisabled(disabled);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const size_t piece = pieces[i % 4];
            ASSERT_EQ(oneShot(c.key, c.msg), c.tag) << "path " << disabled << ", " << c.msg.size() << " bytes";
            ASSERT_EQ(streamed(c.key, c.msg, piece), c.tag)
                << "path " << disabled << ", " << c.msg.size() << " bytes in pieces of " << piece;
        }
    }
    CpuFeatures::setDisabled(0);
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
