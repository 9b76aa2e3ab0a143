// Transfer-rate events and bandwidth throttling, measured on the clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BandwidthThrottle.h"
#include "core/LogBase.h"
#include "platform/PerformanceMon.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

// Keeps the arguments of each callback, so a test can check them after the meter or the throttle
// has returned.
class RateSink : public ProgressEvent {
public:
    void pevSendRate(int64_t count, uint32_t perSec) override { sends.push_back({count, perSec}); }
    void pevReceiveRate(int64_t count, uint32_t perSec) override { receives.push_back({count, perSec}); }
    void pevProgressInfo(const char* name, const char*) override { infoNames.push_back(name); }
    void pevAbortCheck(bool& abort) override {
        ++abortChecks;
        // An abortAtCheck of 0 means never abort. With 3, checks 1 and 2 leave abort false, and
        // the third and any later check set it.
        abort = abortAtCheck > 0 && abortChecks >= abortAtCheck;
    }

    struct Rate {
        int64_t count;
        uint32_t perSec;
    };
    std::vector<Rate> sends, receives;
    std::vector<std::string> infoNames;
    int abortChecks = 0;
    int abortAtCheck = 0;
};

// Unsigned subtraction keeps the difference right even if the tick counter wraps between the two
// readings.
uint32_t elapsedSince(uint32_t start) { return Psdk::getTickCount() - start; }

TEST(PerformanceMon, FiresAtMostOncePerIntervalAndAtChunkEnd) {
    RateSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    LogNull log;
    PerformanceMon meter;
    meter.m_direction = PerformanceMon::kSending;
    meter.beginPerformanceChunk(log);
    // Moving the start back makes 50000 bytes over about 1000 ms read as about 50000 per second,
    // without a real sleep. The 5% tolerance below absorbs roughly 50 ms of delay on a slow
    // machine.
    meter.m_chunkStartTick -= 1000;  // a chunk that began a second ago
    meter.updatePerformance32(50000, &pm, log);
    // These bytes are counted but send no event. They first show in the total of 100000 that the
    // end of the chunk reports.
    meter.updatePerformance32(50000, &pm, log);  // within 400 ms of the first
    ASSERT_EQ(sink.sends.size(), 1u);
    EXPECT_EQ(sink.sends[0].count, 50000);
    EXPECT_NEAR(sink.sends[0].perSec, 50000.0, 2500.0);
    EXPECT_EQ(sink.infoNames, (std::vector<std::string>{"SendByteCount", "SendBytesPerSec"}));

    meter.endPerformanceChunk(&pm, log);  // forced: the numbers changed
    ASSERT_EQ(sink.sends.size(), 2u);
    EXPECT_EQ(sink.sends[1].count, 100000);
    EXPECT_NEAR(sink.sends[1].perSec, 100000.0, 5000.0);
    EXPECT_EQ(meter.m_prevBytes, 100000u);
}

TEST(PerformanceMon, ReceivingDirectionAndOversizeRates) {
    RateSink sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    LogNull log;
    PerformanceMon meter;
    meter.m_direction = PerformanceMon::kReceiving;
    meter.beginPerformanceChunk(log);
    meter.m_chunkStartTick -= 500;
    // With 500 ms on the clock the event may fire at once, and the direction set above decides
    // that it arrives as a receive and under the Rcv names.
    meter.updatePerformance32_2(1000, 10, &pm, log);
    ASSERT_EQ(sink.receives.size(), 1u);
    EXPECT_TRUE(sink.sends.empty());
    EXPECT_EQ(sink.infoNames, (std::vector<std::string>{"RcvByteCount", "RcvBytesPerSec"}));

    // 5,000,000,000 bytes in about a millisecond does not fit in 32 bits.
    RateSink big;
    ProgressMonitor bigPm(&big, 0, 100, 0);
    PerformanceMon fast;
    fast.beginPerformanceChunk(log);
    // The two arguments multiply to the 5,000,000,000 bytes named above. The rate argument of the
    // event is 32 bits wide and ends at 4,294,967,295, so no receive event may arrive, not even
    // from the forced end.
    fast.updatePerformance32_2(100000, 50000, &bigPm, log);
    fast.endPerformanceChunk(&bigPm, log);
    EXPECT_TRUE(big.receives.empty());

    // Without an event the rate is still kept.
    PerformanceMon silent;
    silent.beginPerformanceChunk(log);
    silent.m_chunkStartTick -= 1000;
    silent.updatePerformance32(2000, nullptr, log);
    EXPECT_EQ(silent.getLastByteCount(), 2000u);
    EXPECT_NEAR(static_cast<double>(silent.getLastBytesPerSec()), 2000.0, 100.0);
}

