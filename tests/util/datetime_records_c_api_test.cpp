// The date-time component's doubles and date records through the exported C
// functions (and FILETIME through the wrapper, which alone has it): OLE dates,
// Unix seconds as doubles, SYSTEMTIME, tm and FILETIME checked against
// python3's time.gmtime, time.localtime and datetime under pinned zones; and
// which members leave LastMethodSuccess alone.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/C_LvDtObjU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvDateTimeU.h"

using namespace utiltest;

namespace {

// Per "zone seconds" line: the gmtime and localtime fields (year, month, day,
// hour, minute, second, weekday from Sunday, day of the year from 0, isdst),
// the FILETIME count, the OLE dates of the UTC and local fields, and the
// local offset in seconds.
const char kReference[] = R"(import sys, os, time, datetime
utc = datetime.timezone.utc
def ole(naive):
    delta = naive - datetime.datetime(1899, 12, 30)
    frac = delta.seconds / 86400
    return delta.days + frac if delta.days >= 0 else delta.days - frac
for line in sys.stdin:
    zone, t = line.split()
    t = int(t)
    os.environ["TZ"] = zone
    time.tzset()
    out = []
    for st in (time.gmtime(t), time.localtime(t)):
        out += [st.tm_year, st.tm_mon, st.tm_mday, st.tm_hour, st.tm_min, st.tm_sec,
                (st.tm_wday + 1) % 7, st.tm_yday - 1, st.tm_isdst]
    d = datetime.datetime.fromtimestamp(t, utc)
    ft = (d - datetime.datetime(1601, 1, 1, tzinfo=utc)) // datetime.timedelta(microseconds=1) * 10
    lt = time.localtime(t)
    out += [ft, repr(ole(d.replace(tzinfo=None))), repr(ole(datetime.datetime(*lt[:6]))),
            lt.tm_gmtoff]
    print(" ".join(map(str, out)))
)";

struct Reference {
    std::vector<long long> utc, local;  // nine fields each
    long long fileTime;
    double oleUtc, oleLocal;
    long long offset;
};

Reference parse(const std::string& line) {
    std::istringstream in(line);
    Reference r;
    r.utc.resize(9);
    r.local.resize(9);
    for (long long& v : r.utc) in >> v;
    for (long long& v : r.local) in >> v;
    in >> r.fileTime >> r.oleUtc >> r.oleLocal >> r.offset;
    EXPECT_TRUE(in) << line;
    return r;
}

std::vector<long long> fields(const SYSTEMTIME& st) {
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek};
}

std::vector<long long> fields(const struct tm& t, bool withDst) {
    std::vector<long long> v{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                             t.tm_min,         t.tm_sec,     t.tm_wday, t.tm_yday};
    if (withDst) v.push_back(t.tm_isdst);
    return v;
}

std::vector<long long> first(const std::vector<long long>& v, size_t n) {
    return std::vector<long long>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

SYSTEMTIME systemTime(const std::vector<long long>& f) {
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(f[0]);
    st.wMonth = static_cast<uint16_t>(f[1]);
    st.wDay = static_cast<uint16_t>(f[2]);
    st.wHour = static_cast<uint16_t>(f[3]);
    st.wMinute = static_cast<uint16_t>(f[4]);
    st.wSecond = static_cast<uint16_t>(f[5]);
    st.wDayOfWeek = static_cast<uint16_t>(f[6]);
#ifndef _WIN32
    st.dst = static_cast<int32_t>(f[8]);
#endif
    return st;
}

struct tm tmRecord(const std::vector<long long>& f) {
    struct tm t {};
    t.tm_year = static_cast<int>(f[0] - 1900);
    t.tm_mon = static_cast<int>(f[1] - 1);
    t.tm_mday = static_cast<int>(f[2]);
    t.tm_hour = static_cast<int>(f[3]);
    t.tm_min = static_cast<int>(f[4]);
    t.tm_sec = static_cast<int>(f[5]);
    t.tm_isdst = -1;
    return t;
}

struct Handle {
    LvDateTimeU* h = LvDateTimeU_CreateW();
    ~Handle() { LvDateTimeU_DisposeW(h); }
};

// 1 ms in days: the OLE dates are of whole seconds.
constexpr double kOleTolerance = 1.0 / 86400000;

}  // namespace

