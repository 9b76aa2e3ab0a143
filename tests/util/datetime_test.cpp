// The date-time component: its representations checked against python3's
// datetime and email.utils and against GNU date under pinned time zones, its
// parsers against python3's, and the counting rules (ticks, FILETIME, OLE,
// NTP, DOS) on the published epochs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsDateTime.h"
#include "util/ClsDtObj.h"

using namespace utiltest;

namespace {

// The three zones cover a zero offset, a negative offset that changes with daylight saving, and a
// positive offset with a half hour. A sign error or an offset rounded to whole hours would show in
// at least one of them.
const char* const kZones[] = {"UTC", "America/New_York", "Asia/Kolkata"};

// An empty column in the middle comes back as an empty string, but one after the last tab is
// dropped, since getline then meets the end of the input. Callers therefore assert the number of
// fields before indexing.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

// This helper and the two below use EXPECT because a fatal gtest assertion can only sit in a
// function returning void. After a failed getter they still return what the output string holds,
// so the caller's comparison runs too.
std::string rfc822(ClsDateTime& dt, bool local) {
    XString out;
    EXPECT_TRUE(dt.GetAsRfc822(local, out));
    return text(out);
}

std::string timestamp(ClsDateTime& dt, bool local) {
    XString out;
    EXPECT_TRUE(dt.GetAsTimestamp(local, out));
    return text(out);
}

std::string iso(ClsDateTime& dt, const char* pattern, bool local) {
    XString p(pattern), out;
    EXPECT_TRUE(dt.GetAsIso8601(p, local, out));
    return text(out);
}

// The instant of a date text as python3 reads it, in Unix seconds.
std::vector<std::string> pythonInstants(const char* parser, const std::vector<std::string>& texts) {
    // The parser name is pasted into the script as a Python expression and must accept one string.
    // int() cuts off a fraction, so 13:07:09.250Z counts as 1709644029, which is the whole-second
    // count the component is compared with.
    const std::string script = std::string("import sys, datetime, email.utils\n") +
                               "for line in sys.stdin:\n"
                               "    s = line.rstrip('\\n')\n"
                               "    print(int(" +
                               parser + "(s).timestamp()))\n";
    return pythonLines(script, texts);
}

}  // namespace

