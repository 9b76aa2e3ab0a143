// The feed date forms: RFC 822 texts against python3's email.utils and
// RFC 3339 texts against datetime.fromisoformat, bad ones included, and
// the written forms read back by the same python functions.
#include <string>
#include <vector>

#include "FeedTestSupport.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "feeds/FeedDates.h"

using namespace feedtest;

namespace {

// "bad", or the UTC Unix seconds python reads from each text.
std::vector<std::string> pythonReadings(const std::vector<std::string>& texts, const std::string& reader) {
    // The texts go into python string literals as they are, so they must hold no double quote or
    // backslash. The reader is a python expression over the loop variable t, and its failure
    // prints "bad" for that text alone.
    std::string code = "import email.utils, datetime\nfor t in [";
    for (auto& t : texts) code += "\"" + t + "\",";
    code += "]:\n    try: print(int(" + reader + ".timestamp()))\n    except Exception: print('bad')\n";
    std::vector<std::string> lines;
    std::string out = runPython(code), line;
    // A line is kept once its newline arrives; python's print ends each reading with one, so the
    // last is not lost.
    for (char c : out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// Parse is any callable taking the text, the time to fill and a log, and answering whether the
// text was a date.
template <class Parse>
void checkAgainstPython(const std::vector<std::string>& texts, const std::string& reader, Parse parse) {
    const auto expected = pythonReadings(texts, reader);
    // If the script fails as a whole there are fewer lines than texts, and the loop below would
    // index past the end.
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        LumvekSysTime t;
        LogNull log;
        StringBuffer text(texts[i].c_str());
        const bool ok = parse(text, t, log);
        // The time is looked at only after a successful parse, so both sides must refuse a text or
        // both give the same second.
        EXPECT_EQ(ok ? std::to_string(t.toUnixTime_gmt64()) : "bad", expected[i]) << texts[i];
    }
}

}  // namespace

// Offsets are subtracted to reach UTC: 15:21:36 -0930 is 00:51:36 on the next day. The 2039 text
// lies beyond signed 32-bit seconds, and the last three have a day, hour or minute out of range.
TEST(FeedDates, Rfc822TextsReadAsPythonReadsThem) {
    checkAgainstPython(
        {"Tue, 10 Jun 2003 04:00:00 GMT", "Wed, 02 Oct 2002 08:00:00 EST", "Wed, 02 Oct 2002 13:00:00 +0000",
         "Sun, 19 May 2002 15:21:36 +0200", "Sun, 19 May 2002 15:21:36 -0930", "19 May 2002 15:21:36 GMT",
         "Thu, 29 Feb 2024 23:59:59 +0100", "Sat, 01 Jan 2039 00:00:00 GMT", "", "not a date",
         "Tue, 32 Jun 2003 04:00:00 GMT", "Tue, 10 Jun 2003 25:00:00 GMT", "Tue, 10 Jun 2003 04:60:00 GMT"},
        "email.utils.parsedate_to_datetime(t)", FeedDates::parseRfc822);
}

// Python's int() cuts the fraction, so 18:30:02.25Z must read as the second 18:30:02. The 30th of
// February has the right shape but is no date, so both sides must refuse it.
TEST(FeedDates, Rfc3339TextsReadAsPythonReadsThem) {
    checkAgainstPython(
        {"2003-12-13T18:30:02Z", "2003-12-13T18:30:02.25Z", "2003-12-13T18:30:02+01:00", "2003-12-13T08:29:29-04:00",
         "1996-12-19T16:39:57-08:00", "2024-02-29T00:00:00Z", "2040-06-01T12:00:00Z", "", "2003-13-13T18:30:02Z",
         "2003-12-13T25:30:02Z", "yesterday", "2003-02-30T10:00:00Z"},
        "datetime.datetime.fromisoformat(t)", FeedDates::parseRfc3339);
}

TEST(FeedDates, WrittenFormsReadBackInPython) {
    LumvekSysTime t;
    t.fromUnixTime64(false, 2209032000LL);  // 2040-01-01T12:00:00Z, past 32-bit time
    StringBuffer gmt, local, atom;
    FeedDates::formatRfc822Gmt(t, gmt);
    FeedDates::formatRfc822Local(t, true, local);
    FeedDates::formatRfc3339(t, atom);
    EXPECT_STREQ(gmt.getString(), "Sun, 01 Jan 2040 12:00:00 GMT");
    EXPECT_STREQ(atom.getString(), "2040-01-01T12:00:00Z");
    // The local form depends on the machine's time zone, so it has no fixed expected text; it is
    // checked by the instant it reads back as.
    const auto read = pythonReadings({gmt.getString(), local.getString()}, "email.utils.parsedate_to_datetime(t)");
    EXPECT_EQ(read, (std::vector<std::string>{"2209032000", "2209032000"}));
}
