/*
 * Fills a buffer with random bytes from the operating system and logs the reason when that fails.
 * Windows is asked once for the full length; elsewhere a loop collects bytes from getrandom and
 * hands over to the device file if the call does not exist. Nothing is kept between calls.
 */
#include "crypto/Entropy.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "core/lvNum.h"
#include "core/LogBase.h"

namespace {

// Takes the error as a value, since the logging calls could change errno.
void logOsError(LogBase& log, const char* what, int error) {
    log.LogError(what);
    char num[16];
    lv_int_to_str(error, num);
    log.LogData("errno", num);
    log.LogData("osErrorMessage", std::strerror(error));
}

#ifndef _WIN32
// For kernels older than 3.17, which lack getrandom(2).
bool readUrandom(unsigned char* out, size_t n, LogBase& log) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logOsError(log, "Cannot open /dev/urandom.", errno);
        return false;
    }
    while (n) {
        ssize_t got = read(fd, out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read of 0 bytes sets no errno, so EIO stands in for it.
            logOsError(log, "Cannot read /dev/urandom.", got < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        out += got;
        n -= size_t(got);
    }
    close(fd);
    return true;
}
#endif

}  // namespace

bool _lvEntropy::getEntropy(int n, bool, unsigned char* out, LogBase& log) {
    if (n < 0 || !out) return false;
    LogContextExitor context(log, "getEntropy");
    if (n == 0) return false;
#ifdef _WIN32
    const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        log.LogError("BCryptGenRandom failed.");
        log.LogHex("status", static_cast<uint32_t>(status));
        return false;
    }
    return true;
#else
    size_t left = size_t(n);
    while (left) {
        // Blocks only until the kernel's pool is first initialised at boot.
        ssize_t got = getrandom(out, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Continues at out with left bytes, keeping what was already obtained.
            if (errno == ENOSYS) return readUrandom(out, left, log);
            logOsError(log, "getrandom failed.", errno);
            return false;
        }
        // getrandom may deliver less than asked, for instance when a signal interrupts a large
        // request, so the loop goes on with the rest.
        out += got;
        left -= size_t(got);
    }
    return true;
#endif
}
