#include "util/ClsDateTime.h"

#include <cmath>
#include <new>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/lvCalendar.h"
#include "platform/lvDateParser.h"
#include "platform/lvStdio.h"
#include "platform/lvTimeZone.h"
#include "util/ClsDtObj.h"

namespace {

// Unix seconds = NTP seconds + this, modulo 2^32 (2^32 - 2208988800).
constexpr uint32_t kNtpToUnix = 2085978496u;
// Doubles beyond this are no count of seconds any date field can hold.
constexpr double kMaxSecondsDbl = 9.0e15;

// The span of a relative test: seconds, or minutes, hours or days when the
// units say so ("Days", " day ", "minutes").
int64_t spanSeconds(int count, XString& units) {
    StringBuffer u(units.getUtf8());
    u.trim2();
    u.toLowerCase();
    if (u.lastChar() == 's') u.shorten(1);
    int64_t factor = 1;
    if (u.equals("minute"))
        factor = 60;
    else if (u.equals("hour"))
        factor = 3600;
    else if (u.equals("day"))
        factor = 86400;
    return static_cast<int64_t>(count) * factor;
}

// YYMMDDhhmmssZ (13 characters) or YYYYMMDDhhmmss... (19): the compact
// forms, read as UTC. False when the digits do not all read.
bool readCompactTimestamp(const StringBuffer& text, LumvekSysTime& out) {
    const unsigned n = text.getSize();
    if (n != 13 && n != 19) return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* format = n == 13 ? "%02d%02d%02d%02d%02d%02d" : "%04d%02d%02d%02d%02d%02d";
    if (_lvStdio::_lvSscanf6(text.getString(), format, &year, &month, &day, &hour, &minute, &second) != 6) return false;
    if (n == 13) year += year > 70 ? 1900 : 2000;
    // Fields out of range would be stored as they stand.
    if (!lvIsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 60) return false;
    out.setGmtFields(year, month, day, hour, minute, second);
    return true;
}

void replaceToken(StringBuffer& text, const char* token, const char* format, uint16_t value) {
    if (!text.containsSubstring(token)) return;
    char digits[16];
    _lvStdio::_lvSprintf1(digits, sizeof digits, format, &value);
    text.replaceAllOccurances(token, digits);
}

}  // namespace

ClsDateTime::ClsDateTime() {
    setClassNumber(kClassNumber);
    m_time.getCurrentGmt();
}

ClsDateTime* ClsDateTime::createNewCls() { return new (std::nothrow) ClsDateTime(); }

ClsDateTime::~ClsDateTime() {}

bool ClsDateTime::_toString(XString& out) { return GetAsTimestamp(true, out); }

void ClsDateTime::dotNetDispose() {}

void ClsDateTime::convertTo(bool local) {
    if (local)
        m_time.toLocalSysTime();
    else
        m_time.toGmtSysTime();
}

int64_t ClsDateTime::countSeconds(bool local) const {
    const int64_t utc = utcSeconds();
    return local ? gmtUnixToLocalUnix(utc) : utc;
}

void ClsDateTime::setFromSeconds(bool local, int64_t seconds) {
    m_time.clear();
    m_time.fromUnixTime64(local, seconds);
}

// ---- Properties ----

int ClsDateTime::get_IsDst() {
    CritSecExitor cs(this);
    return m_time.getIsDst();
}

int ClsDateTime::get_UtcOffset() {
    CritSecExitor cs(this);
    return m_time.getGmtOffsetInSeconds(0);
}

// ---- Setters ----

bool ClsDateTime::SetFromCurrentSystemTime() {
    CritSecExitor cs(this);
    m_time.getCurrentGmt();
    return true;
}

bool ClsDateTime::SetFromUnixTime(bool local, int seconds) {
    CritSecExitor cs(this);
    setFromSeconds(local, seconds);
    return true;
}

bool ClsDateTime::SetFromUnixTime64(bool local, int64_t seconds) {
    CritSecExitor cs(this);
    setFromSeconds(local, seconds);
    return true;
}

