// Reading RFC 822 dates (leniently, as mail and HTTP peers write them) and
// RFC 3339 / ISO 8601 timestamps.

#include <cstring>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvCalendar.h"
#include "platform/lvDateParser.h"
#include "platform/lvStdio.h"

namespace {

constexpr unsigned kMaxDateText = 199;

const char* const kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const kMonthNames[2][12] = {
    {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"},
    {"ian", "fev", "mar", "apr", "mai", "jun", "jul", "aug", "set", "okt", "nov", "dez"}};

struct ZoneName {
    const char* name;
    const char* offset;
};
const ZoneName kZones[] = {{"ut", "0000"},   {"gmt", "0000"},  {"z", "0000"},    {"est", "-0500"}, {"edt", "-0400"},
                           {"cst", "-0600"}, {"cdt", "-0500"}, {"mst", "-0700"}, {"mdt", "-0600"}, {"pst", "-0800"},
                           {"pdt", "-0700"}, {"a", "-0100"},   {"m", "-1200"},   {"n", "0100"},    {"y", "1200"}};
// Long zone names, recognised only after AM or PM.
const ZoneName kLongZones[] = {{"eastern standard time", "est"},  {"central standard time", "cst"},
                               {"mountain standard time", "mst"}, {"pacific standard time", "pst"},
                               {"eastern daylight time", "edt"},  {"central daylight time", "cdt"},
                               {"mountain daylight time", "mdt"}, {"pacific daylight time", "pdt"}};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipBlanks(const char*& p) {
    while (isBlank(*p)) ++p;
}
void skipBlanksAndDashes(const char*& p) {
    while (isBlank(*p) || *p == '-') ++p;
}

// Up to maxDigits digits; false when one more digit follows.
bool readNumber(const char*& p, unsigned maxDigits, int& value) {
    value = 0;
    unsigned n = 0;
    while (isDigit(*p)) {
        if (n == maxDigits) return false;
        value = value * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return true;
}

// The month word runs to the next tab, LF, '-', space or the end.
void readMonthWord(const char*& p, StringBuffer& word) {
    const char* start = p;
    while (*p && *p != '\t' && *p != '\n' && *p != '-' && *p != ' ') ++p;
    word.appendN(start, static_cast<unsigned>(p - start));
}

int monthIndex(const StringBuffer& word) {
    if (word.getSize() < 3) return -1;
    for (const auto& table : kMonthNames) {
        for (int i = 0; i < 12; ++i) {
            if (strncmp(word.getString(), table[i], 3) == 0) return i + 1;
        }
    }
    return -1;
}

void readWord(const char*& p, StringBuffer& word) {
    const char* start = p;
    while (*p && !isSpace(*p)) ++p;
    word.appendN(start, static_cast<unsigned>(p - start));
}

bool failDate(const char* message, LumvekSysTime& out, LogBase& log) {
    log.LogError(message);
    log.LogError("Returning current date/time");
    out.getCurrentLocal();
    return false;
}

// The offset text of a zone word; long names count only after AM or PM.
const char* zoneOffsetText(const char* zone, const char* restOfText, bool afterAmPm) {
    if (afterAmPm) {
        for (const ZoneName& z : kLongZones) {
            if (strncmp(restOfText, z.name, strlen(z.name)) == 0) {
                zone = z.offset;
                break;
            }
        }
    }
    if (isDigit(zone[0]) || zone[0] == '-') return zone;
    for (const ZoneName& z : kZones) {
        if (strcmp(zone, z.name) == 0) return z.offset;
    }
    return "0000";
}

// "hhmm", "hh:mm" or "h"; false when none fits.
bool scanOffset(const char* text, int& hours, int& minutes) {
    hours = minutes = 0;
    if (_lvStdio::_lvSscanf2(text, "%02d%02d", &hours, &minutes) == 2) return true;
    if (_lvStdio::_lvSscanf2(text, "%02d:%02d", &hours, &minutes) == 2) return true;
    minutes = 0;
    return _lvStdio::_lvSscanf1(text, "%d", &hours) == 1;
}

// Sets the value to GMT fields plus a whole number of minutes (which may
// carry the date across days, months and years).
void setShiftedGmt(LumvekSysTime& out, int64_t year, int month, int day, int64_t minutes, int second) {
    const int64_t dayShift = lvFloorDiv(minutes, 1440);
    const int64_t minuteOfDay = minutes - dayShift * 1440;
    const int64_t days = lvDaysFromCivil(year, month, day) + dayShift;
    int64_t y;
    int m, d;
    lvCivilFromDays(days, y, m, d);
    out.m_year = static_cast<uint16_t>(y);
    out.m_month = static_cast<uint16_t>(m);
    out.m_day = static_cast<uint16_t>(d);
    out.m_dayOfWeek = static_cast<uint16_t>(lvWeekdayFromDays(days));
    out.m_hour = static_cast<uint16_t>(minuteOfDay / 60);
    out.m_minute = static_cast<uint16_t>(minuteOfDay % 60);
    out.m_second = static_cast<uint16_t>(second);
}

}  // namespace

bool _lvDateParser::parseRFC822Date(const char* text, LumvekSysTime& out, LogBase& log) {
    if (!text) {
        log.LogError("parseRfc822Date: empty string");
        log.LogError("Returning current date/time");
        out.getCurrentLocal();
        return false;
    }
    if (log.m_verboseMime) log.LogData("parseRfc822Date", text);

    StringBuffer copy;
    copy.appendN(text, static_cast<unsigned>(strnlen(text, kMaxDateText)));
    if (copy.charAt(0) == '"') copy.removeCharOccurances('"');
    if (copy.charAt(4) == '-' && copy.charAt(7) == '-' && copy.charAt(10) == 'T')
        return AtomDateToSysTime(copy, out, nullptr);

    copy.toLowerCase();
    const char* p = copy.getString();
    skipBlanks(p);
    if (!*p) return false;

    // The day name is skipped. It may be followed by a comma with no space
    // before the day ("Fri,05 Jan ..."), which RFC 5322 allows.
    for (const char* dayName : kDayNames) {
        if (strncmp(p, dayName, 3) != 0) continue;
        while (*p && !isBlank(*p) && *p != ',') ++p;
        skipBlanks(p);
        if (*p == ',') ++p;
        skipBlanks(p);
        if (!*p) return false;
        break;
    }

    int day = 0;
    StringBuffer monthWord;
    if (isDigit(*p)) {
        if (!readNumber(p, 3, day)) return failDate("parseRfc822Date: day part contains non-numeric chars", out, log);
        if (day < 1 || day > 31) return failDate("parseRfc822Date: day out of range (1-31)", out, log);
        skipBlanksAndDashes(p);
        readMonthWord(p, monthWord);
    } else if (*p != '-' && *p != '\n') {
        readMonthWord(p, monthWord);
        skipBlanksAndDashes(p);
        if (!readNumber(p, 3, day)) return failDate("parseRfc822Date: day part contains non-numeric chars", out, log);
    }
    if (monthWord.getSize() >= 6) return failDate("parseRfc822Date: month string is too long", out, log);

    skipBlanksAndDashes(p);
    int year = 0;
    const char* yearStart = p;
    if (!readNumber(p, 6, year)) return failDate("parseRfc822Date: year string is too long", out, log);
    const long yearDigits = p - yearStart;
    skipBlanks(p);

    const int month = monthIndex(monthWord);
    if (month < 0) {
        log.LogError("parseRfc822Date: invalid month abbreviation");
        log.LogData("monthAbbrev", monthWord.getString());
        log.LogError("Returning current date/time");
        out.getCurrentLocal();
        return false;
    }
    // RFC 5322 section 4.3: two digits below 50 are 20xx, other two and
    // three digit years count from 1900; four digits stand as written.
    if (yearDigits <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearDigits == 3)
        year += 1900;
    if (!lvIsValidDate(year, month, day)) return failDate("parseRfc822Date: no such date", out, log);

    int hour = 0, minute = 0, second = 0;
    const int fields = _lvStdio::_lvSscanf3(p, "%d:%d:%d", &hour, &minute, &second);
    if (fields < 2) return failDate("parseRfc822Date: HH:MM:SS not found", out, log);
    if (fields == 2) second = 0;
    while (*p && !isSpace(*p)) ++p;
    skipBlanks(p);

    if (*p == '+') ++p;
    skipBlanks(p);
    const char* zoneStart = p;
    StringBuffer zone;
    readWord(p, zone);
    if (zone.getSize() == 0) zone.append("gmt");
    if (log.m_verboseMime) log.LogData("zoneStr", zone.getString());

    const bool amPm = zone.equals("pm") || zone.equals("am");
    if (amPm) {
        if (zone.equals("pm") && hour < 12) hour += 12;
        skipBlanks(p);
        if (*p == '+') ++p;
        skipBlanks(p);
        zoneStart = p;
        zone.clear();
        readWord(p, zone);
        if (zone.getSize() == 0) zone.append("gmt");
    }

    const char* offset = zoneOffsetText(zone.getString(), zoneStart, amPm);
    const bool negative = offset[0] == '-';
    if (negative) ++offset;
    int offsetHours, offsetMinutes;
    if (!scanOffset(offset, offsetHours, offsetMinutes)) return failDate("parseRfc822Date: invalid timezone", out, log);

    out.m_year = static_cast<uint16_t>(year);
    out.m_month = static_cast<uint16_t>(month);
    out.m_day = static_cast<uint16_t>(day);
    out.m_hour = static_cast<uint16_t>(hour);
    out.m_minute = static_cast<uint16_t>(minute);
    out.m_second = static_cast<uint16_t>(second);
    out.m_milliseconds = 0;
    out.m_isLocal = false;
    int64_t t = out.toUnixTime_gmt64();
    int64_t offsetSeconds = static_cast<int64_t>(offsetHours) * 3600 + offsetMinutes * 60;
    if (offsetSeconds < 0) offsetSeconds = 0;
    t += negative ? offsetSeconds : -offsetSeconds;
    // The zone may move the date out of the years 0000-9999, which no date
    // text reads back (the RFC 3339 reader refuses them too).
    if (t < lvDaysFromCivil(0, 1, 1) * 86400 || t >= lvDaysFromCivil(10000, 1, 1) * 86400)
        return failDate("parseRfc822Date: the zone moves the date out of the years 0000-9999", out, log);
    out.fromUnixTime64(false, t);
    return true;
}

bool _lvDateParser::AtomDateToSysTime(const StringBuffer& text, LumvekSysTime& out, int* errorCode) {
    auto fail = [errorCode](int code) {
        if (errorCode) *errorCode = code;
        return false;
    };
    out.m_dayOfWeek = 0;
    out.m_milliseconds = 0;

    const char* s = text.getString();
    const char* t = strchr(s, 'T');

    StringBuffer datePart;
    datePart.appendN(s, t ? static_cast<unsigned>(t - s) : text.getSize());
    datePart.replaceChar5("-", ' ');
    int year = 0, month = 0, day = 0;
    const int dateFields = _lvStdio::_lvSscanf3(datePart.getString(), "%d%d%d", &year, &month, &day);
    if (dateFields == 1) {
        if (_lvStdio::_lvSscanf3(datePart.getString(), "%04d%02d%02d", &year, &month, &day) != 3) return fail(1);
    } else if (dateFields != 3) {
        return fail(1);
    }
    // A day the month does not have would be stored as it stands and then
    // written as a date nothing reads back.
    if (!lvIsValidDate(year, month, day)) return fail(1);
    out.m_year = static_cast<uint16_t>(year);
    out.m_month = static_cast<uint16_t>(month);
    out.m_day = static_cast<uint16_t>(day);
    out.m_dayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
    if (!t) return fail(2);

    StringBuffer timePart(t + 1);
    timePart.chopAtFirstChar('-');
    timePart.chopAtFirstChar('+');
    if (timePart.lastChar() == 'Z') timePart.shorten(1);
    timePart.replaceChar5(":", ' ');
    int hour = 0, minute = 0, second = 0;
    const int spaced = _lvStdio::_lvSscanf3(timePart.getString(), "%d%d%d", &hour, &minute, &second);
    if (spaced != 3) {
        int h = 0, m = 0, sec = 0;
        const int compact = _lvStdio::_lvSscanf3(timePart.getString(), "%02d%02d%02d", &h, &m, &sec);
        if (compact == 3 || (spaced != 2 && compact == 2)) {
            hour = h;
            minute = m;
        } else if (spaced != 2) {
            return fail(3);
        }
        // ISO 8601 lets the seconds go ("T10:30", "T1030"); the library's
        // own RFC 3339 writer drops them too.
        second = compact == 3 ? sec : 0;
    }
    // Minutes carry across days; a time of day past these would be stored
    // in fields that no longer agree with the instant.
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 60) return fail(3);

    int64_t minutes = static_cast<int64_t>(hour) * 60 + minute;
    const char* zone = strchr(t, '+');
    if (!zone) zone = strchr(t, '-');
    if (zone) {
        StringBuffer offset(zone);
        offset.removeCharOccurances(':');
        offset.removeCharOccurances('+');
        const bool behind = offset.charAt(0) == '-';
        const char* digits = offset.getString() + (behind ? 1 : 0);
        int offsetHours = 0, offsetMinutes = 0;
        if (_lvStdio::_lvSscanf2(digits, "%02d%02d", &offsetHours, &offsetMinutes) != 2) {
            offsetMinutes = 0;
            if (_lvStdio::_lvSscanf1(digits, "%d", &offsetHours) != 1) return fail(4);
        }
        const int64_t shift = static_cast<int64_t>(offsetHours) * 60 + offsetMinutes;
        minutes += behind ? shift : -shift;
    }
    setShiftedGmt(out, year, month, day, minutes, second);
    // The zone offset may move the date out of the years a value holds
    // (before year 0 the field would wrap).
    if (out.m_year > 9999) {
        out.clear();
        return fail(1);
    }
    out.m_isLocal = false;
    if (errorCode) *errorCode = 0;
    return true;
}
