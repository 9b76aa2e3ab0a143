// The machine time zone, over the C library's reentrant time functions.
// tzset runs once, before the first local-time conversion.
#pragma once

#include <cstdint>
#include <ctime>

void lv_tzset();
// Nothing when either pointer is null.
void lv_localtime_r(const time_t* when, struct tm* out);
time_t lv_mktime(struct tm* t);
// mktime, reaching past 2037 where the C library's time type cannot.
int64_t lv_mktime64(struct tm* t);
// The POSIX seconds-since-the-Epoch formula over GMT fields; tm_yday must be
// filled. -1 (reported as a bad value) for years before 1970.
int64_t tm_to_unixTime64(const struct tm* t);
// t plus the zone's offset at t.
int64_t gmtUnixToLocalUnix(int64_t t);

// The machine zone's offset from GMT at t, in seconds, east positive.
int32_t lvZoneOffsetAt(int64_t t);
// The same for the current moment.
int32_t lvCurrentZoneOffset();
// 1 when daylight saving is in force at t, 0 when not, -1 when unknown.
int lvIsDstAt(int64_t t);
