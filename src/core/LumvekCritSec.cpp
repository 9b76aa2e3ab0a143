#include "core/LumvekCritSec.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekObject.h"
#include "core/lvFault.h"

// The mutex is made even while the single-threaded switch is set, so that a
// lock made then still locks once the switch is cleared again.
LumvekCritSec::LumvekCritSec() : m_csMagic(kValidWord), m_owner(std::thread::id()), m_depth(0) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

LumvekCritSec::~LumvekCritSec() {
    if (m_csMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return;
    }
    pthread_mutex_destroy(&m_mutex);
    lvClearValidWord(m_csMagic);
}

LumvekCritSec* LumvekCritSec::createNewCritSec() { return new (std::nothrow) LumvekCritSec(); }

bool LumvekCritSec::lockMutex() {
    if (m_csMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return false;
    }
    pthread_mutex_lock(&m_mutex);
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void LumvekCritSec::unlockTaken() {
    if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
}

bool LumvekCritSec::lockIfThreaded() {
    return !LogBase::m_singleThreaded.load(std::memory_order_relaxed) && lockMutex();
}

bool LumvekCritSec::enterCriticalSection() {
    return LogBase::m_singleThreaded.load(std::memory_order_relaxed) || lockMutex();
}

void LumvekCritSec::leaveCriticalSection() {
    if (m_csMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return;
    }
    // Only the holder's own thread sees its id here; an entry made while the
    // switch was set took nothing and so releases nothing.
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    unlockTaken();
}

CritSecExitor::CritSecExitor(LumvekCritSec* cs) : m_exitorMagic(kValidWord), m_cs(cs), m_locked(false) {
    if (cs) m_locked = cs->lockIfThreaded();
}

CritSecExitor::~CritSecExitor() {
    if (m_exitorMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return;
    }
    if (m_locked) m_cs->unlockTaken();
    m_cs = nullptr;
    m_locked = false;
    lvClearValidWord(m_exitorMagic);
}

OptThreadSafe::~OptThreadSafe() {
    delete m_optCs;
    m_optCs = nullptr;
}

void OptThreadSafe::makeThreadSafe() {
    if (!m_optCs) m_optCs = LumvekCritSec::createNewCritSec();
}

void OptThreadSafe::tsLock() {
    if (m_optCs) m_optCs->enterCriticalSection();
}

void OptThreadSafe::tsUnlock() {
    if (m_optCs) m_optCs->leaveCriticalSection();
}
