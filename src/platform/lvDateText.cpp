// The text forms of LumvekSysTime: the any-format loader and the X.509,
// ASN.1, ISO 8601 and RFC 822 forms.

#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "platform/lvStdio.h"

namespace {

// n digits at p, or fewer where the text ends; p moves past what was read.
unsigned readDigits(const char*& p, unsigned n) {
    unsigned used = 0;
    const unsigned v = lvUIntValueN(p, n, used);
    // Moves by the count actually read, so consecutive calls walk through a run of fixed-width
    // fields.
    p += used;
    return v;
}

// The pivot lies between 49 and 50: 49 gives 2049 and 50 gives 1950.
unsigned twoDigitYear(unsigned yy) { return yy > 49 ? 1900 + yy : 2000 + yy; }

// "/Date(1700000000000+0100)/": milliseconds since 1970 and an optional zone
// of which only the whole hours count.
bool loadJsonDate(LumvekSysTime& t, const StringBuffer& text) {
    // Works on a copy. Removing the word, slashes and parentheses leaves just the number and the
    // optional zone, such as "1700000000000+0100".
    StringBuffer s;
    s.append(text);
    s.trim2();
    s.trimInsideSpaces();
    s.replaceFirstOccurance("Date", "", false);
    s.removeCharOccurances('/');
    s.removeCharOccurances('(');
    s.removeCharOccurances(')');
    int zone = 0;
    if (const char* minus = s.findFirstChar('-')) {
        unsigned used = 0;
        // The pointer refers into s, so the zone digits are read before chopAt cuts them off and
        // leaves the milliseconds alone.
        zone = -lvIntValueN(minus + 1, 4, used);
        s.chopAt(static_cast<unsigned>(minus - s.getString()));
    } else if (const char* plus = s.findFirstChar('+')) {
        unsigned used = 0;
        zone = lvIntValueN(plus + 1, 4, used);
        s.chopAt(static_cast<unsigned>(plus - s.getString()));
    }
    // The zone is hhmm read as one decimal number, so dividing by 100 gives the hours. For "+0100"
    // that is 1, and 1700000000 - 3600 = 1699996400; a negative zone adds instead.
    const long long seconds = s.int64Value() / 1000 - static_cast<long long>(zone / 100) * 3600;
    t.fromUnixTime(false, lv64::toUnsignedLong(seconds));
    return true;
}

}  // namespace

// Tries the recognisable shapes in turn and leaves the rest to the lenient RFC 822 reader. A false
// result can still have changed the value, as that reader may set the current local time on
// failure.
bool LumvekSysTime::loadAnyFormat(bool isLocal, const StringBuffer& text) {
    if (text.containsSubstring("Date(") && text.containsChar('/')) return loadJsonDate(*this, text);

    // A text of this shape that fails to parse is not rejected here but goes on to the tests
    // below.
    if (text.containsChar('T') && text.countCharOccurances(':') == 2 && text.countCharOccurances('-') > 1 &&
        _lvDateParser::AtomDateToSysTime(text, *this, nullptr))
        return true;

    const unsigned n = text.getSize();
    // Matches fourteen digits, a dot, three characters and Z, such as "20240105093000.123Z". The
    // part after the dot is not read.
    if (n == 19 && text.lastChar() == 'Z' && text.charAt(14) == '.') {
        int year, month, day, hour, minute, second;
        if (_lvStdio::_lvSscanf6(text.getString(), "%04d%02d%02d%02d%02d%02d", &year, &month, &day, &hour, &minute,
                                 &second) == 6) {
            setGmtFields(year, month, day, hour, minute, second);
            return true;
        }
    }

    // Plain digits count as Unix seconds, so "20240105" is not taken as a calendar date. This is
    // the one branch that uses isLocal.
    if (text.isDecimalNumber(true)) {
        fromUnixTime(isLocal, text.uintValue());
        return true;
    }

    LogNull quiet;
    const bool compactX509 = text.lastChar() == 'Z' && !text.containsChar(':') && !text.containsChar('-');
    // The length tells the year's width: "240105093000Z" has 13 characters and a two-digit year,
    // "20240105093000Z" has 15 and a four-digit one.
    if (compactX509 && n == 13) return fromX509(text.getString(), false, quiet);
    if (compactX509 && n == 15) return fromX509(text.getString(), true, quiet);
    return _lvDateParser::parseRFC822Date(text.getString(), *this, quiet);
}

