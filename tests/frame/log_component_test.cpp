// The log component end to end: an application builds a log through LvLogU
// (C++ and C) and reads it back as LastErrorText.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestUtil.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvLogU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvLogU.h"
#include "lumvek/LvString.h"

namespace {

// Copies the text into a std::string, because the buffer belongs to the local holder and dies with
// it.
std::string logText(LvLogU& log) {
    LvString s;
    log.LastErrorText(s);
    return s.getUtf8();
}

// The value of the data line "tag: value" in a rendered log.
std::string dataValue(const std::string& text, const std::string& tag) {
    // Searches for the tag with its colon and space, so "hex" does not match the lines of
    // "hexNone" or "hex2". The first match wins, so a tag must not be the ending of one logged
    // earlier.
    const std::string key = tag + ": ";
    const size_t at = text.find(key);
    // A marker instead of an empty string, so an absent entry can be told from one with an empty
    // value.
    if (at == std::string::npos) return "<missing>";
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
}

// The log without the root's line and its closing line.
std::string body(const std::string& text) {
    const size_t first = text.find('\n');
    // Nested contexts close with an indented "--", so a line break followed directly by "--" finds
    // only the root's closing line.
    const size_t last = text.rfind("\n--");
    if (first == std::string::npos || last == std::string::npos || last < first) return text;
    // For "MyApp:\n  hello\n--MyApp\n" first is 6 and last is 14, giving the 8 characters "
    // hello\n". In an empty log both positions are the same and the result is empty.
    return text.substr(first + 1, last - first);
}

}  // namespace

TEST(LogComponentTest, EntriesAccumulateUntilClear) {
    LvLogU log;
    log.Clear(U(u"MyApp"));
    log.LogInfo(U(u"hello"));
    EXPECT_EQ(body(logText(log)), "  hello\n");
    log.EnterContext(U(u"step"));
    log.LogError(U(u"it broke"));
    log.LeaveContext();
    // Reading the log does not clear it.
    EXPECT_EQ(body(logText(log)), "  hello\n  step:\n    it broke\n  --step\n");
    // Clear drops the old entries as well as starting a new root.
    log.Clear(U(u"Other"));
    EXPECT_EQ(body(logText(log)), "");
}

// Enabled once the logger can take a root name.
TEST(LogComponentTest, ClearNamesTheRoot) {
    LvLogU log;
    log.Clear(U(u"MyApp"));
    log.LogInfo(U(u"hello"));
    EXPECT_EQ(logText(log), "MyApp:\n  hello\n--MyApp\n");
    log.Clear(U(u"Other"));
    // A log without entries still renders the opening and closing lines of its root.
    EXPECT_EQ(logText(log), "Other:\n--Other\n");
}

