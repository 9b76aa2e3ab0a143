#include "platform/PageMemory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>

namespace lvpages {

void* map(size_t n, bool populate) {
#ifdef _WIN32
    (void)populate;
    return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse it; their pages then fault in one by one.
    if (populate) madvise(p, n, MADV_POPULATE_WRITE);
#else
    (void)populate;
#endif
    return p;
#endif
}

void* mapHuge(size_t n) {
#ifdef _WIN32
    // Large pages there need a privilege few accounts hold.
    return map(n, true);
#else
    // Mapped one large page over and trimmed to an aligned start.
    if (n > SIZE_MAX - kHugePage) return nullptr;
    const size_t over = n + kHugePage;
    void* raw = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(raw);
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(start) % kHugePage) % kHugePage;
    if (lead) munmap(start, lead);
    munmap(start + lead + n, kHugePage - lead);
    char* const p = start + lead;
#ifdef MADV_HUGEPAGE
    // Refused where large pages are off; small ones serve then.
    madvise(p, n, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(p, n, MADV_POPULATE_WRITE);
#endif
    return p;
#endif
}

void unmap(void* p, size_t n) {
    if (!p) return;
#ifdef _WIN32
    (void)n;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, n);
#endif
}

void discard(void* p, size_t n) {
    if (!p) return;
#ifdef _WIN32
    VirtualAlloc(p, n, MEM_RESET, PAGE_READWRITE);
#elif defined(MADV_FREE)
    madvise(p, n, MADV_FREE);
#else
    (void)n;
#endif
}

}  // namespace lvpages
