// A broken-down calendar date and time: the eight fields of a SYSTEMTIME,
// whether they are local time of the machine's zone or GMT, and the
// daylight-saving state.
//
// Several conversions change the value they are asked about (toOleDate,
// isAfter, getNumDaysOld, toDosDateTime, getAsnUtcDateTime convert it between
// local and GMT in place); callers that must keep the form copy it first.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/LumvekObject.h"
#include "lumvek/LvTimeRecords.h"

class LogBase;
class LumvekFileTime;
class StringBuffer;
class XString;

class LumvekSysTime : public LumvekObject {
public:
    LumvekSysTime();

    void clear();
    void copyFrom(const LumvekSysTime& other);
    // Cleared, then the given GMT fields with their weekday (lvDateText.cpp).
    void setGmtFields(int year, int month, int day, int hour, int minute, int second);

    // The current time in whole seconds, as GMT or as local time.
    void getCurrentGmt();
    void getCurrentLocal();

    // Seconds since 1970 of the fields: local fields through the machine
    // zone's rules, GMT fields directly. The three flags travel into out.
    void toFileTime_gmt(LumvekFileTime& out) const;
    int64_t toUnixTime_gmt64() const;
    uint32_t toUnixTime_gmt() const;
    // The seconds broken down as GMT, then marked local or not without
    // shifting the fields.
    void fromUnixTime(bool isLocal, uint32_t seconds);
    void fromUnixTime64(bool isLocal, int64_t seconds);

    // Convert in place; a value already in the wanted form is left alone.
    // toLocalSysTime leaves a value before 1970 unchanged, and records the
    // daylight-saving state of the instant, which tells the two readings of
    // a repeated hour apart.
    void toGmtSysTime();
    void toLocalSysTime();

    // The machine zone's offset from GMT at the moment the value names, in
    // seconds, east positive.
    int getGmtOffsetInSeconds(int depth) const;
    int getCurrentGmtOffsetInSeconds() const { return getGmtOffsetInSeconds(0); }
    // The offset of the current local time minus that of this value.
    int getDstDiff() const;
    // The stored daylight-saving state, else the C library's answer for the
    // fields taken as local time (then stored).
    int getIsDst();

    // Fills out from the fields and answers mktime's result.
    int64_t toTmStruct(struct tm& out) const;
    void fromTmStruct(bool isLocal, const struct tm& in);
    void toSYSTEMTIME(SYSTEMTIME& out) const;
    void fromSYSTEMTIME(const SYSTEMTIME& in, bool isLocal);

    // DOS date and time words. toDosDateTime clamps the year to 1980..2037 in
    // place and rounds odd seconds up. An invalid DOS date gives the current
    // GMT time.
    void toDosDateTime(bool toLocal, uint16_t& date, uint16_t& time, LogBase* log);
    void fromDosDateTime(uint16_t date, uint16_t time, LogBase* log);

    // OLE automation dates (days since 1899-12-30).
    double toOleDate(bool local);
    bool fromOleDate(bool isLocal, double oleDate);

    bool addDays(int n);
    // Never before 1970: a step back past the Epoch gives the Epoch.
    bool addSeconds(int n);
    bool addSeconds64(int64_t n);
    // Calendar increment of the fields; the day of the week is not updated.
    void addOneSecond();
    // Repairs a month of 0 (to 1) or above 12 (to 12) first.
    int numDaysThisMonth();
    bool isAfter(LumvekSysTime& other);
    // Whole days between this date and now; -9999 outside the OLE range.
    int getNumDaysOld();

    void logSysTime(const char* name, LogBase& log) const;

    // ---- Text forms (lvDateText.cpp) ----
    bool loadAnyFormat(bool isLocal, const StringBuffer& text);
    bool fromX509(const char* text, bool fourDigitYear, LogBase& log);
    bool fromAsnUtcDateTime(const char* text, LogBase& log);
    void getAsnUtcDateTime(StringBuffer& out);
    void getIso8601Timestamp(StringBuffer& out) const;
    bool setFromRfc822String(const char* text, LogBase& log);
    void getRfc822String(StringBuffer& out);
    void getRfc822StringX(XString& out);

    uint16_t m_year;
    uint16_t m_month;      // 1 to 12
    uint16_t m_dayOfWeek;  // 0 = Sunday
    uint16_t m_day;
    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint16_t m_milliseconds;
    bool m_isLocal;
    // Both false when only a date was learnt; copied, never read here.
    bool m_hasTime;
    bool m_hasSeconds;
    // From a source that carries no time zone (DOS times, listings).
    bool m_unknownZone;
    // -1 unknown, 0 standard time, 1 daylight-saving time; every setter of
    // the fields makes it unknown. Reading local fields as an instant honours
    // a known state in the hour that repeats.
    int32_t m_isDst;

private:
    // The fields of a GMT breakdown of seconds; flags are left as they are.
    void setFieldsFromSeconds(int64_t seconds);
};
