// The thread pool: its wake-up semaphore, the MaxThreads limit, its log file,
// finalization, race-free creation, bursts, and many tasks from many
// application threads at once (run under ThreadSanitizer too: label
// "threads").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/ToolRunner.h"
#include "ClsAsyncTest.h"
#include "TaskTestUtil.h"
#include "frame/lvSemaphore.h"
#include "frame/ClsTask.h"
#include "frame/lvThreadPool.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not follow changes of the system time. The cast cuts off fractions, so
// 45.9 ms counts as 45.
long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A newline at the end of the text adds no empty last line, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The index of the first line at or after from that ends with suffix; -1
// when there is none.
int findLine(const std::vector<std::string>& log, const std::string& suffix, int from = 0) {
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        const std::string& l = log[i];
        // The size test must come first: for a line shorter than the suffix the unsigned
        // subtraction would wrap round, and compare would throw for a position beyond the end.
        if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) return i;
    }
    return -1;
}

// "2024-01-05T10:11:12.345 " then "ThreadPool: " or "Thread N: " and text.
bool wellFormed(const std::string& line) {
    // In this pattern a d stands for a digit and every other character for itself, the closing
    // space included.
    const char* shape = "dddd-dd-ddTdd:dd:dd.ddd ";
    for (size_t i = 0; shape[i]; ++i) {
        if (i >= line.size()) return false;
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    // The pattern is 24 characters long, and the loop has already returned for any shorter line,
    // so substr cannot be given a position past the end.
    std::string rest = line.substr(24);
    if (rest.compare(0, 12, "ThreadPool: ") == 0) return rest.size() > 12;
    if (rest.compare(0, 7, "Thread ") != 0) return false;
    size_t i = 7;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    // The digits must number at least one, and text must follow the colon and space. For "Thread
    // 1: x" the index i stops at 8 and the size 11 exceeds 10; without the x it would be 10 and
    // fail.
    return i > 7 && rest.compare(i, 2, ": ") == 0 && rest.size() > i + 2;
}

int countLines(const std::vector<std::string>& log, const std::string& suffix) {
    int n = 0;
    // Each search resumes one line after the last hit, so a line is counted once and the loop ends
    // at the first -1.
    for (int i = findLine(log, suffix); i >= 0; i = findLine(log, suffix, i + 1)) ++n;
    return n;
}

class PoolThreads : public ::testing::Test {
protected:
    // The pool is reset before each test as well as after it, because these tests depend on a
    // fresh start: they look for thread number 1 and count how often a pool was started.
    void SetUp() override { resetPool(); }
    void TearDown() override { resetPool(); }
};

}  // namespace

TEST(SemaphoreTest, AtMostNineGreenLightsArePending) {
    LogNull log;
    _lvSemaphore* s = _lvSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    // The tenth call still reports success but adds nothing: the count stays at 9, so exactly nine
    // waits pass below and the next one times out.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(s->giveGreenLight(log));
    EXPECT_EQ(s->pendingCount(), 9);
    // Starting from true makes the loop prove that a successful wait writes false to the flag and
    // does not just leave it alone.
    bool timedOut = true;
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(s->waitForGreenLight(50, timedOut, log));
        EXPECT_FALSE(timedOut);
    }
    const auto start = Clock::now();
    EXPECT_FALSE(s->waitForGreenLight(50, timedOut, log));
    EXPECT_TRUE(timedOut);
    // The bound lies a little under the 50 ms limit, to allow for timers that fire slightly early
    // and for the cut-off fraction in msSince.
    EXPECT_GE(msSince(start), 45);
    delete s;

    _lvSemaphore* lit = _lvSemaphore::createNewSemaphore(1, log);
    EXPECT_TRUE(lit->waitForGreenLight(0, timedOut, log));
    delete lit;
}