TEST(DateTimeRecordsTest, RecordsAndDoublesMatchPython) {
    // Instants away from daylight-saving changes, so that UTC fields read as
    // local time (as tm normalisation does) are no wall-clock gap; one before
    // the OLE epoch, where the day count is negative and the time of day is
    // still added away from zero; and 2040 (winter and summer) and 1900,
    // beyond a 32-bit count.
    const char* const zones[] = {"UTC", "America/New_York", "Asia/Kolkata"};
    const long long instants[] = {0,          1709644029,    1720000000,   -1000000000,  946684799,
                                  2147483647, -2209183200LL, 2208988800LL, 2224756800LL, -2208988800LL};
    std::vector<std::string> requests;
    for (const char* zone : zones)
        for (long long t : instants) requests.push_back(std::string(zone) + " " + std::to_string(t));
    const std::vector<std::string> lines = pythonLines(kReference, requests);
    ASSERT_EQ(lines.size(), requests.size()) << "python3 reference failed";

    Handle dt;
    ASSERT_NE(dt.h, nullptr);
    LvDateTimeU wrapper;
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& row = requests[i];
        ScopedTz tz(row.substr(0, row.find(' ')));
        const long long t = instants[i % (sizeof instants / sizeof instants[0])];
        const Reference ref = parse(lines[i]);
        auto in32 = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX; };

        ASSERT_TRUE(LvDateTimeU_SetFromUnixTime64W(dt.h, 0, t)) << row;
        SYSTEMTIME st{};
        EXPECT_TRUE(LvDateTimeU_GetAsSystemTimeW(dt.h, 0, &st)) << row;
        EXPECT_EQ(fields(st), first(ref.utc, 7)) << row;
        EXPECT_EQ(st.wMilliseconds, 0) << row;
        EXPECT_NEAR(LvDateTimeU_GetAsOleDateW(dt.h, 0), ref.oleUtc, kOleTolerance) << row;
        if (in32(t)) {
            EXPECT_EQ(LvDateTimeU_GetAsUnixTimeDblW(dt.h, 0), static_cast<double>(t)) << row;
        }
        struct tm tmv {};
        LvDateTimeU_GetAsTmStructW(dt.h, 0, &tmv);
        EXPECT_EQ(fields(tmv, false), first(ref.utc, 8)) << row;

        // An instant before 1970 is not converted to local time: it keeps
        // its UTC fields (as the platform's own conversion does elsewhere).
        const bool converts = t >= 0;
        const std::vector<long long>& local = converts ? ref.local : ref.utc;
        EXPECT_TRUE(LvDateTimeU_GetAsDateTimeW(dt.h, 1, &st)) << row;
        EXPECT_EQ(fields(st), first(local, 7)) << row;
        EXPECT_NEAR(LvDateTimeU_GetAsOleDateW(dt.h, 1), converts ? ref.oleLocal : ref.oleUtc, kOleTolerance) << row;
        if (converts && in32(t + ref.offset)) {
            EXPECT_EQ(LvDateTimeU_GetAsUnixTimeDblW(dt.h, 1), static_cast<double>(t + ref.offset)) << row;
        }
        LvDateTimeU_GetAsTmStructW(dt.h, 1, &tmv);
        EXPECT_EQ(fields(tmv, converts), first(local, converts ? 9 : 8)) << row;

        // Each representation set back gives the instant again.
        const std::vector<std::pair<const char*, std::function<bool()>>> setters = {
            {"OLE UTC", [&] { return LvDateTimeU_SetFromOleDateW(dt.h, 0, ref.oleUtc); }},
            {"OLE local", [&] { return LvDateTimeU_SetFromOleDateW(dt.h, 1, ref.oleLocal); }},
            {"SYSTEMTIME UTC",
             [&] {
                 SYSTEMTIME r = systemTime(ref.utc);
                 return LvDateTimeU_SetFromSystemTimeW(dt.h, 0, &r);
             }},
            {"SYSTEMTIME local",
             [&] {
                 SYSTEMTIME r = systemTime(ref.local);
                 return LvDateTimeU_SetFromSystemTimeW(dt.h, 1, &r);
             }},
            {"tm UTC",
             [&] {
                 struct tm r = tmRecord(ref.utc);
                 return LvDateTimeU_SetFromTmStructW(dt.h, 0, &r);
             }},
            {"tm local",
             [&] {
                 struct tm r = tmRecord(ref.local);
                 return LvDateTimeU_SetFromTmStructW(dt.h, 1, &r);
             }},
        };
        for (const auto& s : setters) {
            if (!converts && std::strstr(s.first, "local")) continue;
            LvDateTimeU_SetFromUnixTime64W(dt.h, 0, 12345);
            EXPECT_TRUE(s.second()) << row << " " << s.first;
            EXPECT_EQ(LvDateTimeU_GetAsUnixTime64W(dt.h, 0), t) << row << " " << s.first;
        }

        ASSERT_TRUE(wrapper.SetFromUnixTime64(false, t));
        FILETIME ft{};
        EXPECT_TRUE(wrapper.GetAsFileTime(false, ft)) << row;
        EXPECT_EQ(ft.dwLowDateTime, static_cast<uint32_t>(ref.fileTime & 0xFFFFFFFF)) << row;
        EXPECT_EQ(ft.dwHighDateTime, static_cast<uint32_t>(ref.fileTime >> 32)) << row;
        wrapper.SetFromUnixTime64(false, 12345);
        EXPECT_TRUE(wrapper.SetFromFileTime(false, ft)) << row;
        EXPECT_EQ(wrapper.GetAsUnixTime64(false), t) << row;
    }
}

