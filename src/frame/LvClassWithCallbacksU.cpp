#include "lumvek/LvClassWithCallbacksU.h"

#include "core/RefCountedObject.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvBaseProgressU.h"
#include "platform/WeakPtrLock.h"

LvClassWithCallbacksU::LvClassWithCallbacksU()
    : m_eventWeakPtr(nullptr), m_eventKind(0), m_ownsEventObject(false), m_cRouter(nullptr) {}

LvClassWithCallbacksU::~LvClassWithCallbacksU() {
    // The component goes first, so nothing of it fires at an event object
    // that is being deleted.
    releaseImpl();
    LvBaseProgressU* deleted = nullptr;
    if (m_ownsEventObject && m_eventWeakPtr) {
        void* target;
        {
            WeakPtrLock lock(m_eventWeakPtr);
            target = lock.target();
        }
        if (target) {
            m_eventWeakPtr->setPointer(nullptr);
            deleted = static_cast<LvBaseProgressU*>(target);
            delete deleted;
        }
    }
    if (m_cRouter != deleted) delete m_cRouter;
    m_cRouter = nullptr;
    if (m_eventWeakPtr) m_eventWeakPtr->decRefCount();
    m_eventWeakPtr = nullptr;
}

void LvClassWithCallbacksU::registerEventObject(LvBaseProgressU* obj, int kind) {
    _lvWeakPtr* weakPtr = obj ? obj->getProgressImpl() : nullptr;
    if (weakPtr == m_eventWeakPtr) return;
    if (m_eventWeakPtr) m_eventWeakPtr->decRefCount();
    m_eventWeakPtr = nullptr;
    m_eventKind = 0;
    if (!weakPtr) return;
    weakPtr->incRefCount();
    m_eventWeakPtr = weakPtr;
    m_eventKind = kind;
}

LvBaseProgressU* LvClassWithCallbacksU::eventCallbackObject() const {
    WeakPtrLock lock(m_eventWeakPtr);
    return static_cast<LvBaseProgressU*>(lock.target());
}

void LvClassWithCallbacksU::_setEventCallbackObj(void* weakPtr, int kind) {
    auto* p = static_cast<_lvWeakPtr*>(weakPtr);
    if (p == m_eventWeakPtr) return;
    if (m_eventWeakPtr) m_eventWeakPtr->decRefCount();
    m_eventWeakPtr = p;
    m_eventKind = kind;
}

void* LvClassWithCallbacksU::_getEventCallbackObj() { return m_eventWeakPtr; }

void LvWrapperAccess::adoptCRouter(LvClassWithCallbacksU& w, LvBaseProgressU* router) {
    LvBaseProgressU* old = w.m_cRouter;
    w.m_cRouter = router;
    // The new router has replaced the old one's registration.
    if (old != router) delete old;
}
