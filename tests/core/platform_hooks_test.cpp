// The log and the file calls of the string and buffer classes while no
// platform folder has registered its hooks: quiet, failing, never crashing.
#include "core/PlatformHooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"

namespace {

// Takes the registered hooks away for one test.
class WithoutPlatformHooks : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = lvplatform::hooks();
        ASSERT_NE(m_saved, nullptr) << "the suite links the platform folder";
        lvplatform::registerHooks(nullptr);
    }
    void TearDown() override { lvplatform::registerHooks(m_saved); }

private:
    const lvPlatformHooks* m_saved = nullptr;
};

TEST_F(WithoutPlatformHooks, LogEntriesThatNeedThemRecordNothing) {
    lvtest::RecordingLog log;
    LumvekSysTime t;
    t.fromUnixTime64(false, 0);
    LumvekFileTime ft;
    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_TRUE(log.LogDateTime("now", true));
    EXPECT_TRUE(log.LogDateTime("now", false));
    EXPECT_TRUE(log.LogSystemTime("t", t));
    EXPECT_TRUE(log.LogSystemTimeAsLocal("t", t));
    EXPECT_TRUE(log.LogSystemTimeAsGmt("t", t));
    EXPECT_TRUE(log.LogFileTime("t", ft));
    EXPECT_TRUE(log.LogTimestamp2("ts"));
    EXPECT_TRUE(log.LogHash("h", "sha256", "hex", bytes, sizeof bytes));
    // The clock reads 0, so no interval can be measured from a later start.
    EXPECT_TRUE(log.LogElapsedMs("e", 5));
    log.usePerfCounters();
    EXPECT_EQ(log.m_perfCounters, nullptr);
    log.logPerfCounters();
    EXPECT_TRUE(log.lines.empty()) << log.all();
    EXPECT_EQ(lvplatform::tickCount(), 0u);
    EXPECT_EQ(lvplatform::timestampMs(), 0);
}

TEST_F(WithoutPlatformHooks, FileCallsFailAndSayWhy) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.write("in.txt", "some text"));
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.txt");

    lvtest::RecordingLog log;
    DataBuffer db;
    EXPECT_FALSE(DataBufferFile::loadFileUtf8(db, in.c_str(), &log));
    EXPECT_FALSE(DataBufferFile::saveToFileUtf8(db, out.c_str(), log));
    StringBuffer sb("text");
    EXPECT_FALSE(sb.saveToFileUtf8(out.c_str(), log));
    EXPECT_FALSE(sb.appendToFileUtf8(out.c_str(), log));
    XString path(in.c_str());
    EXPECT_FALSE(sb.loadFromFile(path, &log));
    EXPECT_TRUE(log.hasError("platform services are not registered")) << log.all();
    EXPECT_FALSE(sb.equalsFileContents(in.c_str()));
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "nothing may be written";

    XString date("2024-02-29T12:00:00Z");
    LumvekSysTime t;
    EXPECT_FALSE(date.getSystemTime(t));
    date.loadSystemTime(t);
    EXPECT_TRUE(date.isEmpty());
}

TEST(PlatformHooks, RegisteredTableServesTheLog) {
    lvtest::RecordingLog log;
    const unsigned char abc[] = {'a', 'b', 'c'};
    // FIPS 180-2's SHA-256 of "abc".
    EXPECT_TRUE(log.LogHash("h", "sha256", "hex", abc, sizeof abc));
    EXPECT_EQ(log.valueOf("h"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    log.usePerfCounters();
    EXPECT_NE(log.m_perfCounters, nullptr);
}

}  // namespace
