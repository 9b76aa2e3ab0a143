#include "frame/lvSemaphore.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "core/LumvekObject.h"
#include "core/LogBase.h"

_lvSemaphore::~_lvSemaphore() {
    if (m_semValidity != kValidWord) return;
    if (m_initialised) sem_destroy(&m_sem);
    m_initialised = false;
    lvClearValidWord(m_semValidity);
}

_lvSemaphore* _lvSemaphore::createNewSemaphore(int initial, LogBase& log) {
    _lvSemaphore* s = new (std::nothrow) _lvSemaphore();
    if (!s) return nullptr;
    const unsigned count = initial == 1 ? 1 : 0;
    if (sem_init(&s->m_sem, 0, count) != 0) {
        log.LogLastErrorOS();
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
        if (sem_clockwait(&m_sem, CLOCK_MONOTONIC, &deadline) == 0) {
            m_pendingCount.fetch_sub(1);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == ETIMEDOUT) {
            timedOut = true;
            return false;
        }
        log.LogLastErrorOS();
        log.LogError("Failed to wait on semaphore.");
        return false;
    }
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
    if (sem_post(&m_sem) != 0) {
        m_pendingCount.fetch_sub(1);
        log.LogLastErrorOS();
        log.LogError("Failed to release semaphore.");
        return false;
    }
    return true;
}