// Reaches the pool's queue without its manager thread, and a semaphore that
// cannot signal.
struct ThreadPoolTestAccess {
    static void queueWithFailingGreenLight() {
        // A pool of its own on the stack, not the one the process shares. No manager thread runs
        // for it, so nothing takes the task off the queue while the fields are checked.
        _lvThreadPool pool;
        pool.m_semaphore = new _lvSemaphore();  // never initialised: every green light fails
        ClsTask* task = ClsTask::createNewCls();
        ASSERT_NE(task, nullptr);
        _lvLogger log;
        // Queued, so the Run succeeded: the manager's own wake starts it.
        EXPECT_TRUE(pool.queueNewTask(task, log));
        EXPECT_EQ(pool.m_numWaiting, 1);
        EXPECT_EQ(pool.m_queueHead, task);
        EXPECT_EQ(task->get_StatusInt(), int(_clsTaskBase::kStatusQueued));
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find("next wake"), std::string::npos) << text.getString();
        // This gives up the reference from createNewCls. The queue holds another one, so the task
        // stays valid until the pool is destroyed at the end of the function.
        task->decRefCount();  // the pool's destructor drops its own reference
    }
};

TEST(ThreadPoolQueue, ALostGreenLightStillReportsTheQueuedTask) { ThreadPoolTestAccess::queueWithFailingGreenLight(); }

TEST(GlobalSettingsTest, MaxThreadsIsClamped) {
    Global g(LvGlobalU_CreateW());
    // Each pair holds the value set and the value expected back. Values under 1 become 1 and
    // values over 500 become 500, while both limits themselves are kept.
    const int cases[][2] = {{0, 1}, {-7, 1}, {1, 1}, {37, 37}, {500, 500}, {501, 500}};
    for (const auto& c : cases) {
        g->put_MaxThreads(c[0]);
        EXPECT_EQ(g->get_MaxThreads(), c[1]) << c[0];
    }
    // The last case leaves the limit at 500, so the test sets a moderate value again for whatever
    // runs after it in this process.
    g->put_MaxThreads(100);
    EXPECT_EQ(LvGlobalU_getMaxThreadsW(nullptr), -1);
}

TEST_F(PoolThreads, MaxThreadsBoundsTheWorkersRunningAtOnce) {
    Global g(LvGlobalU_CreateW());
    g->put_MaxThreads(2);
    // The highest number of methods seen working at once is kept in a static, so it must be
    // cleared before the first task starts.
    ClsAsyncTest::s_mostWorking.store(0);
    std::vector<Component> components;
    std::vector<Task> tasks;
    // Six tasks against a limit of two force four of them to wait. Each has a component of its
    // own, so only the pool's limit holds them back.
    for (int i = 0; i < 6; ++i) {
        components.emplace_back(LvAsyncTestU_CreateW());
        tasks.emplace_back(components.back()->WorkAsync(40, true));
        ASSERT_TRUE(tasks.back()->Run());
    }
    for (auto& t : tasks) ASSERT_TRUE(t->Wait(10000));
    for (auto& t : tasks) EXPECT_EQ(statusOf(*t), "completed");
    // The check is for exactly 2, not for at most 2: a pool that ran the tasks one after another
    // would fail here as well.
    EXPECT_EQ(ClsAsyncTest::s_mostWorking.load(), 2);
}

