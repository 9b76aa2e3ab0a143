// Date text against python3's email.utils and datetime and GNU date, run by
// the test under the same pinned zones; and the lenient forms mail and HTTP
// peers write.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ZoneScope.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "platform/lvLogger.h"

namespace {

// Builds a Python list literal. Nothing is escaped, so the texts must not contain a single quote
// or a backslash; the comma after the last item is valid Python.
std::string pyList(const std::vector<std::string>& texts) {
    std::string s = "[";
    for (const std::string& t : texts) s += "'" + t + "',";
    return s + "]";
}

// Reading stops at the first word that is not a number. A failed script gives empty text and so an
// empty list, which the callers catch by comparing sizes.
std::vector<long long> numbersOf(const std::string& text) {
    std::vector<long long> out;
    std::istringstream in(text);
    long long v;
    while (in >> v) out.push_back(v);
    return out;
}

// The line ends are dropped, and a newline at the end of the text adds no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Gives the GMT fields of a Unix time. Tests that need local fields convert the result afterwards
// under a pinned zone.
LumvekSysTime gmtAt(long long seconds) {
    LumvekSysTime t;
    t.fromUnixTime64(false, seconds);
    return t;
}

// One python run parses the whole list and prints one number per text in the same order, so
// results are paired by index. The texts vary the parts that may be left out or shortened: the
// weekday, the seconds, the century and the space after the comma.
TEST(DateText, Rfc822ParsesLikeEmailUtils) {
    const std::vector<std::string> texts = {
        "Fri, 05 Jan 2024 10:30:00 +0100", "5 Jan 2024 10:30:00 -0500",       "Fri, 05 Jan 24 10:30:00 GMT",
        "Fri, 05 Jan 2024 10:30 +0000",    "Sat, 29 Feb 2020 23:59:59 +0530", "Mon, 1 Jan 1990 00:00:00 -1200",
        "Tue, 31 Dec 2024 23:00:00 EST",   "Wed, 10 Jul 2024 08:15:30 PDT",   "Thu, 01 Aug 2024 12:00:00 +1245",
        "Fri,05 Jan 2024 10:30:00 +0000",  "Sun, 3 Mar 2024 01:02:03 UT",     "05 Jan 2024 10:30:00 CDT"};
    const std::vector<long long> want =
        numbersOf(runPythonInZone(kZoneUtc,
                                  "import email.utils\n"
                                  "for t in " +
                                      pyList(texts) +
                                      ":\n"
                                      "    print(int(email.utils.parsedate_to_datetime(t).timestamp()))\n"));
    // This has to stop the test, because want is indexed by the position in texts below.
    ASSERT_EQ(want.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        LumvekSysTime t;
        LogNull log;
        ASSERT_TRUE(_lvDateParser::parseRFC822Date(texts[i].c_str(), t, log)) << texts[i];
        EXPECT_FALSE(t.m_isLocal);
        EXPECT_EQ(t.toUnixTime_gmt64(), want[i]) << texts[i];
    }
}

// Forms beyond RFC 822 that peers send, with the instants they stand for.
TEST(DateText, Rfc822LenientForms) {
    struct Case {
        const char* text;
        long long seconds;
    };
    const long long at1030 = 1704450600;  // 2024-01-05 10:30:00 GMT
    // The weekday word is not checked: 5 October 2024 was a Saturday, yet the "Fri, 05 Okt" text
    // is accepted. A long zone name counts in the text with AM, where 10:30 eastern daylight time
    // is 14:30 GMT; without AM the same name is ignored and the time taken as GMT. PM adds 12
    // hours to 10:30 but leaves 12:30 as it is. Two-digit years up to 49 fall in 2000 and later,
    // from 50 in 1900 and later.
    const Case cases[] = {
        {"Fri, 05 Jan 2024 10:30:00 AM eastern daylight time", at1030 + 4 * 3600},
        {"Fri, 05 Jan 2024 10:30:00 eastern daylight time", at1030},  // unknown name
        {"Fri, 05 Jan 2024 10:30:00 PM +0000", at1030 + 12 * 3600},
        {"Fri, 05 Jan 2024 12:30:00 PM", at1030 + 2 * 3600},
        {"Fri, 05 Jan 2024 12:30:00 AM", at1030 + 2 * 3600},
        {"Fri, 05 Jan 2024 10:30:00", at1030},  // no zone is GMT
        {"\"Fri, 05 Jan 2024 10:30:00 GMT\"", at1030},
        {"Jan 05 2024 10:30:00 GMT", at1030},  // month first
        {"05-Jan-2024 10:30:00 +05:30", at1030 - 5 * 3600 - 1800},
        {"Fri, 05 Okt 2024 10:30:00 GMT", 1728124200},
        {"Fri, 05 Dez 2024 10:30:00 GMT", 1733394600},
        {"5 Jan 49 00:00:00 GMT", 2493417600LL},  // 2049
        {"5 Jan 50 00:00:00 GMT", -630806400LL},  // 1950
        // A three-digit year counts from 1900; four digits stand as written.
        {"5 Jan 099 00:00:00 GMT", 915494400LL},
        {"5 Jan 1899 00:00:00 GMT", -2240179200LL},
        {"5 Jan 1000 00:00:00 GMT", -30609878400LL},
        {"2024-01-05T10:30:00Z", at1030},  // ISO form handed on
    };
    for (const Case& c : cases) {
        LumvekSysTime t;
        LogNull log;
        ASSERT_TRUE(_lvDateParser::parseRFC822Date(c.text, t, log)) << c.text;
        EXPECT_EQ(t.toUnixTime_gmt64(), c.seconds) << c.text;
    }
}

TEST(DateText, Rfc822FailuresGiveTheCurrentLocalTime) {
    // Paired by position with messages below, so an entry added here needs one there. The last two
    // are valid as written and fail once the offset is applied: 9999-12-31 23:59:59 -0100 is
    // 00:59:59 in year 10000, and 0000-01-01 00:30 +0100 is 23:30 on the day before year 0.
    const char* texts[] = {
        "Fri, 05 Januar 2024 10:30:00 GMT", "Fri, 05 Xyz 2024 10:30:00 GMT",   "Fri, 05 Jan 2024 GMT",
        "Fri, 99 Jan 2024 10:30:00 GMT",    "Fri, 05 Jan 2024 10:30:00 -xy",   "Fri, 30 Feb 2024 10:30:00 GMT",
        "Tue, 5 Nov 10982 09:00:00 GMT",    "Fri, 31 Dec 9999 23:59:59 -0100", "Sat, 01 Jan 0000 00:30:00 +0100"};
    const char* messages[] = {"month string is too long",
                              "invalid month abbreviation",
                              "HH:MM:SS not found",
                              "day out of range",
                              "invalid timezone",
                              "no such date",
                              "no such date",
                              "out of the years 0000-9999",
                              "out of the years 0000-9999"};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        _lvLogger log;
        LumvekSysTime t;
        // A failed parse still fills t with a plausible time, so callers must go by the return
        // value and not by the fields.
        EXPECT_FALSE(_lvDateParser::parseRFC822Date(texts[i], t, log)) << texts[i];
        EXPECT_TRUE(t.m_isLocal) << texts[i];
        LumvekSysTime now;
        now.getCurrentLocal();
        // Just the year is compared, since the clock moves on between the parser's reading and
        // this one.
        EXPECT_EQ(t.m_year, now.m_year);
        StringBuffer text;
        log.getText(text);
        EXPECT_TRUE(text.containsSubstring(messages[i])) << text.getString();
        EXPECT_TRUE(text.containsSubstring("Returning current date/time"));
    }
}

