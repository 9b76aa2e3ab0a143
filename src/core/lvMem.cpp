#include "core/lvMem.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

template <typename T>
T* newArray(unsigned n) {
    if (n == 0) return nullptr;
    // On a 32-bit build n elements of 8 bytes may not fit size_t.
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
    return new (std::nothrow) T[n];
}

// A block this large is fresh pages from the system nearly every time (the
// C library maps it), and whoever writes it takes a fault per small page:
// large pages, where the system grants them, take one fault per 2 MiB.
constexpr unsigned kLargePagesFrom = 8u << 20;

void preferLargePages(void* p, unsigned n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!p || n < kLargePagesFrom) return;
    const uintptr_t page = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    // Only advice: refused where large pages are off, and small ones serve.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace

char* lvNewChar(unsigned n) { return newArray<char>(n); }

unsigned char* lvNewUnsignedChar(unsigned n) { return newArray<unsigned char>(n); }

void* lvNewZeroedMemory(unsigned n) {
    unsigned char* p = newArray<unsigned char>(n);
    if (p) memset(p, 0, n);
    return p;
}

uint16_t* lvNewUint16(unsigned n) { return newArray<uint16_t>(n); }

uint32_t* lvNewUint32(unsigned n) { return newArray<uint32_t>(n); }

int64_t* lvNewInt64(unsigned n) { return newArray<int64_t>(n); }

extern "C" void c_lvDeleteChar(void* p) { delete[] static_cast<unsigned char*>(p); }

void* lvMallocZeroedMemory(unsigned n) { return n ? malloc(n) : nullptr; }

void* lvReallocMemory(void* p, unsigned n) { return n ? realloc(p, n) : nullptr; }

void lvFreeMemory(void* p) {
    if (p) free(p);
}

// Weak, so that a test program can put failing allocations in their place;
// Windows images have no weak definitions, and there they are plain.
#ifdef _WIN32
#define LV_REPLACEABLE
#else
#define LV_REPLACEABLE __attribute__((weak))
#endif

LV_REPLACEABLE unsigned char* lvNewBlock(unsigned n) {
    unsigned char* p = static_cast<unsigned char*>(lvMallocZeroedMemory(n));
    preferLargePages(p, n);
    return p;
}

LV_REPLACEABLE unsigned char* lvResizeBlock(void* p, unsigned n) {
    unsigned char* q = static_cast<unsigned char*>(lvReallocMemory(p, n));
    preferLargePages(q, n);
    return q;
}

LV_REPLACEABLE void lvFreeBlock(void* p) { lvFreeMemory(p); }

void* lvMemSet(void* p, int c, unsigned n) {
    if (p && n) memset(p, c, n);
    return p;
}

void lvMemCpy(void* dst, const void* src, unsigned n) {
    if (dst && src && n) memcpy(dst, src, n);
}

int LvMemCmp(const void* a, const void* b, unsigned n) { return n ? memcmp(a, b, n) : 0; }

bool lv_validate_heap() { return true; }

// Byte order: built from shifts so the code is the same on every host order;
// compilers turn these into single loads and stores (with a swap).

void lvWriteLittleEndian16(bool littleEndian, uint16_t v, void* out) {
    if (!out) return;
    unsigned char* o = static_cast<unsigned char*>(out);
    for (unsigned i = 0; i < 2; ++i) o[littleEndian ? i : 1 - i] = static_cast<unsigned char>(v >> (8 * i));
}

void lvWriteLittleEndian32(bool littleEndian, uint32_t v, void* out) {
    if (!out) return;
    unsigned char* o = static_cast<unsigned char*>(out);
    for (unsigned i = 0; i < 4; ++i) o[littleEndian ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

void lvWriteLittleEndian64(bool littleEndian, uint64_t v, void* out) {
    if (!out) return;
    unsigned char* o = static_cast<unsigned char*>(out);
    for (unsigned i = 0; i < 8; ++i) o[littleEndian ? i : 7 - i] = static_cast<unsigned char>(v >> (8 * i));
}

uint16_t lvGetUnaligned16(bool littleEndian, const void* p) {
    if (!p) return 0;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint16_t v = 0;
    for (unsigned i = 0; i < 2; ++i) v = static_cast<uint16_t>(v | (b[littleEndian ? i : 1 - i] << (8 * i)));
    return v;
}

uint32_t lvGetUnaligned32(bool littleEndian, const void* p) {
    if (!p) return 0;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[littleEndian ? i : 3 - i]) << (8 * i);
    return v;
}

uint64_t lvGetUnaligned64(bool littleEndian, const void* p) {
    if (!p) return 0;
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[littleEndian ? i : 7 - i]) << (8 * i);
    return v;
}
