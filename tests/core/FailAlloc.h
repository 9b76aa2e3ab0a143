// Test-only hooks into the library's allocations, which all use the nothrow
// forms of operator new and release arrays with delete[], or the byte blocks
// of core/lvMem.h.
#pragma once

#include <cstddef>

namespace lvtest {

// While a FailAllocScope lives, nothrow allocations of at least minBytes made
// on the creating thread return null.
class FailAllocScope {
public:
    explicit FailAllocScope(size_t minBytes);
    ~FailAllocScope();
    FailAllocScope(const FailAllocScope&) = delete;
    FailAllocScope& operator=(const FailAllocScope&) = delete;

    // Allocations refused since the scope began.
    size_t refused() const;

private:
    size_t m_previousLimit;
    size_t m_refusedAtStart;
};

// While a ReleaseWatch lives, arrays allocated on the creating thread are
// remembered, and when one is released (delete[], lvFreeBlock, or a resize
// that may move it) its bytes are checked.
class ReleaseWatch {
public:
    ReleaseWatch();
    ~ReleaseWatch();
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

    // Watched arrays released so far, and how many of them held a non-zero
    // byte when they were released.
    size_t released() const;
    size_t releasedWithData() const;
};

}  // namespace lvtest
