// The exported C functions of the string table, date-time and date object
// components: null handles and their neutral results, the LastMethodSuccess
// rules, the result ring, and objects passed between them.
#include <gtest/gtest.h>

#include <string>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/C_LvDtObjU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/C_LvStringTableU.h"

using namespace utiltest;

TEST(DateTableCApiTest, NullHandlesGiveTheNeutralResults) {
    LvString* out = LvString_CreateA();
    ASSERT_NE(out, nullptr);
    const U t("x");

    EXPECT_EQ(LvStringTableU_getCountW(nullptr), -1);
    EXPECT_EQ(LvStringTableU_FindSubstringW(nullptr, 0, t, 1), -1);
    EXPECT_EQ(LvStringTableU_IntAtW(nullptr, 0), -1);
    EXPECT_FALSE(LvStringTableU_AppendW(nullptr, t));
    EXPECT_FALSE(LvStringTableU_AppendFromFileW(nullptr, 100, t, t));
    EXPECT_FALSE(LvStringTableU_SplitAndAppendW(nullptr, t, t, 0, 0));
    EXPECT_FALSE(LvStringTableU_StringAtW(nullptr, 0, out));
    EXPECT_EQ(LvStringTableU_stringAtW(nullptr, 0), nullptr);
    EXPECT_FALSE(LvStringTableU_GetStringsW(nullptr, 0, 0, 1, out));
    EXPECT_EQ(LvStringTableU_getStringsW(nullptr, 0, 0, 1), nullptr);
    EXPECT_FALSE(LvStringTableU_SortW(nullptr, 1, 1));
    EXPECT_FALSE(LvStringTableU_SaveToFileW(nullptr, t, 0, t));
    EXPECT_FALSE(LvStringTableU_getLastMethodSuccessW(nullptr));
    EXPECT_EQ(LvStringTableU_lastErrorTextW(nullptr), nullptr);
    LvStringTableU_ClearW(nullptr);
    LvStringTableU_DisposeW(nullptr);

    EXPECT_EQ(LvDateTimeU_getIsDstW(nullptr), -1);
    EXPECT_EQ(LvDateTimeU_getUtcOffsetW(nullptr), -1);
    EXPECT_EQ(LvDateTimeU_DiffSecondsW(nullptr, nullptr), -1);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTime64W(nullptr, 0), -1);
    EXPECT_EQ(LvDateTimeU_GetAsDateTimeTicksW(nullptr, 0), -1);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTimeW(nullptr, 0), 0);
    EXPECT_FALSE(LvDateTimeU_SetFromUnixTimeW(nullptr, 0, 0));
    EXPECT_FALSE(LvDateTimeU_SetFromTimestampW(nullptr, t));
    EXPECT_FALSE(LvDateTimeU_SetFromDtObjW(nullptr, nullptr));
    EXPECT_FALSE(LvDateTimeU_AddDaysW(nullptr, 1));
    EXPECT_FALSE(LvDateTimeU_ExpiresWithinW(nullptr, 1, t));
    EXPECT_FALSE(LvDateTimeU_GetAsRfc822W(nullptr, 0, out));
    EXPECT_EQ(LvDateTimeU_getAsRfc822W(nullptr, 0), nullptr);
    EXPECT_EQ(LvDateTimeU_serializeW(nullptr), nullptr);
    EXPECT_EQ(LvDateTimeU_GetDtObjW(nullptr, 0), nullptr);
    EXPECT_FALSE(LvDateTimeU_LoadTaskResultW(nullptr, nullptr));
    LvDateTimeU_DeSerializeW(nullptr, t);
    LvDateTimeU_DisposeW(nullptr);

    EXPECT_EQ(LvDtObjU_getYearW(nullptr), -1);
    EXPECT_EQ(LvDtObjU_getSecondW(nullptr), -1);
    EXPECT_EQ(LvDtObjU_getStructTmYearW(nullptr), -1);
    EXPECT_FALSE(LvDtObjU_getUtcW(nullptr));
    EXPECT_FALSE(LvDtObjU_SerializeW(nullptr, out));
    EXPECT_EQ(LvDtObjU_serializeW(nullptr), nullptr);
    LvDtObjU_putYearW(nullptr, 2000);
    LvDtObjU_DeSerializeW(nullptr, t);
    LvDtObjU_DisposeW(nullptr);
    LvString_DisposeA(out);
}

