// Reading LIST lines: splitting, trimming, fields, numbers, month names and
// the local times the lines give, shared by every dialect's parser.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpMlsdNlst.h"

class LogBase;

namespace ftplist {

using Lines = std::vector<std::string>;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// White space as the C locale has it, whatever locale the process set:
// listings are bytes, and this runs for every character of every line.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string trimmed(const std::string& s);

// As trimmed, without a copy of the line.
void trimInPlace(std::string& s);

// The text split at line feeds, trailing CRs removed; overlong lines are
// dropped with one logged error.
Lines splitLines(const char* text, unsigned len, LogBase& log);

// The number of blank-separated tokens, counted up to limit.
size_t countTokens(const std::string& s, size_t limit);

// Fields split at white space.
std::vector<std::string> fields(const std::string& s);

// The fields joined by single spaces.
std::string collapsed(const std::string& s);

std::vector<std::string> splitAt(const std::string& s, char c);

// Fields split at blanks, a double-quoted stretch one field (quotes kept).
std::vector<std::string> quotedFields(const std::string& s);

// The month a name starts with, 1-12, or 0.
int monthStrToNum(const std::string& m);

// A decimal size: leading blanks and a sign allowed, reading stops at the
// first other character, no digits give 0. False past 63 bits.
bool readSize(const std::string& t, int64_t& out);

bool readInt(const std::string& t, int& out);
bool readHourMinute(const std::string& t, int& hour, int& minute);

// Local time to seconds through mktime, each minute converted once per
// listing (resetMinuteCache starts a listing).
int64_t localToSeconds(int year, int month, int day, int hour, int minute);
void resetMinuteCache();

// Reading positions through one line.
struct Cursor {
    const std::string& s;
    size_t i = 0;
    bool end() const { return i >= s.size(); }
    void skipSpaces() {
        while (i < s.size() && s[i] == ' ') ++i;
    }
    void skipBlanks() {
        while (i < s.size() && isBlank(s[i])) ++i;
    }
    std::string token(bool toBlank) {
        const size_t a = i;
        while (i < s.size() && !(toBlank ? isBlank(s[i]) : s[i] == ' ')) ++i;
        return s.substr(a, i - a);
    }
    std::string rest() { return trimmed(s.substr(i < s.size() ? i : s.size())); }
    std::string restKeepingLeading() {
        std::string r = s.substr(i < s.size() ? i : s.size());
        while (!r.empty() && isSpace(r.back())) r.pop_back();
        return r;
    }
};

// A broken-down local time as the line gives it; the fields it does not
// give keep the current ones.
struct ListTime {
    int year, month, day, hour = 0, minute = 0, second = 0;
    bool hasTime = true, hasSeconds = false;
    explicit ListTime(const struct tm& now)
        : year(now.tm_year + 1900), month(now.tm_mon + 1), day(now.tm_mday), hour(now.tm_hour), minute(now.tm_min),
          second(now.tm_sec) {}
    // A date without a year but with a time lies in the last twelve months.
    void inferYear(const struct tm& now) {
        year = now.tm_year + 1900;
        if (month > now.tm_mon + 1 || (month == now.tm_mon + 1 && day > now.tm_mday)) --year;
    }
    // Local time (the TZ setting) to GMT seconds; a date that cannot be
    // true gives no time rather than a wrong one.
    void store(lvFileInfo& e) const {
        LumvekFileTime t;
        t.m_unknownZone = true;
        t.m_hasTime = hasTime;
        t.m_hasSeconds = hasSeconds;
        if (!FtpMlsdNlst::isRealDateTime(year, month, day, hour, minute, second)) {
            t.m_seconds = 0;
            t.m_hasTime = false;
            t.m_hasSeconds = false;
        } else {
            t.m_seconds = localToSeconds(year, month, day, hour, minute) + second;
        }
        e.m_lastModified = t;
        e.m_created = t;
        e.m_lastAccess = t;
    }
};

// An hour, minute and second clock (HH:MM:SS with ':' as separator) into t;
// false, with no time in t, otherwise.
bool readClock(const std::string& s, char separator, ListTime& t);

// The current time as all three of the entry's times.
void nowTime(lvFileInfo& e);

// The entry under name into out, unless the name is unusable (logged).
bool addEntry(std::unique_ptr<lvFileInfo> e, const std::string& name, FtpEntryList& out, LogBase& log);

}  // namespace ftplist
