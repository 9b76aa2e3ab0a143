#include "core/lvFileTime.h"

#ifdef _WIN32
#include <windows.h>

#include <sys/utime.h>
#include <vector>
#else
#include <utime.h>
#endif

int lv_utime(const char* path, int64_t t) {
    if (!path) return -1;
#ifdef _WIN32
    // The path is UTF-8; the system's calls take UTF-16.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 0) return -1;
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    __utimbuf64 times;
    times.actime = static_cast<__time64_t>(t);
    times.modtime = static_cast<__time64_t>(t);
    return _wutime64(wide.data(), &times);
#else
    struct utimbuf times;
    times.actime = static_cast<time_t>(t);
    times.modtime = static_cast<time_t>(t);
    return utime(path, &times);
#endif
}