TEST(DateText, AtomDatesParseLikePythonIsoformat) {
    const std::vector<std::string> texts = {"2024-01-05T23:30:00-05:00", "2024-01-01T00:30:00+01:00",
                                            "2024-02-29T12:00:00Z",      "2023-12-31T23:59:59.123+05:30",
                                            "20240105T103000Z",          "2024-01-05T10:30Z",
                                            "2024-12-31T22:00:00-14:00"};
    const std::vector<long long> want =
        numbersOf(runPythonInZone(kZoneUtc,
                                  "import datetime\n"
                                  "for t in " +
                                      pyList(texts) +
                                      ":\n"
                                      "    print(int(datetime.datetime.fromisoformat(t).timestamp()))\n"));
    ASSERT_EQ(want.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        LumvekSysTime t;
        int code = -1;
        ASSERT_TRUE(_lvDateParser::AtomDateToSysTime(StringBuffer(texts[i].c_str()), t, &code)) << texts[i];
        EXPECT_EQ(code, 0);
        EXPECT_EQ(t.toUnixTime_gmt64(), want[i]) << texts[i];
        // The weekday must follow the GMT date, not the written one: Friday 2024-01-05 23:30 at
        // -05:00 is Saturday 04:30 GMT.
        EXPECT_EQ(t.m_dayOfWeek, gmtAt(want[i]).m_dayOfWeek) << texts[i];
    }
    LumvekSysTime t;
    int code = 0;
    // The code tells how far the text made sense: 2 here, where the date reads but a space stands
    // in place of the T, and 1 below, where there is no date at all.
    EXPECT_FALSE(_lvDateParser::AtomDateToSysTime(StringBuffer("2024-01-05 10:30:00"), t, &code));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(_lvDateParser::AtomDateToSysTime(StringBuffer("yesterday"), t, &code));
    EXPECT_EQ(code, 1);
    // Days and months a calendar does not have are refused, not stored.
    for (const char* bad :
         {"2001-01-81T02:09:07Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z",
          "2024-04-31T00:00:00Z", "0000-01-01T02:00:00+05:00", "9999-12-31T23:00:00-05:00"}) {
        // Reset so that a code left by the previous round cannot pass the check. The last two
        // texts name real days that the offset moves out of range: 0000-01-01 02:00 at +05:00 is
        // 21:00 the day before, and 9999-12-31 23:00 at -05:00 is 04:00 in year 10000. They give
        // code 1 as well.
        code = 0;
        EXPECT_FALSE(_lvDateParser::AtomDateToSysTime(StringBuffer(bad), t, &code)) << bad;
        EXPECT_EQ(code, 1) << bad;
    }
    EXPECT_TRUE(_lvDateParser::AtomDateToSysTime(StringBuffer("2024-02-29T00:00:00Z"), t, &code));
    // Here the dates are real, 1012 being a leap year, and the time part is at fault, which gives
    // code 3 instead of 1.
    for (const char* bad :
         {"1012-02-29T232:3:559", "2024-01-05T10:30:61Z", "2024-01-05T10:61:00Z", "2024-01-05T25:00:00Z"}) {
        code = 0;
        EXPECT_FALSE(_lvDateParser::AtomDateToSysTime(StringBuffer(bad), t, &code)) << bad;
        EXPECT_EQ(code, 3) << bad;
    }
}

