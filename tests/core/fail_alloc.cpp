// Replaces the nothrow allocation functions and the array release of the test
// program. Every call goes on to the next definition (the sanitizer's or the
// C++ runtime's), found with dlsym, so the sanitizers keep checking every
// allocation. The library's byte blocks are weak functions, replaced here by
// the same calls of the malloc family with the same checks.
#include "FailAlloc.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "core/lvMem.h"

namespace {

thread_local size_t t_failFrom = SIZE_MAX;
thread_local size_t t_refused = 0;

// The watched arrays of this thread: a fixed table, since the hooks must not
// allocate.
struct WatchedBlock {
    const void* p;
    size_t n;
};
constexpr size_t kMaxWatched = 64;
thread_local bool t_watching = false;
thread_local WatchedBlock t_watched[kMaxWatched];
thread_local size_t t_released = 0;
thread_local size_t t_releasedWithData = 0;

template <typename Fn>
Fn resolve(std::atomic<Fn>& cache, const char* name) {
    Fn fn = cache.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (!fn) abort();
        cache.store(fn, std::memory_order_release);
    }
    return fn;
}

using NothrowNew = void* (*)(size_t, const std::nothrow_t&) noexcept;
using ArrayDelete = void (*)(void*) noexcept;
using SizedArrayDelete = void (*)(void*, size_t) noexcept;

// Mangled names of the replaced functions: size_t is unsigned long on LP64,
// unsigned int on 32-bit builds.
constexpr bool kLong = std::is_same<size_t, unsigned long>::value;
constexpr const char* kNewNothrow = kLong ? "_ZnwmRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t";
constexpr const char* kNewArrayNothrow = kLong ? "_ZnamRKSt9nothrow_t" : "_ZnajRKSt9nothrow_t";
constexpr const char* kDeleteArray = "_ZdaPv";
constexpr const char* kDeleteArraySized = kLong ? "_ZdaPvm" : "_ZdaPvj";

std::atomic<NothrowNew> g_nextNew{nullptr};
std::atomic<NothrowNew> g_nextNewArray{nullptr};
std::atomic<ArrayDelete> g_nextDeleteArray{nullptr};
std::atomic<SizedArrayDelete> g_nextDeleteArraySized{nullptr};

bool refuse(size_t n) {
    if (n < t_failFrom) return false;
    ++t_refused;
    return true;
}

void remember(void* p, size_t n) {
    if (!t_watching || !p) return;
    for (WatchedBlock& b : t_watched) {
        if (!b.p) {
            b = {p, n};
            return;
        }
    }
}

void inspect(const void* p) {
    if (!t_watching || !p) return;
    for (WatchedBlock& b : t_watched) {
        if (b.p != p) continue;
        const unsigned char* bytes = static_cast<const unsigned char*>(p);
        bool data = false;
        for (size_t i = 0; i < b.n; ++i) data |= bytes[i] != 0;
        ++t_released;
        if (data) ++t_releasedWithData;
        b = {nullptr, 0};
        return;
    }
}

}  // namespace

void* operator new(size_t n, const std::nothrow_t& tag) noexcept {
    if (refuse(n)) return nullptr;
    return resolve(g_nextNew, kNewNothrow)(n, tag);
}

void* operator new[](size_t n, const std::nothrow_t& tag) noexcept {
    if (refuse(n)) return nullptr;
    void* p = resolve(g_nextNewArray, kNewArrayNothrow)(n, tag);
    remember(p, n);
    return p;
}

void operator delete[](void* p) noexcept {
    inspect(p);
    resolve(g_nextDeleteArray, kDeleteArray)(p);
}

void operator delete[](void* p, size_t n) noexcept {
    inspect(p);
    resolve(g_nextDeleteArraySized, kDeleteArraySized)(p, n);
}

unsigned char* lvNewBlock(unsigned n) {
    if (n == 0 || refuse(n)) return nullptr;
    void* p = malloc(n);
    remember(p, n);
    return static_cast<unsigned char*>(p);
}

unsigned char* lvResizeBlock(void* p, unsigned n) {
    if (n == 0 || refuse(n)) return nullptr;
    // Resizing may move the bytes and leave them behind in released memory,
    // so it counts as releasing the old block.
    inspect(p);
    void* q = realloc(p, n);
    remember(q ? q : p, n);
    return static_cast<unsigned char*>(q);
}

void lvFreeBlock(void* p) {
    inspect(p);
    free(p);
}

namespace lvtest {

FailAllocScope::FailAllocScope(size_t minBytes) : m_previousLimit(t_failFrom), m_refusedAtStart(t_refused) {
    t_failFrom = minBytes;
}

FailAllocScope::~FailAllocScope() { t_failFrom = m_previousLimit; }

size_t FailAllocScope::refused() const { return t_refused - m_refusedAtStart; }

ReleaseWatch::ReleaseWatch() {
    for (WatchedBlock& b : t_watched) b = {nullptr, 0};
    t_released = 0;
    t_releasedWithData = 0;
    t_watching = true;
}

ReleaseWatch::~ReleaseWatch() { t_watching = false; }

size_t ReleaseWatch::released() const { return t_released; }

size_t ReleaseWatch::releasedWithData() const { return t_releasedWithData; }

}  // namespace lvtest
