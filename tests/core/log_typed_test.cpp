#include <cstdio>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/TextShape.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"

namespace {

using lvtest::RecordingLog;

TEST(LogTyped, NumbersFlagsAndHex) {
    RecordingLog log;
    log.LogDataBool("t", true);
    log.LogDataBool("f", false);
    log.LogDataLong("neg", -2147483647 - 1);
    log.LogDataUint32("u", 4294967295u);
    log.LogDataInt64("big", -9000000000000000000ll);
    log.LogHex("h", 0xABCu);
    log.LogHex("z", 0);
    log.LogFloat("pi", 3.14159, 2);
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    log.LogDataHex("hex", bytes, 3);
    log.LogDataHex("none", bytes, 0);
    DataBuffer db;
    db.append(bytes, 3);
    log.LogDataHexDb("hexDb", db);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"t=True", "f=False", "neg=-2147483648", "u=4294967295",
                                                   "big=-9000000000000000000", "h=0xabc", "z=0x0", "pi=3.14",
                                                   "hex=01ABFF", "none=(empty)", "hexDb=01ABFF"}));
}

TEST(LogTyped, BinaryDumpAndItsError) {
    RecordingLog log;
    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i);
    log.LogBinary("dump", bytes, 17);
    log.LogBinary("dump", bytes, 0);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "dump=0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n10");
    EXPECT_EQ(log.lines[1], "error: No binary data to log");
}

TEST(LogTyped, ShortenedAndTrimmedTexts) {
    RecordingLog log;
    StringBuffer ten("0123456789");
    log.LogDataSbN("sbn", ten, 10);  // exactly n bytes: shortened anyway
    log.LogDataSbN("sbn", ten, 11);
    log.LogDataSbN("sbn", ten, 4);
    log.LogTextN("textn", "abcdef", 3);
    log.LogTextN("textn", "ab", 5);
    StringBuffer padded(" \t value\r\n");
    log.LogDataSb_copyTrim("trim", padded);
    log.LogDataTrimmed("trimmed", padded);
    log.LogDataTrimmed("kept", StringBuffer("  lead"));
    EXPECT_FALSE(log.LogDataTrimmed(nullptr, padded));
    log.LogBracketed("br", "x");
    log.LogDataSb("sb", ten);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"sbn=0123456789...", "sbn=0123456789", "sbn=0123...", "textn=abc", "textn=ab",
                                        "trim=value", "trimmed=value", "kept=  lead", "br=[x]", "sb=0123456789"}));
    EXPECT_STREQ(padded.getString(), " \t value\r\n");  // the caller's text is left alone
}