TEST(DateText, LoadAnyFormat) {
    struct Case {
        const char* text;
        long long seconds;
    };
    // The form is recognised from the text alone. The /Date()/ number is in milliseconds and its
    // offset is subtracted, +0100 taking off 3600 seconds; bare digits are Unix seconds; digits
    // with a Z are a calendar time with a two- or four-digit year. Empty text succeeds and gives
    // time 0.
    const Case cases[] = {
        {"/Date(1700000000000)/", 1700000000},
        {"/Date(1700000000000+0100)/", 1700000000 - 3600},
        {"2024-01-05T10:30:00Z", 1704450600},
        {"20240105103000.123Z", 1704450600},
        {"1700000000", 1700000000},
        {"", 0},
        {"240105103000Z", 1704450600},
        {"20240105103000Z", 1704450600},
        {"Fri, 05 Jan 2024 10:30:00 GMT", 1704450600},
    };
    for (const Case& c : cases) {
        LumvekSysTime t;
        ASSERT_TRUE(t.loadAnyFormat(false, StringBuffer(c.text))) << c.text;
        EXPECT_EQ(t.toUnixTime_gmt64(), c.seconds) << c.text;
    }
}

TEST(DateText, X509AndAsnForms) {
    LogNull log;
    LumvekSysTime t;
    // The two-digit year of a UTCTime turns over between 49 and 50: 49 is 2049 and 50 is 1950. The
    // two calls here sit on both sides of that edge.
    ASSERT_TRUE(t.fromX509("491231235959Z", false, log));
    EXPECT_EQ(t.m_year, 2049);
    ASSERT_TRUE(t.fromX509("500101000000Z", false, log));
    EXPECT_EQ(t.m_year, 1950);
    // The closing Z may be missing on input; the output below writes it all the same.
    ASSERT_TRUE(t.fromAsnUtcDateTime("240105103000", log));
    EXPECT_EQ(t.toUnixTime_gmt64(), 1704450600);
    EXPECT_EQ(t.m_dayOfWeek, 5);
    StringBuffer out;
    t.getAsnUtcDateTime(out);
    EXPECT_STREQ(out.getString(), "240105103000Z");
    out.clear();
    t.getIso8601Timestamp(out);
    EXPECT_STREQ(out.getString(), "20240105T103000Z");
    EXPECT_FALSE(t.fromAsnUtcDateTime(nullptr, log));
}

