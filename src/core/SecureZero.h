// The wipe of memory that held key material or secret text.
#pragma once

#include <cstddef>
#include <cstring>

// Overwrites n bytes at p; the compiler may not drop it as a dead store,
// although the memory is released or goes out of scope next. Nothing for
// null p.
inline void lvSecureZero(void* p, size_t n) {
    if (!p || !n) return;
#if defined(__GNUC__)
    // One memset the barrier keeps: it claims to read the memory.
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
#endif
}
