// What tasks and task chains share: the state machine that the application
// polls and waits on, the id, the user data, the canceled flag, the link of
// the thread pool's queue, and the process-wide register of running tasks
// that the teardown consults.
//
// State, canceled flag and run registration are read and written by several
// threads without the object lock: they are atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class _clsTaskBase : public ClsBase {
public:
    static constexpr uint32_t kTaskValidWord = 0xB92A11CE;

    enum Status {
        kStatusEmpty = 1,
        kStatusLoaded = 2,
        kStatusQueued = 3,
        kStatusRunning = 4,
        kStatusCanceled = 5,
        kStatusAborted = 6,
        kStatusCompleted = 7
    };

    ~_clsTaskBase() override;

    // Runs the task on the calling thread; a null log logs nothing (the
    // pool's way). The base has nothing to run.
    virtual bool callTaskFunction(LogBase* log);
    // Asks the operation now running to stop at its next abort check.
    virtual void requestAbort();

    bool isValidTask() const { return m_taskValidity == kTaskValidWord && checkObjectValidity(); }

    // ---- State ----
    // An invalid task reads as "aborted" (6) and finished, so polling loops
    // end.
    int get_StatusInt() const;
    void get_Status(XString& out);
    bool get_Inert() const;
    bool get_Live() const;
    bool get_Finished() const;
    void setTaskStatus(int number);
    bool isCanceled() const { return m_canceled.load(); }
    // The pool's discard, and the cancel of a queued task: flag and state.
    void markCanceled();

    // "empty", "loaded", ..., "completed"; "" outside 1..7.
    static const char* statusText(int number);
    // A data line whose value is the state's log name (TASK_STATUS_QUEUED),
    // or the number itself outside 1..7.
    static void logTaskStatus(const char* name, int number, LogBase& log);

    int get_TaskId() const { return isValidTask() ? m_taskId : 0; }
    void get_UserData(XString& out);
    void put_UserData(XString& text);

    // Sleeps the calling thread.
    void SleepMs(int ms);

    // ---- Running tasks, for the process teardown ----
    static int numRunningTasks();
    static void abortRunningTasks();

    // The thread pool's queue runs through the tasks themselves, so queueing
    // allocates nothing and cannot fail (a task is queued at most once).
    _clsTaskBase* m_nextQueued;

protected:
    _clsTaskBase();

    // Moves to "running" unless the task was canceled meanwhile (then
    // false).
    bool beginRun();
    // "queued" to "canceled", with the flag; false in any other state.
    bool cancelIfQueued();

    // The Wait of tasks and chains: waits while the state is queued or
    // running. A negative limit means 600000 ms, 0 no limit.
    bool waitWhileLive(int maxWaitMs);

    // Registers the task as running for the length of a scope; a task that
    // runs twice at once (a chain and the pool) is registered once.
    class RunRegistration {
    public:
        explicit RunRegistration(_clsTaskBase& task);
        ~RunRegistration();
        RunRegistration(const RunRegistration&) = delete;
        RunRegistration& operator=(const RunRegistration&) = delete;

    private:
        _clsTaskBase& m_task;
    };

private:
    uint32_t m_taskValidity;
    int32_t m_taskId;
    XString m_userData;  // under the object lock
    std::atomic<int32_t> m_statusNumber;
    std::atomic<bool> m_canceled;
    // The register of running tasks (guarded by its process-wide lock).
    int32_t m_runDepth;
    _clsTaskBase* m_runPrev;
    _clsTaskBase* m_runNext;
};