bool ClsDateTime::SetFromUnixTimeDbl(bool local, double seconds) {
    CritSecExitor cs(this);
    if (std::isnan(seconds)) {
        m_log.LogError("The Unix time is not a number.");
        return false;
    }
    // Far beyond any date the fields hold: read at the nearest end.
    if (seconds > kMaxSecondsDbl) seconds = kMaxSecondsDbl;
    if (seconds < -kMaxSecondsDbl) seconds = -kMaxSecondsDbl;
    setFromSeconds(local, static_cast<int64_t>(seconds));
    return true;
}

bool ClsDateTime::SetFromNtpTime(int ntpSeconds) {
    CritSecExitor cs(this);
    setFromSeconds(false, static_cast<uint32_t>(ntpSeconds) + kNtpToUnix);
    return true;
}

bool ClsDateTime::SetFromDateTimeTicks(bool local, int64_t ticks) {
    CritSecExitor cs(this);
    LumvekFileTime ft;
    ft.fromDateTimeTicks(ticks);
    setFromSeconds(local, ft.toUnixTime64());
    return true;
}

bool ClsDateTime::SetFromFileTime(bool local, const FILETIME& fileTime) {
    CritSecExitor cs(this);
    LumvekFileTime ft;
    ft.fromFILETIME(fileTime);
    setFromSeconds(local, ft.toUnixTime64());
    return true;
}

bool ClsDateTime::SetFromOleDate(bool local, double oleDate) {
    CritSecExitor cs(this);
    LumvekSysTime t;
    if (t.fromOleDate(local, oleDate)) m_time.copyFrom(t);
    return true;
}

bool ClsDateTime::SetFromSystemTime(bool local, const SYSTEMTIME& record) {
    CritSecExitor cs(this);
    m_time.clear();
    m_time.fromSYSTEMTIME(record, local);
    return true;
}

bool ClsDateTime::SetFromTmStruct(bool local, const struct tm& record) {
    CritSecExitor cs(this);
    m_time.clear();
    m_time.fromTmStruct(local, record);
    return true;
}

bool ClsDateTime::SetFromDtObj(ClsDtObj& dateObject) {
    CritSecExitor cs(this);
    m_time.clear();
    m_time.m_year = static_cast<uint16_t>(dateObject.m_year);
    m_time.m_month = static_cast<uint16_t>(dateObject.m_month);
    m_time.m_day = static_cast<uint16_t>(dateObject.m_day);
    m_time.m_hour = static_cast<uint16_t>(dateObject.m_hour);
    m_time.m_minute = static_cast<uint16_t>(dateObject.m_minute);
    m_time.m_second = static_cast<uint16_t>(dateObject.m_second);
    m_time.m_dayOfWeek =
        static_cast<uint16_t>(_lvDateParser::DayOfWeek(dateObject.m_year, dateObject.m_month, dateObject.m_day));
    m_time.m_isLocal = !dateObject.m_utc;
    return true;
}

bool ClsDateTime::SetFromDosDate(bool local, uint32_t dosDateTime) {
    return SetFromDosDate2(local, static_cast<uint16_t>(dosDateTime >> 16),
                           static_cast<uint16_t>(dosDateTime & 0xFFFF));
}

bool ClsDateTime::SetFromDosDate2(bool local, uint16_t dosDate, uint16_t dosTime) {
    CritSecExitor cs(this);
    m_time.fromDosDateTime(dosDate, dosTime, &m_log);
    // Unpacked fields come marked local; an invalid date gave the current
    // UTC time, which stays UTC.
    if (m_time.m_isLocal) m_time.m_isLocal = local;
    return true;
}

bool ClsDateTime::SetFromRfc822(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromRfc822");
    m_time.clear();
    return _lvDateParser::parseRFC822Date(text.getUtf8(), m_time, m_log);
}

bool ClsDateTime::SetFromTimestamp(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetFromTimestamp");
    const StringBuffer original(text.getUtf8());
    if (!original.containsChar('-')) {
        StringBuffer trimmed(original);
        trimmed.trim2();
        if (!trimmed.containsChar(':') && readCompactTimestamp(trimmed, m_time)) return true;
    }
    m_time.clear();
    return _lvDateParser::AtomDateToSysTime(original, m_time, nullptr);
}

