// The library's recursive lock, its scope guard and the optional lock of
// containers.
//
// While the process-wide switch LogBase::m_singleThreaded is set, entering a
// lock takes nothing. The switch may flip while a lock is held, so every
// release frees only what was really taken: a guard remembers whether its
// entry locked, and a direct leave unlocks only when the calling thread holds
// the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <thread>

class LumvekCritSec {
public:
    static constexpr uint32_t kValidWord = 0xCBCB2903;

    LumvekCritSec();
    virtual ~LumvekCritSec();
    LumvekCritSec(const LumvekCritSec&) = delete;
    LumvekCritSec& operator=(const LumvekCritSec&) = delete;

    static LumvekCritSec* createNewCritSec();

    // True at once while the switch is set; false (unlocked) on a bad
    // validity word; otherwise blocks until locked.
    bool enterCriticalSection();
    // Releases one level of a lock this thread holds; nothing otherwise.
    void leaveCriticalSection();

    bool isValidCritSec() const { return m_csMagic == kValidWord; }

private:
    friend class CritSecExitor;

    // Checks the validity word and blocks until the mutex is taken; false
    // (nothing taken) on a bad word.
    bool lockMutex();
    // Locks unless the switch is set; true when the mutex was really taken.
    bool lockIfThreaded();
    // Releases one level taken by lockIfThreaded in this thread.
    void unlockTaken();

    uint32_t m_csMagic;
    pthread_mutex_t m_mutex;
    // Owner and depth of the real locks; written only by the thread holding
    // the mutex, read by any thread to learn whether it is the holder.
    std::atomic<std::thread::id> m_owner;
    int32_t m_depth;
};

class CritSecExitor {
public:
    static constexpr uint32_t kValidWord = 0x7521A004;

    CritSecExitor() : m_exitorMagic(kValidWord), m_cs(nullptr), m_locked(false) {}
    explicit CritSecExitor(LumvekCritSec* cs);
    virtual ~CritSecExitor();
    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;

private:
    uint32_t m_exitorMagic;
    LumvekCritSec* m_cs;
    bool m_locked;  // whether the entry really took the mutex
};

// A lock that exists only after makeThreadSafe; until then tsLock and
// tsUnlock do nothing.
class OptThreadSafe {
public:
    OptThreadSafe() : m_optCs(nullptr) {}
    virtual ~OptThreadSafe();
    OptThreadSafe(const OptThreadSafe&) = delete;
    OptThreadSafe& operator=(const OptThreadSafe&) = delete;

    void makeThreadSafe();
    bool isThreadSafe() const { return m_optCs != nullptr; }
    void tsLock();
    void tsUnlock();

private:
    LumvekCritSec* m_optCs;
};
