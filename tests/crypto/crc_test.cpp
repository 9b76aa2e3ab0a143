/*
 * Checks the CRC-32 and Adler-32 code against fixed values and against zlib. ZipCRC can be used in
 * three ways: getCRC for one buffer, beginStream, moreData and endStream for data in pieces, and
 * fileCRC for a file, which leaves the streaming state alone. The buffer and split tests derive
 * from EveryPath and run as parameterised suites, since the result must not depend on the code
 * path taken. Error handling is covered too, because a CRC of 0 can mean empty input as well as
 * failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "CpuPaths.h"
#include "SourceFixtures.h"
#include "core/XString.h"
#include "crypto/Adler32.h"
#include "crypto/ZipCRC.h"
#include "platform/ProgressMonitor.h"

using Bytes = std::vector<unsigned char>;

namespace {

class Crc32 : public lvtest::EveryPath {};

TEST_P(Crc32, PublishedCheckValues) {
    EXPECT_EQ(ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("abc"), 3), 0x352441C2u);
    EXPECT_EQ(ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("abc"), 0), 0u);
    // A null buffer gives 0 whatever length is passed, the same as empty input.
    EXPECT_EQ(ZipCRC::getCRC(nullptr, 5), 0u);
}

// zlib's crc32 is the independent reference; lengths around the 16- and
// 64-byte folding steps and misaligned starts exercise every path.
TEST_P(Crc32, AgreesWithZlibForEveryLengthAndOffset) {
    Bytes data(5000);
    // i * 7 + 3 alone repeats after 256 bytes; mixing in i >> 8 makes the blocks differ, so a
    // block folded in the wrong order would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7 + 3) ^ (i >> 8));
    for (size_t offset : {0, 1, 3, 8}) {
        for (size_t len = 0; len < 300; ++len)
            ASSERT_EQ(ZipCRC::getCRC(data.data() + offset, static_cast<uint32_t>(len)),
                      crc32(0, data.data() + offset, static_cast<uInt>(len)))
                << "offset " << offset << " len " << len;
        // 4000 bytes are 62 steps of 64 and a rest of 32, a longer run than the lengths above
        // reach.
        ASSERT_EQ(ZipCRC::getCRC(data.data() + offset, 4000), crc32(0, data.data() + offset, 4000));
    }
}

TEST_P(Crc32, StreamsSplitAnywhere) {
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 5);
    const uint32_t whole = ZipCRC::getCRC(data.data(), 1000);
    // A split at 0 makes the first call empty and one at 999 leaves a single byte for the second;
    // the others lie on and around 16 and 64.
    for (size_t split : {0, 1, 9, 15, 16, 17, 63, 64, 65, 500, 999}) {
        ZipCRC crc;
        crc.moreData(data.data(), static_cast<uint32_t>(split));
        crc.moreData(data.data() + split, static_cast<uint32_t>(1000 - split));
        ASSERT_EQ(crc.endStream(), whole) << split;
    }
}

LV_EVERY_PATH(Crc32);

TEST(ZipCRC, StreamStateAndNoOps) {
    ZipCRC crc;
    EXPECT_EQ(crc.endStream(), 0u);
    // A null pointer with a length and a valid pointer with length 0 both leave the running value
    // as it was.
    crc.moreData(nullptr, 10);
    crc.moreData(reinterpret_cast<const unsigned char*>("1234"), 0);
    EXPECT_EQ(crc.endStream(), 0u);
    crc.moreData(reinterpret_cast<const unsigned char*>("1234"), 4);
    // endStream does not end anything: asked twice, then continued.
    EXPECT_EQ(crc.endStream(), crc.endStream());
    crc.moreData(reinterpret_cast<const unsigned char*>("56789"), 5);
    EXPECT_EQ(crc.endStream(), 0xCBF43926u);
    // Only this resets the object; without it further data would be added to the nine bytes
    // already counted.
    crc.beginStream();
    EXPECT_EQ(crc.endStream(), 0u);
}

TEST(ZipCRC, TextFlag) {
    struct Case {
        unsigned zeros, letters;
        uint16_t flag;
    };
    // The flag marks data with many zero bytes: 4 zeros in 16 bytes set it, 3 in 15 do not, and
    // neither do 100 letters without a zero.
    for (const Case& c : {Case{0, 100, 0}, Case{4, 12, 1}, Case{3, 12, 0}}) {
        Bytes block(c.zeros, 0x00);
        block.insert(block.end(), c.letters, 0x41);
        // 7 is neither possible answer, so the check also proves that the flag is written when the
        // result is 0.
        uint16_t flag = 7;
        EXPECT_EQ(ZipCRC::getCRC(block.data(), static_cast<uint32_t>(block.size()), &flag),
                  crc32(0, block.data(), static_cast<uInt>(block.size())));
        EXPECT_EQ(flag, c.flag) << c.zeros << " zeros";
    }
    uint16_t untouched = 7;
    // Empty input does not write the flag, so a caller has to initialise it.
    ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("x"), 0, &untouched);
    EXPECT_EQ(untouched, 7);
}

TEST(Adler32, AgreesWithZlib) {
    EXPECT_EQ(Adler32::adler32(nullptr, 0), 1u);
    // The low half is 1 + 97 + 98 + 99 = 295 = 0x127; the high half adds up the running sums, 98 +
    // 196 + 295 = 589 = 0x24D.
    EXPECT_EQ(Adler32::adler32(reinterpret_cast<const unsigned char*>("abc"), 3), 0x024D0127u);
    // Long runs of 0xFF push both sums to their largest between reductions.
    Bytes data(100000, 0xFF);
    for (size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<unsigned char>(i);
    // 5552 is the longest run for which zlib can put off the modulo without overflowing 32 bits,
    // so the lengths sit on both sides of it.
    for (size_t len : {1, 5551, 5552, 5553, 20000, 100000})
        ASSERT_EQ(Adler32::adler32(data.data(), static_cast<uint32_t>(len)),
                  adler32(1, data.data(), static_cast<uInt>(len)))
            << len;
    // An Adler-32 stream starts at 1, not 0. The last of the 7777-byte pieces is shorter, 6676
    // bytes.
    uint32_t running = 1;
    for (size_t off = 0; off < data.size(); off += 7777)
        running = Adler32::update_adler32(running, data.data() + off,
                                          static_cast<uint32_t>(std::min<size_t>(7777, data.size() - off)));
    EXPECT_EQ(running, adler32(1, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(Adler32::update_adler32(0x12345678, data.data(), 0), 0x12345678u);
}

TEST(ZipCRC, FileCrcMatchesZlib) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string bytes = lvtest::sourceBytes(150001);
    ASSERT_TRUE(dir.write("data", bytes));
    ASSERT_TRUE(dir.write("empty", ""));
    XString path, empty, missing;
    path.setFromUtf8(dir.file("data").c_str());
    empty.setFromUtf8(dir.file("empty").c_str());
    missing.setFromUtf8(dir.file("missing").c_str());

    ZipCRC crc;
    // Puts a known value in the streaming state first, so that any use of it by fileCRC would show
    // below.
    crc.moreData(reinterpret_cast<const unsigned char*>("abc"), 3);
    const uint32_t running = crc.endStream();
    EXPECT_EQ(crc.fileCRC(path), crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    EXPECT_EQ(crc.endStream(), running) << "the object's register is not used";
    EXPECT_EQ(crc.fileCRC(empty), 0u);

    lvtest::RecordingLog log;
    // A missing file gives 0 just like the empty one; only the log tells them apart.
    EXPECT_EQ(crc.fileCRC(missing, nullptr, log), 0u);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "enter fileCRC");
    bool logged = false;
    for (const std::string& line : log.lines) logged |= line == "error: Failed to open file data source.";
    EXPECT_TRUE(logged);

    // With a monitor every byte counts as progress, and an abort is a failure.
    lvtest::AbortAtPercent quiet(1000);
    ProgressMonitor pm(&quiet, 0, 100, int64_t(bytes.size()));
    LogNull none;
    EXPECT_EQ(crc.fileCRC(path, &pm, none), crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    EXPECT_EQ(pm.amountConsumed_64(), int64_t(bytes.size()));
    lvtest::AbortAtPercent stop(10);
    ProgressMonitor aborting(&stop, 0, 100, int64_t(bytes.size()));
    lvtest::ErrorLog errors;
    // The abort throws away the partial CRC: the result is 0 and the reason goes to the log.
    EXPECT_EQ(crc.fileCRC(path, &aborting, errors), 0u);
    EXPECT_TRUE(errors.has("Copy-to-output aborted in application event callback.")) << errors.m_errors;
}

}  // namespace
