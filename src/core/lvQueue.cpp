#include "core/lvQueue.h"

#include <new>

#include "core/LumvekObject.h"
#include "core/OptThreadSafeLock.h"

QueuedObject* QueuedObject::createNewObject(LumvekObject* obj) { return new (std::nothrow) QueuedObject(obj); }

unsigned QueuedObject::memoryUsage() const {
    unsigned bytes = static_cast<unsigned>(sizeof(QueuedObject));
    if (m_object && m_object->isValidLumvekObject()) bytes += m_object->heapUsage();
    return bytes;
}

_lvQueue::~_lvQueue() {
    OptThreadSafeLock lock(*this);
    while (QueuedObject* node = unlinkHead()) delete node;
}

QueuedObject* _lvQueue::unlinkHead() {
    QueuedObject* node = m_head;
    if (!node) return nullptr;
    m_head = node->getPrevious();
    if (!m_head) m_tail = nullptr;
    return node;
}

bool _lvQueue::push(LumvekObject* obj) {
    QueuedObject* node = QueuedObject::createNewObject(obj);
    if (!node) return false;
    OptThreadSafeLock lock(*this);
    if (m_tail) {
        m_tail->setPrevious(node);
    } else {
        m_head = node;
    }
    m_tail = node;
    return true;
}

LumvekObject* _lvQueue::pop() {
    QueuedObject* node;
    {
        OptThreadSafeLock lock(*this);
        node = unlinkHead();
    }
    if (!node) return nullptr;
    LumvekObject* obj = node->getObject();
    delete node;
    return obj;
}

LumvekObject* _lvQueue::peek() {
    OptThreadSafeLock lock(*this);
    return m_head ? m_head->getObject() : nullptr;
}

bool _lvQueue::hasObjects() {
    OptThreadSafeLock lock(*this);
    return m_head != nullptr;
}

int _lvQueue::queueSize() {
    OptThreadSafeLock lock(*this);
    int n = 0;
    for (const QueuedObject* node = m_head; node; node = node->getPrevious()) ++n;
    return n;
}

void _lvQueue::discard() {
    QueuedObject* node;
    {
        OptThreadSafeLock lock(*this);
        node = unlinkHead();
    }
    delete node;
}

unsigned _lvQueue::heapUsage() {
    OptThreadSafeLock lock(*this);
    unsigned bytes = 0;
    for (const QueuedObject* node = m_head; node; node = node->getPrevious()) bytes += node->memoryUsage();
    return bytes;
}
