// The library's own strftime: the same output whatever the C library's
// locale, with "am"/"pm" in lower case and "?" for the zone name.

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/lvCalendar.h"
#include "platform/lvDateNames.h"
#include "platform/lvDateParser.h"
#include "platform/lvTimeZone.h"

namespace {

// Collects the text in the caller's buffer, one character at a time. Whatever does not fit is
// dropped and noted in m_full, so the formatting code needs no checks of its own and the outcome
// is decided once, in finish(). A size of 4 holds 3 characters.
class Writer {
public:
    Writer(char* out, unsigned size) : m_out(out), m_size(size), m_length(0), m_full(false) {}

    void put(const char* s, unsigned n) {
        for (unsigned i = 0; i < n; ++i) putChar(s[i]);
    }
    void put(const char* s) { put(s, static_cast<unsigned>(strlen(s))); }
    void putChar(char c) {
        // The terminating NUL needs a byte of its own.
        if (m_length + 1 >= m_size) {
            // With a size of 0 or 1 the very first character lands here, so nothing is stored.
            m_full = true;
            return;
        }
        m_out[m_length++] = c;
    }
    // Decimal, padded on the left to width with pad.
    void putNumber(long long v, unsigned width, char pad) {
        // The largest 64-bit magnitude has 20 digits, so 24 is enough.
        char digits[24];
        unsigned n = 0;
        const bool negative = v < 0;
        // The subtraction is done unsigned because negating the smallest long long as a signed
        // value would overflow.
        unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        // The body runs at least once, so 0 gives the digit "0". Digits come out lowest first and
        // are written back in reverse.
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative) putChar('-');
        // The sign counts towards the width: -5 padded with '0' to width 4 gives "-005".
        for (unsigned i = n + (negative ? 1 : 0); i < width; ++i) putChar(pad);
        while (n) putChar(digits[--n]);
    }
    // Answers the length, or 0 when the output did not fit.
    unsigned finish() {
        // With no bytes at all there is no room even for the NUL.
        if (m_size == 0) return 0;
        if (m_full) {
            // An overflow leaves an empty string, not a cut-off one.
            m_out[0] = '\0';
            return 0;
        }
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    char* m_out;
    unsigned m_size;
    unsigned m_length;
    bool m_full;
};

// An index outside the table gives "?", so a bad tm_wday or tm_mon never reads past the names.
const char* nameAt(const char* const* names, int count, int i) { return i >= 0 && i < count ? names[i] : "?"; }

// Weeks of an ISO 8601 week-numbering year: 53 when it begins on a Thursday,
// or on a Wednesday in a leap year.
int isoWeeksInYear(long long year) {
    const int jan1 = lvWeekdayFromDays(lvDaysFromCivil(year, 1, 1));
    return (jan1 == 4 || (jan1 == 3 && lvIsLeapYear(year))) ? 53 : 52;
}

// Finds the ISO year and week from the day of the year and the weekday; the ISO year can differ
// from the calendar year around New Year. Friday 1 January 2021 gives (0 + 1 - 5 + 10) / 7 = 0,
// which becomes week 53 of 2020.
void isoWeek(const struct tm& t, long long& isoYear, int& week) {
    isoYear = 1900LL + t.tm_year;
    const int isoWeekday = t.tm_wday == 0 ? 7 : t.tm_wday;  // Monday 1 to Sunday 7
    week = (t.tm_yday + 1 - isoWeekday + 10) / 7;
    if (week < 1) {
        --isoYear;
        week = isoWeeksInYear(isoYear);
    } else if (week > isoWeeksInYear(isoYear)) {
        // Tuesday 31 December 2024 gives (366 - 2 + 10) / 7 = 53, but 2024 has 52 weeks, so the
        // day is in week 1 of 2025.
        ++isoYear;
        week = 1;
    }
}

// Composite specifiers such as %c call this again with a fixed format and the same writer. Those
// formats hold only simple specifiers, so the recursion goes one level deep; keep it so when
// adding one.
void format(Writer& w, const char* fmt, const struct tm& t) {
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            w.putChar(*p);
            continue;
        }
        const char d = *++p;
        // A lone '%' at the end is written as it is. Returning here keeps the loop's ++p from
        // stepping past the NUL.
        if (!d) {
            w.putChar('%');
            return;
        }
        const long long year = 1900LL + t.tm_year;
        switch (d) {
            case 'a': w.put(nameAt(kShortDayNames, 7, t.tm_wday)); break;
            case 'A': w.put(nameAt(kLongDayNames, 7, t.tm_wday)); break;
            case 'b':
            case 'h': w.put(nameAt(kShortMonthNames, 12, t.tm_mon)); break;
            case 'B': w.put(nameAt(kLongMonthNames, 12, t.tm_mon)); break;
            case 'c': format(w, "%a %b %e %H:%M:%S %Y", t); break;
            case 'C': w.putNumber(year / 100, 2, '0'); break;
            case 'd': w.putNumber(t.tm_mday, 2, '0'); break;
            case 'e': w.putNumber(t.tm_mday, 2, ' '); break;
            case 'D':
            case 'x': format(w, "%m/%d/%y", t); break;
            case 'F': format(w, "%Y-%m-%d", t); break;
            case 'G':
            case 'g':
            case 'V': {
                long long isoYear;
                int week;
                isoWeek(t, isoYear, week);
                if (d == 'G')
                    w.putNumber(isoYear, 4, '0');
                else if (d == 'g')
                    w.putNumber((isoYear % 100 + 100) % 100, 2, '0');
                else
                    w.putNumber(week, 2, '0');
                break;
            }
            case 'H': w.putNumber(t.tm_hour, 2, '0'); break;
            // Hours 0 and 12 both show as 12, and 13 shows as 01.
            case 'I': w.putNumber(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, '0'); break;
            case 'k': w.putNumber(t.tm_hour, 2, ' '); break;
            case 'l': w.putNumber(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, ' '); break;
            case 'j': w.putNumber(t.tm_yday + 1, 3, '0'); break;
            case 'm': w.putNumber(t.tm_mon + 1, 2, '0'); break;
            case 'M': w.putNumber(t.tm_min, 2, '0'); break;
            case 'S': w.putNumber(t.tm_sec, 2, '0'); break;
            case 'n': w.putChar('\n'); break;
            case 't': w.putChar('\t'); break;
            case 'p': w.put(t.tm_hour < 12 ? "am" : "pm"); break;
            case 'r': format(w, "%I:%M:%S %p", t); break;
            case 'R': format(w, "%H:%M", t); break;
            case 'T':
            case 'X': format(w, "%H:%M:%S", t); break;
            case 's': {
                // lv_mktime normalises its argument in place, so it works on a copy and the
                // caller's fields stay as they were.
                struct tm copy = t;
                w.putNumber(lv_mktime(&copy), 0, '0');
                break;
            }
            case 'u': w.putNumber(t.tm_wday == 0 ? 7 : t.tm_wday, 0, '0'); break;
            case 'w': w.putNumber(t.tm_wday, 0, '0'); break;
            // Weeks start on Sunday, and days before the first Sunday are in week 00: a 1 January
            // on a Sunday gives 7 / 7 = 1, on a Wednesday 4 / 7 = 0.
            case 'U': w.putNumber((t.tm_yday + 7 - t.tm_wday) / 7, 2, '0'); break;
            // The same with weeks starting on Monday: (tm_wday + 6) % 7 renumbers Monday as 0 and
            // Sunday as 6.
            case 'W': w.putNumber((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, '0'); break;
            case 'v': format(w, "%e-%b-%Y", t); break;
            // The remainder of a negative year is negative; adding 100 brings it back to 0 to 99.
            case 'y': w.putNumber((year % 100 + 100) % 100, 2, '0'); break;
            case 'Y': w.putNumber(year, 4, '0'); break;
            case 'z': {
                // The offset is in whole minutes from here on. An offset of -12600 seconds becomes
                // -210 and prints as "-0330".
                const int offset = lvCurrentZoneOffset() / 60;
                w.putChar(offset < 0 ? '-' : '+');
                w.putNumber(std::abs(offset) / 60, 2, '0');
                w.putNumber(std::abs(offset) % 60, 2, '0');
                break;
            }
            case 'Z': w.putChar('?'); break;
            case '+': format(w, "%a, %d %b %Y %H:%M:%S %z", t); break;
            // An unknown specifier gives its own character, which is also how "%%" becomes "%".
            default: w.putChar(d); break;
        }
    }
}

}  // namespace

// The weekday and day of the year are used as they stand in t, not worked out from the date, so
// the caller must have filled them. A null fmt means "%c".
unsigned _lvDateParser::strFtime(char* out, unsigned size, const char* fmt, const struct tm* t) {
    if (!out || !t) return 0;
    Writer w(out, size);
    format(w, fmt ? fmt : "%c", *t);
    return w.finish();
}