// The moments are chosen for their local side. 1710054000 is 2024-03-10 07:00 GMT, the instant
// Eastern daylight time starts; 1730619000 is 2024-11-03 07:30 GMT, an hour and a half after it
// ends; 951782400 is midnight GMT on 29 February 2000, still the 28th in New York.
TEST(DateText, Rfc822OutputMatchesPythonAndGnuDate) {
    // 2040-01-01 and 2040-07-01 12:00 lie past the 32-bit range.
    const std::vector<long long> moments = {1704450600, 1710054000, 1730619000, 951782400, 2208988800LL, 2224756800LL};
    std::string list = "[";
    for (long long m : moments) list += std::to_string(m) + ",";
    list += "]";
    const std::vector<std::string> gmt =
        linesOf(runPythonInZone(kZoneUtc,
                                "import datetime, email.utils\n"
                                "for t in " +
                                    list +
                                    ":\n"
                                    "    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)\n"
                                    "    print(email.utils.format_datetime(d, usegmt=True))\n"));
    ASSERT_EQ(gmt.size(), moments.size());
    for (size_t i = 0; i < moments.size(); ++i) {
        LumvekSysTime t = gmtAt(moments[i]);
        StringBuffer out;
        t.getRfc822String(out);
        EXPECT_EQ(out.getString(), gmt[i]);
    }
    for (const char* tz : {kZoneEastern, kZoneIndia, kZoneNewYork}) {
        SCOPED_TRACE(tz);
        // Pins the zone for this process, while runInZone sets it for the tool's process; both are
        // needed for the texts to agree. The destructor restores the old zone before the next
        // round.
        ZoneScope zone(tz);
        for (long long m : moments) {
            const std::string want = runInZone(tz, "date -R -d @" + std::to_string(m));
            LumvekSysTime t = gmtAt(m);
            // Converts the fields in place, so the text carries the local offset and not GMT.
            t.toLocalSysTime();
            StringBuffer out;
            _lvDateParser::generateDateRFC822(t, out);
            // The tool's output ends with a newline, which the library's text does not have.
            EXPECT_EQ(std::string(out.getString()) + "\n", want);
            // And the text reads back to the same instant.
            LumvekSysTime back;
            LogNull log;
            ASSERT_TRUE(back.setFromRfc822String(out.getString(), log));
            EXPECT_EQ(back.toUnixTime_gmt64(), m);
        }
    }
}

// Years below 1000 keep four digits, so the text reads back as the same
// year (python3's email.utils writes the same text).
TEST(DateText, EarlyYearsKeepFourDigits) {
    const long long year999 = -30628670400LL;  // 0999-06-01 12:00:00 GMT
    LumvekSysTime t = gmtAt(year999);
    StringBuffer out;
    t.getRfc822String(out);
    // The leading zero matters on the way back: a three-digit year counts from 1900, so "999"
    // would be read as 2899, while "0999" stands as written.
    EXPECT_STREQ(out.getString(), "Sat, 01 Jun 0999 12:00:00 GMT");
    LumvekSysTime back;
    LogNull log;
    ASSERT_TRUE(back.setFromRfc822String(out.getString(), log));
    EXPECT_EQ(back.toUnixTime_gmt64(), year999);
}

// A value past 9999 (from Unix seconds) keeps its whole year.
TEST(DateText, LateYearsKeepEveryDigit) {
    const long long year10000 = 253402304399LL;  // 10000-01-01 00:59:59 GMT
    LumvekSysTime t = gmtAt(year10000);
    StringBuffer out;
    // Writing is checked without reading back, because the parser refuses years past 9999.
    t.getRfc822String(out);
    EXPECT_STREQ(out.getString(), "Sat, 01 Jan 10000 00:59:59 GMT");
}

