#include "frame/lvThread.h"

#include <pthread.h>

#include <new>

#include "core/XString.h"
#include "frame/_clsTaskBase.h"
#include "frame/lvSemaphore.h"
#include "frame/lvThreadPool.h"
#include "platform/Psdk.h"

namespace {

// Tasks run protocol and parser code of any depth, so a worker keeps the
// usual 8 MiB stack where the address space allows; a 32-bit process with
// up to 500 workers cannot reserve that much.
constexpr size_t kWorkerStackBytes = sizeof(void*) >= 8 ? 8u << 20 : 2u << 20;

}  // namespace

bool lvStartDetachedThread(void* (*proc)(void*), void* arg, size_t stackBytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackBytes) pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t id;
    const bool started = pthread_create(&id, &attr, proc, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

_lvThread::_lvThread(int workerNumber)
    : m_threadValidity(kValidWord), m_currentTask(nullptr), m_semaphore(nullptr), m_workerNumber(workerNumber),
      m_exitRequested(false), m_exited(false), m_started(false), m_lastTaskEndTick(0), m_workerState(kStateMade) {}

_lvThread::~_lvThread() {
    if (!isValidThread()) return;
    delete m_semaphore;
    m_semaphore = nullptr;
    m_workerState.store(kStateDestroyed);
    lvClearValidWord(m_threadValidity);
}

_lvThread* _lvThread::createNewObject(int workerNumber) {
    _lvThread* w = new (std::nothrow) _lvThread(workerNumber);
    if (!w) return nullptr;
    w->incRefCount();
    w->m_threadLog.logString(workerNumber, "New thread.", nullptr);
    w->m_semaphore = _lvSemaphore::createNewSemaphore(0, w->m_threadLog);
    if (!w->m_semaphore) {
        w->m_threadLog.logString(workerNumber, "Failed to create semaphore.", nullptr);
        w->decRefCount();
        return nullptr;
    }
    return w;
}

bool _lvThread::startThread() {
    incRefCount();
    if (lvStartDetachedThread(workerThreadProc, this, kWorkerStackBytes)) return true;
    decRefCount();
    return false;
}

bool _lvThread::isIdle() const {
    if (!isValidThread() || !m_started.load() || m_exitRequested.load()) return false;
    if (m_currentTask.load()) return false;
    const int state = m_workerState.load();
    // A worker that has just finished a task is about to wait again; a green
    // light given now is taken by that wait.
    return state == kStateWaiting || state == kStateAwake;
}

bool _lvThread::giveTask(_clsTaskBase* task) {
    _clsTaskBase* none = nullptr;
    if (!m_currentTask.compare_exchange_strong(none, task)) {
        task->decRefCount();
        m_threadLog.logString(m_workerNumber, "Task already exists!", nullptr);
        return false;
    }
    if (!m_semaphore->giveGreenLight(m_threadLog)) {
        // The task stays with the worker, which finds it at its next wake.
        m_threadLog.logString(m_workerNumber, "Failed to give green light.", nullptr);
        return false;
    }
    return true;
}

void _lvThread::requestExit() {
    m_exitRequested.store(true);
    if (m_semaphore) m_semaphore->giveGreenLight(m_threadLog);
}

void* _lvThread::workerThreadProc(void* worker) {
    _lvThread* w = static_cast<_lvThread*>(worker);
    w->runLoop();
    // The reference startThread took for this thread.
    w->decRefCount();
    return nullptr;
}

void _lvThread::logLine(const char* text) {
    if (!_lvThreadPoolLogFile::hasLogPath()) return;
    // Only this thread lets go of the held task, so it stays alive here.
    _clsTaskBase* task = m_currentTask.load();
    if (task && task->isValidTask()) {
        XString userData;
        task->get_UserData(userData);
        m_threadLog.logString(m_workerNumber, text, userData.getUtf8());
    } else {
        m_threadLog.logString(m_workerNumber, text, nullptr);
    }
}

void _lvThread::runLoop() {
    logLine("Thread loop starting...");
    m_started.store(true);
    for (;;) {
        if (m_exitRequested.load()) break;
        if (!_lvThreadPool::m_threadPool.load()) {
            logLine("The threadPool thread is gone...");
            m_exitRequested.store(true);
            cancelCurrentTask();
            break;
        }
        logLine("Waiting for green light...");
        m_workerState.store(kStateWaiting);
        bool timedOut = false;
        const bool lit = m_semaphore->waitForGreenLight(1000, timedOut, m_threadLog);
        m_workerState.store(kStateAwake);
        if (!lit && !timedOut) m_exitRequested.store(true);
        if (m_exitRequested.load()) {
            cancelCurrentTask();
            break;
        }
        if (!m_currentTask.load()) {
            if (lit) logLine("Received green light, but there is nothing to do...");
            continue;
        }
        runCurrentTask();
        uint32_t now = Psdk::getTickCount();
        m_lastTaskEndTick.store(now ? now : 1);
        if (m_exitRequested.load()) {
            logLine("Noticed exit-thread signal.");
            break;
        }
        _lvThreadPool::taskFinished();
    }
    m_workerState.store(kStateLoopLeft);
    logLine("Exiting thread procedure.");
    m_exited.store(true);
}

void _lvThread::cancelCurrentTask() {
    logLine("Noticed exit-thread signal.");
    _clsTaskBase* task = m_currentTask.load();
    if (!task) return;
    if (task->isValidTask()) {
        logLine("Canceled task because thread has been told to exit.");
        task->markCanceled();
        task->decRefCount();
    }
    m_currentTask.store(nullptr);
}

void _lvThread::runCurrentTask() {
    _clsTaskBase* task = m_currentTask.load();
    if (!task->isValidTask()) {
        // Not a task any more: nothing of it may be touched.
        m_currentTask.store(nullptr);
        return;
    }
    const int state = task->get_StatusInt();
    if (state != _clsTaskBase::kStatusQueued || task->isCanceled()) {
        m_threadLog.logData(m_workerNumber, "cannotRunTaskInState", _clsTaskBase::statusText(state));
        if (task->isCanceled() && state != _clsTaskBase::kStatusCanceled) task->markCanceled();
    } else {
        logLine("Calling task function...");
        m_workerState.store(kStateRunningTask);
        // The task records a failure of its method itself; what escapes the
        // task's own bookkeeping ends the task here, not the application,
        // and its waiters are released.
        try {
            task->callTaskFunction(nullptr);
        } catch (...) {
            logLine("The task function ended on an internal error.");
            task->markCanceled();
        }
        m_threadLog.logData(0, "taskStatus", _clsTaskBase::statusText(task->get_StatusInt()));
    }
    m_currentTask.store(nullptr);
    task->decRefCount();
}
