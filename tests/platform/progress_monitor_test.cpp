// The progress monitor: percent events on the scale, heartbeat polls and the
// ways an abort reaches the operation.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/StringBuffer.h"
#include "platform/AsyncProgressEvent.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvLogger.h"

namespace {

// Records the events it receives; answers abort as configured.
class RecordingSink : public ProgressEvent {
public:
    // The percentage is stored and abort is answered before the throw, so a throwing sink still
    // counts its event. abortAtPercent is a threshold: at 30, an event of 20 goes on while 30 or
    // more aborts. The default of -1 turns it off.
    void pevPercentDone(int pct, bool& abort) override {
        percents.push_back(pct);
        abort = abortAtPercent >= 0 && pct >= abortAtPercent;
        if (throwInCallback) throw std::runtime_error("application fault");
    }
    // Counts from one: with abortAtCheck at 2 the first poll answers false, the second and later
    // ones true. Zero means no abort.
    void pevAbortCheck(bool& abort) override {
        ++abortChecks;
        abort = abortAtCheck > 0 && abortChecks >= abortAtCheck;
    }
    void pevProgressInfo(const char* name, const char* value) override {
        info.push_back(std::string(name) + "=" + value);
    }

    std::vector<int> percents;
    std::vector<std::string> info;
    int abortChecks = 0;
    int abortAtPercent = -1;
    int abortAtCheck = 0;
    bool throwInCallback = false;
};

// A scale of 5 falls back to 100, not to the nearby 10 that is accepted as given; too large a
// scale is cut to 100000.
TEST(ProgressMonitor, ScaleIsClamped) {
    RecordingSink sink;
    EXPECT_EQ(ProgressMonitor(&sink, 0, 5, 100).getPercentScale(), 100u);
    EXPECT_EQ(ProgressMonitor(&sink, 0, 200000, 100).getPercentScale(), 100000u);
    EXPECT_EQ(ProgressMonitor(&sink, 0, 10, 100).getPercentScale(), 10u);
}

// Both amounts lie near or beyond the signed 32-bit range, and multiplying by the scale goes far
// past it. The fine scale shows rounding down: 3 * 100000 / 7 is 42857.14, reported as 42857.
TEST(ProgressMonitor, PercentOfLargeTotals) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 3000000000LL);
    LogNull log;
    pm.consumeProgress(1500000000LL, log);
    EXPECT_EQ(pm.currentPercentDone(), 50u);
    EXPECT_EQ(pm.percentConsumed64(5, 0), 100u);  // nothing expected: complete
    ProgressMonitor fine(&sink, 0, 100000, 7);
    EXPECT_EQ(fine.percentConsumed64(3, 7), 42857u);
}

// Ten units make one percent here, so nine calls in ten raise no event. The first event is 1, not
// 0, and consumeRemaining has nothing to add once 100 was sent.
TEST(ProgressMonitor, EachPercentFiresOnce) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 1000);
    LogNull log;
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(pm.consumeProgress(1, log));
    ASSERT_EQ(sink.percents.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(sink.percents[i], i + 1);
    pm.consumeRemaining(log);
    EXPECT_EQ(sink.percents.size(), 100u);
}

// The 150 units are cut to the total of 100. A jump over many percent values raises one event for
// the value reached, not one for each value passed.
TEST(ProgressMonitor, OverConsumptionStopsAtTheTotal) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 100);
    LogNull log;
    pm.consumeProgress(150, log);
    EXPECT_EQ(pm.amountConsumed_64(), 100);
    EXPECT_EQ(sink.percents, std::vector<int>{100});
    pm.consumeProgress(10, log);
    EXPECT_EQ(sink.percents.size(), 1u);
}

// With the hold set, reaching the total stays silent until consumeRemaining. Unlike the case
// without the hold, a second consumeRemaining sends 100 again.
TEST(ProgressMonitor, HeldFinalPercentComesFromConsumeRemaining) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 10);
    pm.m_holdFinalPercent = true;
    LogNull log;
    pm.consumeProgress(10, log);
    EXPECT_TRUE(sink.percents.empty());
    pm.consumeRemaining(log);
    EXPECT_EQ(sink.percents, std::vector<int>{100});
    pm.consumeRemaining(log);  // again, though reported before
    EXPECT_EQ(sink.percents.size(), 2u);
}

