// OLE automation dates: days since 1899-12-30 as a double, the time of day
// as the fraction (subtracted for days before that date).

#include <cmath>
#include <cstring>

#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "platform/lvCalendar.h"
#include "platform/lvDateParser.h"

namespace {

constexpr double kMinOleDate = -657434.0;  // 0100-01-01
constexpr double kMaxOleDate = 2958465.0;  // 9999-12-31
constexpr double kHalfSecond = 5.787037037037037e-6;
// Days from 0001-01-01 (day 1) to 1899-12-30, and from 1899-12-30 to 1970.
constexpr long long kOleDayOffset = 693959;
constexpr int64_t kOleToUnixDays = 25569;

const int kCumulativeDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool inOleRange(double x) { return x >= kMinOleDate && x <= kMaxOleDate; }

double roundedHalfSecond(double x) { return x < 0 ? x - kHalfSecond : x + kHalfSecond; }

}  // namespace

bool _lvDateParser::TmToVariant(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                                uint16_t second, double& out) {
    if (month < 1 || month > 12 || year > 9999 || day < 1 || day > lvDaysInMonth(year, month)) {
        out = 2.0;
        return false;
    }
    const bool leap = IsLeapYear(year);
    const long long y = year;
    const long long days = kCumulativeDays[month - 1] + y / 4 + y * 365 + y / 400 + day -
                           ((leap && month <= 2) ? 1 : 0) - y / 100 - kOleDayOffset;
    const unsigned s = second >= 60 ? 0 : second;
    const unsigned h = hour >= 24 ? 0 : hour;
    const unsigned m = minute >= 60 ? 0 : minute;
    const double fraction = (s + h * 3600.0 + m * 60.0) / 86400.0;
    out = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
    return true;
}

bool _lvDateParser::VariantToTm(double oleDate, struct tm& out) {
    memset(&out, 0, sizeof out);
    if (!inOleRange(oleDate)) return false;
    const double x = roundedHalfSecond(oleDate);
    const int64_t n = static_cast<int64_t>(x);  // toward zero

    int64_t year;
    int month, day;
    lvCivilFromDays(n - kOleToUnixDays, year, month, day);
    if (year < 1900) Psdk::badObjectFound("VariantToTm: year before 1900");
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = month - 1;
    out.tm_mday = day;
    out.tm_wday = static_cast<int>((n + 693958) % 7);

    double whole;
    const double fraction = std::modf(std::fabs(x), &whole);
    const long secondsOfDay = static_cast<long>(fraction * 86400.0);
    out.tm_hour = static_cast<int>(secondsOfDay / 3600);
    out.tm_min = static_cast<int>(secondsOfDay / 60 % 60);
    out.tm_sec = static_cast<int>(secondsOfDay % 60);
    return true;
}

double _lvDateParser::SystemTimeToVariant(LumvekSysTime& t) {
    t.toLocalSysTime();
    double out = 0;
    TmToVariant(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, out);
    return out;
}

void _lvDateParser::VariantToSystemTime(double& oleDate, LumvekSysTime& t) {
    struct tm broken;
    if (!VariantToTm(oleDate, broken)) {
        t.getCurrentGmt();
        return;
    }
    t.clear();
    t.fromTmStruct(true, broken);
}

void _lvDateParser::VariantToDosDateTime(double& oleDate, uint16_t& date, uint16_t& time) {
    LumvekSysTime t;
    VariantToSystemTime(oleDate, t);
    t.toDosDateTime(true, date, time, nullptr);
}

int _lvDateParser::getNumDaysOld(LumvekSysTime& t) { return t.getNumDaysOld(); }

bool _lvDateParser::oleDayNumber(double oleDate, long long& dayNumber) {
    dayNumber = 0;
    if (!inOleRange(oleDate)) return false;
    dayNumber = static_cast<long long>(roundedHalfSecond(oleDate)) + kOleDayOffset;
    return dayNumber >= 0;
}

int _lvDateParser::DayOfWeek(int year, int month, int day) {
    return lvWeekdayFromDays(lvDaysFromCivil(year, month, day));
}

bool _lvDateParser::IsLeapYear(int year) { return lvIsLeapYear(year); }

int _lvDateParser::CountOfFeb29(int year) {
    const int b = year > 0 ? year - 1 : year;
    return b / 4 - b / 100 + b / 400 + (year > 0 ? 1 : 0);
}

void _lvDateParser::checkFixSystemTime(LumvekSysTime& t) {
    LumvekSysTime now;
    now.getCurrentGmt();
    if (t.m_year < 1960 || t.m_year > 5000) t.m_year = now.m_year;
    if (t.m_month < 1 || t.m_month > 12) t.m_month = now.m_month;
    if (t.m_dayOfWeek > 6) t.m_dayOfWeek = now.m_dayOfWeek;
    if (t.m_hour > 23) t.m_hour = now.m_hour;
    if (t.m_minute > 59) t.m_minute = now.m_minute;
    if (t.m_second > 59) t.m_second = now.m_second;
    if (t.m_milliseconds > 9999) t.m_milliseconds = now.m_milliseconds;
    if (t.m_day == 0 || t.m_day > lvDaysInMonth(t.m_year, t.m_month)) t.m_day = 1;
}
