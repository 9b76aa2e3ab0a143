#include "platform/lvTimeZone.h"

#include <atomic>

#include "platform/Psdk.h"

namespace {

// A 32-bit time_t would read every instant after 2038-01-19 or before
// 1901-12-13 wrongly; the build defines _TIME_BITS=64 on 32-bit targets.
static_assert(sizeof(time_t) == sizeof(int64_t), "the library needs a 64-bit time_t");

std::atomic<bool> g_tzsetDone{false};

}  // namespace

void lv_tzset() {
    // Two threads racing on first use may both call tzset, which is harmless.
    if (!g_tzsetDone.load(std::memory_order_acquire)) {
        tzset();
        g_tzsetDone.store(true, std::memory_order_release);
    }
}

void lv_localtime_r(const int64_t* when, struct tm* out) {
    if (!when || !out) return;
    lv_tzset();
    const time_t seconds = static_cast<time_t>(*when);
#ifdef _WIN32
    if (localtime_s(out, &seconds) != 0) *out = tm{};
#else
    localtime_r(&seconds, out);
#endif
}

void lv_gmtime_r(const int64_t* when, struct tm* out) {
    if (!when || !out) return;
    const time_t seconds = static_cast<time_t>(*when);
#ifdef _WIN32
    if (gmtime_s(out, &seconds) != 0) *out = tm{};
#else
    gmtime_r(&seconds, out);
#endif
}

int64_t lv_mktime(struct tm* t) {
    lv_tzset();
    return static_cast<int64_t>(mktime(t));
}

int64_t lv_mktime64(struct tm* t) { return lv_mktime(t); }

int64_t tm_to_unixTime64(const struct tm* t) {
    if (t->tm_year < 70) {
        Psdk::badObjectFound("tm_to_unixTime64: year before 1970");
        return -1;
    }
    const int64_t y = t->tm_year;
    return static_cast<int64_t>(t->tm_sec) + static_cast<int64_t>(t->tm_min) * 60 +
           static_cast<int64_t>(t->tm_hour) * 3600 + static_cast<int64_t>(t->tm_yday) * 86400 + (y - 70) * 31536000 +
           ((y - 69) / 4) * 86400 - ((y - 1) / 100) * 86400 + ((y + 299) / 400) * 86400;
}

int32_t lvZoneOffsetAt(int64_t t) {
    struct tm broken {};
    lv_localtime_r(&t, &broken);
#ifdef _WIN32
    // The Windows C library keeps no offset in the record: the local fields
    // read as GMT, less the instant.
    if (broken.tm_year < 70) return 0;
    return static_cast<int32_t>(tm_to_unixTime64(&broken) - t);
#else
    return static_cast<int32_t>(broken.tm_gmtoff);
#endif
}

int lvIsDstAt(int64_t t) {
    struct tm broken {};
    lv_localtime_r(&t, &broken);
    return broken.tm_isdst < 0 ? -1 : (broken.tm_isdst > 0 ? 1 : 0);
}

int32_t lvCurrentZoneOffset() { return lvZoneOffsetAt(static_cast<int64_t>(time(nullptr))); }

int64_t gmtUnixToLocalUnix(int64_t t) { return t + lvZoneOffsetAt(t); }
