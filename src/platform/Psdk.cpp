#include "platform/Psdk.h"

#include "platform/ProgressMonitor.h"

#include <cerrno>
#include <mutex>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "core/StringBuffer.h"
#include "core/lvCodePage.h"
#include "core/lvFault.h"

void Psdk::badObjectFound(const char* text) { lvfault::badObject(text); }

void Psdk::corruptObjectFound(const char* text) { lvfault::corruptObject(text); }

void Psdk::assertInRange(long long, long long, long long) {}

// ---- Time and sleeping -------------------------------------------------------

uint32_t Psdk::getTickCount() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

int64_t Psdk::getCurrentTimestamp() {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return 0;
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t Psdk::getCurrentUnixTime() { return static_cast<int64_t>(time(nullptr)); }

void Psdk::sleepMs(unsigned ms) {
#ifdef _WIN32
    // Sleep may wake a timer tick early: the rest is slept, by the same
    // clock that measures elapsed times.
    const uint32_t start = getTickCount();
    for (uint32_t done = 0; done < ms; done = getTickCount() - start) Sleep(ms - done);
    return;
#endif
    struct timespec left;
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal cuts a sleep short; the rest is slept.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void Psdk::lv_usleep(unsigned ms) { sleepMs(ms); }

bool Psdk::sleepMsPm(unsigned ms, ProgressMonitor* pm, LogBase& log) {
    if (!pm) {
        sleepMs(ms);
        return false;
    }
    while (ms > 0) {
        const unsigned step = ms < 50 ? ms : 50;
        sleepMs(step);
        ms -= step;
        if (pm->abortCheck(log)) return true;
    }
    return false;
}

// ---- Names and code pages ------------------------------------------------------

namespace {

char g_hostName[256];
std::once_flag g_hostNameOnce;

}  // namespace

int Psdk::codePageFromLang(const char* lang) { return lvcodepage::fromLang(lang); }

int Psdk::getAnsiCodePage() { return lvcodepage::ansi(); }

void Psdk::setAnsiCodePage(int codePage) { lvcodepage::setAnsi(codePage); }

int Psdk::getOemCodePage() { return lvcodepage::oem(); }

void Psdk::setOemCodePage(int codePage) { lvcodepage::setOem(codePage); }

void Psdk::getComputerName(StringBuffer& out) {
    std::call_once(g_hostNameOnce, [] {
#ifdef _WIN32
        DWORD size = sizeof g_hostName;
        if (!GetComputerNameExA(ComputerNameDnsHostname, g_hostName, &size)) g_hostName[0] = '\0';
#else
        if (gethostname(g_hostName, sizeof g_hostName) != 0) g_hostName[0] = '\0';
#endif
        g_hostName[sizeof g_hostName - 1] = '\0';
    });
    out.clear();
    out.append(g_hostName);
}

void Psdk::getUsername(StringBuffer& out) { out.clear(); }

uint32_t Psdk::getSshString(const unsigned char*& cursor, uint32_t& remaining, const unsigned char*& out,
                            uint32_t& outLength) {
    out = nullptr;
    outLength = 0;
    if (!cursor || remaining < 4) return 0;
    const uint32_t len = (static_cast<uint32_t>(cursor[0]) << 24) | (static_cast<uint32_t>(cursor[1]) << 16) |
                         (static_cast<uint32_t>(cursor[2]) << 8) | cursor[3];
    cursor += 4;
    remaining -= 4;
    if (len > remaining) return len;
    out = cursor;
    outLength = len;
    cursor += len;
    remaining -= len;
    return len;
}
