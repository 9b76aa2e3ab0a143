// One worker thread of the thread pool. The pool hands it a task and a green
// light; it runs the task, tells the pool, and waits for the next. The thread
// holds its own reference to this object while it runs, so a worker that the
// pool let go (retired, or still busy at shutdown) finishes safely.
//
// Fields that the pool and the thread both touch are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/RefCountedObject.h"
#include "frame/lvThreadPoolLogFile.h"

class _clsTaskBase;
class _lvSemaphore;

// Starts a detached thread with the given stack size; false when it cannot
// be started.
bool lvStartDetachedThread(void* (*proc)(void*), void* arg, size_t stackBytes);

class _lvThread : public RefCountedObject {
public:
    static constexpr uint32_t kValidWord = 0x9105D3BB;

    enum State {
        kStateMade = 0,
        kStateLoopLeft = 1,
        kStateDestroyed = 2,
        kStateRunningTask = 3,
        kStateWaiting = 4,
        kStateAwake = 5
    };

    ~_lvThread() override;

    // A worker with its semaphore (one reference, the caller's); null on
    // failure, logged in the pool's log.
    static _lvThread* createNewObject(int workerNumber);

    // Starts the detached thread, which takes a reference of its own.
    bool startThread();
    bool hasStarted() const { return m_started.load(); }

    bool isValidThread() const { return m_threadValidity == kValidWord; }
    // Valid and holding a task.
    bool isBusy() const { return isValidThread() && m_currentTask.load() != nullptr; }
    // Free to take a task: valid, started, not told to exit, holding none,
    // and waiting for a green light or about to.
    bool isIdle() const;
    int workerNumber() const { return m_workerNumber; }
    int workerState() const { return m_workerState.load(); }
    // When its last task ended; 0 if it never ran one.
    uint32_t lastTaskEndTick() const { return m_lastTaskEndTick.load(); }

    // Takes over the caller's reference to task and gives a green light;
    // false (the task released) when a task is already held or the light
    // cannot be given.
    bool giveTask(_clsTaskBase* task);
    // Makes the thread leave its loop at its next wake, and wakes it.
    void requestExit();

private:
    explicit _lvThread(int workerNumber);

    static void* workerThreadProc(void* worker);
    void runLoop();
    // Runs the held task (or refuses it) and releases it.
    void runCurrentTask();
    // Gives state 5 to the held task and releases it.
    void cancelCurrentTask();
    // A worker line, with the held task's user data as the extra text.
    void logLine(const char* text);

    uint32_t m_threadValidity;
    _lvThreadPoolLogFile m_threadLog;
    std::atomic<_clsTaskBase*> m_currentTask;  // one reference held
    _lvSemaphore* m_semaphore;                 // owned
    int32_t m_workerNumber;
    std::atomic<bool> m_exitRequested;
    std::atomic<bool> m_exited;
    std::atomic<bool> m_started;
    std::atomic<uint32_t> m_lastTaskEndTick;
    std::atomic<int> m_workerState;
};
