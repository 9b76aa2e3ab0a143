/*
 * Cuts raw listing text into lines and fields, converts the pieces to numbers and local times, and
 * adds finished entries to the result list. splitLines comes first; the parsers then cut its lines
 * with fields, splitAt or quotedFields and pass the parts to readInt, readSize or readClock. Times
 * collected in a ListTime reach localToSeconds through its store method. The state kept between
 * calls is the minute cache, one per thread, which resetMinuteCache must empty before a listing
 * that may fall under another time zone.
 */
#include "ftp/FtpListLines.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

#include "core/LogBase.h"
#include "ftp/FtpListParse.h"

namespace ftplist {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isSpace(s[a])) ++a;
    while (b > a && isSpace(s[b - 1])) --b;
    return s.substr(a, b - a);
}

void trimInPlace(std::string& s) {
    // The tail is cut first, so erasing the leading white space has fewer bytes to move.
    size_t b = s.size();
    while (b > 0 && isSpace(s[b - 1])) --b;
    s.resize(b);
    size_t a = 0;
    while (a < b && isSpace(s[a])) ++a;
    s.erase(0, a);
}

Lines splitLines(const char* text, unsigned len, LogBase& log) {
    Lines out;
    bool tooLong = false;
    unsigned at = 0;
    while (at < len) {
        const void* lf = memchr(text + at, '\n', len - at);
        const unsigned end = lf ? unsigned(static_cast<const char*>(lf) - text) : len;
        unsigned n = end - at;
        while (n && text[at + n - 1] == '\r') --n;
        if (n > FtpListParse::kMaxLineBytes) {
            tooLong = true;
        } else {
            out.emplace_back(text + at, n);
        }
        // Stepping past the line feed means a final one adds no empty line, while blank lines
        // inside the text are kept: "a\n\nb\n" gives "a", "" and "b".
        at = end + 1;
    }
    if (tooLong) log.LogError("Skipped listing lines longer than 65536 bytes.");
    return out;
}

size_t countTokens(const std::string& s, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < s.size() && n < limit;) {
        while (i < s.size() && isSpace(s[i])) ++i;
        if (i >= s.size()) break;
        ++n;
        while (i < s.size() && !isSpace(s[i])) ++i;
    }
    return n;
}

int monthStrToNum(const std::string& m) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (m.size() < 3) return 0;
    const char a = char(tolower((unsigned char)m[0])), b = char(tolower((unsigned char)m[1])),
               c = char(tolower((unsigned char)m[2]));
    // Only the first three letters are compared, in any case, so "Mar", "MARCH" and "marble" all
    // give 3.
    for (int i = 0; i < 12; ++i)
        if (kMonths[3 * i] == a && kMonths[3 * i + 1] == b && kMonths[3 * i + 2] == c) return i + 1;
    return 0;
}