bool ClsDateTime::DeSerialize(XString& text) {
    CritSecExitor cs(this);
    _clsOwner owner;
    ClsDtObj* obj = ClsDtObj::createNewCls();
    owner.m_p = obj;
    if (!obj || !obj->DeSerialize(text)) return false;
    return SetFromDtObj(*obj);
}

// ---- Getters ----

int ClsDateTime::GetAsUnixTime(bool local) {
    CritSecExitor cs(this);
    return static_cast<int>(static_cast<uint32_t>(countSeconds(local)));
}

int64_t ClsDateTime::GetAsUnixTime64(bool local) {
    CritSecExitor cs(this);
    return countSeconds(local);
}

double ClsDateTime::GetAsUnixTimeDbl(bool local) { return GetAsUnixTime(local); }

bool ClsDateTime::GetAsUnixTimeStr(bool local, XString& out) {
    CritSecExitor cs(this);
    StringBuffer digits;
    digits.appendInt64(countSeconds(local));
    return out.setFromUtf8(digits.getString());
}

int64_t ClsDateTime::GetAsDateTimeTicks(bool local) {
    CritSecExitor cs(this);
    LumvekFileTime ft;
    ft.fromUnixTime64(countSeconds(local));
    return ft.getDateTimeTicks();
}

bool ClsDateTime::GetAsFileTime(bool local, FILETIME& out) {
    CritSecExitor cs(this);
    LumvekFileTime ft;
    ft.fromUnixTime64(countSeconds(local));
    ft.toFILETIME(out);
    return true;
}

double ClsDateTime::GetAsOleDate(bool local) {
    CritSecExitor cs(this);
    return m_time.toOleDate(local);
}

bool ClsDateTime::GetAsSystemTime(bool local, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    convertTo(local);
    m_time.toSYSTEMTIME(out);
    return true;
}

bool ClsDateTime::GetAsTmStruct(bool local, struct tm& out) {
    CritSecExitor cs(this);
    convertTo(local);
    m_time.toTmStruct(out);
    return true;
}

bool ClsDateTime::GetAsDtObj(bool local, ClsDtObj& dateObject) {
    CritSecExitor cs(this);
    sysTimeToDtObj(m_time, local, dateObject);
    return true;
}

ClsDtObj* ClsDateTime::GetDtObj(bool local) {
    CritSecExitor cs(this);
    ClsDtObj* obj = ClsDtObj::createNewCls();
    if (obj) sysTimeToDtObj(m_time, local, *obj);
    return obj;
}

void ClsDateTime::packDos(bool local, uint16_t& date, uint16_t& time) {
    convertTo(local);
    // Packing clamps the year of what it packs: a copy keeps the held one.
    LumvekSysTime copy;
    copy.copyFrom(m_time);
    copy.toDosDateTime(false, date, time, &m_log);
}

int ClsDateTime::GetDosDateHigh(bool local) {
    CritSecExitor cs(this);
    uint16_t date = 0, time = 0;
    packDos(local, date, time);
    return date;
}

int ClsDateTime::GetDosDateLow(bool local) {
    CritSecExitor cs(this);
    uint16_t date = 0, time = 0;
    packDos(local, date, time);
    return time;
}

uint32_t ClsDateTime::GetAsDosDate(bool local) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAsDosDate");
    uint16_t date = 0, time = 0;
    packDos(local, date, time);
    return static_cast<uint32_t>(date) << 16 | time;
}

bool ClsDateTime::GetAsRfc822(bool local, XString& out) {
    CritSecExitor cs(this);
    convertTo(local);
    StringBuffer text;
    _lvDateParser::generateDateRFC822(m_time, text);
    return out.setFromUtf8(text.getString());
}

bool ClsDateTime::GetAsTimestamp(bool local, XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    _lvDateParser::SysTimeToRfc3339(m_time, local, false, text, true);
    return out.setFromUtf8(text.getString());
}