TEST(DateTimeRecordsTest, RecordsKeepEveryFieldAndDoublesTruncate) {
    ScopedTz tz("UTC");
    Handle dt;
    ASSERT_NE(dt.h, nullptr);
    // Milliseconds, day of week and the daylight-saving indicator are copied
    // as they are, not worked out again.
    SYSTEMTIME in{2024, 3, 6, 5, 13, 7, 9, 250};
#ifndef _WIN32
    in.dst = 1;
#endif
    ASSERT_TRUE(LvDateTimeU_SetFromSystemTimeW(dt.h, 0, &in));
    SYSTEMTIME out{};
    ASSERT_TRUE(LvDateTimeU_GetAsSystemTimeW(dt.h, 0, &out));
    EXPECT_EQ(fields(out), fields(in));
    EXPECT_EQ(out.wMilliseconds, 250);
#ifndef _WIN32
    EXPECT_EQ(out.dst, 1);
#endif

    const struct {
        double seconds;
        const char* timestamp;
    } truncations[] = {
        {-0.9, "1970-01-01T00:00:00Z"},
        {0.9, "1970-01-01T00:00:00Z"},
        {1709644029.75, "2024-03-05T13:07:09Z"},
        {-1.5, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : truncations) {
        EXPECT_TRUE(LvDateTimeU_SetFromUnixTimeDblW(dt.h, 0, c.seconds)) << c.seconds;
        EXPECT_EQ(utf8(LvDateTimeU_getAsTimestampW(dt.h, 0)), c.timestamp) << c.seconds;
    }

    // OLE dates: the epoch and noon of 1900-01-01 (day 2), and a date outside
    // the range, which leaves the value as it was.
    EXPECT_TRUE(LvDateTimeU_SetFromTimestampW(dt.h, U("1899-12-30T00:00:00Z")));
    EXPECT_EQ(LvDateTimeU_GetAsOleDateW(dt.h, 0), 0.0);
    EXPECT_TRUE(LvDateTimeU_SetFromTimestampW(dt.h, U("1900-01-01T12:00:00Z")));
    EXPECT_EQ(LvDateTimeU_GetAsOleDateW(dt.h, 0), 2.5);
    EXPECT_TRUE(LvDateTimeU_SetFromOleDateW(dt.h, 0, 2958466.0));
    EXPECT_EQ(utf8(LvDateTimeU_getAsTimestampW(dt.h, 0)), "1900-01-01T12:00:00Z");
}

TEST(DateTimeRecordsTest, NullHandlesAndRecordsGiveNeutralResults) {
    Handle dt;
    ASSERT_NE(dt.h, nullptr);
    SYSTEMTIME st{};
    struct tm tmv {};
    EXPECT_EQ(LvDateTimeU_GetAsOleDateW(nullptr, 0), 0.0);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTimeDblW(nullptr, 0), 0.0);
    EXPECT_FALSE(LvDateTimeU_SetFromOleDateW(nullptr, 0, 1.0));
    EXPECT_FALSE(LvDateTimeU_SetFromUnixTimeDblW(nullptr, 0, 1.0));
    EXPECT_FALSE(LvDateTimeU_GetAsSystemTimeW(nullptr, 0, &st));
    EXPECT_FALSE(LvDateTimeU_GetAsDateTimeW(nullptr, 0, &st));
    EXPECT_FALSE(LvDateTimeU_SetFromSystemTimeW(nullptr, 0, &st));
    EXPECT_FALSE(LvDateTimeU_SetFromTmStructW(nullptr, 0, &tmv));
    LvDateTimeU_GetAsTmStructW(nullptr, 0, &tmv);
    EXPECT_EQ(tmv.tm_year, 0);

    ASSERT_TRUE(LvDateTimeU_SetFromUnixTimeW(dt.h, 0, 86400));
    EXPECT_FALSE(LvDateTimeU_GetAsSystemTimeW(dt.h, 0, nullptr));
    EXPECT_FALSE(LvDateTimeU_GetAsDateTimeW(dt.h, 0, nullptr));
    EXPECT_FALSE(LvDateTimeU_SetFromSystemTimeW(dt.h, 0, nullptr));
    EXPECT_FALSE(LvDateTimeU_SetFromTmStructW(dt.h, 0, nullptr));
    LvDateTimeU_GetAsTmStructW(dt.h, 0, nullptr);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTime64W(dt.h, 0), 86400);  // nothing was set
}

