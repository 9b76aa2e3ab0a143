// Big-integer conversions, checked against python3's integers.
#include "pubkey/LumvekMp.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

std::string hexOf(const DataBuffer& db) {
    StringBuffer sb;
    db.toHexString(sb);
    return sb.getString();
}

// Each value goes from bytes to integer to decimal text, then from that text back to bytes. Python
// judges the decimal in the middle, so errors that cancel out over the round trip still show.
TEST(LumvekMp, BytesAndDecimalAgreeWithPython) {
    // Lengths run from 1 byte to 33, just past 256 bits. 0100 fixes the byte order: most
    // significant byte first it is 256, the other way round it would be 1.
    const char* hexValues[] = {"01",
                               "FF",
                               "0100",
                               "00000102",
                               "FFFFFFFFFFFFFFFF",
                               "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01"};
    for (const char* hex : hexValues) {
        SCOPED_TRACE(hex);
        DataBuffer in;
        ASSERT_TRUE(StringBuffer::hexStringToBinary2(hex, static_cast<unsigned>(strlen(hex)), in));
        mp_int v;
        ASSERT_TRUE(LumvekMp::mpint_from_bytes(v, in.getData2(), static_cast<int>(in.getSize())));
        StringBuffer dec;
        ASSERT_TRUE(LumvekMp::mpint_to_radix(v, dec, 10));
        const ToolResult py = runTool(std::string("/usr/bin/python3 -c 'print(int(\"") + hex + "\", 16))'");
        ASSERT_EQ(py.status, 0);
        EXPECT_EQ(std::string(dec.getString()) + "\n", py.out);

        mp_int back;
        ASSERT_TRUE(LumvekMp::mpint_from_radix(back, dec.getString(), 10));
        DataBuffer out;
        ASSERT_TRUE(LumvekMp::mpint_to_db(back, out));
        // The loop takes off whole 00 bytes but keeps the last byte: 00000102 becomes 0102, while
        // 0100 stays, as its zero byte is not leading.
        std::string expected = hex;
        while (expected.size() > 2 && expected.compare(0, 2, "00") == 0) expected.erase(0, 2);
        EXPECT_EQ(hexOf(out), expected);  // minimal bytes: leading zeros dropped
    }
}

TEST(LumvekMp, ZeroNegativeAndBadText) {
    mp_int zero;
    // A null pointer is accepted with length 0 and means zero. Going back, zero gives an empty
    // buffer, though its text is the digit 0.
    ASSERT_TRUE(LumvekMp::mpint_from_bytes(zero, nullptr, 0));
    DataBuffer none;
    ASSERT_TRUE(LumvekMp::mpint_to_db(zero, none));
    EXPECT_EQ(none.getSize(), 0u);
    StringBuffer text;
    ASSERT_TRUE(LumvekMp::mpint_to_radix(zero, text, 10));
    EXPECT_STREQ(text.getString(), "0");

    mp_int neg;
    ASSERT_TRUE(LumvekMp::mpint_from_radix(neg, "-255", 10));
    StringBuffer negText;
    ASSERT_TRUE(LumvekMp::mpint_to_radix(neg, negText, 16));
    EXPECT_STREQ(negText.getString(), "-FF");
    DataBuffer magnitude;
    // The byte form has no place for a sign: -255 gives the single byte FF, the same as 255 does.
    ASSERT_TRUE(LumvekMp::mpint_to_db(neg, magnitude));
    EXPECT_EQ(hexOf(magnitude), "FF");

    mp_int bad;
    EXPECT_FALSE(LumvekMp::mpint_from_radix(bad, "12x4", 10));
    EXPECT_FALSE(LumvekMp::mpint_from_radix(bad, nullptr, 10));
    EXPECT_FALSE(LumvekMp::mpint_from_radix(bad, "12", 1));
    StringBuffer after;
    ASSERT_TRUE(LumvekMp::mpint_to_radix(bad, after, 10));
    EXPECT_STREQ(after.getString(), "0");  // a failed read leaves zero
}

// The word forms against python3's split of the same values into 32- and
// 64-bit words, at sizes around the digit and word boundaries, with a word
// of zeros above; too few words and negative values are refused.
TEST(LumvekMp, WordsAgreeWithPython) {
    // The top bit is forced on so that each value has exactly the stated bit length. A 33-bit
    // value needs two 32-bit words and gets (33+31)//32+1 = 3; in 64-bit words it needs one and
    // gets 2.
    const std::string table = runPython(
        "import random\n"
        "r=random.Random(5)\n"
        "for bits in [1,31,32,33,59,60,61,63,64,65,119,120,121,127,128,129,1024,2047,2048]:\n"
        " v=r.getrandbits(bits)|(1<<(bits-1))\n"
        " w32=(bits+31)//32+1\n"
        " w64=(bits+63)//64+1\n"
        " print(format(v,'X'),w32,' '.join(format((v>>(32*i))&0xFFFFFFFF,'X') for i in range(w32)),"
        "w64,' '.join(format((v>>(64*i))&(2**64-1),'X') for i in range(w64)))\n");
    std::istringstream lines(table);
    std::string hex;
    int count = 0;
    while (lines >> hex) {
        SCOPED_TRACE(hex);
        mp_int v;
        ASSERT_TRUE(LumvekMp::mpint_from_radix(v, hex.c_str(), 16));
        unsigned n32 = 0, n64 = 0;
        lines >> n32;
        std::vector<uint32_t> want32(n32), got32(n32);
        // Words are in hex but the counts are decimal, so the stream must return to dec after each
        // word. For 1024 bits the next count is 17, which would be read as 23 if hex stayed on.
        for (uint32_t& w : want32) lines >> std::hex >> w >> std::dec;
        lines >> n64;
        std::vector<uint64_t> want64(n64), got64(n64);
        for (uint64_t& w : want64) lines >> std::hex >> w >> std::dec;
        ASSERT_TRUE(LumvekMp::mpint_to_words(v, got32.data(), n32));
        EXPECT_EQ(got32, want32);
        ASSERT_TRUE(LumvekMp::mpint_to_words(v, got64.data(), n64));
        EXPECT_EQ(got64, want64);
        // One word fewer than the value needs is refused.
        EXPECT_FALSE(LumvekMp::mpint_to_words(v, got32.data(), n32 - 2));
        // For values of up to 64 bits this passes a count of 0, which must be refused too since
        // the value is not zero.
        EXPECT_FALSE(LumvekMp::mpint_to_words(v, got64.data(), n64 - 2));
        mp_int back32, back64;
        ASSERT_TRUE(LumvekMp::mpint_from_words(back32, want32.data(), n32));
        ASSERT_TRUE(LumvekMp::mpint_from_words(back64, want64.data(), n64));
        EXPECT_EQ(LumvekMp::mp_cmp(back32, v), 0);
        EXPECT_EQ(LumvekMp::mp_cmp(back64, v), 0);
        ++count;
    }
    // One line for each bit length in the script; without this check, empty or cut-off python
    // output would end the loop early and pass.
    EXPECT_EQ(count, 19);
    mp_int neg, zero;
    ASSERT_TRUE(LumvekMp::mpint_from_radix(neg, "-5", 10));
    uint64_t w[2] = {7, 7};
    EXPECT_FALSE(LumvekMp::mpint_to_words(neg, w, 2));
    ASSERT_TRUE(LumvekMp::mpint_from_words(zero, w, 0));
    EXPECT_TRUE(LumvekMp::mp_iszero(zero));
}

}  // namespace
