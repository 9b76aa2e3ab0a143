// Reference counting, weak pointers and use counts.
//
// Counts are changed from several threads (tasks, event routers, weak
// pointers), so they are atomic; the object's lock is not used for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"

// Shared objects: a new one has count 0 and its creator takes the first
// reference; the release that brings the count to 0 deletes it.
class RefCountedObject : public LumvekCritSec {
public:
    static constexpr uint32_t kValidWord = 0xC64D29EA;
    // A release of more references than this at once is refused.
    static constexpr unsigned kMaxRelease = 10000;

    RefCountedObject() : m_refCount(0), m_rcMagic(kValidWord) {}
    ~RefCountedObject() override;

    RefCountedObject* incRefCount();
    int decRefCount() { return decRefCountBase(1); }
    int decRefCount2() { return decRefCountBase(2); }
    // Releases n references; the count afterwards, 0 when the object was
    // deleted or the release was refused as impossible.
    int decRefCountBase(unsigned n);
    int getRefCount() const;

    bool isValidRefCounted() const { return m_rcMagic == kValidWord; }

private:
    std::atomic<int32_t> m_refCount;
    uint32_t m_rcMagic;
};

// Appends a new reference to obj to v. Room is made first, so that when
// memory runs out (the vector throws) no reference has been taken.
template <class T>
void pushRef(std::vector<T*>& v, T* obj) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : v.size() * 2);
    obj->incRefCount();
    v.push_back(obj);
}

// Holds one reference for a scope or as an element of an object array.
class RefCountedObjectOwner : public NonRefCountedObj {
public:
    RefCountedObjectOwner() : m_held(nullptr) {}
    // Takes a new reference on p (which may be null).
    explicit RefCountedObjectOwner(RefCountedObject* p);
    ~RefCountedObjectOwner() override;
    RefCountedObjectOwner(const RefCountedObjectOwner&) = delete;
    RefCountedObjectOwner& operator=(const RefCountedObjectOwner&) = delete;

    // An owner that adopts the caller's reference to p without taking one;
    // null when memory runs out.
    static RefCountedObjectOwner* createRcOwner(RefCountedObject* p);

    RefCountedObject* m_held;
};

// A lockable back-pointer handed out instead of the target itself. The target
// clears it when it dies; every use locks it, and a null target means the use
// is skipped.
class _lvWeakPtr : public RefCountedObject {
public:
    // A weak pointer with count 1 (the target's reference); null when memory
    // runs out.
    static _lvWeakPtr* createNewObject(void* target);
    ~_lvWeakPtr() override;

    // Non-null: the target, with the lock held until unlockPointer. Null: the
    // target is gone and the lock is free.
    void* lockPointer();
    void unlockPointer();
    // Waits for any use in progress, since it takes the same lock.
    void setPointer(void* target);

private:
    explicit _lvWeakPtr(void* target) : m_target(target) {}

    void* m_target;
};

// A lock with a count of operations in progress, for objects that must not be
// torn down while one runs.
class UseCountedObject : public LumvekCritSec {
public:
    UseCountedObject() : m_useCount(0) {}
    ~UseCountedObject() override;

    void incUseCount();
    void decUseCount();  // never below 0
    int getUseCount();

private:
    int32_t m_useCount;
};

class UseCountedObjectOwner : public NonRefCountedObj {
public:
    UseCountedObjectOwner() : m_held(nullptr) {}
    ~UseCountedObjectOwner() override;
    UseCountedObjectOwner(const UseCountedObjectOwner&) = delete;
    UseCountedObjectOwner& operator=(const UseCountedObjectOwner&) = delete;

    UseCountedObject* m_held;
};