TEST(DateTimeTest, UtcRepresentationsMatchPython) {
    // The values sit on edges: -11644473600 is 1601-01-01, where FILETIME is 0; -2208988800 is
    // 1900-01-01; 951782400 is the leap day 2000-02-29; 2147483647 is the last signed 32-bit
    // second; 253402300799 is the last second of year 9999.
    const std::vector<long long> instants = {0,
                                             1,
                                             -86400,
                                             951782400,
                                             1709644029,
                                             2147483647,
                                             4102444800LL,
                                             253402300799LL,
                                             2208988800LL,
                                             -2208988800LL,
                                             -11644473600LL};
    std::vector<std::string> requests;
    for (long long t : instants) requests.push_back(std::to_string(t));
    // One line of eight tab-separated columns comes back for each instant, and their order is the
    // index order of want[] below. Dates are built by adding a timedelta to 1970, so negative
    // counts need no platform support. Whole microseconds times 10 give the 100 ns units of ticks
    // and FILETIME, without a float in between.
    const std::vector<std::string> expected = pythonLines(
        "import sys, datetime, email.utils\n"
        "E = datetime.datetime(1970, 1, 1)\n"
        "us = datetime.timedelta(microseconds=1)\n"
        "for line in sys.stdin:\n"
        "    d = E + datetime.timedelta(seconds=int(line))\n"
        "    ft = (d - datetime.datetime(1601, 1, 1)) // us * 10\n"
        "    print('\\t'.join([\n"
        "        '%d-%02d-%02dT%02d:%02d:%02dZ' % (d.year, d.month, d.day, d.hour, d.minute, d.second),\n"
        "        email.utils.format_datetime(d.replace(tzinfo=datetime.timezone.utc), usegmt=True),\n"
        "        str((d - datetime.datetime(1, 1, 1)) // us * 10),\n"
        "        str(ft & 0xffffffff), str(ft >> 32),\n"
        "        repr((d - datetime.datetime(1899, 12, 30)) / datetime.timedelta(days=1)),\n"
        "        '%d %d %d %d %d %d 1' % (d.year, d.month, d.day, d.hour, d.minute, d.second),\n"
        "        str(d.isoweekday() % 7)]))\n",
        requests);
    ASSERT_EQ(expected.size(), instants.size());

    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    for (size_t i = 0; i < instants.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        const std::vector<std::string> want = splitTabs(expected[i]);
        ASSERT_EQ(want.size(), 8u);
        // The first argument false makes the number a UTC count; true would make it a local one,
        // as the next test uses it.
        ASSERT_TRUE(dt->SetFromUnixTime64(false, instants[i]));
        EXPECT_EQ(timestamp(*dt, false), want[0]);
        EXPECT_EQ(rfc822(*dt, false), want[1]);
        EXPECT_EQ(std::to_string(dt->GetAsDateTimeTicks(false)), want[2]);
        FILETIME ft;
        ASSERT_TRUE(dt->GetAsFileTime(false, ft));
        EXPECT_EQ(std::to_string(ft.dwLowDateTime), want[3]);
        EXPECT_EQ(std::to_string(ft.dwHighDateTime), want[4]);
        // The tolerance is in days, so 1e-7 is about 8.6 milliseconds: enough for the rounding of
        // a double, far too little to hide a wrong second.
        EXPECT_NEAR(dt->GetAsOleDate(false), std::stod(want[5]), 1e-7);
        XString ser;
        ASSERT_TRUE(dt->Serialize(ser));
        EXPECT_EQ(text(ser), want[6]);
        SYSTEMTIME st;
        ASSERT_TRUE(dt->GetAsSystemTime(false, st));
        // Python's isoweekday() runs from Monday 1 to Sunday 7; modulo 7 turns Sunday into 0, the
        // numbering of wDayOfWeek.
        EXPECT_EQ(std::to_string(st.wDayOfWeek), want[7]);
        XString str;
        ASSERT_TRUE(dt->GetAsUnixTimeStr(false, str));
        EXPECT_EQ(text(str), requests[i]);
        EXPECT_EQ(dt->GetAsUnixTime64(false), instants[i]);

        // Every count read back sets the same instant.
        ASSERT_TRUE(dt->SetFromDateTimeTicks(false, std::stoll(want[2])));
        EXPECT_EQ(dt->GetAsUnixTime64(false), instants[i]);
        ASSERT_TRUE(dt->SetFromFileTime(false, ft));
        EXPECT_EQ(dt->GetAsUnixTime64(false), instants[i]);
        // A day fraction is rarely exact in a double, so the setter has to land on the right whole
        // second. The one negative date in the list, 1601-01-01, is -109205 with no fraction, so
        // the sign of a fraction before 1899 plays no part here.
        ASSERT_TRUE(dt->SetFromOleDate(false, std::stod(want[5])));
        EXPECT_EQ(dt->GetAsUnixTime64(false), instants[i]);
        ASSERT_TRUE(dt->DeSerialize(ser));
        EXPECT_EQ(dt->GetAsUnixTime64(false), instants[i]);
    }
}

