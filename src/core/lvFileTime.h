// File-time helper.
#pragma once

#include <cstdint>

// Sets the access and modification times of path to t (seconds since
// 1970-01-01 UTC); the result of the system call (0 on success, -1 on failure
// or for a null path).
int lv_utime(const char* path, int64_t t);
