/*
 * Checks how DataBuffer pads data for block encryption, strips that padding after decryption and
 * verifies TLS record padding. Most tests walk a table of cases: they build a buffer from a row,
 * make one call, and compare the return value, the bytes left and the lines caught by a
 * RecordingLog. Rejected padding must also leave the buffer as it was. A round trip over many
 * lengths ties the padding and unpadding halves together.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"

namespace {

using lvtest::RecordingLog;

std::string bytes(const DataBuffer& db) {
    // The empty case is split off so that no string is built from whatever pointer an empty buffer
    // gives.
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

// The caller owns the returned buffer and must delete it.
DataBuffer* filled(uint32_t n) {
    DataBuffer* db = new DataBuffer();
    db->appendCharN('d', n);
    return db;
}

TEST(DataBufferPadding, KindsAndBlockSizes) {
    struct Case {
        int kind, block;
        uint32_t size;
        // Bytes the call must add, which is also its return value: kind 0 with block 16 and size 5
        // gives 16 - 5 = 11.
        uint32_t appended;
    };
    // Kinds 0 and 1 add a whole further block to an aligned size, because unpadding needs a count
    // byte to read. Kinds 2, 3 and 4 add nothing to an aligned size, and kinds 5 and -1 add
    // nothing even to 3 bytes.
    const Case cases[] = {
        {0, 16, 16, 16}, {0, 16, 5, 11}, {0, 7, 5, 11},  // any block size but 8 means 16
        {0, 8, 8, 8},    {0, 8, 3, 5},   {1, 16, 15, 1}, {1, 16, 16, 16}, {2, 16, 16, 0}, {2, 16, 10, 6},
        {3, 8, 8, 0},    {3, 8, 9, 7},   {4, 16, 1, 15}, {4, 16, 0, 0},   {5, 16, 3, 0},  {-1, 16, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " block " << c.block << " size " << c.size);
        DataBuffer* db = filled(c.size);
        EXPECT_EQ(db->padForEncryption(c.kind, c.block), c.appended);
        // Ends the test on a mismatch, since substr below throws if the buffer came out shorter
        // than c.size.
        ASSERT_EQ(db->getSize(), c.size + c.appended);
        const std::string pad = bytes(*db).substr(c.size);
        if (c.kind == 0) {
            EXPECT_EQ(pad, std::string(c.appended, static_cast<char>(c.appended)));
        } else if (c.kind == 1) {
            // For kind 1 just the last byte, the count, is fixed. Both rows of this kind append at
            // least one byte, so back() has something to read.
            EXPECT_EQ(static_cast<unsigned char>(pad.back()), c.appended);
        } else if (c.kind == 3) {
            EXPECT_EQ(pad, std::string(c.appended, '\0'));
        } else if (c.kind == 4) {
            EXPECT_EQ(pad, std::string(c.appended, ' '));
        }
        delete db;
    }
}

TEST(DataBufferPadding, CopyAndPad) {
    DataBuffer src;
    src.append("abcde", 5);
    DataBuffer out;
    out.append("old", 3);
    // The old contents of out are replaced, not extended: 5 bytes against a block of 8 give three
    // bytes of value 3.
    ASSERT_TRUE(out.copyAndPadForEncryption(src, 0, 8));
    EXPECT_EQ(bytes(out), std::string("abcde\x03\x03\x03"));
    EXPECT_EQ(bytes(src), "abcde");

    DataBuffer aligned;
    aligned.appendCharN('x', 16);
    DataBuffer untouched;
    untouched.append("keep", 4);
    ASSERT_TRUE(untouched.copyAndPadForEncryption(aligned, 2, 16));  // nothing due: unchanged
    EXPECT_EQ(bytes(untouched), "keep");
    ASSERT_TRUE(untouched.copyAndPadForEncryption(src, 3, 16));  // kind 3 is not copied
    EXPECT_EQ(bytes(untouched), "keep");

    // Padding a buffer from itself.
    ASSERT_TRUE(src.copyAndPadForEncryption(src, 1, 16));
    // 16 - 5 = 11 bytes are added. If the output were cleared before the source was read, the
    // first five bytes would be lost here.
    EXPECT_EQ(src.getSize(), 16u);
    EXPECT_EQ(bytes(src).substr(0, 5), "abcde");
    EXPECT_EQ(src.lastByte(), 11);
}

TEST(DataBufferPadding, UnpadRemovesWellFormedPadding) {
    struct Case {
        int kind;
        std::string data;
        std::string left;
    };
    const Case cases[] = {
        {0, std::string("abcde\x03\x03\x03"), "abcde"},
        {0, std::string(16, '\x10'), ""},  // a whole block of padding
        {0, std::string("abc\x01"), "abc"},
        {1, std::string("abc\x7F\x13\x02"), "abc\x7F"},  // FIPS 81: the filler is not checked
        {1, std::string("abc\x01"), "abc"},
        {2, std::string("abc\x03"), std::string("abc\x03")},  // other kinds: nothing removed
        {0, std::string(), std::string()},
    };
    RecordingLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        DataBuffer db;
        db.append(c.data.data(), static_cast<uint32_t>(c.data.size()));
        EXPECT_TRUE(db.unpadAfterDecryption(c.kind, 16, log));
        EXPECT_EQ(bytes(db), c.left);
    }
    // One log serves the whole table, so a line written for any row shows up here.
    EXPECT_TRUE(log.lines.empty());
}

// Bad padding after decryption is a failure, reported in one way whatever
// is wrong with it, and the data stay as they were.
TEST(DataBufferPadding, BadPaddingIsOneUniformFailure) {
    // The explicit length 4 in the second case keeps its zero byte, at which the one-argument
    // constructor would stop.
    const std::string cases[] = {
        std::string("abc\x01\x02\x03"),   // a byte before the last differs
        std::string("abc\x00", 4),        // zero
        std::string("abc\x11"),           // above the block size
        std::string("\x05\x05\x05\x05"),  // longer than the data
    };
    for (int kind : {0, 1}) {
        for (const std::string& data : cases) {
            if (kind == 1 && data == cases[0]) continue;  // FIPS 81 does not check the filler
            SCOPED_TRACE(testing::Message() << "kind " << kind << " data " << data);
            RecordingLog log;
            DataBuffer db;
            db.append(data.data(), static_cast<uint32_t>(data.size()));
            EXPECT_FALSE(db.unpadAfterDecryption(kind, 16, log));
            EXPECT_EQ(bytes(db), data);
            EXPECT_EQ(log.lines, (std::vector<std::string>{"error: Invalid padding."}));
        }
    }
}

TEST(DataBufferPadding, RoundTripForEveryLength) {
    RecordingLog log;
    for (int block : {8, 16}) {
        for (int kind : {0, 1}) {
            for (uint32_t n = 0; n <= 40; ++n) {
                DataBuffer db;
                // With n = 8 the data end in 7 * 37 = 259, cut to the byte 3, which could itself
                // pass for a count; only the padding added after it may be removed.
                for (uint32_t i = 0; i < n; ++i) db.appendChar(static_cast<unsigned char>(i * 37));
                const std::string before = bytes(db);
                // Greater than zero at aligned lengths too, 0 included, or unpadding would take a
                // data byte for the count.
                ASSERT_GT(db.padForEncryption(kind, block), 0u);
                ASSERT_EQ(db.getSize() % block, 0u);
                ASSERT_TRUE(db.unpadAfterDecryption(kind, block, log));
                ASSERT_EQ(bytes(db), before) << "block " << block << " kind " << kind << " n " << n;
            }
        }
    }
}

TEST(DataBufferPadding, TlsPadding) {
    struct Case {
        std::string data;
        bool ok;
        const char* error;
    };
    // The last byte L stands for L + 1 bytes of padding, itself included. 0xFF therefore needs 256
    // bytes, which is why 256 of them pass and 255 fail.
    const Case cases[] = {
        {std::string("rec\x02\x02\x02"), true, nullptr},
        {std::string("rec\x00", 4), true, nullptr},
        {std::string("\x03\x03\x03\x03"), true, nullptr},  // exactly L + 1 bytes
        {std::string("rec\x02\x01\x02"), false, "error: incorrect padding byte value."},
        {std::string("\x03\x03\x03"), false, "error: data buffer not large enough for indicated padding."},
        {std::string(256, '\xFF'), true, nullptr},
        {std::string(255, '\xFF'), false, "error: data buffer not large enough for indicated padding."},
        {std::string(), false, "error: size is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        RecordingLog log;
        DataBuffer db;
        db.append(c.data.data(), static_cast<uint32_t>(c.data.size()));
        EXPECT_EQ(db.verifyTlsPadding(log), c.ok);
        // The check only reads: even good padding stays in the buffer.
        EXPECT_EQ(bytes(db), c.data);
        if (c.error)
            EXPECT_EQ(log.lines, (std::vector<std::string>{c.error}));
        else
            EXPECT_TRUE(log.lines.empty());
    }
    // A long record with a bad byte far from the end of the 256-byte window.
    std::string rec(300, 'r');
    // 0xC7 is 199, so these 200 bytes are one full run of L + 1. The byte changed next is at 500 -
    // 150 = 350, inside the run that starts at 300.
    rec += std::string(200, '\xC7');
    rec[rec.size() - 150] = 'x';
    DataBuffer db;
    db.append(rec.data(), static_cast<uint32_t>(rec.size()));
    RecordingLog log;
    EXPECT_FALSE(db.verifyTlsPadding(log));
}

}  // namespace
