#include "platform/LumvekSysTime.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/lvCalendar.h"
#include "platform/lvDateParser.h"
#include "platform/lvStdio.h"
#include "platform/lvTimeZone.h"

namespace {

// The years a 16-bit year field can name; seconds beyond are read at the
// nearest end rather than wrapped into a wrong date.
const int64_t kFirstDay = lvDaysFromCivil(0, 1, 1);
const int64_t kLastDay = lvDaysFromCivil(65535, 12, 31);

struct tm tmFromFields(const LumvekSysTime& t) {
    struct tm out;
    memset(&out, 0, sizeof out);
    out.tm_year = static_cast<int>(t.m_year) - 1900;
    out.tm_mon = static_cast<int>(t.m_month) - 1;
    out.tm_mday = t.m_day;
    out.tm_hour = t.m_hour;
    out.tm_min = t.m_minute;
    out.tm_sec = t.m_second;
    out.tm_isdst = -1;
    return out;
}

// timegm over the fields, without the C library's time-type range.
int64_t gmtSecondsOf(const LumvekSysTime& t) {
    return lvDaysFromCivil(t.m_year, t.m_month, t.m_day) * kSecondsPerDay + static_cast<int64_t>(t.m_hour) * 3600 +
           static_cast<int64_t>(t.m_minute) * 60 + t.m_second;
}

// The wall clock of the hour that repeats when daylight saving ends names
// two instants; a known daylight-saving state picks the one it names, where
// the C library would always take the first.
int64_t localSecondsOf(const LumvekSysTime& t) {
    struct tm broken = tmFromFields(t);
    const int64_t first = lv_mktime(&broken);
    if (t.m_isDst < 0 || broken.tm_isdst < 0 || broken.tm_isdst == t.m_isDst) return first;
    struct tm other = tmFromFields(t);
    other.tm_isdst = t.m_isDst;
    const int64_t second = lv_mktime(&other);
    struct tm check;
    memset(&check, 0, sizeof check);
    lv_localtime_r(&second, &check);
    const bool sameWallClock = check.tm_isdst == t.m_isDst && check.tm_mday == t.m_day && check.tm_hour == t.m_hour &&
                               check.tm_min == t.m_minute && check.tm_sec == t.m_second;
    return sameWallClock ? second : first;
}

}  // namespace

LumvekSysTime::LumvekSysTime() { clear(); }

void LumvekSysTime::clear() {
    m_year = m_month = m_dayOfWeek = m_day = 0;
    m_hour = m_minute = m_second = m_milliseconds = 0;
    m_isLocal = false;
    m_hasTime = true;
    m_hasSeconds = true;
    m_unknownZone = false;
    m_isDst = -1;
}

void LumvekSysTime::copyFrom(const LumvekSysTime& other) {
    m_year = other.m_year;
    m_month = other.m_month;
    m_dayOfWeek = other.m_dayOfWeek;
    m_day = other.m_day;
    m_hour = other.m_hour;
    m_minute = other.m_minute;
    m_second = other.m_second;
    m_milliseconds = other.m_milliseconds;
    m_isLocal = other.m_isLocal;
    m_hasTime = other.m_hasTime;
    m_hasSeconds = other.m_hasSeconds;
    m_unknownZone = other.m_unknownZone;
    m_isDst = other.m_isDst;
}

void LumvekSysTime::setFieldsFromSeconds(int64_t seconds) {
    int64_t days = lvFloorDiv(seconds, kSecondsPerDay);
    int64_t rest = seconds - days * kSecondsPerDay;
    if (days < kFirstDay) {
        days = kFirstDay;
        rest = 0;
    } else if (days > kLastDay) {
        days = kLastDay;
        rest = kSecondsPerDay - 1;
    }
    int64_t year;
    int month, day;
    lvCivilFromDays(days, year, month, day);
    m_year = static_cast<uint16_t>(year);
    m_month = static_cast<uint16_t>(month);
    m_day = static_cast<uint16_t>(day);
    m_dayOfWeek = static_cast<uint16_t>(lvWeekdayFromDays(days));
    m_hour = static_cast<uint16_t>(rest / 3600);
    m_minute = static_cast<uint16_t>(rest / 60 % 60);
    m_second = static_cast<uint16_t>(rest % 60);
    m_milliseconds = 0;
    m_isDst = -1;
}

void LumvekSysTime::getCurrentGmt() {
    clear();
    setFieldsFromSeconds(static_cast<int64_t>(time(nullptr)));
}

