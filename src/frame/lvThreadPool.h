// The process-wide thread pool that runs every asynchronous task and task
// chain: one manager thread and up to MaxThreads workers, all detached.
//
// Run puts a task at the end of the queue and gives the manager a green
// light; the manager hands the oldest waiting tasks to idle workers
// (starting new ones while there are fewer than MaxThreads) and gives each a
// green light; a worker runs its task and gives the manager a green light.
// Every thread also wakes by itself at least once a second, and the manager
// retires workers idle for more than a minute while there are more than
// ten. The pool is made on the first Run and ended by finalizeThreadPool; a
// later Run makes a new one.
//
// The pool pointer is published and withdrawn under one process-wide lock,
// which also covers every use of the pool from outside its manager (queueing
// from Run, a worker's green light): the teardown withdraws the pointer
// before it frees anything, so no thread ever reaches a freed pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/ExtPtrArrayRc.h"
#include "frame/lvThreadPoolLogFile.h"

class LogBase;
class _clsTaskBase;
class _lvSemaphore;
class _lvThread;

class _lvThreadPool {
public:
    static constexpr uint32_t kValidWord = 0xDEFE2276;

    virtual ~_lvThreadPool();
    _lvThreadPool(const _lvThreadPool&) = delete;
    _lvThreadPool& operator=(const _lvThreadPool&) = delete;

    // Queues a task on the pool, making the pool on first use; the errors of
    // making the pool and of queueing go to log. True exactly when the task
    // was queued (it then runs or is canceled by the pool).
    static bool runOnPool(_clsTaskBase* task, LogBase& log);
    // Stops and destroys the pool and forgets the log path; the pool is
    // pristine afterwards. fast shortens the waiting steps.
    static void finalizeThreadPool(bool fast);
    // The same in two halves, for the process teardown, which waits for
    // running tasks (still told to abort) and logs about them before the log
    // path goes. Nothing happens on a pristine pool.
    static void stopThreadPool(bool fast);
    static void finishFinalization(bool fast);
    // Gives the manager of the current pool a green light (after each task).
    static void taskFinished();

    // Whether the pool is pristine: none exists and no flag is set.
    static bool isPristine();
    // The MaxThreads setting, clamped to 1..500.
    static void setMaxThreads(int n);
    static int getMaxThreads() { return m_threadPoolSize.load(); }

    // ---- Process-wide state ----
    static std::atomic<_lvThreadPool*> m_threadPool;
    static std::atomic<bool> m_threadPoolInitializing;
    static std::atomic<bool> m_threadPoolInitialized;
    // Set for the manager thread's whole run, its teardown of the pool
    // included.
    static std::atomic<bool> m_threadPoolRunning;
    static std::atomic<bool> m_threadPoolDestructing;
    static std::atomic<int> m_threadPoolSize;

private:
    friend struct ThreadPoolTestAccess;
    _lvThreadPool();

    bool isValidPool() const { return m_poolValidity == kValidWord; }

    // Made under the process-wide lock; null with the reason logged.
    static _lvThreadPool* checkCreateThreadPool(LogBase& log);
    bool queueNewTask(_clsTaskBase* task, LogBase& log);
    static void* managerThreadProc(void* pool);
    void runManager();

    enum StepResult { kStepDone, kStepNothingToDo, kStepFailed };
    // Hands the oldest waiting task to a worker.
    StepResult dispatchStep();
    _lvThread* chooseWorker(bool& failed);
    _lvThread* makeWorker();
    _clsTaskBase* popWaitingTask();
    // Retires at most one worker idle for more than a minute.
    void idleCheck();

    // Withdraws the pool, shuts it down and destroys it; only the first of
    // several callers finds a pool to tear down.
    static void teardown();
    void shutdown();

    uint32_t m_poolValidity;
    _lvSemaphore* m_semaphore;  // owned: the manager's green light
    std::atomic<bool> m_shutdownRequested;
    bool m_shutdownComplete;
    int32_t m_nextWorkerNumber;
    // Guards the workers and the queue. The pool's own lock stays a real
    // lock even when the process has asked for single-threaded locking: its
    // threads are its own.
    std::mutex m_lock;
    ExtPtrArrayRc m_workers;  // _lvThread, one reference each
    // The queue, oldest first, through the tasks' own link; one reference
    // held per task.
    _clsTaskBase* m_queueHead;
    _clsTaskBase* m_queueTail;
    int32_t m_numWaiting;
    _lvThreadPoolLogFile m_poolLog;
};