TEST(DateTimeTest, LocalFormsMatchGnuDate) {
    // 01:00 EST on 2024-11-03, the second 01:00 of that night.
    const long long kRepeatedHourInNewYork = 1730613600;
    // 2040 in winter and summer: past a 32-bit count.
    const long long instants[] = {
        0, 31536000, 1709644029, 1710054000, 1720094400, kRepeatedHourInNewYork, 2208988800LL, 2224756800LL};
    for (const char* zone : kZones) {
        // Declared before the component, so the zone is in force when the component is created and
        // is restored only after it is destroyed.
        ScopedTz tz(zone);
        auto dt = make<ClsDateTime>();
        ASSERT_TRUE(dt);
        // In New York 1710054000 is the moment when clocks jump from 02:00 to 03:00 on 2024-03-10,
        // so the offset must already be -04:00 there.
        for (long long t : instants) {
            SCOPED_TRACE(std::string(zone) + " @" + std::to_string(t));
            // The zone is passed to the child process through its own TZ, and LC_ALL=C keeps day
            // and month names in English. The three columns are the RFC 3339 form with a colon in
            // the offset, the RFC 822 form, and the bare offset.
            const ToolResult r = runTool("LC_ALL=C TZ=" + std::string(zone) + " date -d @" + std::to_string(t) +
                                         " '+%Y-%m-%dT%H:%M:%S%:z\t%a, %d %b %Y %H:%M:%S %z\t%z'");
            ASSERT_EQ(r.status, 0);
            // The final newline is cut off first; otherwise it would end up in the offset column.
            const std::vector<std::string> want = splitTabs(r.out.substr(0, r.out.size() - 1));
            ASSERT_EQ(want.size(), 3u);
            const std::string z = want[2];
            // The sign applies to hours and minutes together: -0500 gives -18000 and +0530 gives 5
            // * 3600 + 30 * 60 = 19800.
            const int offset =
                (z[0] == '-' ? -1 : 1) * (std::stoi(z.substr(1, 2)) * 3600 + std::stoi(z.substr(3, 2)) * 60);
            // A zero offset is written as GMT in RFC 822 and Z by the TZD token.
            std::string wantRfc822 = want[1];
            if (z == "+0000") wantRfc822 = wantRfc822.substr(0, wantRfc822.size() - 5) + "GMT";
            // The first 19 characters are the date and time up to the seconds. The TZD token
            // writes the offset without a colon, so the bare %z column is appended instead of the
            // one in want[0].
            const std::string wantIso = want[0].substr(0, 19) + (z == "+0000" ? std::string("Z") : z);

            ASSERT_TRUE(dt->SetFromUnixTime64(false, t));
            EXPECT_EQ(timestamp(*dt, true), want[0]);
            EXPECT_EQ(rfc822(*dt, true), wantRfc822);
            EXPECT_EQ(dt->get_UtcOffset(), offset);
            EXPECT_EQ(iso(*dt, "YYYY-MM-DDThh:mm:ssTZD", true), wantIso);
            // A local count is the UTC count with the offset added, as if the wall clock were read
            // as UTC. In Kolkata 1709644029 becomes 1709663829.
            EXPECT_EQ(dt->GetAsUnixTime64(true), t + offset);
            // The converting getters kept the instant.
            EXPECT_EQ(dt->GetAsUnixTime64(false), t);

            // A local count sets the same instant back, but in the hour
            // that repeats when daylight saving ends, which it cannot name.
            if (t == kRepeatedHourInNewYork && std::string(zone) == "America/New_York") continue;
            // In New York 1730610000 at -4 hours and 1730613600 at -5 hours both give the local
            // count 1730595600, so going back from it could yield either. That one pair of zone
            // and instant is skipped above.
            ASSERT_TRUE(dt->SetFromUnixTime64(true, t + offset));
            EXPECT_EQ(dt->GetAsUnixTime64(false), t);
            EXPECT_EQ(timestamp(*dt, true), want[0]);
        }
    }
}

TEST(DateTimeTest, Rfc822TextIsReadAsPythonReadsIt) {
    // The process zone differs from the offset in all but one of the texts, so a parser that fell
    // back on local time would give wrong instants.
    ScopedTz tz("Asia/Kolkata");
    // The texts vary in shape as well as offset: a one-digit day, a missing weekday, and offsets
    // that carry the UTC date into the next year or back to the day before the leap day.
    const std::vector<std::string> texts = {"Tue, 05 Mar 2024 13:07:09 GMT", "Tue, 5 Mar 2024 08:07:09 -0500",
                                            "05 Mar 2024 23:30:00 +0530", "Sat, 31 Dec 2022 23:59:59 -1000",
                                            "Thu, 29 Feb 2024 00:00:00 +0100"};
    const std::vector<std::string> want = pythonInstants("email.utils.parsedate_to_datetime", texts);
    ASSERT_EQ(want.size(), texts.size());
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        XString in(texts[i].c_str());
        ASSERT_TRUE(dt->SetFromRfc822(in));
        EXPECT_EQ(std::to_string(dt->GetAsUnixTime64(false)), want[i]);
    }

    // Only the month name is wrong, so the refusal must come from that field. The log has to hold
    // both the parser's own prefix and the name of the public method that called it.
    XString bad("Tue, 05 Foo 2024 13:07:09 GMT");
    EXPECT_FALSE(dt->SetFromRfc822(bad));
    XString log;
    dt->get_LastErrorText(log);
    EXPECT_NE(text(log).find("parseRfc822Date: "), std::string::npos);
    EXPECT_NE(text(log).find("SetFromRfc822"), std::string::npos);
}