TEST(LogTyped, NullLoggingRecordsNothing) {
    RecordingLog log;
    log.pushNullLogging(true);
    EXPECT_TRUE(log.LogDataLong("n", 1));
    EXPECT_TRUE(log.LogDataBool("b", true));
    EXPECT_TRUE(log.LogBinary("b", nullptr, 0));
    EXPECT_TRUE(log.LogDataTrimmed(nullptr, StringBuffer("x")));
    EXPECT_TRUE(log.MemoryAllocFailed(1, 2));
    EXPECT_TRUE(log.logCommonError(1));
    EXPECT_TRUE(log.LogTimestamp(3));
    EXPECT_TRUE(log.LogDateTime("d", true));
    EXPECT_TRUE(log.lines.empty());
    log.popNullLogging();
    log.LogDataLong("n", 1);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(LogTyped, ElapsedTicksAndTimestamps) {
    RecordingLog log;
    const uint32_t now = Psdk::getTickCount();
    log.LogElapsedMs("later", now + 100000);  // a start after now: nothing
    EXPECT_TRUE(log.lines.empty());
    log.LogElapsedMs("e", now - 5);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(matchesShape(log.lines[0], "e=Elapsed time: + millisec")) << log.lines[0];

    log.lines.clear();
    log.LogTickCount("tick");
    log.LogTimestamp(7);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(matchesShape(log.lines[0], "tick=%")) << log.lines[0];
    EXPECT_TRUE(matchesShape(log.lines[1], "Timestamp-7=+:##:##.###")) << log.lines[1];
}

TEST(LogTyped, TimestampCarriesTheClocksMilliseconds) {
    // Logged between two readings of the system clock, the time of day must
    // lie between them to the millisecond (retried across a midnight wrap).
    for (int attempt = 0; attempt < 3; ++attempt) {
        RecordingLog log;
        const int64_t before = Psdk::getCurrentTimestamp() % 86400000;
        log.LogTimestamp2("t");
        const int64_t after = Psdk::getCurrentTimestamp() % 86400000;
        if (after < before) continue;
        ASSERT_EQ(log.lines.size(), 1u);
        unsigned h = 0, m = 0, sec = 0, ms = 0;
        ASSERT_EQ(sscanf(log.lines[0].c_str(), "t=%u:%u:%u.%u", &h, &m, &sec, &ms), 4) << log.lines[0];
        const int64_t logged = ((h * 60 + m) * 60 + sec) * 1000LL + ms;
        EXPECT_GE(logged, before);
        EXPECT_LE(logged, after);
        return;
    }
    FAIL() << "the clock wrapped at midnight three times";
}

TEST(LogTyped, Dates) {
    RecordingLog log;
    LumvekSysTime t;
    t.m_year = 2024;
    t.m_month = 2;
    t.m_day = 29;
    t.m_dayOfWeek = 4;
    t.m_hour = 13;
    t.m_minute = 5;
    t.m_second = 9;
    t.m_isLocal = false;
    log.LogSystemTime("st", t);
    log.LogSystemTimeAsGmt("gmt", t);
    LumvekFileTime ft;
    ft.fromUnixTime64(1709211909);  // the same moment
    log.LogFileTime("ft", ft);
    log.LogDateTime("now", true);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "st=Thu, 29 Feb 2024 13:05:09 GMT");
    EXPECT_EQ(log.lines[1], "gmt=Thu, 29 Feb 2024 13:05:09 GMT");
    EXPECT_EQ(log.lines[2], "ft=Thu, 29 Feb 2024 13:05:09 GMT");
    EXPECT_TRUE(matchesShape(log.lines[3], "now=???, ## ??? #### ##:##:## ?0000")) << log.lines[3];
}

TEST(LogTyped, FixedMessagesAndStringArrays) {
    RecordingLog log;
    log.MemoryAllocFailed(12, 4096);
    log.logCommonError(2);
    log.logCommonError(1);
    ExtPtrArraySb strings;
    strings.setOwnsObjects(true);
    strings.appendString("a");
    strings.appendObject(nullptr);
    strings.appendString("b");
    logStringArray(log, "s", strings);
    ASSERT_EQ(log.lines.size(), 8u);
    EXPECT_EQ(log.lines[0], "error: Memory allocation failed.");
    EXPECT_EQ(log.lines[1], "failurePoint=12");
    EXPECT_EQ(log.lines[2], "numBytes=4096");
    EXPECT_EQ(log.lines[3].rfind("error: IMPORTANT: An application should only call "
                                 "LvSettings::cleanupMemory",
                                 0),
              0u);
    EXPECT_EQ(log.lines[5],
              "error: The above error is caused by trying to use a Lumvek object "
              "after calling cleanupMemory.");
    EXPECT_EQ(log.lines[6], "s=a");
    EXPECT_EQ(log.lines[7], "s=b");
}

TEST(LogTyped, PerfCountersLogOnlyTheirContext) {
    RecordingLog log;
    log.logPerfCounters();  // none made: nothing
    EXPECT_TRUE(log.lines.empty());
    log.usePerfCounters();
    log.usePerfCounters();
    log.logPerfCounters();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter perfCounters", "leave"}));
}

}  // namespace