bool ClsDateTime::GetAsIso8601(XString& pattern, bool local, XString& out) {
    CritSecExitor cs(this);
    convertTo(local);
    StringBuffer text(pattern.getUtf8());
    replaceToken(text, "YYYY", "%04w", m_time.m_year);
    replaceToken(text, "MM", "%02w", m_time.m_month);
    replaceToken(text, "DD", "%02w", m_time.m_day);
    replaceToken(text, "hh", "%02w", m_time.m_hour);
    replaceToken(text, "mm", "%02w", m_time.m_minute);
    replaceToken(text, "ss", "%02w", m_time.m_second);
    if (text.containsSubstring("TZD")) {
        const int minutes = local ? m_time.getGmtOffsetInSeconds(0) / 60 : 0;
        StringBuffer zone;
        if (minutes != 0)
            _lvDateParser::toBiasStr(minutes, zone);
        else
            zone.append("Z");
        text.replaceAllOccurances("TZD", zone.getString());
    }
    return out.setFromUtf8(text.getString());
}

bool ClsDateTime::Serialize(XString& out) {
    CritSecExitor cs(this);
    _clsOwner owner;
    ClsDtObj* obj = ClsDtObj::createNewCls();
    owner.m_p = obj;
    if (!obj) return false;
    sysTimeToDtObj(m_time, false, *obj);
    return obj->Serialize(out);
}

// ---- Arithmetic and comparison ----

bool ClsDateTime::AddDays(int days) {
    CritSecExitor cs(this);
    return m_time.addDays(days);
}

bool ClsDateTime::AddSeconds(int seconds) {
    CritSecExitor cs(this);
    return m_time.addSeconds(seconds);
}

int ClsDateTime::DiffSeconds(ClsDateTime& other) {
    int64_t mine, theirs;
    {
        CritSecExitor cs(this);
        mine = countSeconds(true);
    }
    {
        CritSecExitor cs(&other);
        theirs = other.countSeconds(true);
    }
    const int64_t diff = mine - theirs;
    return diff < -2147483647LL || diff > 2147483647LL ? 0 : static_cast<int>(diff);
}

bool ClsDateTime::ExpiresWithin(int count, XString& units) {
    CritSecExitor cs(this);
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    return utcSeconds() <= now + spanSeconds(count, units);
}

bool ClsDateTime::OlderThan(int count, XString& units) {
    CritSecExitor cs(this);
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    return utcSeconds() < now - spanSeconds(count, units);
}

// ---- For other components ----

void ClsDateTime::setFromLumvekSysTime(const LumvekSysTime& value) {
    CritSecExitor cs(this);
    m_time.copyFrom(value);
}

void ClsDateTime::toLumvekFileTimeUtc(LumvekFileTime& out) {
    CritSecExitor cs(this);
    m_time.toFileTime_gmt(out);
}

bool ClsDateTime::loadAnyFormat(bool local, const StringBuffer& text) {
    CritSecExitor cs(this);
    LumvekSysTime parsed;
    if (!parsed.loadAnyFormat(local, text)) return false;
    m_time.copyFrom(parsed);
    return true;
}

void ClsDateTime::sysTimeToDtObj(LumvekSysTime& value, bool local, ClsDtObj& dateObject) {
    if (local)
        value.toLocalSysTime();
    else
        value.toGmtSysTime();
    dateObject.m_year = value.m_year;
    dateObject.m_month = value.m_month;
    dateObject.m_day = value.m_day;
    dateObject.m_hour = value.m_hour;
    dateObject.m_minute = value.m_minute;
    dateObject.m_second = value.m_second;
    dateObject.m_utc = !local;
}

void ClsDateTime::GetAsDateTime(bool local, LumvekSysTime& out) {
    CritSecExitor cs(this);
    out.copyFrom(m_time);
    if (local)
        out.toLocalSysTime();
    else
        out.toGmtSysTime();
}

void ClsDateTime::SetFromDateTime(bool local, const LumvekSysTime& value) {
    CritSecExitor cs(this);
    m_time.copyFrom(value);
    convertTo(local);
}
