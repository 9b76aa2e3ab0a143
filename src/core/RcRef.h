// One reference to a RefCountedObject held for a scope, so that a return or
// an exception on any path releases it.
#pragma once

#include <utility>

template <class T>
class RcRef {
public:
    RcRef() : m_p(nullptr) {}
    // Adopts a reference the caller already holds (as a dequeue returns).
    explicit RcRef(T* adopted) : m_p(adopted) {}
    ~RcRef() { reset(); }
    RcRef(RcRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    RcRef& operator=(RcRef&& other) noexcept {
        if (this != &other) {
            reset();
            std::swap(m_p, other.m_p);
        }
        return *this;
    }
    RcRef(const RcRef&) = delete;
    RcRef& operator=(const RcRef&) = delete;

    // Takes a new reference on p (which may be null).
    static RcRef share(T* p) {
        if (p) p->incRefCount();
        return RcRef(p);
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void reset() {
        if (m_p) m_p->decRefCount();
        m_p = nullptr;
    }

private:
    T* m_p;
};