TEST_F(PoolThreads, LogFileRecordsThePoolAndWorkerSteps) {
    TempDir dir;
    Global g(LvGlobalU_CreateW());
    EXPECT_FALSE(g->ThreadPoolLogLine(U(u"before any path")));
    const std::string path = dir.file("pool.log");
    // This widens the path one char at a time, which is right only while the path is plain ASCII.
    std::u16string path16(path.begin(), path.end());
    // The spaces put around the path are expected to be trimmed, as the next check compares with
    // the bare path.
    g->put_ThreadPoolLogPath(U((u"  " + path16 + u" ").c_str()));
    EXPECT_EQ(utf8(g->threadPoolLogPath()), path);
    g->put_MaxThreads(1);

    Component c(LvAsyncTestU_CreateW());
    Task first(c->SleepAsync(150));
    // The worker writes the user data in brackets after its call line, so this task can be found
    // in the log as "(first task)". The second task has none and appears as "()".
    first->put_UserData(U(u"first task"));
    Task second(c->NoteAsync(U(u"n")));
    ASSERT_TRUE(first->Run());
    ASSERT_TRUE(second->Run());
    ASSERT_TRUE(first->Wait(5000));
    ASSERT_TRUE(second->Wait(5000));
    EXPECT_TRUE(g->ThreadPoolLogLine(U(u"from the application")));
    g->put_UncommonOptions(U(u"FastFinalize"));
    // Finalizing writes the closing lines and then clears the log path, so the file is read only
    // afterwards, and a later ThreadPoolLogLine is refused.
    ASSERT_TRUE(g->FinalizeThreadPool());
    EXPECT_EQ(utf8(g->threadPoolLogPath()), "");

    const std::vector<std::string> log = lines(dir.read("pool.log"));
    ASSERT_FALSE(log.empty());
    for (const auto& l : log) EXPECT_TRUE(wellFormed(l)) << l;
    // The first steps, in order.
    int at = findLine(log, "ThreadPool: ---- Starting threadPool thread ----");
    ASSERT_GE(at, 0);
    const char* const order[] = {"ThreadPool: threadPoolSize: 1",
                                 "ThreadPool: Creating worker thread...",
                                 "Thread 1: New thread.",
                                 "Thread 1: Thread loop starting...",
                                 "Thread 1: Calling task function... (first task)",
                                 "ThreadPool: taskStatus: completed"};
    for (const char* step : order) {
        // The search goes on from the last step found, which enforces the order. A missing step
        // gives -1 and fails, but leaves at unchanged, so the steps after it are still checked.
        const int next = findLine(log, step, at);
        EXPECT_GT(next, at) << step;
        if (next > at) at = next;
    }
    // The second task waited for the only worker.
    EXPECT_GE(findLine(log, "ThreadPool: max number of thread already running."), 0);
    EXPECT_GE(findLine(log, "Thread 1: Calling task function... ()"), 0);
    EXPECT_GE(findLine(log, "ThreadPool: Info: from the application"), 0);
    EXPECT_GE(findLine(log, "ThreadPool: Shutting down thread pool..."), 0);
    EXPECT_GE(findLine(log, "ThreadPool: Thread pool shutdown complete."), 0);
    // With the limit at 1, the waiting task must be run by the existing worker and not lead to a
    // second one.
    EXPECT_EQ(countLines(log, "Thread 2: New thread."), 0);
    EXPECT_FALSE(g->ThreadPoolLogLine(U(u"after finalizing")));
}

