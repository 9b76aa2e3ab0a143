// memmem, which not every C library has.
#pragma once

#include <cstddef>

// The first m-byte pattern within n bytes of data, or null; an empty pattern
// returns data.
void* lv_memmem(const void* data, size_t n, const void* pattern, size_t m);
