// Big-integer conversions, checked against python3's integers.
#include "pubkey/LumvekMp.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

std::string hexOf(const DataBuffer& db) {
    StringBuffer sb;
    db.toHexString(sb);
    return sb.getString();
}

TEST(LumvekMp, BytesAndDecimalAgreeWithPython) {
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
        std::string expected = hex;
        while (expected.size() > 2 && expected.compare(0, 2, "00") == 0) expected.erase(0, 2);
        EXPECT_EQ(hexOf(out), expected);  // minimal bytes: leading zeros dropped
    }
}

TEST(LumvekMp, ZeroNegativeAndBadText) {
    mp_int zero;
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

}  // namespace
