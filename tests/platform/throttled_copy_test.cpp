// Copies from a file through sinks that throttle, report progress and
// abort, timed by the wall clock.
#include <gtest/gtest.h>

#include <chrono>

#include "../support/ToolRunner.h"
#include "StreamTestSupport.h"
#include "platform/BandwidthThrottle.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"

namespace {

// Waits for the throttle before each write, as a connection does before a
// send.
class ThrottledSink : public _lvOutput {
public:
    explicit ThrottledSink(int bytesPerSec) { m_throttle.setMaxBytesPerSec(bytesPerSec); }
    bool _writeBytes(const char*, unsigned n, _lvIoParams& p, LogBase& log) override {
        // True from waitForGo means the wait was aborted. Returning false turns that into a failed
        // write, and the refused bytes stay out of m_received.
        if (m_throttle.waitForGo(n, p.m_progressMonitor, log)) return false;
        m_received += n;
        return true;
    }

    BandwidthThrottle m_throttle;
    uint64_t m_received = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    // The steady clock cannot jump when the system time is adjusted, so the bounds in the tests
    // hold.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(ThrottledCopy, OneMegabyteAtTwoHundredKilobytesPerSecond) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("1mb", pattern(1000000)));
    _lvFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("1mb").c_str(), log));
    src.m_consumeProgress = true;
    CountingEvent ev;
    // The last argument equals the file size, so the percentages run up to 100 exactly when the
    // whole file is copied.
    ProgressMonitor pm(&ev, 100, 100, 1000000);
    ThrottledSink out(200000);

    const auto start = std::chrono::steady_clock::now();
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, &pm, log)) << log.all();
    const double seconds = secondsSince(start);

    EXPECT_EQ(copied, 1000000);
    EXPECT_EQ(out.m_received, 1000000u);
    // 1,000,000 bytes at 200,000 per second take 5 s. The first write passes almost without
    // waiting, which shortens the total, and the upper bound leaves room for a busy machine.
    EXPECT_GT(seconds, 3.5);
    EXPECT_LT(seconds, 7.5);
    ASSERT_FALSE(ev.m_percents.empty());
    EXPECT_EQ(ev.m_percents.back(), 100);
    // Strictly rising values mean that no percentage is reported twice, however many writes fall
    // within the same one.
    for (size_t i = 1; i < ev.m_percents.size(); ++i) EXPECT_GT(ev.m_percents[i], ev.m_percents[i - 1]);
    EXPECT_GT(ev.m_abortChecks, 0) << "the application was polled while the throttle slept";
}

// An abort during a throttled wait ends the copy at once.
TEST(ThrottledCopy, AbortDuringTheWait) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("1mb", pattern(1000000)));
    _lvFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("1mb").c_str(), log));
    CountingEvent ev;
    ev.m_abortOnCheck = true;
    ProgressMonitor pm(&ev, 50, 100, 1000000);
    ThrottledSink out(100000);

    const auto start = std::chrono::steady_clock::now();
    int64_t copied = 0;
    EXPECT_FALSE(src.copyToOutputPM(out, copied, &pm, log));
    EXPECT_LT(secondsSince(start), 5.0);  // the whole copy takes 10 s
    EXPECT_LT(out.m_received, 1000000u);
    // The sink passes the abort on only as a false return, so the copy reports it as a failed
    // write.
    EXPECT_TRUE(log.hasError("Failed to write data to output."));
}
