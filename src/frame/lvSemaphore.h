// A counting semaphore with a timed wait: the wake-up signal ("green light")
// of the thread pool's threads and of the stream buffers.
//
// At most nine green lights are ever pending: a thread that is woken handles
// everything that is waiting, so more signals would only wake it for
// nothing.
#pragma once

#ifndef _WIN32
#include <semaphore.h>
#endif

#include <atomic>
#include <cstdint>

class LogBase;

class _lvSemaphore {
public:
    static constexpr uint32_t kValidWord = 0x57CBF2E1;
    static constexpr int kMaxPending = 9;

    virtual ~_lvSemaphore();
    _lvSemaphore(const _lvSemaphore&) = delete;
    _lvSemaphore& operator=(const _lvSemaphore&) = delete;

    // A process-private semaphore whose count starts at 1 when initial is 1
    // and at 0 otherwise; null (with the reason logged) on failure.
    static _lvSemaphore* createNewSemaphore(int initial, LogBase& log);

    // Waits up to ms milliseconds for a green light. False with timedOut set
    // when the time ran out; false (logged) when the wait itself failed.
    bool waitForGreenLight(unsigned ms, bool& timedOut, LogBase& log);
    // True also when the light was dropped because nine are already pending.
    bool giveGreenLight(LogBase& log);

    bool isValidSemaphore() const { return m_semValidity == kValidWord; }
    int pendingCount() const { return m_pendingCount.load(std::memory_order_relaxed); }

private:
    friend struct ThreadPoolTestAccess;
    _lvSemaphore() : m_semValidity(kValidWord), m_initialised(false), m_pendingCount(0) {}

    uint32_t m_semValidity;
    bool m_initialised;
#ifdef _WIN32
    void* m_sem;  // the semaphore's handle
#else
    sem_t m_sem;
#endif
    std::atomic<int> m_pendingCount;
};
