#include "platform/lvTimeZone.h"

#include <atomic>

#include "platform/Psdk.h"

namespace {

// A 32-bit time_t would read every instant after 2038-01-19 or before
// 1901-12-13 wrongly; the build defines _TIME_BITS=64 on 32-bit targets.
static_assert(sizeof(time_t) == sizeof(int64_t), "the library needs a 64-bit time_t");

std::atomic<bool> g_tzsetDone{false};

#ifdef _WIN32
// The GMT fields of any instant by calendar arithmetic: the Windows C
// library converts none before 1970 or after 3000.
void civilFields(int64_t when, struct tm* out) {
    int64_t days = when / 86400;
    int64_t secs = when % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    *out = tm{};
    out->tm_hour = static_cast<int>(secs / 3600);
    out->tm_min = static_cast<int>(secs / 60 % 60);
    out->tm_sec = static_cast<int>(secs % 60);
    out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Days counted from 0000-03-01 in 400-year eras of 146097 days.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int mon = static_cast<int>(mp < 10 ? mp + 2 : mp - 10);
    const int64_t year = yoe + era * 400 + (mon < 2 ? 1 : 0);
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = mon;
    out->tm_mday = mday;
    out->tm_yday = kBefore[mon] + mday - 1 + (leap && mon > 1 ? 1 : 0);
}
#endif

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
    // Out of the C library's range the zone's standard offset applies.
    if (localtime_s(out, &seconds) != 0) {
        civilFields(*when - static_cast<int64_t>(_timezone), out);  // seconds west of GMT
    }
#else
    localtime_r(&seconds, out);
#endif
}

void lv_gmtime_r(const int64_t* when, struct tm* out) {
    if (!when || !out) return;
#ifdef _WIN32
    civilFields(*when, out);
#else
    const time_t seconds = static_cast<time_t>(*when);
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