TEST(DateTimeTest, TimestampsAreReadAsUtcWhateverTheProcessZone) {
    // RFC 3339 texts whose offsets move the date across midnight.
    const std::vector<std::string> texts = {"2024-03-05T23:30:00-05:00", "2024-03-05T00:15:00+05:30",
                                            "2024-03-05T13:07:09.250Z", "2024-03-05T13:07:09+0100",
                                            "2024-12-31T22:00:00-02:00"};
    const std::vector<std::string> want = pythonInstants("datetime.datetime.fromisoformat", texts);
    ASSERT_EQ(want.size(), texts.size());
    for (const char* zone : kZones) {
        // The expected instants are computed once, outside this loop. The same numbers must come
        // out in all three zones, because every text carries its own offset.
        ScopedTz tz(zone);
        auto dt = make<ClsDateTime>();
        ASSERT_TRUE(dt);
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::string(zone) + " " + texts[i]);
            XString in(texts[i].c_str());
            ASSERT_TRUE(dt->SetFromTimestamp(in));
            EXPECT_EQ(std::to_string(dt->GetAsUnixTime64(false)), want[i]);
        }
    }

    struct Case {
        const char* in;
        const char* utc;  // nullptr: not accepted
    };
    // Two-digit years turn between 70 and 71: 70 is read as 2070 and 71 as 1971. Spaces around the
    // text and fractions of a second are dropped, while a date without a time is refused.
    const Case cases[] = {
        {"700101000000Z", "2070-01-01T00:00:00Z"},
        {"710101000000Z", "1971-01-01T00:00:00Z"},
        {"  240305130709Z ", "2024-03-05T13:07:09Z"},
        {"20240305130709.123Z", "2024-03-05T13:07:09Z"},
        {"20240305T130709Z", "2024-03-05T13:07:09Z"},
        {"2024-03-05", nullptr},
        {"yesterday", nullptr},
        // Days, months and times the calendar does not have.
        {"010181020907Z", nullptr},
        {"20230229000000Z", nullptr},
        {"241301000000Z", nullptr},
        {"240305250000Z", nullptr},
        {"2024-02-30T10:00:00Z", nullptr},
        {"20240229235959.000Z", "2024-02-29T23:59:59Z"},
    };
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        XString in(c.in);
        // The return value must agree with whether the case names a result. The held time is
        // compared for accepted texts alone, since the same object still carries the previous
        // case's value.
        EXPECT_EQ(dt->SetFromTimestamp(in), c.utc != nullptr);
        if (c.utc) EXPECT_EQ(timestamp(*dt, false), c.utc);
    }
}

TEST(DateTimeTest, CountsFollowTheirEpochs) {
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    ASSERT_TRUE(dt->SetFromUnixTime(false, 0));
    EXPECT_EQ(timestamp(*dt, false), "1970-01-01T00:00:00Z");
    // Ticks are 100 ns units from 0001-01-01: 719162 days * 86400 seconds * 10000000.
    EXPECT_EQ(dt->GetAsDateTimeTicks(false), 621355968000000000LL);
    FILETIME ft;
    ASSERT_TRUE(dt->GetAsFileTime(false, ft));
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined.
    EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ULL);

    // NTP counts from 1900: 2208988800 is the Unix epoch.
    ASSERT_TRUE(dt->SetFromNtpTime(static_cast<int>(2208988800u)));
    EXPECT_EQ(dt->GetAsUnixTime64(false), 0);
    ASSERT_TRUE(dt->SetFromNtpTime(static_cast<int>(3918632829u)));
    EXPECT_EQ(timestamp(*dt, false), "2024-03-05T13:07:09Z");
    // The count is read modulo 2^32: NTP 0 is in 2036.
    ASSERT_TRUE(dt->SetFromNtpTime(0));
    EXPECT_EQ(timestamp(*dt, false), "2036-02-07T06:28:16Z");

    // Doubles and ticks truncate toward zero.
    for (double d : {-0.9, 0.9}) {
        // Rounding down would give -1 for -0.9, so the negative value is the one that tells
        // truncation from floor.
        ASSERT_TRUE(dt->SetFromUnixTimeDbl(false, d));
        EXPECT_EQ(dt->GetAsUnixTime64(false), 0) << d;
    }
    EXPECT_FALSE(dt->SetFromUnixTimeDbl(false, std::nan("")));
    // This is one tick short of a full second before 1970. Truncation toward zero brings it to 0
    // instead of -1.
    ASSERT_TRUE(dt->SetFromDateTimeTicks(false, 621355968000000000LL - 9999999));
    EXPECT_EQ(dt->GetAsUnixTime64(false), 0);
    ASSERT_TRUE(dt->SetFromUnixTime(false, 1709644029));
    EXPECT_EQ(dt->GetAsUnixTimeDbl(false), 1709644029.0);
    EXPECT_EQ(dt->GetAsUnixTime(false), 1709644029);

    // OLE dates count days from 1899-12-30.
    XString ts("1899-12-30T00:00:00Z");
    ASSERT_TRUE(dt->SetFromTimestamp(ts));
    EXPECT_EQ(dt->GetAsOleDate(false), 0.0);
    XString ts2("1900-01-01T12:00:00Z");
    ASSERT_TRUE(dt->SetFromTimestamp(ts2));
    EXPECT_EQ(dt->GetAsOleDate(false), 2.5);
    // Outside the OLE range the value stays.
    ASSERT_TRUE(dt->SetFromOleDate(false, 3000000.0));
    EXPECT_EQ(dt->GetAsOleDate(false), 2.5);
    // 45356 - 25569 days from 1899-12-30 to 1970 leaves 19787 days, which is 2024-03-05, and the
    // .5 is noon.
    ASSERT_TRUE(dt->SetFromOleDate(false, 45356.5));
    EXPECT_EQ(timestamp(*dt, false), "2024-03-05T12:00:00Z");
}

