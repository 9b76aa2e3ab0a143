// The date-time component: one instant that the application sets from, and
// reads back in, every representation the library knows (Unix seconds,
// NTP seconds, ticks, FILETIME, OLE dates, DOS words, SYSTEMTIME and tm
// records, date objects, RFC 822, RFC 3339, pattern-built ISO 8601 and a
// serialised form), each in local time or UTC as the call asks.
//
// A getter with a local argument converts the held value itself to local
// time or UTC first (same instant, milliseconds 0; the daylight-saving state
// that of the instant in local time, unknown in UTC), so the value stays in
// that form afterwards; the Unix, ticks and
// FILETIME getters leave it as it is. A local count is the UTC count plus
// the zone's offset at that instant, so that breaking it down as UTC gives
// the local wall-clock fields.
#pragma once

#include <cstdint>
#include <ctime>

#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "platform/LumvekSysTime.h"

class ClsDtObj;
class LumvekFileTime;
class StringBuffer;
class XString;

class ClsDateTime : public ClsBase {
public:
    static constexpr int kClassNumber = 6;

    // A new component holding the current UTC time; null when memory runs
    // out.
    static ClsDateTime* createNewCls();
    static ClsDateTime* createNewObject() { return createNewCls(); }
    ~ClsDateTime() override;

    // The local RFC 3339 timestamp.
    bool _toString(XString& out) override;
    void dotNetDispose() override;

    // ---- Properties ----
    // 1 daylight-saving time, 0 standard time, -1 when the platform cannot
    // tell; worked out from the fields once and remembered.
    int get_IsDst();
    // The zone's offset from UTC at the held instant, seconds east positive.
    int get_UtcOffset();

    // ---- Setters ----
    bool SetFromCurrentSystemTime();
    bool SetFromUnixTime(bool local, int seconds);
    bool SetFromUnixTime64(bool local, int64_t seconds);
    // Truncated toward zero; false for a count that is not a number.
    bool SetFromUnixTimeDbl(bool local, double seconds);
    // 32-bit NTP seconds since 1900, read modulo 2^32 as Unix seconds.
    bool SetFromNtpTime(int ntpSeconds);
    bool SetFromDateTimeTicks(bool local, int64_t ticks);
    bool SetFromFileTime(bool local, const FILETIME& fileTime);
    // A date outside the OLE range leaves the value as it was.
    bool SetFromOleDate(bool local, double oleDate);
    bool SetFromSystemTime(bool local, const SYSTEMTIME& record);
    bool SetFromTmStruct(bool local, const struct tm& record);
    bool SetFromDtObj(ClsDtObj& dateObject);
    // The DOS date word in the high 16 bits, the time word in the low; an
    // invalid date sets the current time.
    bool SetFromDosDate(bool local, uint32_t dosDateTime);
    bool SetFromDosDate2(bool local, uint16_t dosDate, uint16_t dosTime);
    bool SetFromRfc822(XString& text);
    // Compact YYMMDDhhmmssZ and YYYYMMDDhhmmss forms, else RFC 3339.
    bool SetFromTimestamp(XString& text);
    // False, the value unchanged, unless the text holds seven integers.
    bool DeSerialize(XString& text);

    // ---- Getters ----
    int GetAsUnixTime(bool local);
    int64_t GetAsUnixTime64(bool local);
    double GetAsUnixTimeDbl(bool local);
    bool GetAsUnixTimeStr(bool local, XString& out);
    int64_t GetAsDateTimeTicks(bool local);
    bool GetAsFileTime(bool local, FILETIME& out);
    // 2.0 for a value that has no OLE date.
    double GetAsOleDate(bool local);
    bool GetAsSystemTime(bool local, SYSTEMTIME& out);
    // Filled and normalised as mktime does.
    bool GetAsTmStruct(bool local, struct tm& out);
    bool GetAsDtObj(bool local, ClsDtObj& dateObject);
    // A new date object; null when memory runs out.
    ClsDtObj* GetDtObj(bool local);
    // DOS words, the year clamped to 1980..2037 (the held value keeps its
    // own year).
    int GetDosDateHigh(bool local);
    int GetDosDateLow(bool local);
    uint32_t GetAsDosDate(bool local);
    // The text getters replace out.
    bool GetAsRfc822(bool local, XString& out);
    bool GetAsTimestamp(bool local, XString& out);
    // The pattern with YYYY, MM, DD, hh, mm, ss and TZD replaced.
    bool GetAsIso8601(XString& pattern, bool local, XString& out);
    // The date object text of the UTC fields.
    bool Serialize(XString& out);

    // ---- Arithmetic and comparison ----
    // Calendar days in local time, keeping the time of day.
    bool AddDays(int days);
    // Never before 1970-01-01T00:00:00Z.
    bool AddSeconds(int seconds);
    // This local count minus the other's; 0 when that does not fit 32 bits.
    int DiffSeconds(ClsDateTime& other);
    // units: seconds (the default), minutes, hours or days.
    bool ExpiresWithin(int count, XString& units);
    bool OlderThan(int count, XString& units);

    // ---- For other components ----
    // The held value, read or written without the lock.
    LumvekSysTime& getLumvekSysTime() { return m_time; }
    void setFromLumvekSysTime(const LumvekSysTime& value);
    void toLumvekFileTimeUtc(LumvekFileTime& out);
    // Any date text the library reads (JSON /Date(), RFC 3339, compact and
    // X.509 forms, Unix seconds, RFC 822); plain seconds are a local count
    // when local is true. The value is kept when the text is no date.
    bool loadAnyFormat(bool local, const StringBuffer& text);
    // Converts value in place to local time or UTC and fills the date object
    // (its Utc flag the opposite of local).
    static void sysTimeToDtObj(LumvekSysTime& value, bool local, ClsDtObj& dateObject);
    // A converted copy of the held value.
    void GetAsDateTime(bool local, LumvekSysTime& out);
    // Takes the value, then converts the held value to local time or UTC.
    void SetFromDateTime(bool local, const LumvekSysTime& value);

private:
    ClsDateTime();
    // The held value to local time or UTC, in place.
    void convertTo(bool local);
    int64_t utcSeconds() const { return m_time.toUnixTime_gmt64(); }
    int64_t countSeconds(bool local) const;
    void packDos(bool local, uint16_t& date, uint16_t& time);
    void setFromSeconds(bool local, int64_t seconds);

    LumvekSysTime m_time;
};
