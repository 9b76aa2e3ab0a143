// Arming the fault suite's allocators (AllocationFaults.cpp).
#pragma once

#include "../support/LeakCheck.h"

// Counts the allocations made while it lives, on every thread, and fails
// the Nth when failAt is N (none for 0).
struct Armed {
    explicit Armed(long failAt);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    long count() const;
    // Leaves the allocations of the calling thread out (a thread that only
    // waits for the ones it started) until the end of the arming.
    void otherThreadsOnly();
};