TEST_F(PoolThreads, FinalizeCancelsQueuedTasksAndALaterRunMakesANewPool) {
    Global g(LvGlobalU_CreateW());
    g->put_MaxThreads(1);
    Component a(LvAsyncTestU_CreateW());
    Component b(LvAsyncTestU_CreateW());
    Task running(a->SleepAsync(200));
    Task queued(b->NoteAsync(U(u"q")));
    ASSERT_TRUE(running->Run());
    ASSERT_TRUE(queued->Run());
    while (running->get_StatusInt() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above has seen the first task running. Without it, finalizing could meet both tasks
    // in the queue and cancel the one that is expected to complete.
    g->put_UncommonOptions(U(u"FastFinalize"));
    ASSERT_TRUE(g->FinalizeThreadPool());
    // The running task was waited for; the waiting one was never lost.
    EXPECT_EQ(statusOf(*running), "completed");
    EXPECT_EQ(statusOf(*queued), "canceled");
    EXPECT_TRUE(_lvThreadPool::isPristine());

    // The same component is used again after the shutdown: Run has to build a new pool by itself,
    // and 2 + 3 = 5 shows that the new pool really ran the method.
    Task later(a->AddAsync(2, 3));
    ASSERT_TRUE(later->Run());
    ASSERT_TRUE(later->Wait(5000));
    EXPECT_EQ(later->GetResultInt(), 5);
}

TEST_F(PoolThreads, FinalizeThreadPoolLogsItsFrameAndPausesUnlessFast) {
    Global g(LvGlobalU_CreateW());
    g->put_UncommonOptions(U(u"fastfinalize"));  // the keyword is case-sensitive
    auto start = Clock::now();
    EXPECT_TRUE(g->FinalizeThreadPool());
    // The slow case must take at least 95 ms and the fast one below less than 90, so no measured
    // time can satisfy both.
    EXPECT_GE(msSince(start), 95);
    g->put_UncommonOptions(U(u"FastFinalize"));
    // The quickest of three, so one pre-emption on a loaded machine cannot
    // pass for the pause.
    long fastest = 1000000;
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        EXPECT_TRUE(g->FinalizeThreadPool());
        fastest = std::min(fastest, msSince(start));
    }
    EXPECT_LT(fastest, 90);
    const std::string log = lastError(*g);
    EXPECT_NE(log.find("FinalizeThreadPool"), std::string::npos) << log;
    EXPECT_NE(log.find("LumvekVersion"), std::string::npos) << log;
    // The log has the frame of the call, its name and the version line, but must not have the
    // closing "Success." line although the method returned true.
    EXPECT_EQ(log.find("Success."), std::string::npos) << log;
}

TEST_F(PoolThreads, TwoFirstRunsAtOnceMakeOnePool) {
    TempDir dir;
    Global g(LvGlobalU_CreateW());
    const std::string path = dir.file("race.log");
    g->put_ThreadPoolLogPath(U(std::u16string(path.begin(), path.end()).c_str()));
    for (int round = 0; round < 5; ++round) {
        Component c1(LvAsyncTestU_CreateW()), c2(LvAsyncTestU_CreateW());
        Task t1(c1->AddAsync(1, 1)), t2(c2->AddAsync(2, 2));
        std::atomic<int> ready{0};
        bool ok1 = false, ok2 = false;
        auto go = [&](LvTaskU& t, bool& ok) {
            ++ready;
            // Each thread counts itself in and spins until the other has arrived, so both reach
            // their first Run as close together as possible.
            while (ready.load() < 2) {}
            ok = t.Run();
        };
        // std::thread copies its arguments, so std::ref is needed to let the lambda work on the
        // real task and store into the caller's flag. Both flags are read only after the joins.
        std::thread a(go, std::ref(*t1), std::ref(ok1));
        std::thread b(go, std::ref(*t2), std::ref(ok2));
        a.join();
        b.join();
        EXPECT_TRUE(ok1 && ok2) << lastError(*t1) << lastError(*t2);
        ASSERT_TRUE(t1->Wait(5000) && t2->Wait(5000));
        EXPECT_EQ(t1->GetResultInt() + t2->GetResultInt(), 6);
        g->put_UncommonOptions(U(u"FastFinalize"));
        g->FinalizeThreadPool();
        // Finalizing cleared the path, so it is set again for the next round. Without this only
        // the first round would be logged and the count of 5 below could not be reached.
        g->put_ThreadPoolLogPath(U(std::u16string(path.begin(), path.end()).c_str()));
    }
    const std::vector<std::string> log = lines(dir.read("race.log"));
    // Five rounds with one pool each leave five start lines. If both threads had made a pool in
    // some round, there would be more.
    EXPECT_EQ(countLines(log, "ThreadPool: ---- Starting threadPool thread ----"), 5);
}