TEST(DateText, Rfc3339AndPdfOutput) {
    LumvekSysTime t = gmtAt(1704450600);
    t.m_milliseconds = 7;
    StringBuffer out;
    _lvDateParser::SysTimeToAtomDate(t, out, true);
    EXPECT_STREQ(out.getString(), "2024-01-05T10:30:00.007Z");
    LumvekSysTime year999;
    year999.m_year = 999;
    year999.m_month = 1;
    year999.m_day = 2;
    // out is not cleared first: this call replaces the text of the previous one. The hour, minute
    // and second were not set and come out as midnight.
    _lvDateParser::SysTimeToAtomDate(year999, out, false);
    EXPECT_STREQ(out.getString(), "999-01-02T00:00:00Z");

    for (const char* tz : {kZoneUtc, kZoneEastern, kZoneIndia}) {
        SCOPED_TRACE(tz);
        const std::vector<std::string> want =
            linesOf(runPythonInZone(tz,
                                    "import datetime\n"
                                    "for t in [1704450600, 1720000000]:\n"
                                    "    print(datetime.datetime.fromtimestamp(t).astimezone().isoformat())\n"));
        ASSERT_EQ(want.size(), 2u);
        ZoneScope zone(tz);
        // One moment in winter and one in summer, so the Eastern zone has to give -05:00 for the
        // first and -04:00 for the second.
        LumvekSysTime a = gmtAt(1704450600), b = gmtAt(1720000000);
        _lvDateParser::SysTimeToRfc3339(a, true, false, out, true);
        EXPECT_EQ(out.getString(), want[0]);
        _lvDateParser::SysTimeToRfc3339(b, true, false, out, true);
        EXPECT_EQ(out.getString(), want[1]);
        // The library reads its own output back.
        LumvekSysTime back;
        ASSERT_TRUE(_lvDateParser::AtomDateToSysTime(out, back, nullptr));
        EXPECT_EQ(back.toUnixTime_gmt64(), 1720000000);
        // The last argument drops the seconds from the text. 1720000000 is 09:46:40 GMT, so
        // reading it back gives 09:46:00, 40 seconds less.
        _lvDateParser::SysTimeToRfc3339(b, true, false, out, false);
        ASSERT_TRUE(_lvDateParser::AtomDateToSysTime(out, back, nullptr)) << out.getString();
        EXPECT_EQ(back.toUnixTime_gmt64(), 1720000000 - 40);  // seconds dropped
    }

    ZoneScope zone(kZoneIndia);
    // The time is passed as GMT and the PDF writers convert it themselves: 10:30 GMT becomes 16:00
    // at +05:30. They depend on the process zone, which is why it is pinned above.
    LumvekSysTime pdf = gmtAt(1704450600);
    _lvDateParser::generatePdfMDate(pdf, out);
    EXPECT_STREQ(out.getString(), "D:20240105160000+05'30'");
    _lvDateParser::generatePdfVisibleSigDate(pdf, out);
    EXPECT_STREQ(out.getString(), "2024.01.05 16:00:00 +05'30'");
    _lvDateParser::generatePdfPropBuildDate(pdf, out);
    EXPECT_STREQ(out.getString(), "Jan 5 2024 16:00:00");

    // Unlike the writers above, the next two append, so one string shows both results. Offsets are
    // in minutes: -90 is 1 hour 30 behind, written without a colon, and 330 is 5 hours 30 ahead,
    // written with one.
    out.clear();
    _lvDateParser::toBiasStr(-90, out);
    _lvDateParser::toRfc3339Offset(330, out);
    EXPECT_STREQ(out.getString(), "-0130+05:30");
    // Months count from 1, and numbers outside 1 to 12 give the nearest end: 0 gives Jan and 13
    // gives Dec.
    EXPECT_STREQ(_lvDateParser::monthName(0), "Jan");
    EXPECT_STREQ(_lvDateParser::monthName(13), "Dec");
}

