#include "frame/lvThreadPool.h"

#include <ctime>
#include <new>

#include "frame/_clsTaskBase.h"
#include "frame/lvSemaphore.h"
#include "frame/lvThread.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

std::atomic<_lvThreadPool*> _lvThreadPool::m_threadPool{nullptr};
std::atomic<bool> _lvThreadPool::m_threadPoolInitializing{false};
std::atomic<bool> _lvThreadPool::m_threadPoolInitialized{false};
std::atomic<bool> _lvThreadPool::m_threadPoolRunning{false};
std::atomic<bool> _lvThreadPool::m_threadPoolDestructing{false};
std::atomic<int> _lvThreadPool::m_threadPoolSize{100};

namespace {

// Publishing and withdrawing the pool, and every use of it from outside its
// manager thread. Constant-initialised: it exists before the first Run.
std::mutex g_poolPointerLock;

constexpr unsigned kWakeIntervalMs = 1000;
constexpr uint32_t kIdleRetireMs = 60000;
constexpr int kMinWorkersKept = 10;
constexpr uint32_t kShutdownWaitMs = 30000;
constexpr size_t kManagerStackBytes = 512u << 10;
constexpr uint32_t kWorkerStartWaitMs = 1000;

void sleepMicros(long us) {
    struct timespec t;
    t.tv_sec = 0;
    t.tv_nsec = us * 1000L;
    nanosleep(&t, nullptr);
}

}  // namespace

_lvThreadPool::_lvThreadPool()
    : m_poolValidity(kValidWord), m_semaphore(nullptr), m_shutdownRequested(false), m_shutdownComplete(false),
      m_nextWorkerNumber(1), m_queueHead(nullptr), m_queueTail(nullptr), m_numWaiting(0) {}

_lvThreadPool::~_lvThreadPool() {
    if (!isValidPool()) return;
    delete m_semaphore;
    m_semaphore = nullptr;
    m_workers.removeAllObjects();
    while (_clsTaskBase* task = popWaitingTask()) task->decRefCount();
    lvClearValidWord(m_poolValidity);
}

void _lvThreadPool::setMaxThreads(int n) {
    if (n < 1) n = 1;
    if (n > 500) n = 500;
    m_threadPoolSize.store(n);
}

bool _lvThreadPool::isPristine() {
    return !m_threadPool.load() && !m_threadPoolInitializing.load() && !m_threadPoolInitialized.load() &&
           !m_threadPoolRunning.load() && !ProgressMonitor::m_threadPoolFinalizing.load() &&
           !m_threadPoolDestructing.load();
}

// ---- making the pool and queueing ----

bool _lvThreadPool::runOnPool(_clsTaskBase* task, LogBase& log) {
    // Held across making and queueing, so two first Runs make one pool and a
    // teardown cannot free the pool between the two steps.
    std::lock_guard<std::mutex> hold(g_poolPointerLock);
    _lvThreadPool* pool = checkCreateThreadPool(log);
    if (!pool) {
        log.LogError("Failed to get thread pool.");
        return false;
    }
    return pool->queueNewTask(task, log);
}

_lvThreadPool* _lvThreadPool::checkCreateThreadPool(LogBase& log) {
    if (_lvThreadPool* pool = m_threadPool.load()) return pool;
    if (!isPristine()) {
        log.LogError("The thread pool must be in the pristine state to be created.");
        return nullptr;
    }
    m_threadPoolInitializing.store(true);
    _lvThreadPool* pool = new (std::nothrow) _lvThreadPool();
    if (pool) pool->m_semaphore = _lvSemaphore::createNewSemaphore(0, log);
    if (!pool || !pool->m_semaphore) {
        log.LogError("Failed to create semaphore.");
        delete pool;
        m_threadPoolInitializing.store(false);
        return nullptr;
    }
    LogContextExitor ctx(log, "startupThreadPool");
    // Published before the manager starts, so a finalization that comes
    // meanwhile waits for the manager instead of freeing the pool under it.
    m_threadPoolRunning.store(true);
    m_threadPool.store(pool);
    if (!lvStartDetachedThread(managerThreadProc, pool, kManagerStackBytes)) {
        m_threadPool.store(nullptr);
        delete pool;
        m_threadPoolRunning.store(false);
        m_threadPoolInitialized.store(false);
        m_threadPoolInitializing.store(false);
        log.LogError("Failed to start threadPool thread.");
        return nullptr;
    }
    m_threadPoolInitialized.store(true);
    m_threadPoolInitializing.store(false);
    return pool;
}