TEST(BandwidthThrottle, HoldsTheRate) {
    BandwidthThrottle throttle;
    throttle.setMaxBytesPerSec(1000);
    LogNull log;
    uint32_t start = Psdk::getTickCount();
    // A fresh throttle has no earlier bytes to make up for, so the first 1000 pass with almost no
    // wait. False means the caller may go on.
    EXPECT_FALSE(throttle.waitForGo(1000, nullptr, log));
    EXPECT_LT(elapsedSince(start), 500u);

    // Time spent outside the throttle counts toward the rate: 2000 bytes need 2000 ms, 100 have
    // gone, so about 1900 remain. The lower bound of 1800 leaves room for coarse ticks.
    Psdk::sleepMs(100);
    start = Psdk::getTickCount();
    EXPECT_FALSE(throttle.waitForGo(1000, nullptr, log));
    const uint32_t waited = elapsedSince(start);
    EXPECT_GE(waited, 1800u);  // 2000 bytes at 1000 per second, 100 ms gone
    EXPECT_LE(waited, 3000u);
    EXPECT_GT(throttle.getCurrentBytesPerSecond(), 0);
}

TEST(BandwidthThrottle, SleepsInHeartbeatSlicesAndStopsOnAbort) {
    RateSink sink;
    ProgressMonitor pm(&sink, 100, 100, 0);
    LogNull log;
    BandwidthThrottle throttle;
    throttle.setMaxBytesPerSec(1000);
    ASSERT_FALSE(throttle.waitForGo(1000, &pm, log));
    // A wait of about 1000 ms cut into 100 ms slices gives ten abort checks. An eleventh is
    // allowed for a short last slice.
    EXPECT_FALSE(throttle.waitForGo(1, &pm, log));  // about 1000 ms of waiting
    EXPECT_GE(sink.abortChecks, 10);
    EXPECT_LE(sink.abortChecks, 11);

    RateSink aborting;
    aborting.abortAtCheck = 3;
    ProgressMonitor abortingPm(&aborting, 100, 100, 0);
    BandwidthThrottle other;
    other.setMaxBytesPerSec(1000);
    ASSERT_FALSE(other.waitForGo(1000, &abortingPm, log));
    const uint32_t start = Psdk::getTickCount();
    // The third check comes after about 300 ms, so the wait must end well before the full second.
    // True tells the caller to stop.
    EXPECT_TRUE(other.waitForGo(1, &abortingPm, log));
    EXPECT_EQ(aborting.abortChecks, 3);
    EXPECT_LT(elapsedSince(start), 950u);
}

TEST(BandwidthThrottle, NoLimitAndBucketCorrections) {
    BandwidthThrottle throttle;
    LogNull log;
    EXPECT_FALSE(throttle.waitForGo(1000000, nullptr, log));  // no limit: no record
    int64_t total = 0;
    uint32_t oldest = 0;
    EXPECT_EQ(throttle.getCurrentBytesPerSecond2(total, oldest), 0);
    EXPECT_EQ(total, 0);

    throttle.setMaxBytesPerSec(1000000);
    ASSERT_FALSE(throttle.waitForGo(4096, nullptr, log));
    throttle.getCurrentBytesPerSecond2(total, oldest);
    EXPECT_EQ(total, 4096);
    // Taking 5000 from a bucket of 4096 stops at 0 instead of leaving -904. Adding 100 afterwards
    // confirms it, since a stored negative would give -804.
    throttle.adjustLastBucket(-5000);
    throttle.getCurrentBytesPerSecond2(total, oldest);
    EXPECT_EQ(total, 0);
    throttle.adjustLastBucket(100);
    throttle.getCurrentBytesPerSecond2(total, oldest);
    EXPECT_EQ(total, 100);
    throttle.clearAll();
    throttle.getCurrentBytesPerSecond2(total, oldest);
    EXPECT_EQ(total, 0);
}

}  // namespace
