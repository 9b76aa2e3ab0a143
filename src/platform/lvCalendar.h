// Proleptic Gregorian calendar arithmetic on day numbers (days since
// 1970-01-01), exact over the whole 64-bit range the date values use and
// independent of the width of the C library's time type.
#pragma once

#include <cstdint>

constexpr int64_t kSecondsPerDay = 86400;

inline bool lvIsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 1 to 12; any other month answers 31.
inline int lvDaysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && lvIsLeapYear(year) ? 29 : kDays[month - 1];
}

// A date a date value can hold as it stands: years 0 to 9999 and a day the
// month has.
inline bool lvIsValidDate(int64_t year, int month, int day) {
    return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= lvDaysInMonth(year, month);
}

// Floor division, for day and month counts that may be negative.
inline int64_t lvFloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The day number of a date. The month may lie outside 1 to 12 and the day
// outside the month: both carry into the year and month, as timegm does.
inline int64_t lvDaysFromCivil(int64_t year, int64_t month, int64_t day) {
    const int64_t m0 = month - 1;
    year += lvFloorDiv(m0, 12);
    const int64_t m = m0 - lvFloorDiv(m0, 12) * 12 + 1;  // 1 to 12
    // Years counted from March, so the leap day ends a year.
    const int64_t y = m <= 2 ? year - 1 : year;
    const int64_t era = lvFloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

// The date of a day number; month 1 to 12, day 1 to 31.
inline void lvCivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    const int64_t z = days + 719468;
    const int64_t era = lvFloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// 0 = Sunday; 1970-01-01 was a Thursday.
inline int lvWeekdayFromDays(int64_t days) { return static_cast<int>(days - lvFloorDiv(days + 4, 7) * 7 + 4); }

// Day of the year, 0 for 1 January.
inline int lvDayOfYear(int64_t year, int month, int day) {
    return static_cast<int>(lvDaysFromCivil(year, month, day) - lvDaysFromCivil(year, 1, 1));
}
