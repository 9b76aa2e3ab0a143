// Holds a weak pointer's lock for a scope while its target lives, so the
// target cannot be destroyed during the call, and releases it on every path
// out (a handler that throws included).
#pragma once

#include "core/RefCountedObject.h"

class WeakPtrLock {
public:
    explicit WeakPtrLock(_lvWeakPtr* weakPtr)
        : m_weakPtr(weakPtr), m_target(weakPtr ? weakPtr->lockPointer() : nullptr) {}
    ~WeakPtrLock() {
        if (m_target) m_weakPtr->unlockPointer();
    }
    WeakPtrLock(const WeakPtrLock&) = delete;
    WeakPtrLock& operator=(const WeakPtrLock&) = delete;

    // Null when there is no weak pointer or its target is gone.
    void* target() const { return m_target; }

private:
    _lvWeakPtr* m_weakPtr;
    void* m_target;
};