// While suspended, the 40 and the 10 are dropped rather than saved up: the later 40 brings the
// amount to 40, not 90.
TEST(ProgressMonitor, SuspendedPercentCountsOnlyThroughConsumeProgressA) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 100);
    pm.m_percentSuspended = true;
    LogNull log;
    pm.consumeProgress(40, log);
    pm.consumeProgressNoAbort(10, log);
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    pm.consumeProgressA(40, log);
    EXPECT_EQ(pm.amountConsumed_64(), 40);
    EXPECT_EQ(sink.percents, std::vector<int>{40});
}

// The reset makes 200 the new total. The initial amount of 500 is larger, so it is cut to 200,
// which is 100 percent at once.
TEST(ProgressMonitor, ResetAppliesTheInitialAmount) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 1000);
    pm.m_initialAmount = 500;
    LogNull log;
    pm.progressReset(200, log);
    EXPECT_EQ(pm.amountConsumed_64(), 200);
    EXPECT_EQ(sink.percents, std::vector<int>{100});
}

// The second call brings the amount to 30, where the sink answers abort. The heartbeat is 0, so
// the later checks get their answer from the monitor's own state until clearAbort.
TEST(ProgressMonitor, AbortAnsweredToAPercentEventSticks) {
    RecordingSink sink;
    sink.abortAtPercent = 30;
    ProgressMonitor pm(&sink, 0, 100, 100);
    LogNull log;
    EXPECT_FALSE(pm.consumeProgress(20, log));
    EXPECT_TRUE(pm.consumeProgress(10, log));
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_TRUE(pm.get_Aborted(log));
    pm.clearAbort();
    EXPECT_FALSE(pm.abortCheck(log));
}

// The first check takes the flag out of the log and stores the abort in the monitor, which is why
// the second check still answers true.
TEST(ProgressMonitor, AbortCurrentOfTheLogIsReadAndCleared) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 100);
    LogNull log;
    log.m_abortCurrent = true;
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_FALSE(log.m_abortCurrent.load());
    EXPECT_TRUE(pm.abortCheck(log));  // the monitor stays aborted

    // A null sink gives a holder without a monitor, so nothing remembers the abort: the check that
    // clears the log's flag is the only one to see it.
    ProgressMonitorPtr none(nullptr, 100, 100, 0);
    EXPECT_EQ(none.getPm(), nullptr);
    log.m_abortCurrent = true;
    EXPECT_TRUE(none.abortCheck(log));
    EXPECT_FALSE(none.abortCheck(log));
}

TEST(ProgressMonitor, HeartbeatPollsTheApplication) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 20, 100, 0);  // nothing expected: heartbeat only
    LogNull log;
    const uint32_t start = Psdk::getTickCount();
    // The unsigned difference stays right even if the tick counter wraps during the loop.
    while (Psdk::getTickCount() - start < 110) {
        pm.consumeProgress(1, log);
        Psdk::sleepMs(2);
    }
    EXPECT_TRUE(sink.percents.empty());
    // A 20 ms heartbeat over 110 ms allows polls at about 0, 20, 40, 60, 80 and 100 ms, six at
    // most. The lower bound leaves room for sleeps that overrun.
    EXPECT_GE(sink.abortChecks, 3);
    EXPECT_LE(sink.abortChecks, 6);

    RecordingSink quiet;
    ProgressMonitor noHeartbeat(&quiet, 0, 100, 0);
    for (int i = 0; i < 50; ++i) {
        noHeartbeat.consumeProgress(1, log);
        noHeartbeat.abortCheck(log);
    }
    EXPECT_EQ(quiet.abortChecks, 0);
}