bool LumvekSysTime::fromX509(const char* text, bool fourDigitYear, LogBase& log) {
    if (!text) {
        log.LogError("No X.509 time text");
        return false;
    }
    const char* p = text;
    // Only the chosen branch runs, so p moves on by four or two digits and then stands at the
    // month. The reads below share p and must stay in this order.
    m_year = static_cast<uint16_t>(fourDigitYear ? readDigits(p, 4) : twoDigitYear(readDigits(p, 2)));
    m_month = static_cast<uint16_t>(readDigits(p, 2));
    m_day = static_cast<uint16_t>(readDigits(p, 2));
    m_hour = static_cast<uint16_t>(readDigits(p, 2));
    m_minute = static_cast<uint16_t>(readDigits(p, 2));
    m_second = static_cast<uint16_t>(readDigits(p, 2));
    m_dayOfWeek = static_cast<uint16_t>(_lvDateParser::DayOfWeek(m_year, m_month, m_day));
    return true;
}

bool LumvekSysTime::fromAsnUtcDateTime(const char* text, LogBase&) {
    if (!text) return false;
    const char* p = text;
    const unsigned yy = readDigits(p, 2);
    // Same pivot as twoDigitYear: 50 to 99 are 19xx, 0 to 49 are 20xx.
    m_year = static_cast<uint16_t>(yy >= 50 ? 1900 + yy : 2000 + yy);
    m_month = static_cast<uint16_t>(readDigits(p, 2));
    m_day = static_cast<uint16_t>(readDigits(p, 2));
    m_hour = static_cast<uint16_t>(readDigits(p, 2));
    m_minute = static_cast<uint16_t>(readDigits(p, 2));
    m_second = static_cast<uint16_t>(readDigits(p, 2));
    m_dayOfWeek = static_cast<uint16_t>(_lvDateParser::DayOfWeek(m_year, m_month, m_day));
    // The fields are taken as GMT, so a local flag left by an earlier value must not survive.
    m_isLocal = false;
    m_isDst = -1;
    return true;
}

// Converts this object to GMT in place and appends to out, in contrast to getIso8601Timestamp,
// which leaves the object alone.
void LumvekSysTime::getAsnUtcDateTime(StringBuffer& out) {
    toGmtSysTime();
    // The fields are copied into ints to match the %02d directives. Just the last two year digits
    // are kept, so 2024 becomes 24, and reading back recovers the century only for 1950 to 2049.
    const int fields[6] = {m_year % 100, m_month, m_day, m_hour, m_minute, m_second};
    char buf[32];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", &fields[0], &fields[1], &fields[2], &fields[3],
                          &fields[4], &fields[5]);
    out.append(buf);
}

void LumvekSysTime::getIso8601Timestamp(StringBuffer& out) const {
    LumvekSysTime gmt;
    // The conversion to GMT is done on a copy because the method is const. The output has no
    // separators, as in "20240105T093000Z".
    gmt.copyFrom(*this);
    gmt.toGmtSysTime();
    char buf[32];
    _lvStdio::_lvSprintf6(buf, sizeof buf, "%04w%02w%02wT%02w%02w%02wZ", &gmt.m_year, &gmt.m_month, &gmt.m_day,
                          &gmt.m_hour, &gmt.m_minute, &gmt.m_second);
    out.append(buf);
}

bool LumvekSysTime::setFromRfc822String(const char* text, LogBase& log) {
    return _lvDateParser::parseRFC822Date(text, *this, log);
}

void LumvekSysTime::getRfc822String(StringBuffer& out) { _lvDateParser::generateDateRFC822(*this, out); }

void LumvekSysTime::getRfc822StringX(XString& out) {
    // The generator clears its output, so it writes to a temporary whose text is then appended to
    // out.
    StringBuffer text;
    _lvDateParser::generateDateRFC822(*this, text);
    out.appendUtf8(text.getString());
}

void LumvekSysTime::setGmtFields(int year, int month, int day, int hour, int minute, int second) {
    // Has to come first, as it would wipe the fields set below.
    clear();
    m_year = static_cast<uint16_t>(year);
    m_month = static_cast<uint16_t>(month);
    m_day = static_cast<uint16_t>(day);
    m_hour = static_cast<uint16_t>(hour);
    m_minute = static_cast<uint16_t>(minute);
    m_second = static_cast<uint16_t>(second);
    m_dayOfWeek = static_cast<uint16_t>(_lvDateParser::DayOfWeek(year, month, day));
}
