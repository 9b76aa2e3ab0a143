// Date text: RFC 822 mail and HTTP dates, RFC 3339 and ISO 8601 timestamps,
// PDF dates and a strftime formatter; and OLE automation dates. No state:
// every operation is a plain function of its arguments.
#pragma once

#include <cstdint>
#include <ctime>

class DataBuffer;
class LogBase;
class LumvekFileTime;
class LumvekSysTime;
class StringBuffer;

class _lvDateParser {
public:
    virtual ~_lvDateParser() {}

    // ---- Parsing (lvDateParse.cpp) ----
    // RFC 822 and kin, read leniently (day and month names, two-digit years,
    // AM/PM, named or numeric zones). On success the value is GMT; on a
    // failure of the date itself it becomes the current local time.
    static bool parseRFC822Date(const char* text, LumvekSysTime& out, LogBase& log);
    // RFC 3339 and ISO 8601. errorCode (may be null) gets 0 on success, else
    // the step that failed: 1 date, 2 no 'T', 3 time, 4 offset.
    static bool AtomDateToSysTime(const StringBuffer& text, LumvekSysTime& out, int* errorCode);

    // ---- Formatting (lvDateFormat.cpp). The forms that replace clear the
    // output first; the others append. ----
    static void generateDateRFC822(LumvekSysTime& t, StringBuffer& out);
    static void SysTimeToAtomDate(LumvekSysTime& t, StringBuffer& out, bool withMs);
    static void SysTimeToRfc3339(LumvekSysTime& t, bool local, bool withMs, StringBuffer& out, bool withSeconds);
    static void generatePdfMDate(LumvekSysTime& t, StringBuffer& out);
    static void generatePdfVisibleSigDate(LumvekSysTime& t, StringBuffer& out);
    static void generatePdfPropBuildDate(LumvekSysTime& t, StringBuffer& out);
    static void FileTimeToStringGmt(const LumvekFileTime& ft, StringBuffer& out);
    static void AppendCurrentUtcFileTime(DataBuffer& out);
    static void generateCurrentGmtDateRFC822(StringBuffer& out, LogBase& log);
    static void generateCurrentDateRFC822(StringBuffer& out);
    static void generateCurrentDateJscript(StringBuffer& out);
    // The offset follows the time without a colon. The flag is not used.
    static void generateCurrentDateAtom(bool, StringBuffer& out);
    // Sign, then hours and minutes of the magnitude: "+0130" and "+01:30".
    static void toBiasStr(int minutes, StringBuffer& out);
    static void toRfc3339Offset(int minutes, StringBuffer& out);
    // "Jan" to "Dec"; 0 or less gives "Jan", above 12 "Dec".
    static const char* monthName(int month);

    // strftime over the library's own directives ("%c" for a null format).
    // Answers the length written, or 0 when the result and its NUL did not
    // fit in size bytes (lvStrFtime.cpp).
    static unsigned strFtime(char* out, unsigned size, const char* format, const struct tm* t);

    // ---- OLE dates and calendar helpers (lvOleDate.cpp) ----
    // false, with out = 2.0, for an invalid date.
    static bool TmToVariant(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                            uint16_t second, double& out);
    // false outside -657,434 (0100-01-01) to 2,958,465 (9999-12-31).
    static bool VariantToTm(double oleDate, struct tm& out);
    // Converts t to local time in place first.
    static double SystemTimeToVariant(LumvekSysTime& t);
    // t becomes the current GMT time when the date is out of range.
    static void VariantToSystemTime(double& oleDate, LumvekSysTime& t);
    static void VariantToDosDateTime(double& oleDate, uint16_t& date, uint16_t& time);
    static int getNumDaysOld(LumvekSysTime& t);
    // The whole-day number of an OLE date (rounded by half a second, counted
    // from 0001-01-01 as day 1); false outside the OLE range.
    static bool oleDayNumber(double oleDate, long long& dayNumber);
    // 0 = Sunday.
    static int DayOfWeek(int year, int month, int day);
    static bool IsLeapYear(int year);
    static int CountOfFeb29(int year);
    // Replaces out-of-range fields by those of the current GMT time, then a
    // day beyond the month by 1.
    static void checkFixSystemTime(LumvekSysTime& t);
};
