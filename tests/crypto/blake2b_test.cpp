/*
 * Checks _lvBlake2b against stored vectors and against digests that python3's hashlib computes
 * during the run. Messages go through the one-call functions and through initialize, update and
 * final, and both routes must give the same hex text. The closing tests cover the digest and key
 * lengths that are refused, and the forking of a digest that is already under way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "crypto/Blake2b.h"
#include "core/LogBase.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// The unkeyed BLAKE2b-512 vectors (RFC 7693 appendix A's "abc" among them).
TEST(Blake2b, UnkeyedVectors) {
    for (const auto& r : lvtest::loadVectors("blake2b.txt")) {
        Bytes msg = recordMessage(r);
        unsigned char out[64];
        ASSERT_TRUE(_lvBlake2b::blake2_bytes(msg.data(), static_cast<unsigned>(msg.size()), nullptr, 0, 64, out));
        EXPECT_EQ(toHex(out, 64), r.at("MD")) << "Len=" << r.at("Len");
    }
}

// Keyed digests of every registry length, checked against Python's hashlib,
// one call and in pieces.
TEST(Blake2b, KeyedVectorsOneCallAndPieces) {
    int checked = 0;
    for (const auto& r : lvtest::loadVectors("blake2b-keyed-hmac.txt")) {
        if (r.at("Mode") != "keyed") continue;
        Bytes key = lvtest::unhex(r.at("Key"));
        // Resizing to KeyLen cuts the decoded key or pads it with zeros, so the key length tested
        // is the one the record states.
        key.resize(std::stoul(r.at("KeyLen")));
        Bytes msg = recordMessage(r);
        unsigned size = static_cast<unsigned>(std::stoul(r.at("Size")));

        DataBuffer out;
        LogNull log;
        ASSERT_TRUE(_lvBlake2b::blake2_db(msg.data(), static_cast<unsigned>(msg.size()), key.data(),
                                          static_cast<unsigned>(key.size()), size, out, log));
        ASSERT_EQ(out.getSize(), size);
        EXPECT_EQ(toHex(out.getData2(), size), r.at("MD"));

        // BLAKE2b works on 128-byte blocks, so these pieces end one byte short of a block, exactly
        // on its end and one byte past it, while 1 fills the block byte by byte. A new object for
        // each size keeps the runs apart.
        for (size_t piece : {1, 127, 128, 129}) {
            _lvBlake2b b;
            ASSERT_TRUE(b.initialize(size, key.data(), static_cast<unsigned>(key.size())));
            for (size_t off = 0; off < msg.size(); off += piece)
                b.update(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)));
            unsigned char streamed[64];
            b.final(streamed);
            ASSERT_EQ(toHex(streamed, size), r.at("MD")) << "piece " << piece;
        }
        ++checked;
    }
    // A vector file without keyed records would leave the loop with nothing to compare, and the
    // test would pass; the minimum count prevents that.
    EXPECT_GT(checked, 50);
}

// Long messages, whose whole blocks go straight from the input, against
// python's hashlib: one call and in pieces that leave blocks part-filled.
TEST(Blake2b, LongMessagesMatchHashlib) {
    std::string script = "import hashlib\n";
    const size_t lengths[] = {255, 256, 257, 1000, 4096, 10007};
    std::vector<Bytes> messages;
    for (size_t n : lengths) {
        Bytes m(n);
        for (size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i * 7 + n);
        // Python builds the same bytes as the loop above, because the cast to unsigned char
        // reduces modulo 256: for n = 255, byte 1 is 7 + 255 = 262, stored as 6. print ends each
        // digest with a newline, which oneCall and pieces add too.
        script += "print(hashlib.blake2b(bytes((i * 7 + " + std::to_string(n) + ") % 256 for i in range(" +
                  std::to_string(n) + ")), key=b'k' * 5).hexdigest())\n";
        messages.push_back(m);
    }
    const std::string expected = runPython(script);
    ASSERT_FALSE(expected.empty()) << "python3 did not run";
    std::string oneCall, pieces;
    for (const Bytes& m : messages) {
        unsigned char out[64];
        ASSERT_TRUE(_lvBlake2b::blake2_bytes(m.data(), unsigned(m.size()), "kkkkk", 5, 64, out));
        oneCall += toHex(out, 64) + "\n";
        _lvBlake2b b;
        ASSERT_TRUE(b.initialize(64, "kkkkk", 5));
        // off moves by the old piece before piece changes. The sizes run 1, 8, 43, 218, 393, 568
        // and then repeat from 43, so updates both shorter and longer than a block meet a
        // part-filled one.
        for (size_t off = 0, piece = 1; off < m.size(); off += piece, piece = piece * 5 % 700 + 3)
            b.update(m.data() + off, unsigned(std::min(piece, m.size() - off)));
        b.final(out);
        pieces += toHex(out, 64) + "\n";
    }
    EXPECT_EQ(oneCall, expected);
    EXPECT_EQ(pieces, expected);
}

// Digests may be 1 to 64 bytes and keys 0 to 64; both ends are accepted and the values just
// outside are refused. One object takes all the initialize calls, so a refusal must not spoil a
// later valid call.
TEST(Blake2b, LengthLimits) {
    unsigned char key[65] = {};
    _lvBlake2b b;
    EXPECT_FALSE(b.initialize(0, nullptr, 0));
    EXPECT_FALSE(b.initialize(65, nullptr, 0));
    EXPECT_FALSE(b.initialize(32, key, 65));
    EXPECT_TRUE(b.initialize(1, nullptr, 0));
    EXPECT_TRUE(b.initialize(64, key, 64));

    unsigned char out[64];
    // The marker byte shows that a refused call leaves the caller's buffer alone.
    memset(out, 0xEE, sizeof(out));
    EXPECT_FALSE(_lvBlake2b::blake2_bytes("x", 1, nullptr, 0, 65, out));
    EXPECT_EQ(out[0], 0xEE);
    DataBuffer db;
    LogNull log;
    EXPECT_FALSE(_lvBlake2b::blake2_db("x", 1, key, 65, 32, db, log));
    EXPECT_EQ(db.getSize(), 0u);
}

TEST(Blake2b, CopyFromForksARunningDigest) {
    Bytes msg = lvtest::pattern(300);
    _lvBlake2b a;
    ASSERT_TRUE(a.initialize(32, "k", 1));
    // 150 bytes are one block and 22 bytes more, so the copy must carry the buffered bytes as well
    // as the chaining state.
    a.update(msg.data(), 150);
    _lvBlake2b b;
    b.copyFrom(a);
    // Finishing the input of a before b is touched would disturb b if the two shared any state.
    a.update(msg.data() + 150, 150);
    b.update(msg.data() + 150, 150);
    DataBuffer da, db;
    ASSERT_TRUE(a.final_db(da));
    ASSERT_TRUE(b.final_db(db));
    unsigned char expected[32];
    ASSERT_TRUE(_lvBlake2b::blake2_bytes(msg.data(), 300, "k", 1, 32, expected));
    EXPECT_EQ(toHex(da.getData2(), da.getSize()), toHex(expected, 32));
    EXPECT_EQ(toHex(db.getData2(), db.getSize()), toHex(expected, 32));
}

}  // namespace
