// Asynchronous calls: what an Async method packs, how a task runs on the
// caller's thread or the pool, its results of every kind, cancel and wait,
// the completed event, and the task wrappers with their C functions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ClsAsyncTest.h"
#include "TaskTestUtil.h"
#include "frame/ClsGlobal.h"
#include "frame/ClsTask.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvTask.h"
#include "lumvek/LvTaskW.h"

namespace {

// Both overloads reach the implementation object behind a wrapper, so that a test can read its
// reference count or put the same task behind a second wrapper. They add no reference of their
// own: ObjectResultAdoptsTheReferenceItIsHanded still counts 1 after calling one. The cast is
// unchecked, so the wrapper must hold the type named here.
ClsTask* implOf(LvTaskU& t) { return static_cast<ClsTask*>(t.getImpl()); }
ClsBase* implOf(LvAsyncTestU& w) { return static_cast<ClsBase*>(w.getImpl()); }

}  // namespace

// ---- on the caller's thread ----

TEST(TaskObjectTest, AsyncMethodLeavesALoadedTaskAndARecordOfTheCall) {
    Component c(LvAsyncTestU_CreateW());
    // The second argument decides whether Echo will succeed. Making the task must not run the
    // method, so the checks below find a loaded task with no result yet.
    Task t(c->EchoAsync(U(u"hello"), true));
    ASSERT_TRUE(t);
    EXPECT_TRUE(c->get_LastMethodSuccess());
    EXPECT_EQ(t->get_StatusInt(), 2);
    EXPECT_EQ(statusOf(*t), "loaded");
    EXPECT_TRUE(t->get_Inert());
    EXPECT_FALSE(t->get_Live());
    EXPECT_FALSE(t->get_Finished());
    // A task that has not run reports the same result type as a finished method without a result,
    // so "void" alone does not tell the two apart; get_Finished does.
    EXPECT_EQ(utf8(t->resultType()), "void");
    EXPECT_FALSE(t->get_TaskSuccess());
    // This log belongs to the component, not to the task: the Async call is recorded as a call of
    // its own that succeeded, whatever the method does later.
    const std::string log = lastError(*c);
    EXPECT_NE(log.find("EchoAsync"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos) << log;
}

TEST(TaskObjectTest, StringResultOfASucceedingAndAFailingMethod) {
    Component c(LvAsyncTestU_CreateW());
    Task good(c->EchoAsync(U(u"r\u00e9sum\u00e9"), true));
    ASSERT_TRUE(good->RunSynchronously());
    EXPECT_EQ(statusOf(*good), "completed");
    EXPECT_TRUE(good->get_Finished());
    EXPECT_TRUE(good->get_TaskSuccess());
    EXPECT_EQ(utf8(good->resultType()), "string");
    // The U+00E9 in the argument must come back as the two UTF-8 bytes C3 A9, which shows that the
    // text passed through the task without loss.
    EXPECT_EQ(utf8(good->getResultString()), "r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(utf8(good->resultString()), "r\xC3\xA9sum\xC3\xA9");
    EXPECT_TRUE(good->GetResultBool());

    Task bad(c->EchoAsync(U(u"x"), false));
    ASSERT_TRUE(bad->RunSynchronously());  // the task ran; its method failed
    EXPECT_EQ(statusOf(*bad), "completed");
    EXPECT_FALSE(bad->get_TaskSuccess());
    // A failed string method gives a null result, not an empty string. The success flag is checked
    // right after this read, so keep other calls on the task from coming between the two.
    EXPECT_EQ(bad->getResultString(), nullptr);
    EXPECT_FALSE(bad->get_LastMethodSuccess());
    EXPECT_FALSE(bad->GetResultBool());
    const std::string err = utf8(bad->resultErrorText());
    EXPECT_NE(err.find("Echo"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed."), std::string::npos) << err;
}

TEST(TaskObjectTest, BytesArgumentIsTakenAndResultMovesOnceCopiesAlways) {
    Component c(LvAsyncTestU_CreateW());
    LvByteData in;
    // The length 3 leaves out the literal's terminating zero. With 4 the reversed result would
    // start with a zero byte and not equal "cba".
    in.append2("abc", 3);
    Task t(c->ReverseAsync(in));
    EXPECT_EQ(in.getSize(), 0u);  // the task took the bytes
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_EQ(utf8(t->resultType()), "bytes");
    LvByteData copy1, copy2, moved, again;
    // The copies must come before GetResultBytes, which moves the bytes out of the task. The
    // second copy shows that the first one left the result in place.
    ASSERT_TRUE(t->CopyResultBytes(copy1));
    ASSERT_TRUE(t->CopyResultBytes(copy2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy2.getData()), copy2.getSize()), "cba");
    ASSERT_TRUE(t->GetResultBytes(moved));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.getData()), moved.getSize()), "cba");
    // A second move still returns true but delivers zero bytes, so a caller has to look at the
    // size and not only at the return value.
    EXPECT_TRUE(t->GetResultBytes(again));
    EXPECT_EQ(again.getSize(), 0u);
}