TEST(DateTimeTest, ArithmeticAndComparison) {
    auto a = make<ClsDateTime>();
    auto b = make<ClsDateTime>();
    ASSERT_TRUE(a && b);

    // Never before the Unix epoch.
    ASSERT_TRUE(a->SetFromUnixTime(false, 100));
    // 100 - 1000 would be -900, and the result is held at 0. The next addition starts from that 0,
    // so the cut-off 900 seconds are not owed back.
    ASSERT_TRUE(a->AddSeconds(-1000));
    EXPECT_EQ(timestamp(*a, false), "1970-01-01T00:00:00Z");
    ASSERT_TRUE(a->AddSeconds(86400 + 3661));
    EXPECT_EQ(timestamp(*a, false), "1970-01-02T01:01:01Z");

    ASSERT_TRUE(a->SetFromUnixTime64(false, 1709644029));
    ASSERT_TRUE(b->SetFromUnixTime64(false, 1709644029 - 7200));
    EXPECT_EQ(a->DiffSeconds(*b), 7200);
    EXPECT_EQ(b->DiffSeconds(*a), -7200);
    // More than 68 years apart does not fit.
    ASSERT_TRUE(b->SetFromUnixTime64(false, 1709644029LL - 69LL * 365 * 86400));
    EXPECT_EQ(a->DiffSeconds(*b), 0);

    {
        // Calendar days keep the wall-clock time across a DST change.
        ScopedTz tz("America/New_York");
        XString start("2024-03-09T17:00:00Z");  // 12:00 EST
        ASSERT_TRUE(a->SetFromTimestamp(start));
        // Clocks go forward on 10 March, so only 47 hours pass: from 17:00 UTC to 16:00 UTC two
        // days later. Adding 2 * 86400 seconds would give 13:00 local time instead.
        ASSERT_TRUE(a->AddDays(2));
        EXPECT_EQ(timestamp(*a, true), "2024-03-11T12:00:00-04:00");
        ASSERT_TRUE(a->AddDays(-2));
        EXPECT_EQ(timestamp(*a, false), "2024-03-09T17:00:00Z");
    }

    struct Units {
        const char* units;
        int factor;
    };
    // Unit names are matched without regard to case, surrounding spaces or a plural s. An empty or
    // unknown name counts as seconds, which is why "fortnight" has factor 1.
    const Units units[] = {{"", 1},         {"seconds", 1},     {"minute", 60}, {"Minutes", 60}, {"hours", 3600},
                           {"Days", 86400}, {"  days ", 86400}, {"day", 86400}, {"fortnight", 1}};
    // The clock is read once for the whole loop. The comparisons keep one unit of distance from
    // the ten-unit mark, because the component takes its own reading a moment later.
    const long long now = static_cast<long long>(time(nullptr));
    for (const Units& u : units) {
        SCOPED_TRACE(u.units);
        XString x(u.units);
        // Ten units ago: older than nine, not older than eleven; expires
        // within any non-negative span.
        ASSERT_TRUE(a->SetFromUnixTime64(false, now - 10LL * u.factor));
        EXPECT_TRUE(a->OlderThan(9, x));
        EXPECT_FALSE(a->OlderThan(11, x));
        EXPECT_TRUE(a->ExpiresWithin(0, x));
        // Ten units ahead: expires within eleven, not within nine.
        ASSERT_TRUE(a->SetFromUnixTime64(false, now + 10LL * u.factor));
        EXPECT_TRUE(a->ExpiresWithin(11, x));
        EXPECT_FALSE(a->ExpiresWithin(9, x));
    }
    XString secs("seconds");
    ASSERT_TRUE(a->SetFromCurrentSystemTime());
    // A time set just now has age zero, and that is not older than zero: the comparison is strict.
    EXPECT_FALSE(a->OlderThan(0, secs));
    EXPECT_LE(std::llabs(a->GetAsUnixTime64(false) - static_cast<long long>(time(nullptr))), 2);
    // A new component holds the current time.
    auto fresh = make<ClsDateTime>();
    ASSERT_TRUE(fresh);
    // Going through uint32_t keeps the count positive after 2038, when it no longer fits a signed
    // 32-bit int.
    EXPECT_LE(std::llabs(static_cast<long long>(static_cast<uint32_t>(fresh->GetAsUnixTime(false))) -
                         static_cast<long long>(time(nullptr))),
              2);
}