bool _lvThreadPool::queueNewTask(_clsTaskBase* task, LogBase& log) {
    if (!isValidPool() || !task || !task->isValidTask()) return false;
    if (!m_semaphore) {
        log.LogError("No semaphore for queueing task on thread pool.");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        task->incRefCount();
        task->m_nextQueued = nullptr;
        if (m_queueTail)
            m_queueTail->m_nextQueued = task;
        else
            m_queueHead = task;
        m_queueTail = task;
        ++m_numWaiting;
        task->setTaskStatus(_clsTaskBase::kStatusQueued);
    }
    // The task is queued whatever happens to the green light: the manager
    // wakes by itself within a second and starts it then, so a lost light
    // only delays it and is no failure of the Run.
    if (!m_semaphore->giveGreenLight(log))
        log.LogInfo("The green light to the thread pool thread failed; the task starts at its next wake.");
    return true;
}

_clsTaskBase* _lvThreadPool::popWaitingTask() {
    _clsTaskBase* task = m_queueHead;
    if (!task) return nullptr;
    m_queueHead = task->m_nextQueued;
    if (!m_queueHead) m_queueTail = nullptr;
    task->m_nextQueued = nullptr;
    --m_numWaiting;
    return task;
}

void _lvThreadPool::taskFinished() {
    std::lock_guard<std::mutex> hold(g_poolPointerLock);
    _lvThreadPool* pool = m_threadPool.load();
    if (pool && pool->m_semaphore) pool->m_semaphore->giveGreenLight(pool->m_poolLog);
}

// ---- the manager thread ----

void* _lvThreadPool::managerThreadProc(void* pool) {
    static_cast<_lvThreadPool*>(pool)->runManager();
    // The pool is gone now; only the process-wide flags remain to be reset.
    m_threadPoolInitialized.store(false);
    m_threadPoolInitializing.store(false);
    m_threadPoolRunning.store(false);
    return nullptr;
}

void _lvThreadPool::runManager() {
    m_poolLog.logString(0, "---- Starting threadPool thread ----", nullptr);
    m_poolLog.logDataInt(0, "threadPoolSize", m_threadPoolSize.load());
    while (!m_shutdownRequested.load()) {
        m_poolLog.logString(0, "waiting for green light...", nullptr);
        bool timedOut = false;
        const bool lit = m_semaphore->waitForGreenLight(kWakeIntervalMs, timedOut, m_poolLog);
        if (!lit && !timedOut) {
            m_poolLog.logString(0, "failed to wait for green light...", nullptr);
            break;
        }
        if (m_shutdownRequested.load()) {
            m_poolLog.logString(0, "noticed shutdown signal...", nullptr);
            break;
        }
        // One green light may stand for many tasks (at most nine lights are
        // pending), so every task that can start now is started now.
        StepResult step;
        do {
            step = dispatchStep();
        } while (step == kStepDone && !m_shutdownRequested.load());
        if (step == kStepFailed) {
            m_poolLog.logString(0, "error returned from handling new work...", nullptr);
            break;
        }
        idleCheck();
    }
    m_poolLog.logString(0, "---- Exiting threadPool thread ----", nullptr);
    teardown();
}