TEST(TaskObjectTest, NumericVoidAndRawResults) {
    Component c(LvAsyncTestU_CreateW());
    Task add(c->AddAsync(40, 2));
    ASSERT_TRUE(add->RunSynchronously());
    EXPECT_EQ(utf8(add->resultType()), "int");
    EXPECT_EQ(add->GetResultInt(), 42);
    EXPECT_TRUE(add->GetResultBool());

    const char bytes[] = "0123456789";
    // The count is passed because the array holds 11 chars, the ten digits and a terminating zero.
    Task measure(c->MeasureAsync(bytes, 10));
    ASSERT_TRUE(measure->RunSynchronously());
    EXPECT_EQ(utf8(measure->resultType()), "int64");
    EXPECT_FALSE(measure->GetResultBool());  // a 64-bit value is no flag
    // The getters do not convert between result kinds: an int64 read as an int gives 0 here, which
    // looks the same as a real int result of 0. Check resultType first.
    EXPECT_EQ(measure->GetResultInt(), 0);

    Task note(c->NoteAsync(U(u"noted")));
    ASSERT_TRUE(note->RunSynchronously());
    EXPECT_EQ(utf8(note->resultType()), "void");
    EXPECT_TRUE(note->get_TaskSuccess());
    // The method's log is kept for a succeeding call as well, so text in resultErrorText is no
    // sign of failure.
    EXPECT_NE(utf8(note->resultErrorText()).find("noted"), std::string::npos);
}

TEST(TaskObjectTest, ObjectResultAdoptsTheReferenceItIsHanded) {
    Component c(LvAsyncTestU_CreateW());
    ClsBase* base = implOf(*c);
    ASSERT_EQ(base->getRefCount(), 1);
    {
        // The method returns a component that is shared (the wrapper holds
        // it too): the task must hold exactly the one reference it was given.
        Task t(c->ShareAsync());
        ASSERT_TRUE(t->RunSynchronously());
        EXPECT_EQ(utf8(t->resultType()), "object");
        EXPECT_TRUE(t->get_TaskSuccess());
        // The wrapper, the task's caller and the task's result.
        EXPECT_EQ(base->getRefCount(), 3);
    }
    // Destroying the task drops its caller and its result, so 3 goes back to 1. Had the task added
    // a reference on top of the one it was handed, 2 would remain here and the component would
    // leak.
    EXPECT_EQ(base->getRefCount(), 1);

    Task spawn(c->SpawnAsync(U(u"child")));
    ASSERT_TRUE(spawn->RunSynchronously());
    Component child(LvAsyncTestU_CreateW());
    // Loading replaces the component the wrapper was created with by the task's own result object,
    // so afterwards the wrapper and the task share one object.
    ASSERT_TRUE(child->LoadTaskResult(*spawn));
    EXPECT_EQ(utf8(child->label()), "child");
    EXPECT_EQ(implOf(*child)->getRefCount(), 2);  // the wrapper and the task
    // The result outlives its task: the reset drops one of the two references, and the child stays
    // usable through its wrapper.
    spawn.reset();
    EXPECT_EQ(implOf(*child)->getRefCount(), 1);
    EXPECT_EQ(utf8(child->label()), "child");
}

