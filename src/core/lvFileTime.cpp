/*
 * Sets a file's access and modification times from Unix seconds. Elsewhere than on Windows this is
 * a plain utime call; on Windows the UTF-8 path is widened and passed to lv_utimesW, which opens a
 * handle and writes both times as 100-nanosecond counts.
 */
#include "core/lvFileTime.h"

#ifdef _WIN32
#include <windows.h>

#include <cerrno>
#include <vector>
#else
#include <utime.h>
#endif

int lv_utime(const char* path, int64_t t) {
    if (!path) return -1;
#ifdef _WIN32
    // The path is UTF-8; the system's calls take UTF-16.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    // The count includes the terminator because the source length is given as -1; 0 means the
    // conversion failed.
    if (n <= 0) return -1;
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    return lv_utimesW(wide.data(), t, t);
#else
    struct utimbuf times;
    times.actime = static_cast<time_t>(t);
    times.modtime = static_cast<time_t>(t);
    return utime(path, &times);
#endif
}

#ifdef _WIN32
namespace {

FILETIME fileTimeOf(int64_t unixSeconds) {
    // 100-ns intervals since 1601-01-01; earlier times are out of reach.
    constexpr int64_t kUnixEpochIn1601 = 11644473600LL;
    // Clamped so the unsigned tick count cannot wrap. Unix time 0 becomes 11644473600 seconds, or
    // 116444736000000000 ticks.
    const int64_t since1601 = unixSeconds < -kUnixEpochIn1601 ? 0 : unixSeconds + kUnixEpochIn1601;
    const uint64_t ticks = static_cast<uint64_t>(since1601) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

}  // namespace

int lv_utimesW(const wchar_t* path, int64_t accessTime, int64_t modifyTime) {
    // Directories open only with backup semantics.
    HANDLE h = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace the error code.
        const DWORD err = GetLastError();
        errno = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ENOENT
                : err == ERROR_ACCESS_DENIED                               ? EACCES
                                                                           : EINVAL;
        return -1;
    }
    const FILETIME access = fileTimeOf(accessTime);
    const FILETIME modify = fileTimeOf(modifyTime);
    // The null argument leaves the creation time unchanged.
    const BOOL ok = SetFileTime(h, nullptr, &access, &modify);
    // Closed before the result is tested, so both ways out release the handle.
    CloseHandle(h);
    if (!ok) {
        errno = EACCES;
        return -1;
    }
    return 0;
}
#endif