_lvThread* _lvThreadPool::makeWorker() {
    m_poolLog.logString(0, "Creating worker thread...", nullptr);
    const int number = m_nextWorkerNumber++;
    _lvThread* worker = _lvThread::createNewObject(number);
    if (!worker) {
        m_poolLog.logString(0, "Failed to create worker thread object.", nullptr);
        return nullptr;
    }
    if (!worker->startThread()) {
        m_poolLog.logString(0, "Failed to start worker thread.", nullptr);
        worker->decRefCount();
        m_poolLog.logString(0, "Waiting for worker thread to start...", nullptr);
        m_poolLog.logString(0, "Worker thread did not start.", nullptr);
        return nullptr;
    }
    m_poolLog.logString(0, "Waiting for worker thread to start...", nullptr);
    // A new thread runs within microseconds; polling finely keeps a burst of
    // first tasks from waiting on the poll, for at most a second in all. The
    // second is measured by the clock: a short sleep can return at once (a
    // Windows sleep counts whole milliseconds).
    const uint32_t start = Psdk::getTickCount();
    while (!worker->hasStarted() && Psdk::getTickCount() - start < kWorkerStartWaitMs) sleepMicros(50);
    m_poolLog.logString(0, "Worker thread started.", nullptr);
    return worker;
}

_lvThread* _lvThreadPool::chooseWorker(bool& failed) {
    failed = false;
    const int n = m_workers.getSize();
    for (int i = 0; i < n; ++i) {
        auto* w = static_cast<_lvThread*>(m_workers.elementAt(i));
        if (w && w->isIdle()) {
            m_poolLog.logString(0, "found idle thread.", nullptr);
            return w;
        }
    }
    const int max = m_threadPoolSize.load();
    if (n >= max) {
        m_poolLog.logString(0, "max number of thread already running.", nullptr);
        m_poolLog.logDataInt(0, "threadPoolSize", max);
        return nullptr;
    }
    _lvThread* worker = makeWorker();
    if (!worker || !m_workers.appendRefCounted(worker)) {
        if (worker) {
            worker->requestExit();
            worker->decRefCount();
        } else {
            m_poolLog.logString(0, "failed to create worker thread.", nullptr);
        }
        failed = true;
        return nullptr;
    }
    return worker;
}

_lvThreadPool::StepResult _lvThreadPool::dispatchStep() {
    _lvThread* worker;
    _clsTaskBase* task;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_queueHead) {
            m_poolLog.logString(0, "No waiting tasks, nothing to do.", nullptr);
            return kStepNothingToDo;
        }
        bool failed = false;
        worker = chooseWorker(failed);
        // A worker that cannot be made now (no memory, no thread) is tried
        // again at the next wake; the queue is kept, not canceled with the
        // pool.
        if (failed) {
            m_poolLog.logString(0, "No worker thread for now; the task waits.", nullptr);
            return kStepNothingToDo;
        }
        // Every worker is busy: the queue waits for the next green light.
        if (!worker) return kStepNothingToDo;
        task = popWaitingTask();
        // The worker stays in the list (and alive) while the lock is free.
        worker->incRefCount();
    }
    RefCountedObjectOwner workerRef;
    workerRef.m_held = worker;

    if (!task->isValidTask()) {
        m_poolLog.logString(0, "Internal error: invalid task object.", nullptr);
        return kStepFailed;
    }
    if (task->isCanceled()) {
        m_poolLog.logString(0, "Task is already canceled, discarding it.", nullptr);
        task->decRefCount();
        return kStepDone;
    }
    m_poolLog.logString(0, "Starting a new task...", nullptr);
    if (!worker->giveTask(task)) {
        m_poolLog.logString(0, "Failed to start task.", nullptr);
        return kStepFailed;
    }
    return kStepDone;
}

void _lvThreadPool::idleCheck() {
    std::lock_guard<std::mutex> hold(m_lock);
    const int n = m_workers.getSize();
    if (n <= kMinWorkersKept) return;
    for (int i = n - 1; i >= 0; --i) {
        auto* w = static_cast<_lvThread*>(m_workers.elementAt(i));
        if (!w || w->isBusy()) continue;
        const uint32_t ended = w->lastTaskEndTick();
        if (ended != 0 && Psdk::getTickCount() - ended > kIdleRetireMs) {
            m_poolLog.logString(0, "Stopping a thread that has been idle for too long...", nullptr);
            w->requestExit();
            m_poolLog.logDataInt(0, "numThreadsLeft", n - 1);
            if (RefCountedObject* removed = m_workers.removeRefCountedAt(i)) removed->decRefCount();
        }
        // Only the last free worker is a candidate.
        return;
    }
}