bool readSize(const std::string& t, int64_t& out) {
    size_t i = 0;
    while (i < t.size() && isBlank(t[i])) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    uint64_t v = 0;
    for (; i < t.size() && isdigit((unsigned char)t[i]); ++i) {
        const unsigned d = unsigned(t[i] - '0');
        // Keeping v within INT64_MAX also means that the negation below cannot overflow.
        if (v > (uint64_t(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    out = neg ? -int64_t(v) : int64_t(v);
    return true;
}

bool readInt(const std::string& t, int& out) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop needs no overflow
    // test. Unlike readSize, this refuses an empty token, a sign or trailing text, and then leaves
    // out unchanged.
    if (t.empty() || t.size() > 9) return false;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool readHourMinute(const std::string& t, int& hour, int& minute) {
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return false;
    std::string m = t.substr(colon + 1);
    const size_t colon2 = m.find(':');
    if (colon2 != std::string::npos) m = m.substr(0, colon2);
    // "10:15:30" gives 10 and 15, the seconds being dropped. The hour may already be written when
    // the minute fails, so the outputs count only on true.
    return readInt(t.substr(0, colon), hour) && readInt(m, minute);
}

// mktime reads the zone settings on every call; a listing has few distinct
// minutes, so each is converted once per thread (the zone may change
// between listings, so a listing starts with an empty cache).
namespace {
thread_local std::unordered_map<int64_t, int64_t> t_minuteCache;
}  // namespace

void resetMinuteCache() { t_minuteCache.clear(); }

int64_t localToSeconds(int year, int month, int day, int hour, int minute) {
    // Each factor is larger than the highest value of the part it makes room for (month 12, day
    // 31, hour 23, minute 59), so real dates get distinct keys. Parts out of range could share
    // one; ListTime::store checks the date before it calls.
    const int64_t key = ((((int64_t(year) * 13 + month) * 32 + day) * 24 + hour) * 60) + minute;
    const auto it = t_minuteCache.find(key);
    if (it != t_minuteCache.end()) return it->second;
    struct tm tmv = {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    // A negative value leaves it to mktime to work out whether daylight saving time applies on
    // that date.
    tmv.tm_isdst = -1;
    const int64_t seconds = int64_t(mktime(&tmv));
    // Bounds the memory used by a listing with very many distinct minutes; clearing costs only
    // repeated conversions.
    if (t_minuteCache.size() > 65536) t_minuteCache.clear();
    t_minuteCache.emplace(key, seconds);
    return seconds;
}

void nowTime(lvFileInfo& e) {
    LumvekFileTime t;
    t.m_seconds = int64_t(time(nullptr));
    e.m_lastModified = t;
    e.m_created = t;
    e.m_lastAccess = t;
}

bool addEntry(std::unique_ptr<lvFileInfo> e, const std::string& name, FtpEntryList& out, LogBase& log) {
    if (FtpMlsdNlst::isUnusableName(name.data(), unsigned(name.size()))) {
        log.LogError("Skipped a listed name that holds a control character.");
        // The entry is owned by the parameter, so a refused one is destroyed on return.
        return false;
    }
    e->m_path.appendN(name.data(), unsigned(name.size()));
    out.push_back(std::move(e));
    return true;
}

std::vector<std::string> fields(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const size_t a = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        // Trailing white space leaves i equal to a, and the test keeps it from adding an empty
        // field.
        if (i > a) out.push_back(s.substr(a, i - a));
    }
    return out;
}

std::string collapsed(const std::string& s) {
    std::string out;
    for (const std::string& f : fields(s)) out += (out.empty() ? "" : " ") + f;
    return out;
}

std::vector<std::string> splitAt(const std::string& s, char c) {
    std::vector<std::string> out;
    size_t a = 0;
    // Empty parts are kept, unlike in fields: "a,,b" split at ',' gives three parts, and an empty
    // string gives one empty part. Callers can therefore check the format by the number of parts.
    for (size_t b; (b = s.find(c, a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
    out.push_back(s.substr(a));
    return out;
}

std::vector<std::string> quotedFields(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        if (i >= s.size()) break;
        const size_t a = i;
        bool quoted = false;
        // White space ends a field only outside quotes, so A "B C" D gives three fields. An
        // unclosed quote takes the rest of the line into its field.
        while (i < s.size() && (quoted || !isSpace(s[i]))) {
            if (s[i] == '"') quoted = !quoted;
            ++i;
        }
        out.push_back(s.substr(a, i - a));
    }
    return out;
}

bool readClock(const std::string& s, char separator, ListTime& t) {
    const std::vector<std::string> hms = splitAt(s, separator);
    if (hms.size() == 3 && readInt(hms[0], t.hour) && readInt(hms[1], t.minute) && readInt(hms[2], t.second)) {
        t.hasSeconds = true;
        return true;
    }
    // A failed read may have stored an hour or minute already, so all three are reset to midnight.
    t.hour = t.minute = t.second = 0;
    t.hasTime = false;
    return false;
}

}  // namespace ftplist
