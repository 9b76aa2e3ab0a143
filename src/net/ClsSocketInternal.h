// Scopes shared by the socket component's source files.
#pragma once

#include "net/ClsSocket.h"
#include "net/Socket2.h"

class ClsSocket::InUse {
public:
    explicit InUse(ClsSocket& s) : m_s(s) { ++m_s.m_inUse; }
    ~InUse() { --m_s.m_inUse; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    ClsSocket& m_s;
};

class ClsSocket::Busy {
public:
    explicit Busy(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& m_flag;
};

// The selected member of a set, referenced while a forwarded call runs on
// it; empty when calls act on the object itself.
class ClsSocket::Selected {
public:
    explicit Selected(ClsSocket& s) : m_p(s.getSelectorSocket()) {
        if (m_p == &s) m_p = nullptr;
        if (m_p) m_p->incRefCount();
    }
    ~Selected() {
        if (m_p) m_p->decRefCount();
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ClsSocket* operator->() const { return m_p; }
    ClsSocket* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    ClsSocket* m_p;
};

// Forwards the member call to the selected member of a set, if any.
#define LV_SOCKET_FORWARD(call)          \
    do {                                 \
        ClsSocket::Selected sel_(*this); \
        if (sel_) return sel_->call;     \
    } while (0)