TEST(TaskObjectTest, LoadTaskCallerTakesOnlyAComponentOfItsOwnKind) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->NoteAsync(U(u"n")));
    Component other(LvAsyncTestU_CreateW());
    ASSERT_TRUE(other->LoadTaskCaller(*t));
    // The addresses are compared because the wrapper must now share the very component that made
    // the task, not an equal copy of it.
    EXPECT_EQ(other->getImpl(), c->getImpl());

    // A task of another kind of component with the same class number (0).
    ClsGlobal* global = ClsGlobal::createNewCls();
    ClsTask* foreign = ClsTask::createNewCls();
    // A null function is enough because this task is never run; only the kind of its caller
    // matters. The call must come before deleteSelf, while the test's own reference still keeps
    // the object alive.
    foreign->setTaskFunction(global, nullptr);
    global->deleteSelf();  // the task holds it now
    Task foreignTask(new LvTaskU(foreign));
    void* before = other->getImpl();
    EXPECT_FALSE(other->LoadTaskCaller(*foreignTask));
    // A refused load must leave the wrapper with the component it had, so the pointer saved before
    // the call has to be unchanged.
    EXPECT_EQ(other->getImpl(), before);
    EXPECT_FALSE(other->LoadTaskResult(*foreignTask));
}

TEST(TaskObjectTest, RequiredWrapperArgumentMissingFailsTheDispatcher) {
    Component c(LvAsyncTestU_CreateW());
    Component from(LvAsyncTestU_CreateW());
    Task spawn(from->SpawnAsync(U(u"label")));
    ASSERT_TRUE(spawn->RunSynchronously());
    // After this load the wrapper holds the spawned component with the text "label", which gives
    // Adopt something to carry over to c.
    ASSERT_TRUE(from->LoadTaskResult(*spawn));
    Task adopt(c->AdoptAsync(*from));
    EXPECT_TRUE(adopt->RunSynchronously());
    EXPECT_EQ(utf8(c->label()), "label");

    // This wrapper has no component behind it. AdoptAsync still returns a task, and the missing
    // argument shows only at the run: RunSynchronously itself returns false, whereas for a method
    // that ran and failed it returns true.
    LvAsyncTestU empty(static_cast<ClsAsyncTest*>(nullptr));
    Task none(c->AdoptAsync(empty));
    EXPECT_FALSE(none->RunSynchronously());
    EXPECT_EQ(utf8(none->resultType()), "void");
}

TEST(TaskObjectTest, RunStateRulesAndWaitLimits) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->AddAsync(1, 2));
    // Nothing has queued the task, so there is no end to wait for and Wait refuses. The same call
    // with the same limit of 0 succeeds once the task has finished.
    EXPECT_FALSE(t->Wait(0));   // never run
    EXPECT_FALSE(t->Cancel());  // loaded
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_TRUE(t->Wait(0));  // finished: at once
    EXPECT_FALSE(t->Cancel());
    // A task runs once. A finished one is refused by Run and by RunSynchronously alike, and the
    // log names the state it was found in.
    EXPECT_FALSE(t->Run());
    const std::string log = lastError(*t);
    EXPECT_NE(log.find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(log.find("completed"), std::string::npos) << log;
    EXPECT_FALSE(t->RunSynchronously());
}

TEST(TaskObjectTest, ProgressLogIsKeptOnlyWhenAsked) {
    Component c(LvAsyncTestU_CreateW());
    Task kept(c->WorkAsync(8, true));
    // The flag has to be set before the run, since the entries are gathered while the method
    // works.
    kept->put_KeepProgressLog(true);
    ASSERT_TRUE(kept->RunSynchronously());
    EXPECT_EQ(kept->get_PercentDone(), 100);
    ASSERT_EQ(kept->get_ProgressLogSize(), 8);
    EXPECT_EQ(utf8(kept->progressInfoName(0)), "step");
    // The index counts from 0 and the reported step from 1, so entry 7 holds "8". Index 8 is one
    // past the end and gives null with a cleared success flag.
    EXPECT_EQ(utf8(kept->progressInfoValue(7)), "8");
    EXPECT_EQ(kept->progressInfoName(8), nullptr);
    EXPECT_FALSE(kept->get_LastMethodSuccess());
    kept->RemoveProgressInfo(0);
    // Removing entry 0 moves the others down by one, so the value "2" is now found at index 0.
    // Code that removes entries in a loop must allow for this shift.
    EXPECT_EQ(utf8(kept->progressInfoValue(0)), "2");
    kept->ClearProgressLog();
    EXPECT_EQ(kept->get_ProgressLogSize(), 0);

    Task plain(c->WorkAsync(8, true));
    ASSERT_TRUE(plain->RunSynchronously());
    EXPECT_EQ(plain->get_ProgressLogSize(), 0);
}

