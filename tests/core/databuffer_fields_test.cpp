/*
 * Checks the readers that walk a DataBuffer by index, the fixed-width writers and the hex output
 * against bytes spelled out by hand. The readers take the index by reference: a successful read
 * moves it past the field and a failed one leaves it, so a test either sets it again or lets the
 * next read carry on. The writers and hex functions append to what is there, which is why the hex
 * tests clear their string between cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

// Replaces the whole content. A failed ASSERT here returns from this helper alone; the calling
// test goes on.
void load(DataBuffer& db, const std::string& s) { ASSERT_TRUE(db.copyData(s.data(), static_cast<uint32_t>(s.size()))); }

std::string bytes(const DataBuffer& db) {
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

TEST(DataBufferFields, IntegerReadersHonourByteOrderAndBounds) {
    DataBuffer db;
    load(db, std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x01", 9));

    uint32_t idx = 0;
    uint16_t u16 = 0;
    // The flag asks for little-endian: bytes 12 34 read as 0x1234 with false and as 0x3412 with
    // true.
    ASSERT_TRUE(db.parseUint16(idx, false, u16));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(idx, 2u);
    idx = 0;
    ASSERT_TRUE(db.parseUint16(idx, true, u16));
    EXPECT_EQ(u16, 0x3412);

    idx = 1;
    uint32_t u32 = 0;
    ASSERT_TRUE(db.parseUint32(idx, false, u32));
    EXPECT_EQ(u32, 0x3456789Au);
    EXPECT_EQ(idx, 5u);

    idx = 1;
    int64_t i64 = 0;
    // Bytes 1 to 8 end exactly at the size of 9, so this is the last index from which eight bytes
    // can be read.
    ASSERT_TRUE(db.parseInt64(idx, true, i64));
    EXPECT_EQ(static_cast<uint64_t>(i64), 0x01F0DEBC9A785634ull);
    EXPECT_EQ(idx, 9u);

    // One byte short of the end: false, index kept, output zeroed.
    idx = 8;
    // The outputs start at 7 so that the zeroing on failure is visible.
    u16 = 7;
    EXPECT_FALSE(db.parseUint16(idx, false, u16));
    EXPECT_EQ(idx, 8u);
    EXPECT_EQ(u16, 0);
    idx = 6;
    u32 = 7;
    EXPECT_FALSE(db.parseUint32(idx, true, u32));
    EXPECT_EQ(u32, 0u);
    idx = 2;
    i64 = 7;
    EXPECT_FALSE(db.parseInt64(idx, true, i64));
    EXPECT_EQ(i64, 0);
    EXPECT_EQ(idx, 2u);
    // An index past the size never wraps into a success.
    idx = 0xFFFFFFFFu;
    // In 32 bits 0xFFFFFFFF + 4 is 3, which is below the size of 9, so a bounds check written as a
    // plain sum would let this read through.
    EXPECT_FALSE(db.parseUint32(idx, true, u32));
}

TEST(DataBufferFields, ByteAndRangeReaders) {
    DataBuffer db;
    load(db, "abcdef");
    uint32_t idx = 0;
    unsigned char b = 0;
    ASSERT_TRUE(db.parseByte(idx, b));
    EXPECT_EQ(b, 'a');
    EXPECT_FALSE(db.expectByte(idx, 'x'));
    // The 'a' was consumed by parseByte; the mismatch on 'x' consumes nothing, so 'b' can still be
    // matched at the same index.
    EXPECT_EQ(idx, 1u);
    ASSERT_TRUE(db.expectByte(idx, 'b'));

    StringBuffer sb;
    ASSERT_TRUE(db.parseString(idx, 2, sb));
    EXPECT_STREQ(sb.getString(), "cd");
    DataBuffer out;
    EXPECT_FALSE(db.parseData(idx, 3, out));  // only two bytes left
    EXPECT_EQ(idx, 4u);
    EXPECT_EQ(out.getSize(), 0u);
    ASSERT_TRUE(db.parseData(idx, 2, out));
    EXPECT_EQ(bytes(out), "ef");
    // A zero count succeeds even with the index at the end, where reading one byte fails. The same
    // holds for a buffer that never had an array.
    EXPECT_TRUE(db.parseData(idx, 0, out));
    EXPECT_FALSE(db.parseByte(idx, b));

    DataBuffer empty;
    idx = 0;
    EXPECT_FALSE(empty.parseByte(idx, b));
    EXPECT_TRUE(empty.parseString(idx, 0, sb));
}

TEST(DataBufferFields, GetLittleEndian40CopiesOrReversesTheRange) {
    DataBuffer db;
    load(db, "0123456789");
    // One byte more than the 40 the call allows, so the request for 41 below would still fit here.
    unsigned char out[41] = {};
    ASSERT_TRUE(db.getLittleEndian40(true, 2, 4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "2345");
    // False reverses the range while copying: "2345" arrives as "5432".
    ASSERT_TRUE(db.getLittleEndian40(false, 2, 4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "5432");

    EXPECT_FALSE(db.getLittleEndian40(true, 8, 3, out));   // passes the end
    EXPECT_FALSE(db.getLittleEndian40(true, 10, 0, out));  // offset not below the size
    EXPECT_FALSE(db.getLittleEndian40(true, 0, 4, nullptr));
    DataBuffer big;
    ASSERT_TRUE(big.appendCharN('z', 50));
    EXPECT_TRUE(big.getLittleEndian40(true, 0, 40, out));
    // The buffer holds 50 bytes, so it is the count of 41 itself that is refused, not the range.
    EXPECT_FALSE(big.getLittleEndian40(true, 0, 41, out));
}

TEST(DataBufferFields, WritersProduceTheNamedByteOrder) {
    DataBuffer db;
    ASSERT_TRUE(db.appendUint16_le(0x1234));
    ASSERT_TRUE(db.appendUint16_be(0x1234));
    ASSERT_TRUE(db.appendUint32_le(0x01020304));
    ASSERT_TRUE(db.appendUint32_be(0x01020304));
    ASSERT_TRUE(db.appendInt64_le(-2));
    ASSERT_TRUE(db.appendInt64_be(0x0102030405060708ll));
    ASSERT_TRUE(db.appendDouble_le(1.0));  // 0x3FF0000000000000
    // The fields take 2 + 2 + 4 + 4 + 8 + 8 + 8 = 36 bytes. The length is explicit because the
    // double starts with zero bytes.
    EXPECT_EQ(bytes(db), std::string("\x34\x12\x12\x34"
                                     "\x04\x03\x02\x01\x01\x02\x03\x04"
                                     "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                                     "\x01\x02\x03\x04\x05\x06\x07\x08"
                                     "\x00\x00\x00\x00\x00\x00\xF0\x3F",
                                     36));

    // And the readers take them back.
    uint32_t idx = 4;
    uint32_t v = 0;
    ASSERT_TRUE(db.parseUint32(idx, true, v));
    EXPECT_EQ(v, 0x01020304u);
    int64_t s = 0;
    // The little-endian -2 starts after the two 16-bit and two 32-bit fields: 2 + 2 + 4 + 4 = 12.
    idx = 12;
    ASSERT_TRUE(db.parseInt64(idx, true, s));
    EXPECT_EQ(s, -2);
}

TEST(DataBufferFields, HexForms) {
    const unsigned char b[] = {0x00, 0xAB, 0x7F, 0x10};
    StringBuffer sb;
    DataBuffer::toHexString2(b, 4, false, sb);
    EXPECT_STREQ(sb.getString(), "00AB7F10");
    sb.clear();
    DataBuffer::toHexString2(b, 4, true, sb);
    EXPECT_STREQ(sb.getString(), "00:AB:7F:10");
    sb.clear();
    // Null data and a zero count both add nothing, so one size check after the two calls covers
    // them.
    DataBuffer::toHexString2(nullptr, 4, true, sb);
    DataBuffer::toHexString2(b, 0, true, sb);
    EXPECT_EQ(sb.getSize(), 0u);

    DataBuffer db;
    ASSERT_TRUE(db.append(b, 4));
    db.toHexLines(sb, 2);
    EXPECT_STREQ(sb.getString(), "00AB\r\n7F10\r\n");
    sb.clear();
    db.toHexLines(sb, 3);
    EXPECT_STREQ(sb.getString(), "00AB7F\r\n10\r\n");
    sb.clear();
    // A width of zero means no wrapping: one line that still ends in CRLF.
    db.toHexLines(sb, 0);
    EXPECT_STREQ(sb.getString(), "00AB7F10\r\n");
    sb.clear();
    DataBuffer().toHexLines(sb, 2);
    EXPECT_EQ(sb.getSize(), 0u);
}

TEST(DataBufferFields, HexOfLongContentCrossesTheLocalBlock) {
    // Long enough to fill the writer's block several times, with and without
    // separators; every byte value appears.
    DataBuffer db;
    std::string expected, expectedColons, expectedLines;
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 1000; ++i) {
        // 7 is odd, so i * 7 runs through all 256 byte values in each 256 steps.
        const unsigned char c = static_cast<unsigned char>(i * 7);
        ASSERT_TRUE(db.appendChar(c));
        const std::string h{digits[c >> 4], digits[c & 15]};
        expected += h;
        if (i) expectedColons += ':';
        expectedColons += h;
        expectedLines += h;
        // 1000 bytes make 30 lines of 33 and one of 10, and that short last line is closed with
        // CRLF as well.
        if (i % 33 == 32 || i == 999) expectedLines += "\r\n";
    }
    StringBuffer sb;
    db.toHexString(sb);
    EXPECT_EQ(std::string(sb.getString()), expected);
    sb.clear();
    DataBuffer::toHexString2(db.getData2(), db.getSize(), true, sb);
    EXPECT_EQ(std::string(sb.getString()), expectedColons);
    sb.clear();
    db.toHexLines(sb, 33);
    EXPECT_EQ(std::string(sb.getString()), expectedLines);
}

}  // namespace
