// First-in first-out queue of object pointers. It never deletes what it
// holds. Lockless until makeThreadSafe; then every operation takes the lock.
#pragma once

#include "core/LumvekCritSec.h"

class LumvekObject;

// One queued object and the link to the node queued after it.
class QueuedObject {
public:
    static QueuedObject* createNewObject(LumvekObject* obj);
    virtual ~QueuedObject() { clearQueuedObject(); }
    QueuedObject(const QueuedObject&) = delete;
    QueuedObject& operator=(const QueuedObject&) = delete;

    LumvekObject* getObject() const { return m_object; }
    void setObject(LumvekObject* obj) { m_object = obj; }
    // The node queued after this one.
    QueuedObject* getPrevious() const { return m_previous; }
    void setPrevious(QueuedObject* node) { m_previous = node; }
    void clearQueuedObject() {
        m_previous = nullptr;
        m_object = nullptr;
    }
    // The node itself plus the queued object's heap bytes.
    unsigned memoryUsage() const;

private:
    explicit QueuedObject(LumvekObject* obj) : m_previous(nullptr), m_object(obj) {}

    QueuedObject* m_previous;
    LumvekObject* m_object;
};

class _lvQueue : public OptThreadSafe {
public:
    _lvQueue() : m_head(nullptr), m_tail(nullptr) {}
    ~_lvQueue() override;

    bool push(LumvekObject* obj);
    // The head object, which the caller now owns; null when empty.
    LumvekObject* pop();
    LumvekObject* peek();
    bool hasObjects();
    int queueSize();
    // Drops the head node without touching its object.
    void discard();
    unsigned heapUsage();

private:
    QueuedObject* unlinkHead();

    QueuedObject* m_head;
    QueuedObject* m_tail;
};
