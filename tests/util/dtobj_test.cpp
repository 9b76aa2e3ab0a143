// The date object: its defaults, the clamping of Serialize, the struct tm
// views, and the partial reads of DeSerialize.
#include <gtest/gtest.h>

#include "DateTestSupport.h"
#include "core/XString.h"
#include "util/ClsDtObj.h"

using namespace utiltest;

TEST(DtObjTest, DefaultsAndClamping) {
    auto d = make<ClsDtObj>();
    ASSERT_TRUE(d);
    XString out;
    ASSERT_TRUE(d->Serialize(out));
    EXPECT_EQ(text(out), "1900 1 1 0 0 0 0");

    d->put_Year(12000);
    d->put_Month(0);
    d->put_Day(40);
    d->put_Hour(-3);
    d->put_Minute(75);
    d->put_Second(-1);
    d->put_Utc(true);
    ASSERT_TRUE(d->Serialize(out));
    EXPECT_EQ(text(out), "9999 1 31 0 59 0 1");
    // The clamped values stay in the fields.
    EXPECT_EQ(d->get_Year(), 9999);
    EXPECT_EQ(d->get_Month(), 1);
    EXPECT_EQ(d->get_Day(), 31);
    EXPECT_EQ(d->get_Hour(), 0);

    // Days are not checked against the month.
    d->put_Year(-5);
    d->put_Month(2);
    d->put_Day(31);
    d->put_Hour(24);
    d->put_Minute(-1);
    d->put_Second(60);
    d->put_Utc(false);
    ASSERT_TRUE(d->_toString(out));
    EXPECT_EQ(text(out), "1 2 31 23 0 59 0");

    d->put_StructTmYear(124);
    d->put_StructTmMonth(0);
    EXPECT_EQ(d->get_Year(), 2024);
    EXPECT_EQ(d->get_Month(), 1);
    EXPECT_EQ(d->get_StructTmYear(), 124);
    EXPECT_EQ(d->get_StructTmMonth(), 0);
}

TEST(DtObjTest, DeSerializeReadsWhatIsThere) {
    auto d = make<ClsDtObj>();
    ASSERT_TRUE(d);
    XString seven("2024 \t 3\r\n5  13 7 9   5");
    EXPECT_TRUE(d->DeSerialize(seven));
    EXPECT_EQ(d->get_Year(), 2024);
    EXPECT_EQ(d->get_Second(), 9);
    EXPECT_TRUE(d->get_Utc());

    // Only the year and month read: those change, the rest stay, Utc false.
    XString two("1999 12 x");
    EXPECT_FALSE(d->DeSerialize(two));
    EXPECT_EQ(d->get_Year(), 1999);
    EXPECT_EQ(d->get_Month(), 12);
    EXPECT_EQ(d->get_Day(), 5);
    EXPECT_EQ(d->get_Hour(), 13);
    EXPECT_FALSE(d->get_Utc());

    // Out-of-range values are stored as read, until Serialize clamps them.
    XString wild("-4 13 0 99 -1 61 0");
    EXPECT_TRUE(d->DeSerialize(wild));
    EXPECT_EQ(d->get_Year(), -4);
    EXPECT_EQ(d->get_Month(), 13);
    EXPECT_EQ(d->get_Second(), 61);
    XString out;
    ASSERT_TRUE(d->Serialize(out));
    EXPECT_EQ(text(out), "1 12 1 23 0 59 0");

    XString empty("");
    EXPECT_FALSE(d->DeSerialize(empty));
}
