// Decimal text of long big-endian integers both ways, against python3's int.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/BigDecimal.h"
#include "../support/ToolRunner.h"

namespace {

// Two digits per byte, high half first, so leading zero bytes stay visible in a comparison.
std::string toHex(const DataBuffer& db) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < db.getSize(); ++i) {
        out += digits[db.getData2()[i] >> 4];
        out += digits[db.getData2()[i] & 15];
    }
    return out;
}

std::string hexOf(const std::string& bytes) {
    DataBuffer db;
    db.append(bytes.data(), uint32_t(bytes.size()));
    return toHex(db);
}

}  // namespace

TEST(BigDecimal, LongValuesMatchPython) {
    std::mt19937 rng(11);
    // The sizes lie on and around multiples of four bytes. 1000 bytes are about 2400 digits, below
    // the length at which recent Python refuses to convert an integer to text.
    for (size_t n : {1u, 3u, 4u, 5u, 31u, 32u, 33u, 257u, 1000u}) {
        std::string bytes(n, '\0');
        for (auto& b : bytes) b = char(rng());
        // Decimal text cannot show leading zero bytes, so with one the bytes read back would be
        // fewer than those sent.
        bytes[0] = char(bytes[0] | 1);  // no leading zero byte
        const std::string hex = hexOf(bytes);
        const std::string expected = runPython("import sys; sys.stdout.write(str(int('" + hex + "', 16)))");
        StringBuffer text;
        ASSERT_TRUE(lvdecimal::appendDecimal(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(n), text));
        EXPECT_EQ(std::string(text.getString()), expected) << n;

        DataBuffer back;
        bool wellFormed = false;
        ASSERT_TRUE(lvdecimal::appendBytesOfDecimal(expected.c_str(), back, wellFormed));
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(toHex(back), hex) << n;
    }
}

TEST(BigDecimal, EdgesOfTheTextForm) {
    const unsigned char zeros[3] = {0, 0, 0};
    const unsigned char padded[4] = {0, 0, 1, 0};
    StringBuffer text;
    // All three calls append to the same buffer: no bytes give "0", three zero bytes give "0" and
    // 00 00 01 00 gives "256".
    EXPECT_TRUE(lvdecimal::appendDecimal(zeros, 0, text));
    EXPECT_TRUE(lvdecimal::appendDecimal(zeros, 3, text));
    EXPECT_TRUE(lvdecimal::appendDecimal(padded, 4, text));
    EXPECT_STREQ(text.getString(), "00256");

    // Zero has no bytes at all. 4294967296 is 2^32 and needs a fifth byte, and 2^64 needs a ninth.
    // A line end after the digits is allowed, a blank before them is not.
    const struct {
        const char* text;
        const char* hex;
        bool wellFormed;
    } cases[] = {
        {"", "", true},
        {"0", "", true},
        {"000256", "0100", true},
        {"-256", "0100", true},  // the magnitude
        {"4294967296\r\n", "0100000000", true},
        {"18446744073709551616", "010000000000000000", true},
        {"12a", "", false},
        {" 1", "", false},
    };
    for (const auto& c : cases) {
        DataBuffer out;
        // Starts as the opposite of the expected value, so a call that never sets the flag fails.
        // Malformed text still returns true and appends nothing, not even for the digits before
        // the bad character.
        bool wellFormed = !c.wellFormed;
        EXPECT_TRUE(lvdecimal::appendBytesOfDecimal(c.text, out, wellFormed));
        EXPECT_EQ(wellFormed, c.wellFormed) << c.text;
        EXPECT_EQ(toHex(out), c.hex) << c.text;
    }
}