void LumvekSysTime::getCurrentLocal() {
    clear();
    const int64_t now = static_cast<int64_t>(time(nullptr));
    struct tm broken;
    memset(&broken, 0, sizeof broken);
    lv_localtime_r(&now, &broken);
    fromTmStruct(true, broken);
}

void LumvekSysTime::toFileTime_gmt(LumvekFileTime& out) const {
    out.m_seconds = toUnixTime_gmt64();
    out.m_hasTime = m_hasTime;
    out.m_hasSeconds = m_hasSeconds;
    out.m_unknownZone = m_unknownZone;
}

int64_t LumvekSysTime::toUnixTime_gmt64() const { return m_isLocal ? localSecondsOf(*this) : gmtSecondsOf(*this); }

uint32_t LumvekSysTime::toUnixTime_gmt() const { return static_cast<uint32_t>(toUnixTime_gmt64()); }

void LumvekSysTime::fromUnixTime(bool isLocal, uint32_t seconds) { fromUnixTime64(isLocal, seconds); }

void LumvekSysTime::fromUnixTime64(bool isLocal, int64_t seconds) {
    setFieldsFromSeconds(seconds);
    m_isLocal = isLocal;
}

void LumvekSysTime::toGmtSysTime() {
    if (!m_isLocal) return;
    fromUnixTime64(false, localSecondsOf(*this));
}

void LumvekSysTime::toLocalSysTime() {
    if (m_isLocal) return;
    const int64_t t = gmtSecondsOf(*this);
    if (t < 0) return;
    fromUnixTime64(true, t + lvZoneOffsetAt(t));
    // Kept so that the local fields still name this instant in a repeated
    // hour.
    m_isDst = lvIsDstAt(t);
}

int LumvekSysTime::getGmtOffsetInSeconds(int depth) const {
    if (m_isLocal) return static_cast<int>(gmtSecondsOf(*this) - localSecondsOf(*this));
    if (depth >= 2) return 0;
    LumvekSysTime local;
    local.copyFrom(*this);
    local.toLocalSysTime();
    // A value before 1970 stays GMT; its offset is then unknown.
    if (!local.m_isLocal) return 0;
    return local.getGmtOffsetInSeconds(depth + 1);
}

int LumvekSysTime::getDstDiff() const {
    LumvekSysTime now;
    now.getCurrentLocal();
    return now.getGmtOffsetInSeconds(0) - getGmtOffsetInSeconds(0);
}

int LumvekSysTime::getIsDst() {
    if (m_isDst != -1) return m_isDst;
    struct tm broken = tmFromFields(*this);
    lv_mktime(&broken);
    m_isDst = broken.tm_isdst;
    return m_isDst;
}

int64_t LumvekSysTime::toTmStruct(struct tm& out) const {
    out = tmFromFields(*this);
    out.tm_wday = m_dayOfWeek;
    return lv_mktime(&out);
}

void LumvekSysTime::fromTmStruct(bool isLocal, const struct tm& in) {
    m_year = static_cast<uint16_t>(in.tm_year + 1900);
    m_month = static_cast<uint16_t>(in.tm_mon + 1);
    m_dayOfWeek = static_cast<uint16_t>(in.tm_wday);
    m_day = static_cast<uint16_t>(in.tm_mday);
    m_hour = static_cast<uint16_t>(in.tm_hour);
    m_minute = static_cast<uint16_t>(in.tm_min);
    m_second = static_cast<uint16_t>(in.tm_sec);
    m_milliseconds = 0;
    m_isLocal = isLocal;
    m_isDst = -1;
}

void LumvekSysTime::toSYSTEMTIME(SYSTEMTIME& out) const {
    out.wYear = m_year;
    out.wMonth = m_month;
    out.wDayOfWeek = m_dayOfWeek;
    out.wDay = m_day;
    out.wHour = m_hour;
    out.wMinute = m_minute;
    out.wSecond = m_second;
    out.wMilliseconds = m_milliseconds;
#ifndef _WIN32  // the system's record has no daylight-saving field
    out.dst = m_isDst;
#endif
}

void LumvekSysTime::fromSYSTEMTIME(const SYSTEMTIME& in, bool isLocal) {
    m_year = in.wYear;
    m_month = in.wMonth;
    m_dayOfWeek = in.wDayOfWeek;
    m_day = in.wDay;
    m_hour = in.wHour;
    m_minute = in.wMinute;
    m_second = in.wSecond;
    m_milliseconds = in.wMilliseconds;
#ifdef _WIN32
    m_isDst = -1;
#else
    m_isDst = in.dst;
#endif
    m_isLocal = isLocal;
}

