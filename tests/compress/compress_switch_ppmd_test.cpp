// The compression switch's default method: PPMd through the switch gives the
// driver's stream, whole and in chunks, and comes back in both forms.
#include <gtest/gtest.h>

#include "CompressFixtures.h"
#include "compress/LumvekCompress.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

TEST(CompressSwitchPpmd, DefaultMethodCodesThroughTheDriver) {
    LumvekCompress sw;
    ASSERT_EQ(sw.m_method, LumvekCompress::kPpmd);
    _lvIoParams p;
    LogNull log;

    // "A" with a fresh order-4 model, as the driver writes it.
    DataBuffer packed;
    ASSERT_TRUE(sw.Compress(toDb(Bytes{'A'}), packed, p, log));
    EXPECT_EQ(toBytes(packed), (Bytes{0x41, 0xBD, 0x47, 0x37, 0x00}));

    Bytes plain;
    for (int i = 0; i < 20000; ++i) plain.push_back(static_cast<unsigned char>("switch text "[i % 12] + i / 997));
    DataBuffer whole;
    ASSERT_TRUE(LumvekCompress().Compress(toDb(plain), whole, p, log));

    LumvekCompress chunks;
    DataBuffer streamed;
    const Bytes a(plain.begin(), plain.begin() + 7000), b(plain.begin() + 7000, plain.end());
    ASSERT_TRUE(chunks.BeginCompress(toDb(a), streamed, p, log));
    ASSERT_TRUE(chunks.MoreCompress(toDb(b), streamed, p, log));
    ASSERT_TRUE(chunks.EndCompress(streamed, p, log));
    EXPECT_EQ(toBytes(streamed), toBytes(whole));

    DataBuffer back;
    ASSERT_TRUE(LumvekCompress().Decompress(whole, back, p, log));
    EXPECT_EQ(toBytes(back), plain);

    LumvekCompress unchunks;
    DataBuffer out;
    const Bytes w = toBytes(whole);
    const Bytes w1(w.begin(), w.begin() + w.size() / 3), w2(w.begin() + w.size() / 3, w.end());
    ASSERT_TRUE(unchunks.BeginDecompress(toDb(w1), out, p, log));
    ASSERT_TRUE(unchunks.MoreDecompress(toDb(w2), out, p, log));
    ASSERT_TRUE(unchunks.EndDecompress(out, p, log));
    EXPECT_EQ(toBytes(out), plain);

    // Damaged data fails rather than decoding to something else.
    Bytes cut(w.begin(), w.begin() + w.size() / 2);
    DataBuffer junk;
    EXPECT_FALSE(LumvekCompress().Decompress(toDb(cut), junk, p, log));
}