TEST(DateTimeTest, Iso8601PatternsAndZoneTexts) {
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    // A year below 1000 shows that YYYY is padded to four digits.
    XString ts("0987-06-05T04:03:02Z");
    ASSERT_TRUE(dt->SetFromTimestamp(ts));
    EXPECT_EQ(iso(*dt, "no tokens here", false), "no tokens here");
    EXPECT_EQ(iso(*dt, "YYYY/MM/DD hh.mm.ss TZD", false), "0987/06/05 04.03.02 Z");
    // Tokens are case-sensitive: yyyy and dd stay as literal text, while MM and DD are replaced
    // even with nothing between them. Case is also what separates MM for the month from mm for the
    // minute.
    EXPECT_EQ(iso(*dt, "yyyy-dd MMDD", false), "yyyy-dd 0605");
    EXPECT_EQ(iso(*dt, "TZD|TZD", false), "Z|Z");
    {
        ScopedTz tz("Asia/Kolkata");
        XString t2("2024-03-05T13:07:09Z");
        ASSERT_TRUE(dt->SetFromTimestamp(t2));
        // TZD writes +0530 without a colon, whereas the timestamp form writes +05:30.
        EXPECT_EQ(iso(*dt, "YYYY-MM-DDThh:mm:ssTZD", true), "2024-03-05T18:37:09+0530");
        EXPECT_EQ(iso(*dt, "hh:mmTZD", false), "13:07Z");
    }
    {
        // A zone at offset 0 writes +00:00 in RFC 3339 but GMT in RFC 822.
        ScopedTz tz("UTC");
        XString t3("2024-03-05T13:07:09Z");
        ASSERT_TRUE(dt->SetFromTimestamp(t3));
        EXPECT_EQ(timestamp(*dt, true), "2024-03-05T13:07:09+00:00");
        EXPECT_EQ(rfc822(*dt, true), "Tue, 05 Mar 2024 13:07:09 GMT");
        EXPECT_EQ(iso(*dt, "hhTZD", true), "13Z");
        XString s;
        // The plain text form is the local timestamp, so it ends in +00:00 here and not in Z.
        ASSERT_TRUE(dt->_toString(s));
        EXPECT_EQ(text(s), "2024-03-05T13:07:09+00:00");
    }
}

TEST(DateTimeTest, DosWordsMatchPythonZipfile) {
    // Even seconds, which the zip writer and the DOS rule pack alike.
    const std::vector<std::string> stamps = {"1980-01-01T00:00:00Z", "2024-03-05T13:07:08Z", "2037-12-31T23:58:58Z",
                                             "1999-09-09T09:09:10Z"};
    std::vector<std::string> requests;
    // The trailing Z is cut off because the strptime format in the script has no place for it.
    for (const std::string& s : stamps) requests.push_back(s.substr(0, 19));
    // Bytes 10 to 13 of a zip header hold the time word and then the date word, and the script
    // prints the date first to match the comparison below. CRC is set by hand because FileHeader
    // reads it and the ZipInfo constructor does not set it. For 2024-03-05 13:07:08 the date word
    // is 44 * 512 + 3 * 32 + 5 = 22629 and the time word 13 * 2048 + 7 * 32 + 4 = 26852.
    const std::vector<std::string> want = pythonLines(
        "import sys, zipfile, struct, datetime\n"
        "for line in sys.stdin:\n"
        "    d = datetime.datetime.strptime(line.strip(), '%Y-%m-%dT%H:%M:%S')\n"
        "    z = zipfile.ZipInfo('x', d.timetuple()[:6])\n"
        "    z.CRC = 0\n"
        "    h = z.FileHeader()\n"
        "    t, dd = struct.unpack('<HH', h[10:14])\n"
        "    print(dd, t)\n",
        requests);
    ASSERT_EQ(want.size(), stamps.size());
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(stamps[i]);
        XString in(stamps[i].c_str());
        ASSERT_TRUE(dt->SetFromTimestamp(in));
        const int date = dt->GetDosDateHigh(false);
        const int time = dt->GetDosDateLow(false);
        EXPECT_EQ(std::to_string(date) + " " + std::to_string(time), want[i]);
        // The combined value has the date in the upper 16 bits and the time in the lower 16, so
        // packed values sort by time.
        EXPECT_EQ(dt->GetAsDosDate(false), static_cast<uint32_t>(date) << 16 | static_cast<uint32_t>(time));
        // Unpacked again as UTC fields, the same date comes back.
        ASSERT_TRUE(dt->SetFromDosDate2(false, static_cast<uint16_t>(date), static_cast<uint16_t>(time)));
        EXPECT_EQ(timestamp(*dt, false), stamps[i]);
        ASSERT_TRUE(dt->SetFromDosDate(false, static_cast<uint32_t>(date) << 16 | static_cast<uint32_t>(time)));
        EXPECT_EQ(timestamp(*dt, false), stamps[i]);
    }

    // Before 1980 packs 1980, and the held value keeps its year; 23:59:59 on
    // 31 December packs as the next new year; odd seconds round up.
    XString early("1975-06-15T10:20:31Z");
    ASSERT_TRUE(dt->SetFromTimestamp(early));
    // The year field counts from 1980, so 1975 is held at 0 while month and day stay as they are.
    EXPECT_EQ(dt->GetDosDateHigh(false), (0 << 9) | (6 << 5) | 15);
    // Seconds are stored in units of two: 31 rounds up to 32, which is 16 units.
    EXPECT_EQ(dt->GetDosDateLow(false), (10 << 11) | (20 << 5) | 16);
    EXPECT_EQ(timestamp(*dt, false), "1975-06-15T10:20:31Z");
    XString late("2023-12-31T23:59:59Z");
    ASSERT_TRUE(dt->SetFromTimestamp(late));
    // Rounding 59 up to 60 carries through minute, hour, day, month and year, giving 2024-01-01
    // with a time word of 0.
    EXPECT_EQ(dt->GetAsDosDate(false), static_cast<uint32_t>((44 << 9) | (1 << 5) | 1) << 16);

    // An invalid date word gives the current time.
    ASSERT_TRUE(dt->SetFromDosDate2(true, 0, 0));
    EXPECT_LE(std::llabs(dt->GetAsUnixTime64(false) - static_cast<long long>(::time(nullptr))), 2);
}

