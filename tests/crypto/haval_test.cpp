/*
 * Computes HAVAL digests with Haval2, whose pass count and output length are set on the object
 * before hashing and change the result. Stored vectors and php supply the expected values, and the
 * whole-message call is checked against start, hash and end with pieces of several sizes. The
 * string, file and data-source forms follow, along with failures that must leave the output buffer
 * as it was.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "SourceFixtures.h"
#include "VectorFile.h"
#include "crypto/Haval.h"
#include "platform/ProgressMonitor.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// Every pass count with every output length, from php's hash(); the
// messages leave 117, 118 and 119 bytes in the last block among others.
TEST(Haval, VectorsForEveryPassCountAndLength) {
    int checked = 0;
    // HAVAL ends its last block of 128 bytes with one padding byte or more and 10 bytes of
    // settings and length. 117 message bytes just fit, 117 + 1 + 10 = 128, while 118 need another
    // block.
    for (const auto& r : lvtest::loadVectors("haval.txt")) {
        Haval2 h;
        h.m_passes = std::stoi(r.at("Passes"));
        h.setNumBits(std::stoi(r.at("Bits")));
        const unsigned n = static_cast<unsigned>(h.getNumBits()) / 8;
        Bytes msg = recordMessage(r);
        unsigned char out[32];
        h.haval_data(msg.data(), static_cast<unsigned>(msg.size()), out);
        ASSERT_EQ(toHex(out, n), r.at("MD"))
            << "passes " << h.m_passes << " bits " << h.getNumBits() << " Len=" << r.at("Len");
        // One-byte pieces fill the block slowly, 128 matches it exactly, and 129 leaves a byte
        // over each time. The same object is used again, so haval_start must clear the old state
        // but keep passes and length.
        for (size_t piece : {1, 117, 128, 129}) {
            h.haval_start();
            for (size_t off = 0; off < msg.size(); off += piece)
                h.haval_hash(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)));
            h.haval_end(out);
            ASSERT_EQ(toHex(out, n), r.at("MD")) << "piece " << piece;
        }
        ++checked;
    }
    // Three pass counts times five lengths make 15 settings, with 23 messages each. The count also
    // catches a vector file that yields no records, which would let the loop pass without testing
    // anything.
    EXPECT_EQ(checked, 15 * 23);
}

TEST(Haval, StringFileAndNullForms) {
    Haval2 h;
    h.m_passes = 5;
    h.setNumBits(256);
    unsigned char fromString[32], fromData[32], fromFile[32];
    h.haval_string("abc", fromString);
    h.haval_data(reinterpret_cast<const unsigned char*>("abc"), 3, fromData);
    EXPECT_EQ(toHex(fromString, 32), toHex(fromData, 32));

    std::string path = ::testing::TempDir() + "haval_abc.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite("abc", 1, 3, f);
    fclose(f);
    // The file form returns 0 for success and 1 for a file it cannot open, the reverse of the bool
    // results elsewhere.
    EXPECT_EQ(h.haval_file2(path.c_str(), fromFile), 0);
    EXPECT_EQ(toHex(fromFile, 32), toHex(fromData, 32));
    remove(path.c_str());

    memset(fromFile, 0xEE, sizeof(fromFile));
    EXPECT_EQ(h.haval_file2((path + ".missing").c_str(), fromFile), 1);
    EXPECT_EQ(fromFile[0], 0xEE);

    // A null pointer with a length does nothing; with length 0 it is the
    // empty message.
    h.haval_data(nullptr, 5, fromFile);
    EXPECT_EQ(fromFile[0], 0xEE);
    h.haval_data(nullptr, 0, fromData);
    h.haval_string("", fromString);
    EXPECT_EQ(toHex(fromData, 32), toHex(fromString, 32));
    // Nothing is checked afterwards: the call must simply return when there is no output buffer.
    h.haval_end(nullptr);
}

// A file read through the library's file layer, against php's hash().
TEST(Haval, FileMatchesPhp) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 50001 is not a multiple of 128, so the last block is a partial one of 81 bytes.
    const std::string bytes = lvtest::sourceBytes(50001);
    ASSERT_TRUE(dir.write("data", bytes));
    for (int passes : {3, 4, 5}) {
        for (int bits : {128, 224, 256}) {
            // php puts the length first and the passes second, as in "haval256,5".
            const std::string algo = "haval" + std::to_string(bits) + "," + std::to_string(passes);
            ToolResult php =
                runTool("php -r 'echo hash(\"" + algo + "\", file_get_contents($argv[1]));' " + dir.file("data"));
            ASSERT_EQ(php.status, 0) << php.out;
            Haval2 h;
            h.m_passes = passes;
            h.setNumBits(bits);
            unsigned char out[32];
            ASSERT_EQ(h.haval_file2(dir.file("data").c_str(), out), 0);
            EXPECT_EQ(toHex(out, unsigned(bits / 8)), php.out) << algo;
        }
    }
}

TEST(Haval, DataSourceFailures) {
    Haval2 h;
    unsigned char empty[32], out[32];
    h.haval_data(nullptr, 0, empty);
    LogNull quiet;
    lvtest::ChoppedSource none("", 10);
    ASSERT_TRUE(h.haval_dataSource(none, out, nullptr, quiet));
    EXPECT_EQ(toHex(out, 32), toHex(empty, 32));

    memset(out, 0xEE, sizeof out);
    lvtest::ChoppedSource broken(lvtest::sourceBytes(50000), 20000);
    // The first read delivers 20000 bytes and the next one fails, so the hash has already taken in
    // data when it must give up.
    broken.m_failAt = 20000;
    lvtest::ErrorLog log;
    EXPECT_FALSE(h.haval_dataSource(broken, out, nullptr, log));
    EXPECT_EQ(out[0], 0xEE);

    lvtest::AbortAtPercent sink(10);
    // One read of 20000 out of 50000 bytes is 40 percent, well past the sink's limit of 10.
    ProgressMonitor pm(&sink, 0, 100, 50000);
    lvtest::ChoppedSource src(lvtest::sourceBytes(50000), 20000);
    EXPECT_FALSE(h.haval_dataSource(src, out, &pm, log));
    EXPECT_TRUE(log.has("Haval hash aborted by application"));
    // The marker set before the failed read is still there, so neither of the two failing calls
    // wrote a digest.
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