TEST(DateText, CurrentTimeForms) {
    // A zone away from GMT is needed here: under UTC the GMT and the local texts would both end in
    // +0000, and a mix-up would go unseen.
    ZoneScope zone(kZoneIndia);
    StringBuffer out;
    LogNull log;
    _lvDateParser::generateCurrentGmtDateRFC822(out, log);
    EXPECT_TRUE(out.endsWith(" +0000"));
    LumvekSysTime parsed;
    ASSERT_TRUE(parsed.setFromRfc822String(out.getString(), log));
    LumvekFileTime now;
    now.getCurrentGmt();
    // The clock is read after the text was made, so the two can differ slightly; 5 seconds leaves
    // room for that and for the later checks that use the same reading.
    EXPECT_NEAR(static_cast<double>(parsed.toUnixTime_gmt64()), static_cast<double>(now.m_seconds), 5);

    _lvDateParser::generateCurrentDateRFC822(out);
    EXPECT_TRUE(out.endsWith(" +0530"));
    ASSERT_TRUE(parsed.setFromRfc822String(out.getString(), log));
    EXPECT_NEAR(static_cast<double>(parsed.toUnixTime_gmt64()), static_cast<double>(now.m_seconds), 5);
    _lvDateParser::generateCurrentDateAtom(false, out);
    EXPECT_TRUE(out.endsWith("+0530"));

    DataBuffer ft;
    _lvDateParser::AppendCurrentUtcFileTime(ft);
    ASSERT_EQ(ft.getSize(), 8u);
    const unsigned char* b = ft.getData2();
    unsigned long long v = 0;
    // The eight bytes are little-endian, lowest first, so the loop goes from the last byte down
    // and shifts the earlier ones up. The value is then split into its high and low 32 bits for
    // setFileTime.
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    LumvekFileTime back;
    back.setFileTime(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
    EXPECT_NEAR(static_cast<double>(back.m_seconds), static_cast<double>(now.m_seconds), 5);
}

// Among the moments, 1609632000 is 3 January 2021, which belongs to ISO week 53 of 2020, and
// 1735516800 is 30 December 2024, which belongs to week 1 of 2025. There %G and %Y must differ.
TEST(DateText, StrFtimeMatchesGnuDate) {
    // Directives whose C-locale output GNU date shares; the ISO week dates
    // straddle the year ends where the week-numbering year differs.
    const char* format =
        "%a|%A|%b|%B|%C|%d|%e|%D|%F|%G|%g|%V|%H|%I|%k|%l|%j|%m|%M|%S|%R|%T|%u|%w|%U|%W|%y|%Y|"
        "%c|%x|%X|%h|%s|%z|%%";
    // Past 2038, before 1901 and the first year FILETIME counts.
    const long long moments[] = {1704450600, 1609632000,   1735516800,   1230508800,    951782400,
                                 0,          4102444800LL, 2208988800LL, -2208988800LL, -11644473600LL};
    // The fields come from gmtime_r, but %s and %z can depend on the process zone, so it has to be
    // UTC as it is for the tool.
    ZoneScope zone(kZoneUtc);
    for (long long m : moments) {
        const std::string want = runInZone(kZoneUtc, "date -d @" + std::to_string(m) + " +'" + format + "'");
        // runInZone answers empty text when the command fails; stopping here keeps that from
        // looking like a formatting difference.
        ASSERT_FALSE(want.empty());
        const time_t when = static_cast<time_t>(m);
        struct tm t;
        gmtime_r(&when, &t);
        char buf[512];
        const unsigned n = _lvDateParser::strFtime(buf, sizeof buf, format, &t);
        EXPECT_EQ(std::string(buf, n) + "\n", want) << m;
    }

    const time_t when = 1704450600;
    struct tm t;
    gmtime_r(&when, &t);
    char buf[64];
    // These directives are checked against fixed text because the output differs from GNU date's,
    // which writes AM in capitals and names the zone. %v pads the day to two places with a space,
    // hence the double space before 5.
    EXPECT_EQ(_lvDateParser::strFtime(buf, sizeof buf, "%p %r %v %Z", &t), 28u);
    EXPECT_STREQ(buf, "am 10:30:00 am  5-Jan-2024 ?");
    char small[8];
    // The date has 10 characters and needs 11 bytes with the NUL. 0 means that the result did not
    // fit; it is not a count of what was written.
    EXPECT_EQ(_lvDateParser::strFtime(small, sizeof small, "%Y-%m-%d", &t), 0u);
    EXPECT_EQ(_lvDateParser::strFtime(small, sizeof small, "%Y-%m-", &t), 0u);  // 8 with NUL
    // Seven characters and the NUL fill the 8 bytes exactly, the longest result that fits.
    EXPECT_EQ(_lvDateParser::strFtime(small, sizeof small, "%Y-%m", &t), 7u);
}

}  // namespace
