// The exported C functions of the string builder and the binary-data
// component: null guards and their neutral results, the LastMethodSuccess
// rules, the ring of result strings, and objects passed between the two.
#include <gtest/gtest.h>

#include <string>

#include "UtilTestSupport.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"

using namespace utiltest;

TEST(UtilCApiTest, NullHandlesGiveTheNeutralResults) {
    EXPECT_EQ(LvStringBuilderU_getLengthW(nullptr), -1);
    EXPECT_EQ(LvStringBuilderU_getIntValueW(nullptr), -1);
    EXPECT_FALSE(LvStringBuilderU_getIsBase64W(nullptr));
    EXPECT_EQ(LvStringBuilderU_ReplaceW(nullptr, U("a"), U("b")), -1);
    EXPECT_EQ(LvStringBuilderU_ReplaceNoCaseW(nullptr, U("a"), U("b")), -1);
    EXPECT_EQ(LvStringBuilderU_ReplaceIW(nullptr, U("a"), 1), -1);
    EXPECT_EQ(LvStringBuilderU_ReplaceWordW(nullptr, U("a"), U("b")), -1);
    EXPECT_EQ(LvStringBuilderU_ReplaceBetweenW(nullptr, U("a"), U("b"), U("c"), U("d")), -1);
    EXPECT_FALSE(LvStringBuilderU_AppendW(nullptr, U("a")));
    EXPECT_FALSE(LvStringBuilderU_ContainsW(nullptr, U("a"), 1));
    EXPECT_EQ(LvStringBuilderU_getAsStringW(nullptr), nullptr);
    EXPECT_EQ(LvStringBuilderU_lastNLinesW(nullptr, 1, 0), nullptr);
    LvStringBuilderU_ClearW(nullptr);
    LvStringBuilderU_DisposeW(nullptr);

    EXPECT_EQ(LvBinDataU_getNumBytesW(nullptr), -1);
    EXPECT_EQ(LvBinDataU_GetByteW(nullptr, 0), -1);
    EXPECT_EQ(LvBinDataU_GetInt2W(nullptr, 0, 1), -1);
    EXPECT_EQ(LvBinDataU_GetInt4W(nullptr, 0, 1), -1);
    EXPECT_EQ(LvBinDataU_FindStringW(nullptr, U("a"), 0, U("utf-8")), -1);
    EXPECT_FALSE(LvBinDataU_AppendInt4W(nullptr, 1, 1));
    EXPECT_FALSE(LvBinDataU_RemoveChunkW(nullptr, 0, 1));
    EXPECT_EQ(LvBinDataU_getStringW(nullptr, U("utf-8")), nullptr);
    LvBinDataU_RemoveByteValW(nullptr, 1);
    LvBinDataU_DisposeW(nullptr);
}

TEST(UtilCApiTest, NullObjectArgumentsFailAndLeaveLastMethodSuccess) {
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    ASSERT_NE(sb, nullptr);
    ASSERT_NE(bd, nullptr);
    LvStringBuilderU_putLastMethodSuccessW(sb, 1);
    LvBinDataU_putLastMethodSuccessW(bd, 1);
    EXPECT_FALSE(LvStringBuilderU_AppendSbW(sb, nullptr));
    EXPECT_FALSE(LvStringBuilderU_AppendBdW(sb, nullptr, U("utf-8"), 0, 0));
    EXPECT_FALSE(LvStringBuilderU_AppendEncodedW(sb, nullptr, U("hex")));
    EXPECT_FALSE(LvStringBuilderU_GetAsStringW(sb, nullptr));
    EXPECT_FALSE(LvStringBuilderU_ContentsEqualSbW(sb, nullptr, 1));
    EXPECT_TRUE(LvStringBuilderU_getLastMethodSuccessW(sb));
    EXPECT_FALSE(LvBinDataU_AppendSbW(bd, nullptr, U("utf-8")));
    EXPECT_FALSE(LvBinDataU_GetBinaryW(bd, nullptr));
    EXPECT_FALSE(LvBinDataU_LoadBinaryW(bd, nullptr));
    EXPECT_FALSE(LvBinDataU_ContentsEqualW(bd, nullptr));
    EXPECT_TRUE(LvBinDataU_getLastMethodSuccessW(bd));
    // A null text is the empty text.
    EXPECT_TRUE(LvStringBuilderU_AppendW(sb, nullptr));
    EXPECT_TRUE(LvStringBuilderU_ContentsEqualW(sb, nullptr, 1));
    LvStringBuilderU_DisposeW(sb);
    LvBinDataU_DisposeW(bd);
}

TEST(UtilCApiTest, BuilderAndBinaryDataWorkTogether) {
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvString* out = LvString_CreateA();
    LvByteData* bytes = LvByteData_CreateA();
    ASSERT_TRUE(sb && bd && out && bytes);

    EXPECT_TRUE(LvStringBuilderU_SetStringW(sb, U("h\xc3\xa9llo")));
    EXPECT_TRUE(LvBinDataU_AppendSbW(bd, sb, U("windows-1252")));
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), 5);
    EXPECT_EQ(LvBinDataU_GetByteW(bd, 1), 0xe9);
    EXPECT_TRUE(LvBinDataU_getLastMethodSuccessW(bd));
    EXPECT_EQ(LvBinDataU_GetByteW(bd, 5), -1);
    EXPECT_FALSE(LvBinDataU_getLastMethodSuccessW(bd));
    EXPECT_EQ(LvBinDataU_FindStringW(bd, U("llo"), 0, U("ansi")), 2);

    EXPECT_TRUE(LvStringBuilderU_AppendBdW(sb, bd, U("windows-1252"), 1, 2));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "h\xc3\xa9llo\xc3\xa9l");
    EXPECT_EQ(LvStringBuilderU_getLengthW(sb), 7);
    EXPECT_TRUE(LvStringBuilderU_GetNthW(sb, 0, U("l"), 0, 0, out));
    EXPECT_STREQ(LvString_getStringUtf8(out), "h\xc3\xa9");

    EXPECT_TRUE(LvBinDataU_GetBinaryChunkW(bd, 3, 10, bytes));
    EXPECT_EQ(LvByteData_getSize(bytes), 2);
    EXPECT_TRUE(LvStringBuilderU_AppendEncodedW(sb, bytes, U("hex")));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "h\xc3\xa9llo\xc3\xa9l6C6F");

    // The ring keeps ten results valid; a failing ring call gives null.
    const uint16_t* first = LvStringBuilderU_getRangeW(sb, 0, 1, 0);
    EXPECT_EQ(utf8(first), "h");
    EXPECT_EQ(LvStringBuilderU_getBetweenW(sb, U("["), U("]")), nullptr);
    EXPECT_EQ(utf8(first), "h");
    EXPECT_EQ(utf8(LvBinDataU_getTextChunkW(bd, 0, 1, U("utf-8"))), "h");
    EXPECT_EQ(LvBinDataU_getTextChunkW(bd, 4, 2, U("utf-8")), nullptr);
    EXPECT_EQ(utf8(LvBinDataU_getEncodedChunkW(bd, 0, -1, U("base64"))), "aOlsbG8=");

    LvStringBuilderU_ClearW(sb);
    EXPECT_TRUE(LvStringBuilderU_getLastMethodSuccessW(sb));
    EXPECT_EQ(LvStringBuilderU_getLengthW(sb), 0);

    LvByteData_DisposeA(bytes);
    LvString_DisposeA(out);
    LvBinDataU_DisposeW(bd);
    LvStringBuilderU_DisposeW(sb);
}