TEST(DateTimeTest, RecordsAndDateObjects) {
    ScopedTz tz("America/New_York");
    auto dt = make<ClsDateTime>();
    auto obj = make<ClsDtObj>();
    ASSERT_TRUE(dt && obj);

    // A UTC date object: the real day of the week, and the zone's own rules
    // for daylight saving (in force in July, not in January).
    struct Case {
        int year, month, day;
        const char* rfc822;
        int isDst;
    };
    const Case cases[] = {{2024, 7, 4, "Thu, 04 Jul 2024 12:30:00 GMT", 1},
                          {2024, 1, 15, "Mon, 15 Jan 2024 12:30:00 GMT", 0},
                          {2000, 2, 29, "Tue, 29 Feb 2000 12:30:00 GMT", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rfc822);
        obj->put_Year(c.year);
        obj->put_Month(c.month);
        obj->put_Day(c.day);
        obj->put_Hour(12);
        obj->put_Minute(30);
        obj->put_Second(0);
        obj->put_Utc(true);
        ASSERT_TRUE(dt->SetFromDtObj(*obj));
        EXPECT_EQ(rfc822(*dt, false), c.rfc822);
        EXPECT_EQ(dt->get_IsDst(), c.isDst);
    }

    // Local fields: July 4 12:30 EDT is 16:30 UTC.
    obj->put_Utc(false);
    obj->put_Month(7);
    obj->put_Day(4);
    obj->put_Year(2024);
    ASSERT_TRUE(dt->SetFromDtObj(*obj));
    EXPECT_EQ(timestamp(*dt, false), "2024-07-04T16:30:00Z");
    ASSERT_TRUE(dt->GetAsDtObj(true, *obj));
    EXPECT_EQ(obj->m_hour, 12);
    EXPECT_FALSE(obj->m_utc);
    // GetDtObj returns a separate object that the caller has to release, so it goes straight into
    // Owned. Asked for UTC, it holds 16 where the local object above holds 12.
    auto copy = Owned<ClsDtObj>(dt->GetDtObj(false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->m_hour, 16);
    EXPECT_TRUE(copy->m_utc);

    // tm: filled and normalised as mktime does.
    struct tm t;
    // The structure is filled with a nonzero pattern first, so a field the getter failed to write
    // would not pass as a plausible zero.
    memset(&t, 0x55, sizeof t);
    ASSERT_TRUE(dt->GetAsTmStruct(true, t));
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 6);
    EXPECT_EQ(t.tm_mday, 4);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_wday, 4);
    // The day of the year counts from 0: six months of 2024 have 182 days, so 4 July is number
    // 185.
    EXPECT_EQ(t.tm_yday, 185);
    EXPECT_EQ(t.tm_isdst, 1);
    // With false the fields are taken as UTC, and tm_isdst of 1 does not shift them: 12:30 stays
    // 12:30.
    ASSERT_TRUE(dt->SetFromTmStruct(false, t));
    EXPECT_EQ(timestamp(*dt, false), "2024-07-04T12:30:00Z");

    // SYSTEMTIME: every field and the daylight-saving indicator copied.
    SYSTEMTIME st = {2024, 7, 4, 4, 12, 30, 15, 250};
