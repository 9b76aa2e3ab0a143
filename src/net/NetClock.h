// Milliseconds of the monotonic clock, 64 bits: the socket waits measure
// elapsed time with it, so neither a changed wall clock nor a 32-bit wrap
// can end or stretch a wait.
#pragma once

#include <time.h>

#include <cstdint>

inline uint64_t lvMonotonicMs() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