// The first check polls without waiting for a heartbeat to pass. The 40 ms sleep outlasts the 30
// ms heartbeat, so the third check polls again and meets abortAtCheck.
TEST(ProgressMonitor, AbortCheckAsksAtMostOncePerHeartbeat) {
    RecordingSink sink;
    sink.abortAtCheck = 2;
    ProgressMonitor pm(&sink, 30, 100, 100);
    LogNull log;
    EXPECT_FALSE(pm.abortCheck(log));  // first poll
    EXPECT_FALSE(pm.abortCheck(log));  // within the heartbeat: not asked
    EXPECT_EQ(sink.abortChecks, 1);
    Psdk::sleepMs(40);
    EXPECT_TRUE(pm.abortCheck(log));
    EXPECT_EQ(sink.abortChecks, 2);
}

TEST(ProgressMonitor, TaskCancellationAndPoolShutdown) {
    AsyncProgressEvent task;
    ProgressMonitor pm(&task, 0, 100, 100);
    EXPECT_TRUE(pm.isWithinThreadPoolBgTask());
    LogNull log;
    EXPECT_FALSE(pm.abortCheck(log));
    task.m_abortRequested = true;
    EXPECT_TRUE(pm.abortCheck(log));
    task.m_abortRequested = false;

    _lvLogger logger;
    // This flag is static and so shared by all monitors; it must go back to false or later checks
    // in the process would abort too. The log text is what names the shutdown as the reason.
    ProgressMonitor::m_threadPoolFinalizing = true;
    EXPECT_TRUE(pm.abortCheck(logger));
    ProgressMonitor::m_threadPoolFinalizing = false;
    StringBuffer text;
    logger.getText(text);
    EXPECT_TRUE(text.containsSubstring("thread pool is being finalized"));

    // Without a sink the monitor uses its own task sink.
    ProgressMonitorPtr holder;
    holder.newAsyncPm_careful(100, 10);
    ASSERT_NE(holder.getPm(), nullptr);
    EXPECT_FALSE(holder.abortCheck(log));
    holder.forceAsyncAbort();
    EXPECT_TRUE(holder.abortCheck(log));
    // Clearing has to undo the forced request as well as the stored abort, or the next check would
    // raise it again.
    holder.clearAbort();
    EXPECT_FALSE(holder.abortCheck(log));
}

// The exception must not leave consumeProgress, and it does not count as an abort. The sink
// recorded its event before throwing, hence the one entry.
TEST(ProgressMonitor, ApplicationExceptionsStayOutside) {
    RecordingSink sink;
    sink.throwInCallback = true;
    ProgressMonitor pm(&sink, 0, 100, 10);
    LogNull log;
    EXPECT_FALSE(pm.consumeProgress(5, log));
    EXPECT_EQ(sink.percents.size(), 1u);
}

TEST(ProgressMonitor, InfoEvents) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 10);
    pm.progressInfo("name", "value");
    pm.progressInfoInt("count", -3);
    pm.progressInfoInt64("big", 5000000000LL);
    // A null name must raise no event; the sink would otherwise build a std::string from it.
    pm.progressInfo(nullptr, "ignored");
    EXPECT_EQ(sink.info, (std::vector<std::string>{"name=value", "count=-3", "big=5000000000"}));
}

// The sleep ends on the abort taken from the log and returns true. The 2000 ms limit is loose for
// slow machines yet well below the 5000 asked for.
TEST(ProgressMonitor, WatchedSleepEndsEarlyOnAbort) {
    RecordingSink sink;
    ProgressMonitor pm(&sink, 0, 100, 100);
    LogNull log;
    log.m_abortCurrent = true;
    const uint32_t start = Psdk::getTickCount();
    EXPECT_TRUE(Psdk::sleepMsPm(5000, &pm, log));
    EXPECT_LT(Psdk::getTickCount() - start, 2000u);

    // A fresh monitor is needed because the first one stays aborted. An undisturbed sleep returns
    // false, with or without a monitor.
    ProgressMonitor quiet(&sink, 0, 100, 100);
    EXPECT_FALSE(Psdk::sleepMsPm(120, &quiet, log));
    EXPECT_FALSE(Psdk::sleepMsPm(10, nullptr, log));
}

}  // namespace