#ifndef _WIN32
    st.dst = 1;
#endif
    ASSERT_TRUE(dt->SetFromSystemTime(true, st));
#ifndef _WIN32
    EXPECT_EQ(dt->get_IsDst(), 1);
#endif
    EXPECT_EQ(timestamp(*dt, false), "2024-07-04T16:30:15Z");
    SYSTEMTIME back;
    ASSERT_TRUE(dt->GetAsSystemTime(false, back));
    EXPECT_EQ(back.wHour, 16);
    // The 250 milliseconds set above do not survive the conversion to UTC.
    EXPECT_EQ(back.wMilliseconds, 0);
#ifndef _WIN32
    EXPECT_EQ(back.dst, -1);
#endif
}

TEST(DateTimeTest, SerialisedForm) {
    ScopedTz tz("America/New_York");
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    XString ts("2024-03-05T13:07:09Z");
    ASSERT_TRUE(dt->SetFromTimestamp(ts));
    XString ser;
    ASSERT_TRUE(dt->Serialize(ser));
    EXPECT_EQ(text(ser), "2024 3 5 13 7 9 1");

    // Too few numbers: false, the value unchanged.
    XString few("2020 1 2");
    EXPECT_FALSE(dt->DeSerialize(few));
    EXPECT_EQ(timestamp(*dt, false), "2024-03-05T13:07:09Z");

    // A seventh number of 0 holds the fields as local time.
    XString local("2024 3 5 13 7 9 0");
    ASSERT_TRUE(dt->DeSerialize(local));
    EXPECT_EQ(timestamp(*dt, false), "2024-03-05T18:07:09Z");
    // The local form is not written back: Serialize converts to UTC and ends in 1, so a round trip
    // keeps the instant but not the way it was held.
    ASSERT_TRUE(dt->Serialize(ser));
    EXPECT_EQ(text(ser), "2024 3 5 18 7 9 1");
}

TEST(DateTimeTest, InternalMembersForOtherComponents) {
    ScopedTz tz("Asia/Kolkata");
    auto dt = make<ClsDateTime>();
    ASSERT_TRUE(dt);
    struct Case {
        const char* text;
        bool local;
        const char* utc;
    };
    // The flag changes the plain count only in the case that sets it: 1709644029 - 19800 is
    // 07:37:09 UTC. The /Date()/ form counts milliseconds, and the trailing Z separates the
    // compact timestamp from a plain number.
    const Case cases[] = {
        {"/Date(1709644029000)/", false, "2024-03-05T13:07:09Z"},
        {"2024-03-05T13:07:09+01:00", false, "2024-03-05T12:07:09Z"},
        {"1709644029", false, "2024-03-05T13:07:09Z"},
        // Plain seconds as a local count: 5:30 ahead of the instant.
        {"1709644029", true, "2024-03-05T07:37:09Z"},
        {"240305130709Z", false, "2024-03-05T13:07:09Z"},
        {"Tue, 05 Mar 2024 13:07:09 GMT", false, "2024-03-05T13:07:09Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(dt->loadAnyFormat(c.local, StringBuffer(c.text)));
        EXPECT_EQ(timestamp(*dt, false), c.utc);
    }
    EXPECT_FALSE(dt->loadAnyFormat(false, StringBuffer("no date at all")));
    // The value left by the last accepted case must survive the failed load.
    EXPECT_EQ(timestamp(*dt, false), "2024-03-05T13:07:09Z");

    auto obj = make<ClsDtObj>();
    ASSERT_TRUE(obj);
    LumvekSysTime t;
    dt->GetAsDateTime(true, t);
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_EQ(t.m_hour, 18);
    // The local 18:37 in t is converted to UTC on the way into the object, going by the flag t
    // carries itself.
    ClsDateTime::sysTimeToDtObj(t, false, *obj);
    EXPECT_EQ(obj->m_hour, 13);
    EXPECT_EQ(obj->m_minute, 7);
    EXPECT_TRUE(obj->m_utc);
    dt->SetFromDateTime(true, t);
    // The stored record keeps its local form: getLumvekSysTime gives 18 and not the UTC hour 13.
    EXPECT_TRUE(dt->getLumvekSysTime().m_isLocal);
    EXPECT_EQ(dt->getLumvekSysTime().m_hour, 18);
}