TEST(DateTableCApiTest, StringTableThroughTheCInterface) {
    LvStringTableU* st = LvStringTableU_CreateW();
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvString* out = LvString_CreateA();
    ASSERT_TRUE(st && sb && out);

    EXPECT_TRUE(LvStringTableU_SplitAndAppendW(st, U("a,b;c"), U(","), 0, 0));
    EXPECT_TRUE(LvStringBuilderU_SetStringW(sb, U("d\r\ne\n")));
    EXPECT_TRUE(LvStringTableU_AppendFromSbW(st, sb));
    EXPECT_EQ(LvStringTableU_getCountW(st), 4);
    // A null object argument fails without touching LastMethodSuccess.
    EXPECT_FALSE(LvStringTableU_AppendFromSbW(st, nullptr));
    EXPECT_FALSE(LvStringTableU_StringAtW(st, 0, nullptr));
    EXPECT_TRUE(LvStringTableU_getLastMethodSuccessW(st));

    // The ring form starts from an empty slot, and the LvString form fills
    // the caller's holder.
    EXPECT_EQ(utf8(LvStringTableU_stringAtW(st, 1)), "b;c");
    EXPECT_EQ(utf8(LvStringTableU_stringAtW(st, 9)), "<null>");
    EXPECT_FALSE(LvStringTableU_getLastMethodSuccessW(st));
    EXPECT_EQ(LvStringTableU_IntAtW(st, 9), -1);
    EXPECT_EQ(LvStringTableU_FindSubstringW(st, 0, U("E"), 0), 3);
    EXPECT_FALSE(LvStringTableU_getLastMethodSuccessW(st));  // queries leave it
    LvStringTableU_ClearW(st);
    EXPECT_TRUE(LvStringTableU_getLastMethodSuccessW(st));
    EXPECT_EQ(LvStringTableU_getCountW(st), 0);
    EXPECT_TRUE(LvStringTableU_AppendW(st, U("x")));
    EXPECT_TRUE(LvStringTableU_AppendW(st, nullptr));
    EXPECT_EQ(utf8(LvStringTableU_getStringsW(st, 0, 0, 1)), "x\r\n\r\n");
    LvString_setStringUtf8(out, "PREVIOUS");
    EXPECT_TRUE(LvStringTableU_StringAtW(st, 0, out));
    EXPECT_TRUE(LvStringTableU_StringAtW(st, 0, out));
    EXPECT_EQ(std::string(LvString_getStringUtf8(out)), "x");
    EXPECT_NE(utf8(LvStringTableU_versionW(st)).find("9.5.0"), std::string::npos);

    LvString_DisposeA(out);
    LvStringBuilderU_DisposeW(sb);
    LvStringTableU_DisposeW(st);
}

TEST(DateTableCApiTest, DateTimeAndDateObjectTogether) {
    ScopedTz tz("IST-5:30");  // India as a POSIX rule, which needs no zone database
    LvDateTimeU* dt = LvDateTimeU_CreateW();
    LvDateTimeU* other = LvDateTimeU_CreateW();
    ASSERT_TRUE(dt && other);

    LvDateTimeU_putLastMethodSuccessW(dt, 0);
    EXPECT_TRUE(LvDateTimeU_SetFromTimestampW(dt, U("2024-03-05T13:07:09Z")));
    EXPECT_TRUE(LvDateTimeU_SetFromUnixTimeW(other, 0, 1709644029 - 60));
    EXPECT_EQ(LvDateTimeU_DiffSecondsW(dt, other), 60);
    EXPECT_FALSE(LvDateTimeU_getLastMethodSuccessW(dt));  // left as it was
    EXPECT_EQ(utf8(LvDateTimeU_getAsTimestampW(dt, 1)), "2024-03-05T18:37:09+05:30");
    EXPECT_EQ(utf8(LvDateTimeU_getAsRfc822W(dt, 0)), "Tue, 05 Mar 2024 13:07:09 GMT");
    EXPECT_EQ(utf8(LvDateTimeU_getAsIso8601W(dt, U("DD.MM.YYYY hh:mmTZD"), 1)), "05.03.2024 18:37+0530");
    EXPECT_EQ(utf8(LvDateTimeU_getAsUnixTimeStrW(dt, 0)), "1709644029");
    EXPECT_EQ(utf8(LvDateTimeU_serializeW(dt)), "2024 3 5 13 7 9 1");
    EXPECT_EQ(LvDateTimeU_getUtcOffsetW(dt), 19800);
    EXPECT_EQ(LvDateTimeU_getIsDstW(dt), 0);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTimeW(dt, 1), 1709644029 + 19800);

    LvDtObjU* obj = LvDateTimeU_GetDtObjW(dt, 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(LvDtObjU_getHourW(obj), 18);
    EXPECT_EQ(LvDtObjU_getMinuteW(obj), 37);
    EXPECT_FALSE(LvDtObjU_getUtcW(obj));
    LvDtObjU_putYearW(obj, 2025);
    EXPECT_TRUE(LvDateTimeU_SetFromDtObjW(other, obj));
    EXPECT_EQ(utf8(LvDateTimeU_getAsTimestampW(other, 0)), "2025-03-05T13:07:09Z");
    EXPECT_FALSE(LvDateTimeU_SetFromDtObjW(other, nullptr));

    // DeSerialize reports success whatever it reads.
    LvDtObjU_DeSerializeW(obj, U("1999 12"));
    EXPECT_TRUE(LvDtObjU_getLastMethodSuccessW(obj));
    EXPECT_EQ(LvDtObjU_getYearW(obj), 1999);
    EXPECT_EQ(LvDtObjU_getDayW(obj), 5);
    LvDtObjU_putStructTmMonthW(obj, 40);
    EXPECT_EQ(utf8(LvDtObjU_serializeW(obj)), "1999 12 5 18 37 9 0");
    EXPECT_TRUE(LvDtObjU_getLastMethodSuccessW(obj));

    // Three numbers are no serialised date: the value stays.
    LvDateTimeU_DeSerializeW(dt, U("1 2 3"));
    EXPECT_EQ(utf8(LvDateTimeU_serializeW(dt)), "2024 3 5 13 7 9 1");

    LvDtObjU_DisposeW(obj);
    LvDateTimeU_DisposeW(other);
    LvDateTimeU_DisposeW(dt);
}
