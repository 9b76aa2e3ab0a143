// Scope guards of the optional lock of OptThreadSafe containers.
#pragma once

#include <functional>

#include "core/LumvekCritSec.h"

class OptThreadSafeLock {
public:
    explicit OptThreadSafeLock(OptThreadSafe& container) : m_container(container) { m_container.tsLock(); }
    ~OptThreadSafeLock() { m_container.tsUnlock(); }
    OptThreadSafeLock(const OptThreadSafeLock&) = delete;
    OptThreadSafeLock& operator=(const OptThreadSafeLock&) = delete;

private:
    OptThreadSafe& m_container;
};

// Holds the locks of two containers, always taken in address order so that
// two threads locking the same pair from either side never deadlock.
class OptThreadSafePairLock {
public:
    OptThreadSafePairLock(OptThreadSafe& a, OptThreadSafe& b) {
        bool aFirst = std::less<const OptThreadSafe*>()(&a, &b);
        m_first = aFirst ? &a : &b;
        m_second = (&a == &b) ? nullptr : (aFirst ? &b : &a);
        m_first->tsLock();
        if (m_second) m_second->tsLock();
    }
    ~OptThreadSafePairLock() {
        if (m_second) m_second->tsUnlock();
        m_first->tsUnlock();
    }
    OptThreadSafePairLock(const OptThreadSafePairLock&) = delete;
    OptThreadSafePairLock& operator=(const OptThreadSafePairLock&) = delete;

private:
    OptThreadSafe* m_first;
    OptThreadSafe* m_second;  // null when both are the same container
};