TEST(DateTimeRecordsTest, OnlyExpiresWithinAndOlderThanTouchLastMethodSuccess) {
    Handle dt;
    ASSERT_NE(dt.h, nullptr);
    LvString* out = LvString_CreateA();
    ASSERT_NE(out, nullptr);
    SYSTEMTIME st{};
    struct tm tmv {};
    struct Case {
        const char* member;
        std::function<void()> call;
        bool clears;  // false: left as it was
    };
    const Case cases[] = {
        {"GetAsRfc822", [&] { LvDateTimeU_GetAsRfc822W(dt.h, 0, out); }, false},
        {"getAsTimestamp", [&] { LvDateTimeU_getAsTimestampW(dt.h, 1); }, false},
        {"getAsIso8601", [&] { LvDateTimeU_getAsIso8601W(dt.h, U("YYYY"), 0); }, false},
        {"GetAsUnixTimeStr", [&] { LvDateTimeU_GetAsUnixTimeStrW(dt.h, 0, out); }, false},
        {"Serialize", [&] { LvDateTimeU_SerializeW(dt.h, out); }, false},
        {"GetDtObj", [&] { LvDtObjU_DisposeW(LvDateTimeU_GetDtObjW(dt.h, 0)); }, false},
        {"DeSerialize, unreadable", [&] { LvDateTimeU_DeSerializeW(dt.h, U("1 2 3")); }, false},
        {"DeSerialize", [&] { LvDateTimeU_DeSerializeW(dt.h, U("2024 3 5 13 7 9 1")); }, false},
        {"GetAsOleDate", [&] { LvDateTimeU_GetAsOleDateW(dt.h, 0); }, false},
        {"SetFromOleDate", [&] { LvDateTimeU_SetFromOleDateW(dt.h, 0, 45000.5); }, false},
        {"GetAsSystemTime", [&] { LvDateTimeU_GetAsSystemTimeW(dt.h, 0, &st); }, false},
        {"GetAsTmStruct", [&] { LvDateTimeU_GetAsTmStructW(dt.h, 0, &tmv); }, false},
        {"ExpiresWithin, true", [&] { LvDateTimeU_ExpiresWithinW(dt.h, 0, U("seconds")); }, true},
        {"ExpiresWithin, false", [&] { LvDateTimeU_ExpiresWithinW(dt.h, -99999, U("days")); }, true},
        {"OlderThan, true", [&] { LvDateTimeU_OlderThanW(dt.h, 1, U("day")); }, true},
        {"OlderThan, false", [&] { LvDateTimeU_OlderThanW(dt.h, 99999, U(" Days ")); }, true},
    };
    ASSERT_TRUE(LvDateTimeU_SetFromTimestampW(dt.h, U("2024-03-05T13:07:09Z")));
    // The results the cases rely on: a past date expires within 0 seconds
    // and is older than a day, but not older than 99999 days.
    EXPECT_TRUE(LvDateTimeU_ExpiresWithinW(dt.h, 0, U("seconds")));
    EXPECT_FALSE(LvDateTimeU_ExpiresWithinW(dt.h, -99999, U("days")));
    EXPECT_TRUE(LvDateTimeU_OlderThanW(dt.h, 1, U("day")));
    EXPECT_FALSE(LvDateTimeU_OlderThanW(dt.h, 99999, U(" Days ")));
    for (const Case& c : cases) {
        for (const bool before : {true, false}) {
            LvDateTimeU_putLastMethodSuccessW(dt.h, before);
            c.call();
            EXPECT_EQ(LvDateTimeU_getLastMethodSuccessW(dt.h), c.clears ? false : before)
                << c.member << " after " << before;
        }
    }
    LvString_DisposeA(out);
}
