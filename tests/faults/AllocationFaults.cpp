// The allocators of the fault suite: once armed, the Nth allocation fails
// (a throwing new throws std::bad_alloc, a nothrow one and the library's
// byte blocks return null).
#include "AllocationFaults.h"

#ifdef LV_LEAK_CHECK
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/lvMem.h"

namespace {

std::atomic<long> g_count{0};   // allocations since arming
std::atomic<long> g_failAt{0};  // the allocation that fails; 0: none
std::atomic<bool> g_armed{false};
thread_local bool t_exempt = false;  // this thread's allocations are not counted

// True for the one allocation that must fail.
bool failNow() {
    if (!g_armed.load(std::memory_order_relaxed) || t_exempt) return false;
    const long n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool fail = n == g_failAt.load(std::memory_order_relaxed);
#ifdef LV_LEAK_CHECK
    if (fail && getenv("LV_FAULTS_TRACE")) __sanitizer_print_stack_trace();
#endif
    return fail;
}

void* allocate(size_t n) { return std::malloc(n ? n : 1); }

}  // namespace

void* operator new(size_t n) {
    void* p = failNow() ? nullptr : allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) {
    void* p = failNow() ? nullptr : allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return failNow() ? nullptr : allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return failNow() ? nullptr : allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The library's byte blocks (weak in the library, so these take their place).
unsigned char* lvNewBlock(unsigned n) {
    if (n == 0 || failNow()) return nullptr;
    return static_cast<unsigned char*>(std::malloc(n));
}
unsigned char* lvResizeBlock(void* p, unsigned n) {
    if (n == 0 || failNow()) return nullptr;
    return static_cast<unsigned char*>(std::realloc(p, n));
}
void lvFreeBlock(void* p) { std::free(p); }

Armed::Armed(long failAt) {
    g_count = 0;
    g_failAt = failAt;
    g_armed = true;
}

Armed::~Armed() {
    g_armed = false;
    t_exempt = false;
}

void Armed::otherThreadsOnly() { t_exempt = true; }

long Armed::count() const { return g_count.load(); }