void LumvekSysTime::toDosDateTime(bool toLocal, uint16_t& date, uint16_t& time, LogBase* log) {
    if (toLocal) toLocalSysTime();
    if (m_year < 1980) m_year = 1980;
    if (m_year > 2037) m_year = 2037;
    if (m_second == 59) {
        // Two-second steps round up, and 59 would not fit: pack the next
        // second instead.
        LumvekSysTime next;
        next.copyFrom(*this);
        next.addOneSecond();
        next.toDosDateTime(toLocal, date, time, log);
        return;
    }
    date = static_cast<uint16_t>((m_day & 0x1F) | (m_month & 0x0F) << 5 | (m_year - 1980) << 9);
    const unsigned twoSeconds = m_second / 2 + (m_second & 1);
    time = static_cast<uint16_t>((twoSeconds & 0x1F) | (m_minute & 0x3F) << 5 | m_hour << 11);
}

void LumvekSysTime::fromDosDateTime(uint16_t date, uint16_t time, LogBase*) {
    clear();
    m_day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    if (m_day == 0 || month < 1 || month > 12) {
        getCurrentGmt();
        return;
    }
    m_month = static_cast<uint16_t>(month);
    m_year = static_cast<uint16_t>((date >> 9) + 1980);
    m_dayOfWeek = static_cast<uint16_t>(_lvDateParser::DayOfWeek(m_year, m_month, m_day));
    m_hour = static_cast<uint16_t>(time > 0xBFFF ? 0 : time >> 11);
    m_minute = static_cast<uint16_t>((time >> 5) & 0x3F);
    if (m_minute > 59) m_minute = 0;
    const unsigned twoSeconds = time & 0x1F;
    m_second = static_cast<uint16_t>(twoSeconds >= 30 ? 0 : twoSeconds * 2);
    m_isLocal = true;
    m_unknownZone = true;
}

double LumvekSysTime::toOleDate(bool local) {
    if (local)
        toLocalSysTime();
    else
        toGmtSysTime();
    double out = 0;
    _lvDateParser::TmToVariant(m_year, m_month, m_day, m_hour, m_minute, m_second, out);
    return out;
}

bool LumvekSysTime::fromOleDate(bool isLocal, double oleDate) {
    struct tm broken;
    if (!_lvDateParser::VariantToTm(oleDate, broken)) return false;
    fromTmStruct(isLocal, broken);
    return true;
}

bool LumvekSysTime::addDays(int n) {
    double ole = _lvDateParser::SystemTimeToVariant(*this) + n;
    _lvDateParser::VariantToSystemTime(ole, *this);
    m_isDst = -1;
    return true;
}

bool LumvekSysTime::addSeconds(int n) {
    if (n == 0) return true;
    const int64_t u = toUnixTime_gmt();
    const int64_t sum = u + n;
    fromUnixTime64(false, sum < 0 ? 0 : sum);
    return true;
}

bool LumvekSysTime::addSeconds64(int64_t n) {
    if (n == 0) return true;
    fromUnixTime64(false, toUnixTime_gmt64() + n);
    return true;
}

void LumvekSysTime::addOneSecond() {
    if (++m_second < 60) return;
    m_second = 0;
    if (++m_minute < 60) return;
    m_minute = 0;
    if (++m_hour < 24) return;
    m_hour = 0;
    if (++m_day <= numDaysThisMonth()) return;
    m_day = 1;
    if (++m_month <= 12) return;
    m_month = 1;
    ++m_year;
}

int LumvekSysTime::numDaysThisMonth() {
    if (m_month == 0) m_month = 1;
    if (m_month > 12) m_month = 12;
    return lvDaysInMonth(m_year, m_month);
}

bool LumvekSysTime::isAfter(LumvekSysTime& other) { return toOleDate(false) > other.toOleDate(false); }

int LumvekSysTime::getNumDaysOld() {
    LumvekSysTime now;
    now.getCurrentLocal();
    const double then = _lvDateParser::SystemTimeToVariant(*this);
    const double today = _lvDateParser::SystemTimeToVariant(now);
    long long thenDay, todayDay;
    if (!_lvDateParser::oleDayNumber(then, thenDay) || !_lvDateParser::oleDayNumber(today, todayDay)) return -9999;
    return static_cast<int>(todayDay - thenDay);
}

void LumvekSysTime::logSysTime(const char* name, LogBase& log) const {
    LogContextExitor ctx(log, name);
    char buf[64];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%w/%w/%w %w:%02w:%02w", &m_month, &m_day, &m_year, &m_hour, &m_minute,
                          &m_second);
    log.LogData(m_isLocal ? "localDateTime" : "gmtDateTime", buf);
    if (m_unknownZone) log.LogDataLong("fromUnknownTimezone", 1);
}
