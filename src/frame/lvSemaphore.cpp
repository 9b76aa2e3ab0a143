#include "frame/lvSemaphore.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "core/LumvekObject.h"
#include "core/LogBase.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/lvWin32.h"
#endif

// The system's semaphore: POSIX, or a Windows semaphore object.
namespace {

#ifdef _WIN32
using SemHandle = void*;

bool semInit(SemHandle& sem, unsigned count) {
    sem = CreateSemaphoreW(nullptr, static_cast<LONG>(count), 0x7fffffff, nullptr);
    return sem != nullptr;
}
void semDestroy(SemHandle& sem) { CloseHandle(sem); }
bool semPost(SemHandle& sem) { return ReleaseSemaphore(sem, 1, nullptr) != 0; }
// 1 on a green light, 0 when the time ran out, -1 on failure.
int semWait(SemHandle& sem, unsigned ms) {
    const DWORD rc = WaitForSingleObject(sem, ms);
    return rc == WAIT_OBJECT_0 ? 1 : rc == WAIT_TIMEOUT ? 0 : -1;
}
void logSemError(LogBase& log) { lvLogLastWindowsError(log); }
#else
using SemHandle = sem_t;

bool semInit(SemHandle& sem, unsigned count) { return sem_init(&sem, 0, count) == 0; }
void semDestroy(SemHandle& sem) { sem_destroy(&sem); }
bool semPost(SemHandle& sem) { return sem_post(&sem) == 0; }
int semWait(SemHandle& sem, unsigned ms) {
    // The deadline is on the monotonic clock, so setting the wall clock
    // neither cuts a wait short nor stretches it.
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&sem, CLOCK_MONOTONIC, &deadline) == 0) return 1;
        if (errno == EINTR) continue;
        return errno == ETIMEDOUT ? 0 : -1;
    }
}
void logSemError(LogBase& log) { log.LogLastErrorOS(); }
#endif

}  // namespace

_lvSemaphore::~_lvSemaphore() {
    if (m_semValidity != kValidWord) return;
    if (m_initialised) semDestroy(m_sem);
    m_initialised = false;
    lvClearValidWord(m_semValidity);
}

_lvSemaphore* _lvSemaphore::createNewSemaphore(int initial, LogBase& log) {
    _lvSemaphore* s = new (std::nothrow) _lvSemaphore();
    if (!s) return nullptr;
    const unsigned count = initial == 1 ? 1 : 0;
    if (!semInit(s->m_sem, count)) {
        logSemError(log);
        log.LogError("Failed to initialize semaphore.");
        delete s;
        return nullptr;
    }
    s->m_initialised = true;
    s->m_pendingCount.store(static_cast<int>(count));
    return s;
}

bool _lvSemaphore::waitForGreenLight(unsigned ms, bool& timedOut, LogBase& log) {
    if (!isValidSemaphore()) return false;
    timedOut = false;
    if (!m_initialised) {
        log.LogError("No semaphore.");
        return false;
    }
    const int rc = semWait(m_sem, ms);
    if (rc == 1) {
        m_pendingCount.fetch_sub(1);
        return true;
    }
    if (rc == 0) {
        timedOut = true;
        return false;
    }
    logSemError(log);
    log.LogError("Failed to wait on semaphore.");
    return false;
}

bool _lvSemaphore::giveGreenLight(LogBase& log) {
    if (!isValidSemaphore()) return false;
    // Reserve a pending slot first, so that racing givers never push the
    // count past the cap.
    int pending = m_pendingCount.load();
    do {
        if (pending >= kMaxPending) return true;
    } while (!m_pendingCount.compare_exchange_weak(pending, pending + 1));
    if (!m_initialised) {
        m_pendingCount.fetch_sub(1);
        log.LogError("No semaphore.");
        return false;
    }
    if (!semPost(m_sem)) {
        m_pendingCount.fetch_sub(1);
        logSemError(log);
        log.LogError("Failed to release semaphore.");
        return false;
    }
    return true;
}