// ---- ending the pool ----

void _lvThreadPool::teardown() {
    _lvThreadPool* pool;
    {
        std::lock_guard<std::mutex> hold(g_poolPointerLock);
        pool = m_threadPool.exchange(nullptr);
        if (!pool) return;
        m_threadPoolDestructing.store(true);
    }
    pool->shutdown();
    delete pool;
    m_threadPoolDestructing.store(false);
}

void _lvThreadPool::shutdown() {
    std::lock_guard<std::mutex> hold(m_lock);
    const int n = m_workers.getSize();
    m_poolLog.logString(0, "Shutting down thread pool...", nullptr);
    m_poolLog.logDataInt(0, "numExistingThreads", n);
    for (int i = 0; i < n; ++i) {
        auto* w = static_cast<_lvThread*>(m_workers.elementAt(i));
        if (w) w->requestExit();
    }
    m_poolLog.logString(0, "Waiting for existing tasks to finish...", nullptr);
    m_poolLog.logDataInt(0, "numExistingThreads", n);
    const uint32_t start = Psdk::getTickCount();
    bool gaveUp = false;
    for (int i = n - 1; i >= 0 && !gaveUp; --i) {
        auto* w = static_cast<_lvThread*>(m_workers.elementAt(i));
        m_poolLog.logDataInt(0, "threadIndex", i);
        m_poolLog.logDataInt(0, "threadState", w ? w->workerState() : -1);
        while (w && w->isBusy()) {
            if (Psdk::getTickCount() - start > kShutdownWaitMs) {
                gaveUp = true;
                break;
            }
            Psdk::sleepMs(50);
        }
    }
    // A worker still running a task holds its own reference and ends by
    // itself after it, without touching the pool again.
    m_workers.removeAllObjects();
    if (m_numWaiting > 0) {
        m_poolLog.logString(0, "Canceling waiting tasks...", nullptr);
        m_poolLog.logDataInt(0, "numWaitingTasks", m_numWaiting);
        while (_clsTaskBase* task = popWaitingTask()) {
            if (task->isValidTask()) {
                task->markCanceled();
                task->decRefCount();
            }
        }
    }
    Psdk::sleepMs(10);
    m_poolLog.logString(0, "Thread pool shutdown complete.", nullptr);
    m_shutdownComplete = true;
}

void _lvThreadPool::stopThreadPool(bool fast) {
    if (isPristine()) return;
    ProgressMonitor::m_threadPoolFinalizing.store(true);
    {
        std::lock_guard<std::mutex> hold(g_poolPointerLock);
        if (_lvThreadPool* pool = m_threadPool.load()) {
            pool->m_shutdownRequested.store(true);
            pool->m_semaphore->giveGreenLight(pool->m_poolLog);
        }
    }
    const unsigned step = fast ? 3 : 30;
    for (int i = 0; i < 1100 && m_threadPoolRunning.load(); ++i) Psdk::sleepMs(step);
    // A manager that has ended left nothing to tear down; one still running
    // (its shutdown waits for running tasks) tears the pool down itself.
    if (!m_threadPoolRunning.load()) teardown();
}

void _lvThreadPool::finishFinalization(bool fast) {
    if (!ProgressMonitor::m_threadPoolFinalizing.load()) return;
    if (!fast) Psdk::sleepMs(50);
    _lvThreadPoolLogFile::forgetLogPath();
    ProgressMonitor::m_threadPoolFinalizing.store(false);
}

void _lvThreadPool::finalizeThreadPool(bool fast) {
    stopThreadPool(fast);
    finishFinalization(fast);
}