TEST_F(PoolThreads, ABurstOfManyTasksDoesNotWaitForTheSelfWake) {
    Global g(LvGlobalU_CreateW());
    // Warm up: the workers exist, so the burst measures only dispatching.
    for (int limit : {100, 2}) {
        g->put_MaxThreads(limit);
        // Nine green lights at most are pending: tasks beyond them must be
        // started by the same wake, not by the next one a second later. The
        // quickest of three bursts counts, so a loaded machine cannot fail it.
        long fastest = 1000000;
        for (int round = 0; round < 3; ++round) {
            Component c(LvAsyncTestU_CreateW());
            std::vector<Task> tasks;
            for (int i = 0; i < 30; ++i) tasks.emplace_back(c->AddAsync(i, 1));
            // The clock starts after the tasks have been made, so only queueing, running and
            // waiting are measured.
            const auto start = Clock::now();
            for (auto& t : tasks) ASSERT_TRUE(t->Run());
            for (auto& t : tasks) ASSERT_TRUE(t->Wait(5000));
            fastest = std::min(fastest, msSince(start));
            for (int i = 0; i < 30; ++i) EXPECT_EQ(tasks[i]->GetResultInt(), i + 1);
        }
        // The limit is under the one second of the pool's own wake, so a burst that had to wait
        // for that wake would be noticed.
        EXPECT_LT(fastest, 700) << "MaxThreads " << limit;
    }
}

TEST_F(PoolThreads, HundredsOfTasksFromManyThreadsWithCancels) {
    Global g(LvGlobalU_CreateW());
    g->put_MaxThreads(12);
    constexpr int kThreads = 8;
    constexpr int kTasksEach = 60;
    // The threads count problems in wrong, and the main thread checks it once after the joins. The
    // counters are atomic because all eight threads add to them.
    std::atomic<int> completed{0}, canceled{0}, aborted{0}, wrong{0};
    std::atomic<bool> stop{false};

    // A reader polls shared state while everything runs.
    Component shared(LvAsyncTestU_CreateW());
    Task watched(shared->WorkAsync(200, true));
    ASSERT_TRUE(watched->Run());
    std::thread reader([&] {
        while (!stop.load()) {
            watched->get_PercentDone();
            watched->get_StatusInt();
            watched->get_Finished();
            std::this_thread::yield();
        }
    });

    auto worker = [&](int id) {
        std::vector<Component> comps;
        std::vector<Task> tasks;
        for (int i = 0; i < kTasksEach; ++i) {
            comps.emplace_back(LvAsyncTestU_CreateW());
            // The label is "t" and one letter, "ta" for id 0 up to "th" for id 7. It has two
            // characters each time, which is what the result check further down relies on.
            std::u16string label = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + id));
            if (i % 3 == 0)
                tasks.emplace_back(comps.back()->WorkAsync(i % 7, true));
            else
                tasks.emplace_back(comps.back()->EchoAsync(U(label.c_str()), true));
            tasks.back()->put_KeepProgressLog(i % 2 == 0);
            if (!tasks.back()->Run()) ++wrong;
            // Every fifth task is canceled right after its Run, when it may be queued, running or
            // already finished. That is why the loop below accepts all three end states.
            if (i % 5 == 0) tasks.back()->Cancel();
        }
        for (int i = 0; i < kTasksEach; ++i) {
            LvTaskU& t = *tasks[i];
            if (!t.Wait(-1)) ++wrong;
            const std::string status = statusOf(t);
            if (status == "completed") {
                ++completed;
                if (i % 3 != 0 && utf8(t.getResultString()).size() != 2) ++wrong;
            } else if (status == "canceled") {
                ++canceled;
            } else if (status == "aborted") {
                ++aborted;
            } else {
                ++wrong;
            }
            // Dispose in a different order from the creation.
            if (i % 2) tasks[i].reset();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    // The watched task must end before stop is set, so that the reader goes on polling through its
    // change to the finished state.
    ASSERT_TRUE(watched->Wait(10000));
    stop.store(true);
    reader.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(completed + canceled + aborted, kThreads * kTasksEach);
    // Each thread cancels at most 12 of its 60 tasks, so at least 384 of the 480 should complete.
    // The bound of 240 leaves ample room and still fails if cancels spread to other tasks.
    EXPECT_GT(completed.load(), kThreads * kTasksEach / 2);
}
