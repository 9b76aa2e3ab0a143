#include "core/lvTextHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

namespace {

TEST(LvTextHelpers, GetEnv) {
    setenv("LV_TEST_VALUE", "x=1 y", 1);
    unsetenv("LV_TEST_UNSET");
    StringBuffer out("<");
    EXPECT_TRUE(lvGetEnv("LV_TEST_VALUE", out));
    EXPECT_STREQ(out.getString(), "<x=1 y");
    EXPECT_FALSE(lvGetEnv("LV_TEST_UNSET", out));
    EXPECT_FALSE(lvGetEnv(nullptr, out));
    EXPECT_STREQ(out.getString(), "<x=1 y");
}

TEST(LvTextHelpers, FixedDecimals) {
    struct Case {
        double x;
        int decimals;
        const char* want;
    } cases[] = {
        {-3.14159, 2, "-3.14"},
        {0.05, 1, "0.1"},
        {7, 9, "7.0000"},
        {3.14159, 2, "3.14"},
        {2.5, 1, "2.5"},
        {1.999, 2, "2.00"},
        {-0.001, 2, "-0.00"},
        {0, 1, "0.0"},
        {2.5, 0, "3"},
        {123.4567, 3, "123.457"},
        {4294967296.25, 1, "4294967296.3"},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        lv_ftoa(c.x, c.decimals, sb);
        EXPECT_STREQ(sb.getString(), c.want) << c.x << " " << c.decimals;
    }
    // The C library agrees wherever halves do not meet binary rounding.
    for (double x : {0.0, 1.25, 99.99, 12345.678, 0.3333, 65535.5}) {
        char want[64];
        snprintf(want, sizeof want, "%.2f", x + 1e-9);
        StringBuffer sb;
        lv_ftoa(x, 2, sb);
        EXPECT_STREQ(sb.getString(), want) << x;
    }
}

TEST(LvTextHelpers, MatchesAny) {
    ExtPtrArraySb patterns;
    patterns.setOwnsObjects(true);
    StringBuffer text("Report.PDF");
    EXPECT_FALSE(lvMatchesAny(text, patterns, false));
    patterns.appendSb(nullptr);
    patterns.appendString("");
    patterns.appendString("*.txt");
    EXPECT_FALSE(lvMatchesAny(text, patterns, false));
    patterns.appendString("*.pdf");
    EXPECT_TRUE(lvMatchesAny(text, patterns, false));
    EXPECT_FALSE(lvMatchesAny(text, patterns, true));
    patterns.appendString("Rep*");
    EXPECT_TRUE(lvMatchesAny(text, patterns, true));
}

}  // namespace
