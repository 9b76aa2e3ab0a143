// Date-time values against python3's datetime and time modules, run under the
// same pinned zones, and the conversion constants the formats fix.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "ZoneScope.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "platform/lvTimeZone.h"

namespace {

struct Fields {
    int year, month, day, hour, minute, second, weekday;
};

Fields fieldsOf(const LumvekSysTime& t) {
    return {t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_dayOfWeek};
}

std::vector<long long> numbersOf(const std::string& text) {
    std::vector<long long> out;
    std::istringstream in(text);
    long long v;
    while (in >> v) out.push_back(v);
    return out;
}

std::string listOf(const std::vector<long long>& values) {
    std::string s = "[";
    for (long long v : values) s += std::to_string(v) + ",";
    return s + "]";
}

const std::vector<long long> kMoments = {
    -62135596800LL,  // 0001-01-01
    -2208988800LL,   // 1900-01-01
    -1,
    0,
    951782400,  // 2000-02-29
    1709876543,
    2147483647,
    2147483648LL,
    4102444800LL,    // 2100-01-01
    253402300799LL,  // 9999-12-31 23:59:59
};

TEST(DateValues, GmtBreakdownMatchesPython) {
    const std::string out =
        runPythonInZone(kZoneUtc,
                        "import datetime\n"
                        "e = datetime.datetime(1970, 1, 1)\n"
                        "for t in " +
                            listOf(kMoments) +
                            ":\n"
                            "    d = e + datetime.timedelta(seconds=t)\n"
                            "    print(d.year, d.month, d.day, d.hour, d.minute, d.second, (d.weekday() + 1) % 7)\n");
    const std::vector<long long> want = numbersOf(out);
    ASSERT_EQ(want.size(), kMoments.size() * 7);
    for (size_t i = 0; i < kMoments.size(); ++i) {
        LumvekFileTime ft;
        ft.fromUnixTime64(kMoments[i]);
        LumvekSysTime st;
        ft.toSystemTime_gmt(st);
        const Fields f = fieldsOf(st);
        const long long* w = &want[i * 7];
        EXPECT_EQ(f.year, w[0]) << kMoments[i];
        EXPECT_EQ(f.month, w[1]) << kMoments[i];
        EXPECT_EQ(f.day, w[2]) << kMoments[i];
        EXPECT_EQ(f.hour, w[3]) << kMoments[i];
        EXPECT_EQ(f.minute, w[4]) << kMoments[i];
        EXPECT_EQ(f.second, w[5]) << kMoments[i];
        EXPECT_EQ(f.weekday, w[6]) << kMoments[i];
        EXPECT_FALSE(st.m_isLocal);
        EXPECT_EQ(st.toUnixTime_gmt64(), kMoments[i]);
    }
}

// Moments either side of both 2024 changes of US Eastern time, and
// ordinary ones, two of them (winter and summer 2040) past the 32-bit range;
// none falls in the repeated hour of the autumn change.
const std::vector<long long> kZoneMoments = {0,          86400LL * 365 * 30, 1700000000, 1710050400,   1710054000,
                                             1730619000, 1720000000,         2000000000, 2208988800LL, 2224756800LL};

TEST(DateValues, LocalTimeMatchesPythonInEachZone) {
    for (const char* tz : {kZoneUtc, kZoneEastern, kZoneIndia, kZoneNewYork}) {
        SCOPED_TRACE(tz);
        const std::string out =
            runPythonInZone(tz,
                            "import time\n"
                            "for t in " +
                                listOf(kZoneMoments) +
                                ":\n"
                                "    l = time.localtime(t)\n"
                                "    print(l.tm_year, l.tm_mon, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec,\n"
                                "          (l.tm_wday + 1) % 7, l.tm_gmtoff, l.tm_isdst)\n");
        const std::vector<long long> want = numbersOf(out);
        ASSERT_EQ(want.size(), kZoneMoments.size() * 9);
        ZoneScope zone(tz);
        for (size_t i = 0; i < kZoneMoments.size(); ++i) {
            const long long t = kZoneMoments[i];
            const long long* w = &want[i * 9];
            LumvekSysTime st;
            st.fromUnixTime64(false, t);
            EXPECT_EQ(st.getGmtOffsetInSeconds(0), w[7]) << t;  // asked of the GMT form
            st.toLocalSysTime();
            const Fields f = fieldsOf(st);
            EXPECT_TRUE(st.m_isLocal);
            EXPECT_EQ(f.year, w[0]) << t;
            EXPECT_EQ(f.month, w[1]) << t;
            EXPECT_EQ(f.day, w[2]) << t;
            EXPECT_EQ(f.hour, w[3]) << t;
            EXPECT_EQ(f.minute, w[4]) << t;
            EXPECT_EQ(f.second, w[5]) << t;
            EXPECT_EQ(f.weekday, w[6]) << t;
            EXPECT_EQ(st.getGmtOffsetInSeconds(0), w[7]) << t;
            EXPECT_EQ(st.getIsDst(), w[8]) << t;
            EXPECT_EQ(st.toUnixTime_gmt64(), t);
            st.toGmtSysTime();
            EXPECT_FALSE(st.m_isLocal);
            EXPECT_EQ(st.toUnixTime_gmt64(), t);
            EXPECT_EQ(gmtUnixToLocalUnix(t), t + w[7]);
        }
    }
}

// The zone functions over the whole range the date types use: before 1901
// (New York on local mean time until 1883), before 1970 and past 2038, the
// same on 32-bit and 64-bit builds.
TEST(DateValues, ZoneRulesFrom1601To9999MatchPython) {
    const std::vector<long long> moments = {
        -11644473600LL,  // 1601-01-01
        -2240524800LL,   // 1899-01-01
        -2208988800LL,   // 1900-01-01
        -2203891200LL,   // 1900-03-01, first day after 28 February of a non-leap 1900
        -1000000000LL,  2208988800LL, 2224756800LL,
        253402000000LL,  // 9999-12-28
    };
    for (const char* tz : {kZoneUtc, kZoneNewYork}) {
        SCOPED_TRACE(tz);
        const std::string out =
            runPythonInZone(tz,
                            "import time\n"
                            "for t in " +
                                listOf(moments) +
                                ":\n"
                                "    l = time.localtime(t)\n"
                                "    print(l.tm_year, l.tm_mon, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec,\n"
                                "          l.tm_yday - 1, l.tm_gmtoff, l.tm_isdst)\n");
        const std::vector<long long> want = numbersOf(out);
        ASSERT_EQ(want.size(), moments.size() * 9);
        ZoneScope zone(tz);
        for (size_t i = 0; i < moments.size(); ++i) {
            const int64_t t = moments[i];
            const long long* w = &want[i * 9];
            struct tm l {};
            lv_localtime_r(&t, &l);
            EXPECT_EQ(l.tm_year + 1900, w[0]) << t;
            EXPECT_EQ(l.tm_mon + 1, w[1]) << t;
            EXPECT_EQ(l.tm_mday, w[2]) << t;
            EXPECT_EQ(l.tm_hour, w[3]) << t;
            EXPECT_EQ(l.tm_min, w[4]) << t;
            EXPECT_EQ(l.tm_sec, w[5]) << t;
            EXPECT_EQ(l.tm_yday, w[6]) << t;
            EXPECT_EQ(lvZoneOffsetAt(t), w[7]) << t;
            EXPECT_EQ(lvIsDstAt(t), w[8]) << t;
            EXPECT_EQ(gmtUnixToLocalUnix(t), t + w[7]) << t;
            struct tm back = l;
            back.tm_isdst = -1;
            EXPECT_EQ(lv_mktime(&back), t) << t;
            EXPECT_EQ(lv_mktime64(&l), t) << t;
            LumvekFileTime shifted;
            shifted.fromUnixTime64(t);
            EXPECT_EQ(shifted.toLocalFileTime_careful(), static_cast<uint32_t>(t + w[7])) << t;
            EXPECT_EQ(shifted.toUnixTime64(), t + w[7]) << t;
        }
    }
}

TEST(DateValues, OffsetOfAZoneWithoutDaylightSaving) {
    ZoneScope zone("CET-1");
    LumvekSysTime local;
    local.fromUnixTime64(true, 1700000000);  // fields read as local time
    EXPECT_EQ(local.getGmtOffsetInSeconds(0), 3600);
    LumvekSysTime gmt;
    gmt.fromUnixTime64(false, 1700000000);
    EXPECT_EQ(gmt.getGmtOffsetInSeconds(0), 3600);
}

TEST(DateValues, FileTimeAndTicksConstants) {
    LumvekFileTime ft;
    FILETIME raw;
    ft.toFILETIME(raw);
    EXPECT_EQ(raw.dwHighDateTime, 27111902u);
    EXPECT_EQ(raw.dwLowDateTime, 3577643008u);
    EXPECT_EQ(ft.getHighDateTime(), 27111902u);
    EXPECT_EQ(ft.getDateTimeTicks(), 621355968000000000LL);

    ft.setFileTime(0, 0);
    EXPECT_EQ(ft.m_seconds, -11644473600LL);

    // A moment of 2024 through both 100-ns forms, against python's own count.
    const std::vector<long long> want =
        numbersOf(runPythonInZone(kZoneUtc,
                                  "import datetime\n"
                                  "d = datetime.datetime(2024, 1, 5, 10, 30, 0)\n"
                                  "print(int((d - datetime.datetime(1601, 1, 1)).total_seconds()) * 10**7)\n"
                                  "print(int((d - datetime.datetime(1, 1, 1)).total_seconds()) * 10**7)\n"));
    ASSERT_EQ(want.size(), 2u);
    LumvekFileTime t;
    t.fromUnixTime64(1704450600);
    t.toFILETIME(raw);
    EXPECT_EQ((static_cast<long long>(raw.dwHighDateTime) << 32) | raw.dwLowDateTime, want[0]);
    EXPECT_EQ(t.getDateTimeTicks(), want[1]);
    LumvekFileTime back;
    back.fromFILETIME(raw);
    EXPECT_EQ(back.m_seconds, 1704450600);
    back.fromDateTimeTicks(want[1]);
    EXPECT_EQ(back.m_seconds, 1704450600);
}

TEST(DateValues, DosDateAndTime) {
    LumvekSysTime t;
    t.fromDosDateTime(0x5021, 0x0000, nullptr);
    EXPECT_EQ(t.m_year, 2020);
    EXPECT_EQ(t.m_month, 1);
    EXPECT_EQ(t.m_day, 1);
    EXPECT_EQ(t.m_dayOfWeek, 3);  // a Wednesday
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_TRUE(t.m_unknownZone);

    t.fromDosDateTime(0x5021, 30, nullptr);  // second bits 30 mean 60 seconds: invalid
    EXPECT_EQ(t.m_second, 0);

    LumvekSysTime now;
    now.getCurrentGmt();
    t.fromDosDateTime(0x5020, 0, nullptr);  // day bits 0
    EXPECT_FALSE(t.m_isLocal);
    EXPECT_EQ(t.m_year, now.m_year);

    ZoneScope zone(kZoneUtc);
    uint16_t date = 0, time = 0;
    LumvekSysTime early;
    early.m_year = 1975;
    early.m_month = 6;
    early.m_day = 1;
    early.toDosDateTime(false, date, time, nullptr);
    EXPECT_EQ(date, (6 << 5) | 1);
    EXPECT_EQ(early.m_year, 1980);

    LumvekSysTime late;
    late.m_year = 2024;
    late.m_month = 3;
    late.m_day = 10;
    late.m_hour = 10;
    late.m_minute = 20;
    late.m_second = 59;
    late.toDosDateTime(false, date, time, nullptr);
    EXPECT_EQ(time, 0x52A0);  // 10:21:00
    EXPECT_EQ(date, (44 << 9) | (3 << 5) | 10);

    // A DOS value read as GMT, against python's calendar.
    const std::vector<long long> want =
        numbersOf(runPythonInZone(kZoneUtc, "import calendar\nprint(calendar.timegm((2024, 3, 10, 10, 21, 0)))\n"));
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(LumvekFileTime::dosDateTimeToUnixTime32(date, time), want[0]);
}

TEST(DateValues, CalendarSteps) {
    LumvekSysTime t;
    t.m_year = 2023;
    t.m_month = 12;
    t.m_day = 31;
    t.m_hour = 23;
    t.m_minute = 59;
    t.m_second = 59;
    t.addOneSecond();
    EXPECT_EQ(fieldsOf(t).year, 2024);
    EXPECT_EQ(t.m_month, 1);
    EXPECT_EQ(t.m_day, 1);
    EXPECT_EQ(t.m_hour + t.m_minute + t.m_second, 0);

    LumvekSysTime epoch;
    epoch.fromUnixTime64(false, 50);
    epoch.addSeconds(-100);
    EXPECT_EQ(epoch.toUnixTime_gmt64(), 0);

    LumvekSysTime feb;
    feb.m_month = 2;
    feb.m_year = 1900;
    EXPECT_EQ(feb.numDaysThisMonth(), 28);
    feb.m_year = 2000;
    EXPECT_EQ(feb.numDaysThisMonth(), 29);
    feb.m_month = 13;
    EXPECT_EQ(feb.numDaysThisMonth(), 31);
    EXPECT_EQ(feb.m_month, 12);

    struct tm when = {};
    when.tm_year = 140;  // 2040-01-01, day 0 of the year
    EXPECT_EQ(tm_to_unixTime64(&when), 2208988800LL);
}

TEST(DateValues, DayOfWeekMatchesPython) {
    const std::string out =
        runPythonInZone(kZoneUtc,
                        "import datetime\n"
                        "for y, m, d in [(1, 1, 1), (1600, 2, 29), (1899, 12, 30), (1970, 1, 1), (2000, 2, 29),\n"
                        "                (2024, 1, 5), (2100, 3, 1), (9999, 12, 31)]:\n"
                        "    print(y, m, d, (datetime.date(y, m, d).weekday() + 1) % 7)\n");
    const std::vector<long long> want = numbersOf(out);
    ASSERT_EQ(want.size(), 32u);
    for (size_t i = 0; i < want.size(); i += 4) {
        EXPECT_EQ(_lvDateParser::DayOfWeek(static_cast<int>(want[i]), static_cast<int>(want[i + 1]),
                                           static_cast<int>(want[i + 2])),
                  want[i + 3])
            << want[i] << "-" << want[i + 1] << "-" << want[i + 2];
    }
}

TEST(DateValues, OleDatesMatchPython) {
    struct Case {
        int y, m, d, h, mi, s;
    };
    const std::vector<Case> cases = {{1899, 12, 30, 12, 0, 0}, {1900, 1, 1, 0, 0, 0}, {2024, 1, 5, 10, 30, 0},
                                     {1800, 6, 15, 18, 0, 0},  {100, 1, 1, 0, 0, 0},  {9999, 12, 31, 0, 0, 0}};
    std::string table = "[";
    for (const Case& c : cases)
        table += "(" + std::to_string(c.y) + "," + std::to_string(c.m) + "," + std::to_string(c.d) + "," +
                 std::to_string(c.h) + "," + std::to_string(c.mi) + "," + std::to_string(c.s) + "),";
    table += "]";
    // Days since 1899-12-30; before it the time of day counts backwards.
    const std::string out = runPythonInZone(kZoneUtc,
                                            "import datetime\n"
                                            "base = datetime.datetime(1899, 12, 30)\n"
                                            "for c in " +
                                                table +
                                                ":\n"
                                                "    d = datetime.datetime(*c)\n"
                                                "    days = (d.date() - base.date()).days\n"
                                                "    frac = (d.hour * 3600 + d.minute * 60 + d.second) / 86400\n"
                                                "    print(repr(days - frac if days < 0 else days + frac))\n");
    std::istringstream in(out);
    for (const Case& c : cases) {
        double want = 0;
        ASSERT_TRUE(in >> want);
        double got = -1;
        ASSERT_TRUE(_lvDateParser::TmToVariant(c.y, c.m, c.d, c.h, c.mi, c.s, got));
        EXPECT_DOUBLE_EQ(got, want) << c.y;
        struct tm back;
        ASSERT_TRUE(_lvDateParser::VariantToTm(got, back));
        EXPECT_EQ(back.tm_year + 1900, c.y);
        EXPECT_EQ(back.tm_mon + 1, c.m);
        EXPECT_EQ(back.tm_mday, c.d);
        EXPECT_EQ(back.tm_hour, c.h);
        EXPECT_EQ(back.tm_min, c.mi);
    }

    double invalid = 0;
    EXPECT_FALSE(_lvDateParser::TmToVariant(2023, 2, 29, 0, 0, 0, invalid));
    EXPECT_EQ(invalid, 2.0);
    struct tm t;
    ASSERT_TRUE(_lvDateParser::VariantToTm(-1.25, t));
    EXPECT_EQ(t.tm_year + 1900, 1899);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 6);
    EXPECT_FALSE(_lvDateParser::VariantToTm(2958466.0, t));
}

TEST(DateValues, DaysOldAndAddDays) {
    ZoneScope zone(kZoneEastern);
    LumvekSysTime then;
    then.getCurrentLocal();
    then.addDays(-10);
    EXPECT_TRUE(then.m_isLocal);
    EXPECT_EQ(then.getNumDaysOld(), 10);

    LumvekSysTime bad;
    bad.m_year = 50;  // before the OLE range
    bad.m_month = 1;
    bad.m_day = 1;
    bad.m_isLocal = true;
    EXPECT_EQ(bad.getNumDaysOld(), -9999);
}

TEST(DateValues, CheckFixSystemTime) {
    LumvekSysTime now;
    now.getCurrentGmt();
    LumvekSysTime t;
    t.m_year = 2023;
    t.m_month = 2;
    t.m_day = 30;
    _lvDateParser::checkFixSystemTime(t);
    EXPECT_EQ(t.m_day, 1);
    t.m_year = 1959;
    _lvDateParser::checkFixSystemTime(t);
    EXPECT_EQ(t.m_year, now.m_year);
}

}  // namespace
