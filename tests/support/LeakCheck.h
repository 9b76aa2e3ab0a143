// LV_LEAK_CHECK is defined, and the leak checker's interface included, when
// the build runs AddressSanitizer's leak checker.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_LEAK_CHECK 1
#endif
#endif
#ifdef LV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// Whether the leak checker finds memory lost since its last look (never
// without it).
inline bool leaksFound() {
#ifdef LV_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}
