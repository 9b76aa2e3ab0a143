// Task chains: appending, stopping at a failed task, running on the caller's
// thread or on the pool, and the chain wrapper with its C functions.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ClsAsyncTest.h"
#include "TaskTestUtil.h"

namespace {

// Three Echo tasks whose second fails.
struct ThreeTasks {
    // The second argument of EchoAsync decides whether the task reports success, so only the
    // second task fails.
    ThreeTasks()
        : c(LvAsyncTestU_CreateW()), first(c->EchoAsync(U(u"1"), true)), second(c->EchoAsync(U(u"2"), false)),
          third(c->EchoAsync(U(u"3"), true)), chain(LvTaskChainU_CreateW()) {
        chain->Append(*first);
        chain->Append(*second);
        chain->Append(*third);
    }
    // Members are built in this order, not in that of the initializer list. The component must
    // come first because the three tasks are made from it; destruction runs the other way, with
    // the chain going first.
    Component c;
    Task first, second, third;
    Chain chain;
};

}  // namespace

TEST(TaskChainTest, EmptyChainCannotRunAndAppendLoadsIt) {
    Chain chain(LvTaskChainU_CreateW());
    EXPECT_EQ(utf8(chain->status()), "empty");
    EXPECT_TRUE(chain->get_Inert());
    // A chain without tasks is in the state "empty", not "loaded", so running it is refused and
    // the reason goes to the error text.
    EXPECT_FALSE(chain->RunSynchronously());
    EXPECT_NE(lastError(*chain).find("A task chain can only be run when it is in the loaded state."),
              std::string::npos);
    // Nothing was started, so Wait fails instead of reporting a finished run.
    EXPECT_FALSE(chain->Wait(0));
    Component c(LvAsyncTestU_CreateW());
    Task t(c->AddAsync(1, 1));
    EXPECT_TRUE(chain->Append(*t));
    EXPECT_EQ(chain->get_NumTasks(), 1);
    EXPECT_EQ(utf8(chain->status()), "loaded");
}

TEST(TaskChainTest, ATaskBelongsToOneChainOnly) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->AddAsync(1, 1));
    Chain a(LvTaskChainU_CreateW()), b(LvTaskChainU_CreateW());
    EXPECT_TRUE(a->Append(*t));
    // A second Append is refused both by the chain that already holds the task and by another one,
    // and the refusing chain's count stays at 0.
    EXPECT_FALSE(a->Append(*t));
    EXPECT_NE(lastError(*a).find("Task is already contained in a task chain."), std::string::npos);
    EXPECT_FALSE(b->Append(*t));
    EXPECT_EQ(b->get_NumTasks(), 0);
}

TEST(TaskChainTest, StopsAtTheFailedTaskUnlessToldNotTo) {
    ThreeTasks stopping;
    EXPECT_TRUE(stopping.chain->get_StopOnFailedTask());
    EXPECT_FALSE(stopping.chain->RunSynchronously());
    EXPECT_EQ(utf8(stopping.chain->status()), "aborted");
    // A task's status tells only whether it ran to its end. The second task is "completed" too,
    // and its failure shows in get_TaskSuccess alone.
    EXPECT_EQ(statusOf(*stopping.first), "completed");
    EXPECT_EQ(statusOf(*stopping.second), "completed");
    EXPECT_FALSE(stopping.second->get_TaskSuccess());
    // The chain stopped after the second task, so the third was never started and keeps its first
    // state.
    EXPECT_EQ(statusOf(*stopping.third), "loaded");

    ThreeTasks going;
    going.chain->put_StopOnFailedTask(false);
    // With stopping turned off, the run returns true although the second task failed, so a caller
    // must look at each task to find failures.
    EXPECT_TRUE(going.chain->RunSynchronously());
    EXPECT_EQ(utf8(going.chain->status()), "completed");
    EXPECT_EQ(utf8(going.third->getResultString()), "3");
}

TEST(TaskChainTest, GetTaskGivesWrappersOverTheSameTask) {
    ThreeTasks t;
    // Valid indexes for three tasks are 0 to 2. Both -1 and 3 give null, and the refused call
    // clears the last-method flag, which a later good call sets again.
    EXPECT_EQ(t.chain->GetTask(-1), nullptr);
    EXPECT_FALSE(t.chain->get_LastMethodSuccess());
    EXPECT_EQ(t.chain->GetTask(3), nullptr);
    Task a(t.chain->GetTask(0));
    Task b(t.chain->GetTask(0));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(t.chain->get_LastMethodSuccess());
    EXPECT_EQ(a->get_TaskId(), t.first->get_TaskId());
    // Each GetTask call returns a separate wrapper that the caller must release. Releasing both
    // leaves the task itself alive in the chain.
    a.reset();
    b.reset();
    EXPECT_EQ(statusOf(*t.first), "loaded");  // the chain's task is intact
    // The C function answers -1 for a null handle, which keeps it apart from an empty chain's
    // count of 0.
    EXPECT_EQ(LvTaskChainU_getNumTasksW(nullptr), -1);
    EXPECT_EQ(LvTaskChainU_getNumTasksW(t.chain.get()), 3);
    EXPECT_FALSE(LvTaskChainU_AppendW(t.chain.get(), nullptr));
}

class TaskChainThreads : public ::testing::Test {
protected:
    // These tests start pool threads, so the pool is reset after each one, also when an assertion
    // has ended the test early.
    void TearDown() override { resetPool(); }
};

TEST_F(TaskChainThreads, RunsOnOneWorkerAndCanBeRunAgain) {
    ThreeTasks t;
    t.chain->put_StopOnFailedTask(false);
    ASSERT_TRUE(t.chain->Run());
    EXPECT_FALSE(t.chain->Cancel());  // a queued chain's task is still loaded
    ASSERT_TRUE(t.chain->Wait(5000));
    EXPECT_EQ(utf8(t.chain->status()), "completed");
    EXPECT_EQ(statusOf(*t.third), "completed");

    // Appending makes it loaded again; the new run runs every task again.
    Task fourth(t.c->AddAsync(2, 2));
    ASSERT_TRUE(t.chain->Append(*fourth));
    ASSERT_TRUE(t.chain->Run());
    ASSERT_TRUE(t.chain->Wait(5000));
    // 2 + 2 gives 4, so the task appended after the first run took part in the second.
    EXPECT_EQ(fourth->GetResultInt(), 4);
    EXPECT_EQ(utf8(t.first->getResultString()), "1");
}

TEST_F(TaskChainThreads, CancelAbortsTheRunningTask) {
    Component c(LvAsyncTestU_CreateW());
    Task slow(c->WorkAsync(5000, true));
    Task after(c->AddAsync(1, 2));
    Chain chain(LvTaskChainU_CreateW());
    chain->Append(*slow);
    chain->Append(*after);
    ASSERT_TRUE(chain->Run());
    while (slow->get_StatusInt() != 4) std::this_thread::yield();
    // The loop above waits for the slow task to get under way. Canceling sooner could be refused,
    // as the previous test shows for a chain whose task is still loaded.
    EXPECT_TRUE(chain->Cancel());
    ASSERT_TRUE(chain->Wait(5000));
    EXPECT_EQ(statusOf(*slow), "aborted");
    // The aborted method reported failure and the chain stops there.
    EXPECT_EQ(utf8(chain->status()), "aborted");
    // The abort of the slow task counts as a failed task, so the one behind it is never started.
    EXPECT_EQ(statusOf(*after), "loaded");
}