TEST(TaskObjectTest, IdsRiseAndUserDataRoundTrips) {
    Component c(LvAsyncTestU_CreateW());
    Task a(c->AddAsync(0, 0));
    Task b(c->AddAsync(0, 0));
    EXPECT_GT(a->get_TaskId(), 0);
    // Only the order of the ids is checked, not a distance of one between them.
    EXPECT_GT(b->get_TaskId(), a->get_TaskId());
    b->put_UserData(U(u"mine"));
    EXPECT_EQ(utf8(b->userData()), "mine");
    // Null clears the stored text, so the earlier "mine" does not stay behind.
    b->put_UserData(nullptr);
    EXPECT_EQ(utf8(b->userData()), "");
}

TEST(TaskObjectTest, NarrowAndWideWrappersOverOneTask) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->EchoAsync(U(u"caf\u00e9"), true));
    ClsTask* impl = implOf(*t);
    // inject takes over a reference, so one is added before each call. In the end t, narrow and
    // wide own one each; without the increments the task would be released more often than it was
    // referenced.
    impl->incRefCount();
    LvTask narrow;
    narrow.inject(impl);
    // This comes before any text passes through the narrow wrapper, because both the expected
    // result and the user data below are given as UTF-8 bytes.
    narrow.put_Utf8(true);
    ASSERT_TRUE(narrow.RunSynchronously());
    EXPECT_STREQ(narrow.getResultString(), "caf\xC3\xA9");
    EXPECT_STREQ(narrow.status(), "completed");
    narrow.put_UserData("n\xC3\xA9");
    // The text was set through the narrow wrapper and is read through the UTF-16 one: the data
    // lives in the shared task, not in the wrappers.
    EXPECT_EQ(utf8(t->userData()), "n\xC3\xA9");

    impl->incRefCount();
    LvTaskW wide;
    wide.inject(impl);
    EXPECT_EQ(std::wstring(wide.resultString()), L"caf\u00e9");
    EXPECT_EQ(wide.get_TaskId(), t->get_TaskId());

    // A copy holds no task: every member answers without one.
    LvTask empty(narrow);
    EXPECT_EQ(empty.GetResultInt(), -1);
    EXPECT_EQ(empty.status(), nullptr);
    EXPECT_FALSE(empty.Run());
}

TEST(TaskObjectTest, CFunctionsGuardNullHandles) {
    EXPECT_EQ(LvTaskU_GetResultIntW(nullptr), -1);
    EXPECT_EQ(LvTaskU_getStatusIntW(nullptr), -1);
    EXPECT_EQ(LvTaskU_getTaskIdW(nullptr), -1);
    EXPECT_FALSE(LvTaskU_RunW(nullptr));
    EXPECT_EQ(LvTaskU_statusW(nullptr), nullptr);
    EXPECT_EQ(LvAsyncTestU_EchoAsyncW(nullptr, U(u"x"), 1), nullptr);
    EXPECT_EQ(LvTaskChainU_GetTaskW(nullptr, 0), nullptr);

    LvAsyncTestU* c = LvAsyncTestU_CreateW();
    LvTaskU* t = LvAsyncTestU_EchoAsyncW(c, U(u"via C"), 1);
    ASSERT_NE(t, nullptr);
    // A null output argument is refused without harm to the task, which still runs on the next
    // line.
    EXPECT_FALSE(LvTaskU_GetResultStringW(t, nullptr));
    EXPECT_TRUE(LvTaskU_RunSynchronouslyW(t));
    EXPECT_EQ(utf8(LvTaskU_getResultStringW(t)), "via C");
    EXPECT_EQ(utf8(LvTaskU_statusW(t)), "completed");
    EXPECT_FALSE(LvAsyncTestU_LoadTaskResultW(c, nullptr));
    // The C functions return raw handles that nothing else owns, so the task and the component
    // each need their own dispose call.
    LvTaskU_DisposeW(t);
    LvAsyncTestU_DisposeW(c);
}