TEST(LogComponentTest, DataEntriesFormatTheirValues) {
    LvLogU log;
    LvByteData twoBytes, none, foobar;
    twoBytes.append2("\x01\xAB", 2);
    foobar.append2("foobar", 6);
    // Outer spaces of a tag are trimmed and inner ones become underscores, so it is looked up as
    // "my_tag" below.
    log.LogData(U(u" my tag "), U(u"v\u00e4lue"));
    // An entry with an empty tag is not logged at all.
    log.LogData(U(u""), U(u"dropped"));
    log.LogDataMax(U(u"max4"), U(u"0123456789"), 4);
    // Exactly as long as the limit, so nothing is cut and no dots are added; the limit of 4 above
    // gives "0123...".
    log.LogDataMax(U(u"max10"), U(u"0123456789"), 10);
    // Each character takes two UTF-8 bytes. A limit of 3 falls inside the second one, so the cut
    // moves back to 2 bytes and one character remains.
    log.LogDataMax(U(u"maxMid"), U(u"\u00e9\u00e9\u00e9"), 3);  // never half a character
    log.LogDataHex(U(u"hex"), twoBytes);
    log.LogDataHex(U(u"hexNone"), none);
    // The length is passed separately, so the zero byte is data and not a terminator.
    log.LogDataHex2(U(u"hex2"), "\x00\xFF", 2);
    log.LogDataBase64(U(u"b64"), foobar);  // RFC 4648 section 10
    // Two bytes do not fill a group of three, so this one checks the padding.
    log.LogDataBase64_2(U(u"b64raw"), "fo", 2);
    log.LogInt(U(u"int"), -5);
    // This is 2 to the power 53 plus 1, which a double cannot hold; a detour through floating
    // point would log a last digit of 2.
    log.LogInt64(U(u"int64"), 9007199254740993LL);
    const std::string text = logText(log);
    const std::pair<const char*, const char*> expected[] = {{"my_tag", "v\xC3\xA4lue"},
                                                            {"max4", "0123..."},
                                                            {"max10", "0123456789"},
                                                            {"maxMid", "\xC3\xA9..."},
                                                            {"hex", "01AB"},
                                                            {"hexNone", "(empty)"},
                                                            {"hex2", "00FF"},
                                                            {"b64", "Zm9vYmFy"},
                                                            {"b64raw", "Zm8="},
                                                            {"int", "-5"},
                                                            {"int64", "9007199254740993"}};
    for (const auto& e : expected) EXPECT_EQ(dataValue(text, e.first), e.second) << e.first;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST(LogComponentTest, HashesUsePublishedDigests) {
    LvLogU log;
    log.LogHash2(U(u"sha256"), U(u"sha256"), "abc", 3);
    log.LogHash2(U(u"unknown"), U(u"no-such-hash"), "abc", 3);
    log.LogHash2(U(u"md5"), U(u"MD5"), "abc", 3);
    const std::string text = logText(log);
    // FIPS 180-2 and RFC 1321 test vectors.
    EXPECT_EQ(dataValue(text, "sha256"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // The SHA-1 digest of "abc": an unknown algorithm name falls back to SHA-1 instead of failing.
    EXPECT_EQ(dataValue(text, "unknown"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(dataValue(text, "md5"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(LogComponentTest, TimesHaveTheirFormats) {
    LvLogU log;
    // The clock is read before and after the calls, so the tolerance below can grow with the time
    // they took.
    const time_t before = time(nullptr);
    log.LogTimestamp(U(u"ts"));
    log.LogDateTime(U(u"gmt"), true);
    log.LogDateTime(U(u"local"), false);
    const time_t after = time(nullptr);
    const std::string text = logText(log);

    // "%w:%02w:%02w.%03w": hours without a leading zero.
    const std::string ts = dataValue(text, "ts");
    int h = -1, mi = -1, se = -1, ms = -1, used = 0;
    // %n stores how many characters were read and does not count towards the 4 conversions.
    // Comparing it with the length rules out trailing text.
    ASSERT_EQ(sscanf(ts.c_str(), "%d:%2d:%2d.%3d%n", &h, &mi, &se, &ms, &used), 4) << ts;
    EXPECT_EQ(static_cast<size_t>(used), ts.size()) << ts;
    // A leading zero is allowed only when the hour is 0 itself, as in "0:05:09.123".
    EXPECT_TRUE(ts[0] != '0' || ts[1] == ':') << ts;
    // From the first colon on, as in ":05:09.123", there are always 10 characters, so minutes,
    // seconds and milliseconds keep their leading zeros.
    EXPECT_EQ(ts.size() - ts.find(':'), 10u) << ts;
    struct tm utc;
    gmtime_r(&before, &utc);
    const int seconds = h * 3600 + mi * 60 + se;
    const int expected = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    // Compared with UTC, not local time. The extra second covers the clock ticking over between
    // two readings.
    EXPECT_LE(std::abs(seconds - expected), static_cast<int>(after - before) + 1) << ts;

    char day[32];
    strftime(day, sizeof(day), "%a, %d %b %Y ", &utc);
    const std::string gmt = dataValue(text, "gmt");
    EXPECT_EQ(gmt.rfind(day, 0), 0u) << gmt;
    int gh = -1, gm = -1, gs = -1;
    char zone[8] = "";
    // Skips the date already checked. %7s leaves room for the terminator in the 8-byte buffer.
    ASSERT_EQ(sscanf(gmt.c_str() + strlen(day), "%2d:%2d:%2d %7s", &gh, &gm, &gs, zone), 4) << gmt;
    EXPECT_TRUE(std::strcmp(zone, "GMT") == 0 || std::strcmp(zone, "+0000") == 0) << gmt;
    // Only its presence is checked, since the text depends on the time zone of the machine.
    EXPECT_NE(dataValue(text, "local"), "<missing>");
}

TEST(LogComponentTest, EveryMethodSetsLastMethodSuccess) {
    LvLogU log;
    LvByteData bytes;
    // Includes calls with little to log, such as an empty byte holder and a null pointer with a
    // length of 5. These count as successes too.
    const std::function<void()> calls[] = {
        [&] { log.Clear(U(u"x")); },
        [&] { log.EnterContext(U(u"c")); },
        [&] { log.LeaveContext(); },
        [&] { log.LogError(U(u"e")); },
        [&] { log.LogInfo(U(u"i")); },
        [&] { log.LogData(U(u"t"), U(u"v")); },
        [&] { log.LogDataMax(U(u"t"), U(u"v"), 1); },
        [&] { log.LogInt(U(u"t"), 1); },
        [&] { log.LogInt64(U(u"t"), 1); },
        [&] { log.LogDataHex(U(u"t"), bytes); },
        [&] { log.LogDataHex2(U(u"t"), "a", 1); },
        [&] { log.LogDataBase64(U(u"t"), bytes); },
        [&] { log.LogDataBase64_2(U(u"t"), nullptr, 5); },
        [&] { log.LogHash2(U(u"t"), U(u"sha1"), "a", 1); },
        [&] { log.LogDateTime(U(u"t"), false); },
        [&] { log.LogTimestamp(U(u"t")); },
    };
    int i = 0;
    for (const auto& call : calls) {
        // Forced to false before each call, so a true afterwards was set by that call and not left
        // by the one before.
        log.put_LastMethodSuccess(false);
        call();
        EXPECT_TRUE(log.get_LastMethodSuccess()) << "call " << i++;
    }
}

TEST(LogComponentTest, ThreadsWriteIntoOneLog) {
    LvLogU log;
    log.Clear(U(u"T"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) log.LogInfo(U(u"line"));
        });
    for (auto& t : threads) t.join();
    const std::string text = logText(log);
    size_t lines = 0;
    // The pattern includes the indent and the line break, so a line torn apart by another thread
    // would not be counted. Four threads with 200 lines each make 800.
    for (size_t at = text.find("  line\n"); at != std::string::npos; at = text.find("  line\n", at + 1)) ++lines;
    EXPECT_EQ(lines, 800u);
}

TEST(LogComponentTest, TheCInterfaceBuildsAndReadsALog) {
    LvLogU* h = LvLogU_CreateW();
    ASSERT_TRUE(h);
    LvLogU_ClearW(h, U(u"CApp"));
    LvLogU_LogDataW(h, U(u"k"), U(u"\u65e5\u672c"));
    LvLogU_LogDateTimeW(h, U(u"d"), 1);
    LvLogU_LogDataHexW(h, U(u"nothing"), nullptr);  // a null holder does nothing
    LvLogU_LogHash2W(h, U(u"h"), U(u"sha1"), "abc", 3);
    EXPECT_TRUE(LvLogU_getLastMethodSuccessW(h));
    // Converted into a std::string at once, so the later calls on the handle cannot affect the
    // text being checked.
    const std::string text = utf8(LvLogU_lastErrorTextW(h));
    // The entry must come first in the body, with the root's indent of two spaces.
    EXPECT_EQ(body(text).rfind("  k: \xE6\x97\xA5\xE6\x9C\xAC\n", 0), 0u) << text;
    EXPECT_EQ(text.find("nothing"), std::string::npos);
    EXPECT_EQ(dataValue(text, "h"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    LvString* s = LvString_CreateA();
    // The same log rendered as XML: the tag becomes an element name and the value its content.
    LvLogU_getLastErrorXmlW(h, s);
    EXPECT_NE(std::string(s->getUtf8()).find("\n  <k>\xE6\x97\xA5\xE6\x9C\xAC</k>\n"), std::string::npos)
        << s->getUtf8();
    LvString_DisposeA(s);
    LvLogU_putLastMethodSuccessW(h, 0);
    EXPECT_FALSE(LvLogU_getLastMethodSuccessW(h));
    // No context was entered, so there is none to leave. The call still reports success, replacing
    // the 0 stored just before.
    LvLogU_LeaveContextW(h);
    EXPECT_TRUE(LvLogU_getLastMethodSuccessW(h));
    LvLogU_DisposeW(h);
}
