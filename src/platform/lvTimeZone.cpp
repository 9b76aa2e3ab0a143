#include "platform/lvTimeZone.h"

#include <atomic>
#include <limits>

#include "platform/Psdk.h"
#include "platform/lvCalendar.h"

namespace {

std::atomic<bool> g_tzsetDone{false};

// time_t may be 32 bits wide: a moment beyond its range is read at the
// nearest moment it can hold.
time_t toTimeT(int64_t t) {
    constexpr int64_t lo = static_cast<int64_t>(std::numeric_limits<time_t>::min());
    constexpr int64_t hi = static_cast<int64_t>(std::numeric_limits<time_t>::max());
    return static_cast<time_t>(t < lo ? lo : (t > hi ? hi : t));
}

}  // namespace

void lv_tzset() {
    // Two threads racing on first use may both call tzset, which is harmless.
    if (!g_tzsetDone.load(std::memory_order_acquire)) {
        tzset();
        g_tzsetDone.store(true, std::memory_order_release);
    }
}

void lv_localtime_r(const time_t* when, struct tm* out) {
    if (!when || !out) return;
    lv_tzset();
    localtime_r(when, out);
}

time_t lv_mktime(struct tm* t) {
    lv_tzset();
    return mktime(t);
}

int64_t lv_mktime64(struct tm* t) {
    if (sizeof(time_t) >= 8 || t->tm_year <= 137) return static_cast<int64_t>(lv_mktime(t));
    // A 32-bit time type ends in 2038. The formula needs the day of the year,
    // which a caller's record need not hold, so it is worked out here.
    struct tm copy = *t;
    const int64_t month0 = copy.tm_mon;
    const int64_t year = 1900 + copy.tm_year + lvFloorDiv(month0, 12);
    const int month = static_cast<int>(month0 - lvFloorDiv(month0, 12) * 12 + 1);
    copy.tm_year = static_cast<int>(year - 1900);
    copy.tm_mon = month - 1;
    copy.tm_yday = static_cast<int>(lvDaysFromCivil(year, month, copy.tm_mday) -
                                    lvDaysFromCivil(year, 1, 1));
    return tm_to_unixTime64(&copy);
}

int64_t tm_to_unixTime64(const struct tm* t) {
    if (t->tm_year < 70) {
        Psdk::badObjectFound("tm_to_unixTime64: year before 1970");
        return -1;
    }
    const int64_t y = t->tm_year;
    return static_cast<int64_t>(t->tm_sec) + static_cast<int64_t>(t->tm_min) * 60 +
           static_cast<int64_t>(t->tm_hour) * 3600 + static_cast<int64_t>(t->tm_yday) * 86400 +
           (y - 70) * 31536000 + ((y - 69) / 4) * 86400 - ((y - 1) / 100) * 86400 +
           ((y + 299) / 400) * 86400;
}

int32_t lvZoneOffsetAt(int64_t t) {
    const time_t when = toTimeT(t);
    struct tm broken {};
    lv_localtime_r(&when, &broken);
    return static_cast<int32_t>(broken.tm_gmtoff);
}

int lvIsDstAt(int64_t t) {
    const time_t when = toTimeT(t);
    struct tm broken {};
    lv_localtime_r(&when, &broken);
    return broken.tm_isdst < 0 ? -1 : (broken.tm_isdst > 0 ? 1 : 0);
}

int32_t lvCurrentZoneOffset() { return lvZoneOffsetAt(static_cast<int64_t>(time(nullptr))); }

int64_t gmtUnixToLocalUnix(int64_t t) { return t + lvZoneOffsetAt(t); }
