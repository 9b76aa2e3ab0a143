#include "core/LumvekCritSec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CorruptWord.h"
#include "core/LogBase.h"

namespace {

using namespace std::chrono_literals;

// Another thread that enters the lock once and leaves it; the test asks
// whether it got in within a time. Its destructor waits for it, so the test
// must have released the lock by then.
class Contender {
public:
    explicit Contender(LumvekCritSec& cs)
        : m_thread([this, &cs] {
              CritSecExitor guard(&cs);
              m_acquired = true;
          }) {}
    ~Contender() { m_thread.join(); }

    bool acquiredWithin(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_acquired && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return m_acquired;
    }

private:
    std::atomic<bool> m_acquired{false};
    std::thread m_thread;
};

// Restores the process-wide switch whatever a test does with it.
struct SwitchGuard {
    ~SwitchGuard() { LogBase::m_singleThreaded = false; }
};

TEST(LumvekCritSec, RecursiveEntryIsFreedByMatchingLeaves) {
    LumvekCritSec cs;
    EXPECT_TRUE(cs.enterCriticalSection());
    EXPECT_TRUE(cs.enterCriticalSection());
    cs.leaveCriticalSection();
    {
        Contender other(cs);
        EXPECT_FALSE(other.acquiredWithin(50ms));  // still held once
        cs.leaveCriticalSection();
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
    cs.leaveCriticalSection();  // an extra leave by a thread that holds nothing is harmless
    Contender again(cs);
    EXPECT_TRUE(again.acquiredWithin(5s));
}

TEST(LumvekCritSec, GuardsExcludeOtherThreads) {
    LumvekCritSec cs;
    long counter = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CritSecExitor guard(&cs);
                CritSecExitor nested(&cs);
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(LumvekCritSec, NullGuardAndBadWords) {
    { CritSecExitor none(nullptr); }
    { CritSecExitor empty; }

    LumvekCritSec cs;
    {
        CorruptWord bad(cs, LumvekCritSec::kValidWord);
        ASSERT_TRUE(bad.found());
        EXPECT_FALSE(cs.enterCriticalSection());  // refused, nothing locked
        { CritSecExitor guard(&cs); }
        cs.leaveCriticalSection();
    }
    Contender free(cs);
    EXPECT_TRUE(free.acquiredWithin(5s));

    // A guard whose own word is damaged releases nothing.
    LumvekCritSec held;
    auto guard = std::make_unique<CritSecExitor>(&held);
    CorruptWord badGuard(*guard, CritSecExitor::kValidWord);
    ASSERT_TRUE(badGuard.found());
    badGuard.forget();
    guard.reset();
    Contender blocked(held);
    EXPECT_FALSE(blocked.acquiredWithin(50ms));
    held.leaveCriticalSection();
    EXPECT_TRUE(blocked.acquiredWithin(5s));
}

TEST(LumvekCritSec, SingleThreadedSwitchMakesLocksInert) {
    SwitchGuard restore;
    LumvekCritSec cs;
    LogBase::m_singleThreaded = true;
    EXPECT_TRUE(cs.enterCriticalSection());
    {
        // Locking is off for the whole process, so another thread gets in.
        Contender other(cs);
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
    cs.leaveCriticalSection();

    // A lock made while the switch was set still locks once it is cleared.
    LumvekCritSec madeSingle;
    LogBase::m_singleThreaded = false;
    EXPECT_TRUE(madeSingle.enterCriticalSection());
    Contender other(madeSingle);
    EXPECT_FALSE(other.acquiredWithin(50ms));
    madeSingle.leaveCriticalSection();
    EXPECT_TRUE(other.acquiredWithin(5s));
}

// The switch may flip while a lock is held: what was really taken is released,
// and an entry that took nothing releases nothing.
TEST(LumvekCritSec, SwitchFlipWhileHeld) {
    SwitchGuard restore;
    {
        LumvekCritSec cs;
        {
            CritSecExitor guard(&cs);  // really locks
            LogBase::m_singleThreaded = true;
        }
        LogBase::m_singleThreaded = false;
        Contender other(cs);
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
    {
        LumvekCritSec cs;
        EXPECT_TRUE(cs.enterCriticalSection());  // really locks
        LogBase::m_singleThreaded = true;
        cs.leaveCriticalSection();  // still releases it
        LogBase::m_singleThreaded = false;
        Contender other(cs);
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
    {
        LumvekCritSec cs;
        LogBase::m_singleThreaded = true;
        auto inert = std::make_unique<CritSecExitor>(&cs);  // takes nothing
        LogBase::m_singleThreaded = false;
        EXPECT_TRUE(cs.enterCriticalSection());  // a real hold
        inert.reset();                           // must not release the real hold
        Contender other(cs);
        EXPECT_FALSE(other.acquiredWithin(50ms));
        cs.leaveCriticalSection();
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
    {
        // A direct leave from a thread that holds nothing leaves another
        // thread's hold in place.
        LumvekCritSec cs;
        std::atomic<bool> held{false}, release{false};
        std::thread holder([&] {
            CritSecExitor guard(&cs);
            held = true;
            while (!release) std::this_thread::sleep_for(1ms);
        });
        while (!held) std::this_thread::sleep_for(1ms);
        cs.leaveCriticalSection();
        Contender other(cs);
        EXPECT_FALSE(other.acquiredWithin(50ms));
        release = true;
        holder.join();
        EXPECT_TRUE(other.acquiredWithin(5s));
    }
}

TEST(OptThreadSafe, LockOnlyAfterMakeThreadSafe) {
    OptThreadSafe ts;
    EXPECT_FALSE(ts.isThreadSafe());
    ts.tsLock();  // returns at once: no lock yet
    ts.tsUnlock();
    ts.makeThreadSafe();
    ts.makeThreadSafe();  // a second call attaches nothing new (leak checker)
    EXPECT_TRUE(ts.isThreadSafe());
    ts.tsLock();
    ts.tsLock();
    ts.tsUnlock();
    ts.tsUnlock();
}

}  // namespace
