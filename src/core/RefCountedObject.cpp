#include "core/RefCountedObject.h"

#include <new>

#include "core/lvFault.h"

RefCountedObject::~RefCountedObject() {
    if (m_rcMagic == kValidWord && m_refCount.load(std::memory_order_relaxed) == 0)
        lvClearValidWord(m_rcMagic);
    else
        lvfault::badObject(nullptr);  // a bad word, or deleted while still referenced
}

RefCountedObject* RefCountedObject::incRefCount() {
    if (m_rcMagic != kValidWord)
        lvfault::badObject(nullptr);
    else
        m_refCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

int RefCountedObject::decRefCountBase(unsigned n) {
    if (m_rcMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return 0;
    }
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    if (n == 0) return count;
    if (n > kMaxRelease) {
        lvfault::badObject(nullptr);
        return count;
    }
    const int32_t release = static_cast<int32_t>(n);
    for (;;) {
        if (count <= 0) {
            lvfault::badObject(nullptr);
            return 0;
        }
        const int32_t next = count > release ? count - release : 0;
        // Release order publishes this holder's writes; the thread that
        // brings the count to 0 acquires them all before deleting.
        if (m_refCount.compare_exchange_weak(count, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            if (next > 0) return next;
            delete this;
            return 0;
        }
    }
}

int RefCountedObject::getRefCount() const {
    if (m_rcMagic != kValidWord) {
        lvfault::badObject(nullptr);
        return 0;
    }
    return m_refCount.load(std::memory_order_relaxed);
}

RefCountedObjectOwner::RefCountedObjectOwner(RefCountedObject* p) : m_held(p) {
    if (p) p->incRefCount();
}

RefCountedObjectOwner::~RefCountedObjectOwner() {
    if (m_held) m_held->decRefCountBase(1);
    m_held = nullptr;
}

RefCountedObjectOwner* RefCountedObjectOwner::createRcOwner(RefCountedObject* p) {
    RefCountedObjectOwner* owner = new (std::nothrow) RefCountedObjectOwner();
    if (owner) owner->m_held = p;
    return owner;
}

_lvWeakPtr* _lvWeakPtr::createNewObject(void* target) {
    _lvWeakPtr* wp = new (std::nothrow) _lvWeakPtr(target);
    if (wp) wp->incRefCount();
    return wp;
}

_lvWeakPtr::~_lvWeakPtr() { m_target = nullptr; }

void* _lvWeakPtr::lockPointer() {
    enterCriticalSection();
    void* target = m_target;
    if (!target) leaveCriticalSection();
    return target;
}

void _lvWeakPtr::unlockPointer() { leaveCriticalSection(); }

void _lvWeakPtr::setPointer(void* target) {
    CritSecExitor lock(this);
    m_target = target;
}

UseCountedObject::~UseCountedObject() {
    if (m_useCount != 0) {
        lvfault::badObject(nullptr);
        m_useCount = 0;
    }
}

void UseCountedObject::incUseCount() {
    CritSecExitor lock(this);
    ++m_useCount;
}

void UseCountedObject::decUseCount() {
    CritSecExitor lock(this);
    if (m_useCount > 0) --m_useCount;
}

int UseCountedObject::getUseCount() {
    CritSecExitor lock(this);
    return m_useCount;
}

UseCountedObjectOwner::~UseCountedObjectOwner() {
    if (m_held) m_held->decUseCount();
    m_held = nullptr;
}