// ---- on the pool ----

class TaskPoolThreads : public ::testing::Test {
protected:
    // The test body has returned by now and its local wrappers are destroyed, so none of them is
    // alive while the pool is reset.
    void TearDown() override { resetPool(); }
};

TEST_F(TaskPoolThreads, RunQueuesAndTheResultArrives) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->EchoAsync(U(u"pooled"), true));
    ASSERT_TRUE(t->Run());
    EXPECT_TRUE(t->get_LastMethodSuccess());
    // The 5000 is a limit in milliseconds, not a delay: Wait returns as soon as the task ends. Run
    // only queues the task, so the result must not be read before this.
    ASSERT_TRUE(t->Wait(5000));
    EXPECT_EQ(statusOf(*t), "completed");
    EXPECT_EQ(utf8(t->getResultString()), "pooled");
    EXPECT_FALSE(t->Run());
    EXPECT_NE(lastError(*t).find("taskState"), std::string::npos);
}

TEST_F(TaskPoolThreads, CancelOfARunningTaskEndsItAborted) {
    Component c(LvAsyncTestU_CreateW());
    Task t(c->WorkAsync(5000, true));
    ASSERT_TRUE(t->Run());
    while (t->get_StatusInt() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above waits for status 4, running. Canceling earlier could meet a task that is
    // still queued, which ends as "canceled" and not as "aborted".
    EXPECT_TRUE(t->Cancel());
    ASSERT_TRUE(t->Wait(5000));
    EXPECT_EQ(statusOf(*t), "aborted");
    EXPECT_FALSE(t->get_TaskSuccess());
}

TEST_F(TaskPoolThreads, CancelOfAQueuedTaskKeepsItFromRunning) {
    Global g(LvGlobalU_CreateW());
    // With a single worker, the 300 ms sleep of the first task keeps the second one in the queue
    // long enough to be canceled there.
    g->put_MaxThreads(1);
    Component busy(LvAsyncTestU_CreateW());
    Component waiting(LvAsyncTestU_CreateW());
    Task first(busy->SleepAsync(300));
    Task second(waiting->NoteAsync(U(u"never")));
    ASSERT_TRUE(first->Run());
    ASSERT_TRUE(second->Run());
    EXPECT_EQ(statusOf(*second), "queued");
    EXPECT_TRUE(second->Cancel());
    // A queued task changes to canceled within the Cancel call itself, with no worker involved,
    // which is why Wait(0) can succeed right after it.
    EXPECT_EQ(statusOf(*second), "canceled");
    EXPECT_TRUE(second->Wait(0));
    ASSERT_TRUE(first->Wait(5000));
    // The pool reaches the canceled task and drops it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(statusOf(*second), "canceled");
    EXPECT_EQ(utf8(second->resultType()), "void");
    EXPECT_FALSE(second->Run());
    EXPECT_NE(lastError(*second).find("This task has already been canceled."), std::string::npos);
}

TEST_F(TaskPoolThreads, DisposingTheWrapperOfAQueuedTaskDoesNotStopIt) {
    Component c(LvAsyncTestU_CreateW());
    // The counter is static and shared by all tests in the process, so only its growth from this
    // starting value says anything.
    const int ended = ClsAsyncTest::s_worksEnded.load();
    {
        Task t(c->WorkAsync(20, true));
        ASSERT_TRUE(t->Run());
    }
    // The only wrapper is gone, so there is no task left to call Wait on. The counter is polled
    // instead, 500 times 2 ms, or about a second at least, before giving up.
    for (int i = 0; i < 500 && ClsAsyncTest::s_worksEnded.load() == ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ClsAsyncTest::s_worksEnded.load(), ended + 1);
}

namespace {

// Records the completed event, and what the reporting task allows inside it.
class CompletionRecorder : public LvBaseProgressU {
public:
    void TaskCompleted(LvTaskU& task) override {
        thread = std::this_thread::get_id();
        status = statusOf(task);
        success = task.get_TaskSuccess();
        result = utf8(task.getResultString());
        // These three calls are made on the thread that reports the completion, where each of them
        // is to be refused. A Wait here would be waiting for the very thread it runs on.
        waitInside = task.Wait(1000);
        runInside = task.Run();
        cancelInside = task.Cancel();
        // The base handler passes the event on to TaskIdCompleted, which fills in id. It must run
        // before done is set, because the test reads the plain fields once it sees done as true.
        LvBaseProgressU::TaskCompleted(task);
        done.store(true);
    }
    void TaskIdCompleted(int taskId) override { id = taskId; }

    std::thread::id thread;
    std::string status, result;
    // The three refusal flags start as true, the opposite of what is expected, so a handler that
    // never stored its answers cannot pass the checks.
    bool success = false, waitInside = true, runInside = true, cancelInside = true;
    int id = 0;
    std::atomic<bool> done{false};
};

}  // namespace

TEST_F(TaskPoolThreads, CompletedEventFiresOnTheWorkerAfterTheResult) {
    Component c(LvAsyncTestU_CreateW());
    CompletionRecorder rec;
    c->put_EventCallbackObject(&rec);
    Task t(c->EchoAsync(U(u"done"), true));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(5000));
    // Wait can return while the handler is still at work, so a finished task does not mean a
    // finished event. Only done says that the recorded fields may be read.
    for (int i = 0; i < 500 && !rec.done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(rec.done.load());
    EXPECT_NE(rec.thread, std::this_thread::get_id());
    EXPECT_EQ(rec.status, "completed");
    EXPECT_TRUE(rec.success);
    EXPECT_EQ(rec.result, "done");
    EXPECT_FALSE(rec.waitInside);
    EXPECT_FALSE(rec.runInside);
    EXPECT_FALSE(rec.cancelInside);
    EXPECT_EQ(rec.id, t->get_TaskId());
    // rec is declared after c and so is destroyed before it. The component must let go of the
    // pointer first, or it would refer to a dead object.
    c->put_EventCallbackObject(nullptr);
}

// The refusals inside the handler hold for its own thread only: another
// thread's Wait while the handler runs sees the task completed.
TEST_F(TaskPoolThreads, AWaitFromAnotherThreadDuringTheCompletedHandlerSucceeds) {
    class HoldingHandler : public LvBaseProgressU {
    public:
        void TaskCompleted(LvTaskU& task) override {
            waitInside = task.Wait(1000);
            inside.store(true);
            // The handler holds its worker until the test releases it, but for a limited number of
            // rounds, at least 5 seconds in all, so a failing test cannot block the pool for good.
            for (int i = 0; i < 2500 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            done.store(true);
        }
        bool waitInside = true;
        std::atomic<bool> inside{false}, release{false}, done{false};
    } handler;
    Component c(LvAsyncTestU_CreateW());
    c->put_EventCallbackObject(&handler);
    Task t(c->EchoAsync(U(u"done"), true));
    ASSERT_TRUE(t->Run());
    for (int i = 0; i < 2500 && !handler.inside.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(handler.inside.load());
    EXPECT_TRUE(t->Wait(1000));
    EXPECT_EQ(statusOf(*t), "completed");
    handler.release.store(true);
    // Waiting for done makes sure the handler has left its loop and no longer uses the members of
    // this local object.
    for (int i = 0; i < 2500 && !handler.done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(handler.waitInside);
    c->put_EventCallbackObject(nullptr);
}

TEST_F(TaskPoolThreads, ApplicationAbortStopsTheMethodButTheTaskCompletes) {
    class AbortAtHalf : public LvBaseProgressU {
    public:
        // With 8 steps, the fourth brings the work to 50 percent, the first value that sets abort.
        // No later step is reported, so PercentDone stays at 50.
        void PercentDone(int pct, bool* abort) override { *abort = pct >= 50; }
    } handler;
    Component c(LvAsyncTestU_CreateW());
    c->put_EventCallbackObject(&handler);
    Task t(c->WorkAsync(8, true));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(5000));
    // Not canceled: the task ran to its end and reports the method's failure.
    EXPECT_EQ(statusOf(*t), "completed");
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_EQ(t->get_PercentDone(), 50);
    c->put_EventCallbackObject(nullptr);
}
