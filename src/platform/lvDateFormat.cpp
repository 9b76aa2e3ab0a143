// Writing dates as text: RFC 822, RFC 3339, PDF and the current-time forms.

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateNames.h"
#include "platform/lvDateParser.h"
#include "platform/lvStdio.h"
#include "platform/lvTimeZone.h"

namespace {

// Writes date values and the current time as text, and the current time also as eight raw bytes.
// Formatters for a given value pass the addresses of its fields to the _lvSprintf calls, and
// several convert or repair the caller's value in place first. The forms for the current time
// mostly go through setFormatted, which replaces the output, so any offset has to be added after
// it. Offsets are in minutes and end up here, where each caller's format decides the punctuation
// between hours and minutes.
void appendSignedHoursMinutes(int minutes, const char* format, StringBuffer& out) {
    // The sign comes from the whole value because the hours alone can lose it: -30 splits into 0
    // and 30 and must still give "-0030".
    out.appendChar(minutes < 0 ? '-' : '+');
    const int magnitude = std::abs(minutes);
    const int hours = magnitude / 60;
    const int rest = magnitude % 60;
    char buf[32];
    _lvStdio::_lvSprintf2(buf, sizeof buf, format, &hours, &rest);
    out.append(buf);
}

// Brings the two fields that index the name tables into range. The caller's value itself changes,
// so a month of 13 is January from here on.
void repairNames(LumvekSysTime& t) {
    if (t.m_dayOfWeek > 6) t.m_dayOfWeek = 0;
    if (t.m_month < 1 || t.m_month > 12) t.m_month = 1;
}

// Local time of the value, with the zone's offset at that moment in minutes.
int localOffsetMinutes(LumvekSysTime& t) {
    // This may convert the caller's value in place, so callers take the offset first and print the
    // fields afterwards; the other order could pair GMT fields with a local offset.
    if (!t.m_isLocal) t.toLocalSysTime();
    t.getIsDst();
    return t.getGmtOffsetInSeconds(0) / 60;
}

// Puts an apostrophe after the hours and after the minutes: 90 gives "+01'30'".
void appendPdfOffset(int minutes, StringBuffer& out) { appendSignedHoursMinutes(minutes, "%02d'%02d'", out); }

// Sets out to the strftime result of the format for a broken-down time.
void setFormatted(const char* format, const struct tm& t, StringBuffer& out) {
    char buf[128];
    _lvDateParser::strFtime(buf, sizeof buf, format, &t);
    out.setString(buf);
}

void currentLocalWithBias(const char* format, StringBuffer& out) {
    // One clock reading serves both the fields and the offset, so the two agree even when the
    // zone's offset changes around this moment.
    const int64_t now = static_cast<int64_t>(time(nullptr));
    struct tm t;
    memset(&t, 0, sizeof t);
    lv_localtime_r(&now, &t);
    setFormatted(format, t, out);
    _lvDateParser::toBiasStr(static_cast<int>(lvZoneOffsetAt(now) / 60), out);
}

}  // namespace

// The fields are printed in whichever zone the value already holds, without conversion; only the
// ending differs. A GMT value, or a local one with offset zero, ends in "GMT", and a local one 90
// minutes ahead ends in "+0130".
void _lvDateParser::generateDateRFC822(LumvekSysTime& t, StringBuffer& out) {
    out.clear();
    repairNames(t);
    out.append(kShortDayNames[t.m_dayOfWeek]);
    out.append(", ");
    char buf[64];
    // A width cuts a number, so a year past 9999 goes without one.
    const char* format = t.m_year < 10000 ? "%02w %s %04w %02w:%02w:%02w " : "%02w %s %w %02w:%02w:%02w ";
    _lvStdio::_lvSprintf6(buf, sizeof buf, format, &t.m_day, kShortMonthNames[t.m_month - 1], &t.m_year, &t.m_hour,
                          &t.m_minute, &t.m_second);
    out.append(buf);
    if (!t.m_isLocal) {
        out.append("GMT");
        return;
    }
    t.getIsDst();
    const int minutes = t.getGmtOffsetInSeconds(0) / 60;
    if (minutes == 0)
        out.append("GMT");
    else
        toBiasStr(minutes, out);
}

void _lvDateParser::SysTimeToAtomDate(LumvekSysTime& t, StringBuffer& out, bool withMs) {
    out.clear();
    // Converts the caller's value, not a copy, so that the literal Z in both formats is true of
    // the printed fields.
    t.toGmtSysTime();
    char buf[64];
    // Both formats get the same seven entries. The shorter one has six directives and none for the
    // milliseconds, which is why they stand last.
    const void* args[7] = {&t.m_year, &t.m_month, &t.m_day, &t.m_hour, &t.m_minute, &t.m_second, &t.m_milliseconds};
    _lvStdio::_lvSprintf(buf, sizeof buf, withMs ? "%w-%02w-%02wT%02w:%02w:%02w.%03wZ" : "%w-%02w-%02wT%02w:%02w:%02wZ",
                         7, args);
    out.append(buf);
}

