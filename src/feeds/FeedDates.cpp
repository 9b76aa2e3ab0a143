/*
 * Converts between feed date text and time values, with a GMT value as the result of either
 * parser. The parsers work on a trimmed copy and a local value, and copy to the caller's value
 * only at the end, so a failed parse changes nothing. The RFC 822 path checks the clock fields
 * before it calls the platform parser, because that parser would carry them over silently. The
 * formatters likewise work on copies, so the caller's time keeps its own zone.
 */
#include "feeds/FeedDates.h"

#include <cctype>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"

namespace {

// The platform parser carries an hour past 23 or a minute past 59 into the
// next day or hour; a feed date that names one is no date. A second of 60
// stays allowed, for the leap second RFC 5322 permits.
bool clockInRange(const char* text, LogBase& log) {
    const char* colon = strchr(text, ':');
    // Text without a colon has no clock to check, and is left for the date parser to judge.
    if (!colon) return true;
    // Steps back from the first colon to the first digit of the hour. In "10 Jun 2003 24:00:00" it
    // stops at "24", whose value over 23 refuses the date.
    const char* start = colon;
    while (start > text && isdigit(static_cast<unsigned char>(start[-1]))) --start;
    int fields[3] = {0, 0, 0};
    int n = 0;
    // Reads up to three fields, and the loop's ++p steps over the colon between them. The cap at
    // 100 stops a field after three digits, enough to be out of range without overflowing an int.
    // A missing seconds field stays 0 and passes.
    for (const char* p = start; n < 3; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) break;
        while (isdigit(static_cast<unsigned char>(*p)) && fields[n] < 100) fields[n] = fields[n] * 10 + (*p++ - '0');
        ++n;
        if (*p != ':') break;
    }
    if (fields[0] <= 23 && fields[1] <= 59 && fields[2] <= 60) return true;
    log.LogError("The time of day is out of range.");
    return false;
}

}  // namespace

namespace FeedDates {

bool parseRfc822(const StringBuffer& text, LumvekSysTime& out, LogBase& log) {
    StringBuffer trimmed(text.getString());
    trimmed.trim2();
    if (trimmed.getSize() == 0) {
        log.LogError("The date text is empty.");
        return false;
    }
    LumvekSysTime parsed;
    // The order matters: once the parser has run, an hour of 24 would already look like a valid
    // time on the next day.
    if (!clockInRange(trimmed.getString(), log) || !_lvDateParser::parseRFC822Date(trimmed.getString(), parsed, log)) {
        log.LogDataSb("unparsedDate", trimmed);
        return false;
    }
    parsed.toGmtSysTime();
    out.copyFrom(parsed);
    return true;
}

bool parseRfc3339(const StringBuffer& text, LumvekSysTime& out, LogBase& log) {
    StringBuffer trimmed(text.getString());
    trimmed.trim2();
    LumvekSysTime parsed;
    int step = 0;
    // step is filled by the parser and logged on failure, to show how far it got.
    if (trimmed.getSize() == 0 || !_lvDateParser::AtomDateToSysTime(trimmed, parsed, &step)) {
        log.LogError("The text is not an RFC 3339 date.");
        log.LogDataSb("unparsedDate", trimmed);
        log.LogDataLong("failedStep", step);
        return false;
    }
    parsed.toGmtSysTime();
    out.copyFrom(parsed);
    return true;
}

void formatRfc822Gmt(const LumvekSysTime& t, StringBuffer& out) {
    LumvekSysTime gmt;
    gmt.copyFrom(t);
    gmt.toGmtSysTime();
    _lvDateParser::generateDateRFC822(gmt, out);
}

void formatRfc822Local(const LumvekSysTime& t, bool numericZone, StringBuffer& out) {
    LumvekSysTime local;
    local.copyFrom(t);
    local.toLocalSysTime();
    _lvDateParser::generateDateRFC822(local, out);
    // The formatter names a zero offset "GMT"; the numeric form keeps digits.
    if (numericZone && out.endsWith(" GMT")) {
        // Drops the three letters but keeps the blank before them, so "04:00:00 GMT" becomes
        // "04:00:00 +0000".
        out.shorten(3);
        out.append("+0000");
    }
}

void formatRfc3339(const LumvekSysTime& t, StringBuffer& out) {
    LumvekSysTime gmt;
    gmt.copyFrom(t);
    _lvDateParser::SysTimeToAtomDate(gmt, out, false);
}

}  // namespace FeedDates
