// Replaces the allocation functions of the test program with the malloc
// family (which the sanitizers still check) and records, while a HeapWatch
// lives, the blocks its thread allocates. The library's byte blocks are weak
// functions, replaced here the same way.
#include "HeapWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/lvMem.h"

namespace {

struct Block {
    const void* p;
    size_t n;
};

// A fixed table, since the hooks must not allocate. Blocks are added only by
// the watching thread, removed by whichever thread releases them.
constexpr size_t kMaxBlocks = 8192;
Block g_blocks[kMaxBlocks];
std::mutex g_lock;
std::atomic<bool> g_active{false};  // set and cleared under g_lock
bool g_overflow = false;
size_t g_remembered = 0;
size_t g_releasedHolding = 0;
std::string g_needles[2];
thread_local bool t_watching = false;

// The scan reads blocks that worker threads may still be touching (a task's
// reference count as the worker lets go), so ThreadSanitizer would report
// it; only the password's bytes matter, and those are never written then.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LV_SCAN_UNCHECKED __attribute__((no_sanitize("thread")))
#endif
#endif
#if !defined(LV_SCAN_UNCHECKED) && defined(__SANITIZE_THREAD__)
#define LV_SCAN_UNCHECKED __attribute__((no_sanitize("thread")))
#endif
#ifndef LV_SCAN_UNCHECKED
#define LV_SCAN_UNCHECKED
#endif

LV_SCAN_UNCHECKED bool holdsNeedle(const Block& b) {
    for (const std::string& needle : g_needles) {
        if (needle.empty() || b.n < needle.size()) continue;
        const auto* bytes = static_cast<const volatile unsigned char*>(b.p);
        const auto* want = reinterpret_cast<const unsigned char*>(needle.data());
        for (size_t i = 0; i + needle.size() <= b.n; ++i) {
            size_t k = 0;
            while (k < needle.size() && bytes[i + k] == want[k]) ++k;
            if (k == needle.size()) return true;
        }
    }
    return false;
}

void remember(void* p, size_t n) {
    if (!t_watching || !p) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_active.load()) return;
    ++g_remembered;
    for (Block& b : g_blocks) {
        if (!b.p) {
            b = {p, n};
            return;
        }
    }
    g_overflow = true;
}

// The size the block was remembered with, 0 when it was not.
size_t forget(const void* p) {
    if (!p || !g_active.load()) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_active.load()) return 0;
    for (Block& b : g_blocks) {
        if (b.p != p) continue;
        const size_t n = b.n;
        if (holdsNeedle(b)) ++g_releasedHolding;
        b = {nullptr, 0};
        return n;
    }
    return 0;
}

void* allocate(size_t n) {
    void* p = malloc(n ? n : 1);
    remember(p, n);
    return p;
}

void release(void* p) {
    forget(p);
    free(p);
}

}  // namespace

void* operator new(size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

unsigned char* lvNewBlock(unsigned n) { return n ? static_cast<unsigned char*>(allocate(n)) : nullptr; }

unsigned char* lvResizeBlock(void* p, unsigned n) {
    if (n == 0) return nullptr;
    // The bytes may move, leaving the old block behind: it counts as released.
    const size_t before = forget(p);
    void* q = realloc(p, n);
    if (q)
        remember(q, n);
    else if (before)
        remember(p, before);
    return static_cast<unsigned char*>(q);
}

void lvFreeBlock(void* p) { release(p); }

namespace lvtest {

HeapWatch::HeapWatch(const std::string& needleA, const std::string& needleB) {
    // The needles are read under the lock only while a watch is active, and
    // setting them may release memory, whose hook takes the lock.
    g_needles[0] = needleA;
    g_needles[1] = needleB;
    std::lock_guard<std::mutex> hold(g_lock);
    for (Block& b : g_blocks) b = {nullptr, 0};
    g_overflow = false;
    g_remembered = 0;
    g_releasedHolding = 0;
    g_active.store(true);
    t_watching = true;
}

HeapWatch::~HeapWatch() {
    t_watching = false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_active.store(false);
}

size_t HeapWatch::liveHolding() const {
    std::lock_guard<std::mutex> hold(g_lock);
    size_t n = 0;
    for (const Block& b : g_blocks)
        if (b.p && holdsNeedle(b)) ++n;
    return n;
}

size_t HeapWatch::releasedHolding() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_releasedHolding;
}

size_t HeapWatch::remembered() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_remembered;
}

bool HeapWatch::complete() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return !g_overflow;
}

}  // namespace lvtest