void _lvDateParser::SysTimeToRfc3339(LumvekSysTime& t, bool local, bool withMs, StringBuffer& out, bool withSeconds) {
    if (!local) {
        // The GMT form has its seconds whatever withSeconds says; that flag counts for the local
        // form only.
        SysTimeToAtomDate(t, out, withMs);
        return;
    }
    t.toLocalSysTime();
    // The instant in seconds is the common source for the printed fields and for the offset looked
    // up at the end, which keeps them consistent.
    const int64_t seconds = t.toUnixTime_gmt64();
    struct tm broken;
    memset(&broken, 0, sizeof broken);
    lv_localtime_r(&seconds, &broken);
    setFormatted(withSeconds ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%dT%H:%M", broken, out);
    if (withMs) {
        // Whole seconds carry no fraction, so the milliseconds come from the value itself, padded
        // to three digits: 7 gives ".007".
        const int ms = t.m_milliseconds;
        char buf[16];
        _lvStdio::_lvSprintf1(buf, sizeof buf, ".%03d", &ms);
        out.append(buf);
    }
    toRfc3339Offset(static_cast<int>(lvZoneOffsetAt(seconds) / 60), out);
}

void _lvDateParser::generatePdfMDate(LumvekSysTime& t, StringBuffer& out) {
    out.clear();
    // Must precede the formatting, since it makes the fields local. The result looks like
    // "D:20240105093000+01'00'".
    const int minutes = localOffsetMinutes(t);
    char buf[64];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "D:%w%02w%02w%02w%02w%02w", &t.m_year, &t.m_month, &t.m_day, &t.m_hour,
                          &t.m_minute, &t.m_second);
    out.append(buf);
    appendPdfOffset(minutes, out);
}

void _lvDateParser::generatePdfVisibleSigDate(LumvekSysTime& t, StringBuffer& out) {
    out.clear();
    const int minutes = localOffsetMinutes(t);
    char buf[64];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%w.%02w.%02w %02w:%02w:%02w ", &t.m_year, &t.m_month, &t.m_day, &t.m_hour,
                          &t.m_minute, &t.m_second);
    out.append(buf);
    appendPdfOffset(minutes, out);
}

void _lvDateParser::generatePdfPropBuildDate(LumvekSysTime& t, StringBuffer& out) {
    out.clear();
    // Only the month is repaired because no day name is written. The fields are printed as they
    // stand, with no zone conversion or offset.
    if (t.m_month < 1 || t.m_month > 12) t.m_month = 1;
    char buf[64];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%s %w %w %02w:%02w:%02w", kShortMonthNames[t.m_month - 1], &t.m_day,
                          &t.m_year, &t.m_hour, &t.m_minute, &t.m_second);
    out.append(buf);
}

// Appends without clearing, month first, as in "01/05/2024 09:30:00".
void _lvDateParser::FileTimeToStringGmt(const LumvekFileTime& ft, StringBuffer& out) {
    LumvekSysTime t;
    ft.toSystemTime_gmt(t);
    char buf[64];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%02w/%02w/%04w %02w:%02w:%02w", &t.m_month, &t.m_day, &t.m_year, &t.m_hour,
                          &t.m_minute, &t.m_second);
    out.append(buf);
}

void _lvDateParser::AppendCurrentUtcFileTime(DataBuffer& out) {
    // Existing content is dropped, so the buffer ends up holding just the eight bytes.
    out.clear();
    LumvekFileTime now;
    now.getCurrentGmt();
    FILETIME ft;
    now.toFILETIME(ft);
    unsigned char bytes[8];
    for (int i = 0; i < 4; ++i) {
        // Low half first, and the lowest byte first within each half: 0x11223344 is stored as 44
        // 33 22 11. Shifting makes the layout independent of the host's byte order.
        bytes[i] = static_cast<unsigned char>(ft.dwLowDateTime >> (8 * i));
        bytes[4 + i] = static_cast<unsigned char>(ft.dwHighDateTime >> (8 * i));
    }
    out.append(bytes, sizeof bytes);
}

void _lvDateParser::generateCurrentGmtDateRFC822(StringBuffer& out, LogBase&) {
    lv_tzset();
    const int64_t now = static_cast<int64_t>(time(nullptr));
    struct tm t;
    memset(&t, 0, sizeof t);
    lv_gmtime_r(&now, &t);
    setFormatted("%a, %d %b %Y %H:%M:%S +0000", t, out);
}

void _lvDateParser::generateCurrentDateRFC822(StringBuffer& out) {
    currentLocalWithBias("%a, %d %b %Y %H:%M:%S ", out);
}

void _lvDateParser::generateCurrentDateJscript(StringBuffer& out) {
    currentLocalWithBias("%a %b %d %Y %H:%M:%S ", out);
}

void _lvDateParser::generateCurrentDateAtom(bool, StringBuffer& out) { currentLocalWithBias("%Y-%m-%dT%H:%M:%S", out); }

void _lvDateParser::toBiasStr(int minutes, StringBuffer& out) { appendSignedHoursMinutes(minutes, "%02d%02d", out); }

void _lvDateParser::toRfc3339Offset(int minutes, StringBuffer& out) {
    appendSignedHoursMinutes(minutes, "%02d:%02d", out);
}

const char* _lvDateParser::monthName(int month) {
    // Clamping at both ends keeps the index within 0 to 11 for any int.
    if (month <= 0) return kShortMonthNames[0];
    if (month > 12) return kShortMonthNames[11];
    return kShortMonthNames[month - 1];
}
