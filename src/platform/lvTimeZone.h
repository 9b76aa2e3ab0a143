// The machine time zone, over the C library's reentrant time functions.
// tzset runs once, before the first local-time conversion. Seconds are 64-bit
// on every build (the library is compiled with a 64-bit time_t, 32-bit
// targets included), so local time is right from 1601 to 9999 and beyond.
#pragma once

#include <cstdint>
#include <ctime>

void lv_tzset();
// Nothing when either pointer is null.
void lv_localtime_r(const int64_t* when, struct tm* out);
// The GMT fields of an instant; nothing when either pointer is null.
void lv_gmtime_r(const int64_t* when, struct tm* out);
// mktime: the fields as local time, normalised in place; -1 when the C
// library cannot represent them.
int64_t lv_mktime(struct tm* t);
// The same: kept for callers that name the 64-bit form.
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
