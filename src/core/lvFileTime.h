// File-time helper.
#pragma once

#include <cstdint>

// Sets the access and modification times of path to t (seconds since
// 1970-01-01 UTC); the result of the system call (0 on success, -1 on failure
// or for a null path).
int lv_utime(const char* path, int64_t t);

#ifdef _WIN32
// The Windows form: sets both times of a UTF-16 path through the system's
// 64-bit file times (any year from 1601), where the C library's utime
// may keep only 32 bits; 0, or -1 with errno set.
int lv_utimesW(const wchar_t* path, int64_t accessTime, int64_t modifyTime);
#endif
