#include "ftp/FtpListParse.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "platform/lvTimeZone.h"

namespace {

using Lines = std::vector<std::string>;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// White space as the C locale has it, whatever locale the process set:
// listings are bytes, and this runs for every character of every line.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isSpace(s[a])) ++a;
    while (b > a && isSpace(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// As trimmed, without a copy of the line.
void trimInPlace(std::string& s) {
    size_t b = s.size();
    while (b > 0 && isSpace(s[b - 1])) --b;
    s.resize(b);
    size_t a = 0;
    while (a < b && isSpace(s[a])) ++a;
    s.erase(0, a);
}

// The text split at line feeds, trailing CRs removed; overlong lines are
// dropped with one logged error.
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
        at = end + 1;
    }
    if (tooLong) log.LogError("Skipped listing lines longer than 65536 bytes.");
    return out;
}

// The number of blank-separated tokens, counted up to limit.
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

// The month a name starts with, 1-12, or 0.
int monthStrToNum(const std::string& m) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (m.size() < 3) return 0;
    const char a = char(tolower((unsigned char)m[0])), b = char(tolower((unsigned char)m[1])),
               c = char(tolower((unsigned char)m[2]));
    for (int i = 0; i < 12; ++i)
        if (kMonths[3 * i] == a && kMonths[3 * i + 1] == b && kMonths[3 * i + 2] == c) return i + 1;
    return 0;
}

// A decimal size: leading blanks and a sign allowed, reading stops at the
// first other character, no digits give 0. False past 63 bits.
bool readSize(const std::string& t, int64_t& out) {
    size_t i = 0;
    while (i < t.size() && isBlank(t[i])) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    uint64_t v = 0;
    for (; i < t.size() && isdigit((unsigned char)t[i]); ++i) {
        const unsigned d = unsigned(t[i] - '0');
        if (v > (uint64_t(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    out = neg ? -int64_t(v) : int64_t(v);
    return true;
}

bool readInt(const std::string& t, int& out) {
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
    return readInt(t.substr(0, colon), hour) && readInt(m, minute);
}

// mktime reads the zone settings on every call; a listing has few distinct
// minutes, so each is converted once per thread (the zone may change
// between listings, so a listing starts with an empty cache).
thread_local std::unordered_map<int64_t, int64_t> t_minuteCache;

int64_t localToSeconds(int year, int month, int day, int hour, int minute) {
    const int64_t key = ((((int64_t(year) * 13 + month) * 32 + day) * 24 + hour) * 60) + minute;
    const auto it = t_minuteCache.find(key);
    if (it != t_minuteCache.end()) return it->second;
    struct tm tmv = {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_isdst = -1;
    const int64_t seconds = int64_t(mktime(&tmv));
    if (t_minuteCache.size() > 65536) t_minuteCache.clear();
    t_minuteCache.emplace(key, seconds);
    return seconds;
}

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
        return false;
    }
    e->m_path.appendN(name.data(), unsigned(name.size()));
    out.push_back(std::move(e));
    return true;
}

// ---- Unix ----

bool isTypeUnix(Lines& lines) {
    for (std::string& l : lines) {
        if (l.size() <= 11) continue;
        trimInPlace(l);
        if (l.size() <= 10) continue;
        if (l[10] != '+' && l[10] != ' ') continue;
        if (!l[0] || !strchr("-bcdlps", l[0])) continue;
        bool ok = true;
        for (int i = 1; i <= 8 && ok; ++i) ok = strchr("-rswxARST", l[i]) != nullptr && l[i] != 0;
        if (ok) return true;
    }
    return false;
}

void populateFromUnix(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    bool noOwnerGroup = false;
    const std::string pattern = ctx.pattern.getString();
    const bool filtered = !pattern.empty() && pattern != "*" && pattern != "*.*";
    for (std::string& raw : lines) {
        trimInPlace(raw);
        const std::string& l = raw;
        if (l.size() < 12) continue;
        // Only "more than seven" and "exactly seven" matter.
        const size_t tokens = countTokens(l, 8);
        const char type = l[0];
        const std::string perm = (type == '-' || type == 'd') ? l.substr(0, 10) : std::string();
        Cursor c{l};
        c.token(true);
        c.skipSpaces();
        const std::string links = c.token(false);
        if (c.end()) continue;
        c.skipBlanks();
        if (c.end()) continue;
        std::string owner, group;
        if (!noOwnerGroup && links != "folder" && tokens > 7) {
            owner = c.token(true);
            c.skipBlanks();
            group = c.token(true);
            c.skipBlanks();
            if (c.end()) {
                noOwnerGroup = false;
                continue;
            }
        }
        std::string sizeTok = c.token(false), month;
        if (c.end()) continue;
        bool letter = false;
        for (char ch : sizeTok) letter = letter || isalpha((unsigned char)ch);
        if (letter) {
            month = sizeTok;
            sizeTok = group;
            group.clear();
        } else {
            c.skipSpaces();
            month = c.token(false);
            if (c.end()) continue;
        }
        c.skipSpaces();
        const std::string dayTok = c.token(false);
        c.skipSpaces();
        const std::string timeOrYear = c.token(true);
        if (c.end()) continue;
        // One blank ends the date; what follows is the name, leading
        // spaces included.
        ++c.i;
        std::string name = c.restKeepingLeading();
        if (name.empty()) continue;
        if ((name == "." || name == "..") && tokens == 7) noOwnerGroup = true;
        if (filtered && (name == "." || name == "..")) continue;
        if (filtered && ctx.serverIsBsd44 && !wildcardMatch(name.c_str(), pattern.c_str(), true)) continue;
        int64_t size = 0;
        if (!readSize(sizeTok, size)) {
            log.LogError("Skipped a listing line whose size is out of range.");
            continue;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_isDirectory = type == 'd';
        if (type == 'l') {
            e->m_isSymbolicLink = true;
            const size_t arrow = name.find("->");
            if (arrow != std::string::npos) name = trimmed(name.substr(0, arrow));
        }
        e->m_listingFlag = !e->m_isDirectory;
        ListTime t(ctx.now);
        t.month = monthStrToNum(month);
        if (!readInt(dayTok, t.day)) t.day = 0;
        if (timeOrYear.find(':') != std::string::npos) {
            t.inferYear(ctx.now);
            if (!readHourMinute(timeOrYear, t.hour, t.minute)) {
                t.hour = t.minute = 0;
                t.hasTime = false;
            }
        } else {
            if (!readInt(timeOrYear, t.year)) t.year = 0;
            t.hour = t.minute = 0;
            t.hasTime = false;
        }
        t.second = 0;
        t.store(*e);
        e->m_text1.setString("unix");
        e->m_text2.setString(perm.c_str());
        e->m_text3.setString(owner.c_str());
        e->m_text4.setString(group.c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        addEntry(std::move(e), name, out, log);
    }
}

// ---- Type 1: MM-DD-YY  HH:MMAM  <DIR>|size  name ----

bool isType1(const Lines& lines) {
    for (const std::string& l : lines) {
        if (l.size() <= 11) continue;
        if (l[2] != '-' || l[5] != '-') return false;
        for (int i : {0, 1, 3, 4})
            if (!isdigit((unsigned char)l[size_t(i)])) return false;
    }
    return true;
}

void populateFromType1(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        if (l.size() <= 11) continue;
        ListTime t(ctx.now);
        if (!readInt(l.substr(0, 2), t.month) || t.month < 1 || t.month > 12) continue;
        size_t i = 3;
        while (i < l.size() && isdigit((unsigned char)l[i])) ++i;
        if (!readInt(l.substr(3, i - 3), t.day)) continue;
        ++i;  // the separator
        size_t yearEnd;
        if (l.compare(i, 2, "20") == 0 && i + 2 < l.size() && isdigit((unsigned char)l[i + 2])) {
            if (!readInt(l.substr(i, 4), t.year)) continue;
            yearEnd = i + 4;
        } else {
            int yy = 0;
            if (!readInt(l.substr(i, 2), yy)) continue;
            t.year = yy < 75 ? 2000 + yy : 1900 + yy;
            yearEnd = i + 2;
        }
        Cursor c{l, yearEnd};
        c.skipBlanks();
        std::string timeTok = c.token(true);
        if (c.end()) continue;
        bool am = false, pm = false;
        if (timeTok.size() >= 2) {
            const std::string suffix = timeTok.substr(timeTok.size() - 2);
            am = suffix == "AM" || suffix == "am";
            pm = suffix == "PM" || suffix == "pm";
            if (am || pm) timeTok.resize(timeTok.size() - 2);
        }
        if (readHourMinute(timeTok, t.hour, t.minute)) {
            if (pm && t.hour <= 11) t.hour += 12;
            if (am && t.hour == 12) t.hour = 0;
        } else {
            t.hour = t.minute = 0;
            t.hasTime = false;
        }
        t.second = 0;
        c.skipBlanks();
        const std::string sizeTok = c.token(true);
        c.skipBlanks();
        const std::string name = c.rest();
        if (name.empty()) continue;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        if (sizeTok.find('<') != std::string::npos) {
            e->m_isDirectory = true;
        } else {
            int64_t size = 0;
            if (!readSize(sizeTok, size)) {
                log.LogError("Skipped a listing line whose size is out of range.");
                continue;
            }
            e->m_size = uint64_t(size < 0 ? 0 : size);
            e->m_listingFlag = true;
        }
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

// ---- OpenVMS: NAME.EXT;n  used/alloc  DD-MMM-YYYY HH:MM[:SS]  [owner]  (prot) ----

std::vector<std::string> fields(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const size_t a = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > a) out.push_back(s.substr(a, i - a));
    }
    return out;
}

std::string collapsed(const std::string& s) {
    std::string out;
    for (const std::string& f : fields(s)) out += (out.empty() ? "" : " ") + f;
    return out;
}

bool bracketed(const std::string& f, char open, char close) {
    return f.size() >= 2 && f.front() == open && f.back() == close;
}

bool vmsName(const std::string& f) { return f.find('.') != std::string::npos && f.find(';') != std::string::npos; }

bool isTypeOpenVms(const Lines& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = collapsed(lines[i]);
        std::vector<std::string> f = fields(l);
        if (f.size() == 1 && vmsName(f[0]) && i + 1 < lines.size()) {
            l = collapsed(l + " " + lines[++i]);
            f = fields(l);
        }
        if (f.size() == 6 && vmsName(f[0]) && bracketed(f[4], '[', ']') && bracketed(f[5], '(', ')')) return true;
    }
    return false;
}

std::vector<std::string> splitAt(const std::string& s, char c) {
    std::vector<std::string> out;
    size_t a = 0;
    for (size_t b; (b = s.find(c, a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
    out.push_back(s.substr(a));
    return out;
}

void populateFromOpenVMS(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    // Records may be spread over lines: join them first.
    std::string joined, held;
    for (std::string& l : lines) {
        l = collapsed(l);
        if (l.compare(0, 10, "Directory ") == 0 || l.compare(0, 9, "Total of ") == 0) continue;
        if (fields(l).size() > 5) {
            joined += l + "\n";
            held.clear();
            continue;
        }
        held += held.empty() ? l + " " : l;
        if (fields(held).size() > 5) {
            joined += trimmed(held) + "\n";
            held.clear();
        }
    }
    size_t pos = 0;
    for (;;) {
        const size_t close = joined.find(')', pos);
        if (close == std::string::npos) break;
        const size_t lf = joined.find('\n', pos);
        if (lf != std::string::npos && lf < close) {
            const std::string head = joined.substr(pos, lf - pos);
            const size_t lf2 = joined.find('\n', lf + 1);
            std::string lower = head;
            for (char& ch : lower) ch = char(tolower((unsigned char)ch));
            if (lower.find("no privilege") != std::string::npos || (lf2 != std::string::npos && lf2 < close)) {
                pos = lf + 1;
                continue;
            }
        }
        std::string record = joined.substr(pos, close + 1 - pos);
        pos = close + 1;
        for (char& ch : record)
            if (ch == '\n') ch = ' ';
        const std::vector<std::string> f = fields(record);
        if (f.size() != 6) continue;
        if (!vmsName(f[0])) {
            log.LogError("Field 0 missing required chars.");
            continue;
        }
        if (!bracketed(f[4], '[', ']') || !bracketed(f[5], '(', ')')) {
            log.LogError("Missing requirements (1)");
            continue;
        }
        std::string timeField = f[3];
        const bool hadSeconds = std::count(timeField.begin(), timeField.end(), ':') != 1;
        if (!hadSeconds) timeField += ":00";
        const std::vector<std::string> date = splitAt(f[2], '-'), hms = splitAt(timeField, ':');
        if (date.size() != 3 || hms.size() != 3) {
            log.LogError("Missing requirements (2)");
            continue;
        }
        ListTime t(ctx.now);
        if (!readInt(date[0], t.day)) t.day = 0;
        t.month = monthStrToNum(date[1]);
        if (!readInt(date[2], t.year)) t.year = 0;
        if (!readInt(hms[0], t.hour) || !readInt(hms[1], t.minute) || !readInt(hms[2], t.second)) t.day = 0;
        t.hasSeconds = hadSeconds;
        const size_t slash = f[1].find('/');
        int64_t blocks = 0;
        if (!readSize(slash == std::string::npos ? f[1] : f[1].substr(slash + 1), blocks) || blocks < 0 ||
            blocks > INT64_MAX / 512) {
            log.LogError("Skipped a listing line whose size is out of range.");
            continue;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        const std::string& name = f[0];
        const bool dir = (name.size() >= 4 && name.compare(name.size() - 4, 4, ".DIR") == 0) ||
                         name.find(".DIR;") != std::string::npos;
        e->m_isDirectory = dir;
        e->m_listingFlag = !dir;
        e->m_size = uint64_t(blocks) * 512;
        e->m_text3.setString(f[4].c_str());
        e->m_text1.setString(("openvms" + f[5]).c_str());
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

// ---- Netware: d [RWCEAFMS] owner size Mon DD HH:MM name ----

bool isTypeNetware(Lines& lines) {
    for (std::string& l : lines) {
        trimInPlace(l);
        if (l.size() > 11 && (l.compare(0, 3, "d [") == 0 || l.compare(0, 3, "- [") == 0) && l[11] == ']') return true;
    }
    return false;
}

void populateFromNetware(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        if (l.size() <= 11 || l[1] != ' ' || l[2] != '[') continue;
        const size_t close = l.find(']');
        if (close == std::string::npos) continue;
        const std::string perm = l.substr(3, close - 3);
        Cursor c{l, close + 1};
        c.skipSpaces();
        const std::string owner = c.token(true);
        c.skipBlanks();
        const std::string sizeTok = c.token(false);
        c.skipSpaces();
        const std::string month = c.token(false);
        c.skipSpaces();
        const std::string dayTok = c.token(false);
        c.skipSpaces();
        const std::string timeOrYear = c.token(true);
        c.skipBlanks();
        const std::string name = c.rest();
        if (name.empty()) continue;
        int64_t size = 0;
        if (!readSize(sizeTok, size)) {
            log.LogError("Skipped a listing line whose size is out of range.");
            continue;
        }
        ListTime t(ctx.now);
        t.month = monthStrToNum(month);
        if (!readInt(dayTok, t.day)) t.day = 0;
        if (timeOrYear.find(':') != std::string::npos) {
            t.inferYear(ctx.now);
            if (!readHourMinute(timeOrYear, t.hour, t.minute)) t.hour = t.minute = 0;
        } else {
            if (!readInt(timeOrYear, t.year)) t.year = 0;
            t.hour = t.minute = 0;
            t.hasTime = false;
        }
        t.second = 0;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_isDirectory = l[0] == 'd';
        e->m_listingFlag = !e->m_isDirectory;
        e->m_text1.setString("netware");
        e->m_text2.setString(perm.c_str());
        e->m_text3.setString(owner.c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

// ---- Host and managed-transfer servers ----

// Fields split at blanks, a double-quoted stretch one field (quotes kept).
std::vector<std::string> quotedFields(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        if (i >= s.size()) break;
        const size_t a = i;
        bool quoted = false;
        while (i < s.size() && (quoted || !isSpace(s[i]))) {
            if (s[i] == '"') quoted = !quoted;
            ++i;
        }
        out.push_back(s.substr(a, i - a));
    }
    return out;
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string joinFrom(const std::vector<std::string>& f, size_t from) {
    std::string out;
    for (size_t i = from; i < f.size(); ++i)
        if (!f[i].empty()) out += (out.empty() ? "" : " ") + f[i];
    return out;
}

void batchFlags(lvFileInfo& e, const std::string& field) {
    if (field.size() <= 9) return;
    e.m_text1.setString("batchStatusFlags");
    e.m_text2.setString(field.substr(0, 10).c_str());
}

// Connect:Enterprise: flags, 2 unused, batch id (owner), size, Mon DD HH:MM|YYYY, name.
bool isTypeConnectEnterprise(const Lines& lines) {
    for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
        if (contains(lines[i], "Total number of batches listed")) return true;
    return false;
}

void populateFromConnectEnterprise(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        if (f.size() <= 8) continue;
        int64_t size = 0;
        if (!readSize(f[4], size)) continue;
        ListTime t(ctx.now);
        t.month = monthStrToNum(f[5]);
        if (!readInt(f[6], t.day)) t.day = 0;
        if (contains(f[7], ":")) {
            t.inferYear(ctx.now);
            if (!readHourMinute(f[7], t.hour, t.minute)) t.day = 0;
        } else {
            if (!readInt(f[7], t.year)) t.year = 0;
            t.hour = t.minute = 0;
            t.hasTime = false;
        }
        t.second = 0;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        batchFlags(*e, f[0]);
        e->m_text3.setString(f[3].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), joinFrom(f, 8) + "." + f[3], out, log);
    }
}

// EDI mailboxes: control number, 2 unused, sender, size, MMDD/HHMM, name.
bool isTypeEdi(const Lines& lines) {
    return !lines.empty() && contains(lines[0], "Control #") && contains(lines[0], "Sender ID");
}

void populateFromEdi(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = quotedFields(lines[i]);
        if (f.size() < 7) continue;
        int64_t size = 0;
        if (!readSize(f[4], size)) continue;
        ListTime t(ctx.now);
        const std::string& dt = f[5];
        if (dt.size() == 9 && dt[4] == '/' && readInt(dt.substr(0, 2), t.month) && readInt(dt.substr(2, 2), t.day) &&
            readInt(dt.substr(5, 2), t.hour) && readInt(dt.substr(7, 2), t.minute)) {
            t.second = 0;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(f[3].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[6] + "." + f[0], out, log);
    }
}

// MVS data sets: "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname".
bool isTypeMvs(const Lines& lines) {
    if (lines.empty()) return false;
    const std::string& h = lines[0];
    return h.compare(0, 11, "Volume Unit") == 0 && contains(h, "Recfm") && contains(h, "Lrecl") &&
           contains(h, "BlkSz") && contains(h, "Dsorg") && contains(h, "Dsname");
}

void populateFromMvs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 11, "Volume Unit") == 0) break;
        const std::vector<std::string> f = quotedFields(lines[i]);
        std::string name, sizeTok = "0", date;
        if (f.size() >= 10) {
            sizeTok = f[7], name = f[9], date = f[2];
        } else if (f.size() == 9) {
            sizeTok = f[6], name = f[8], date = f[2];
        } else if (f.size() == 5 && contains(lines[i], "Error determining attributes")) {
            name = f[4];
        } else if (f.size() == 4) {
            name = f[3];
        } else if (f.size() == 2) {
            name = f[1];
        } else {
            continue;
        }
        int64_t size = 0;
        if (!readSize(sizeTok, size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> ymd = splitAt(date, '/');
        int y = 0, m = 0, d = 0;
        if (ymd.size() == 3 && readInt(ymd[0], y) && readInt(ymd[1], m) && readInt(ymd[2], d)) {
            t.year = y, t.month = m, t.day = d;
            t.hour = t.minute = t.second = 0;
            t.hasTime = false;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

// AS/400: owner size date time type name, with shorter forms for members.
bool isTypeAs400(const Lines& lines) {
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        const std::string l = collapsed(lines[i]);
        if (l.compare(0, 3, "250") == 0) continue;
        const std::vector<std::string> f = fields(l);
        if (f.size() >= 6) {
            if (contains(l, "*STMF")) return true;
            if (!(contains(f[2], "/") || contains(f[2], ".")) || !contains(f[3], ":")) return false;
        } else if (f.size() == 5) {
            if (contains(l, "*DOC")) return true;
        } else if (f.size() != 3 || f[1] != "*MEM") {
            return false;
        }
    }
    return true;
}

void populateFromAs400(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    bool skipped250 = false;
    for (std::string& raw : lines) {
        raw = collapsed(raw);
        if (!skipped250 && raw.compare(0, 4, "250 ") == 0) {
            skipped250 = true;
            continue;
        }
        // At most six fields: the last one keeps its spaces.
        std::vector<std::string> f;
        size_t at = 0;
        while (at < raw.size() && f.size() < 5) {
            const size_t sp = raw.find(' ', at);
            if (sp == std::string::npos) break;
            f.push_back(raw.substr(at, sp - at));
            at = sp + 1;
        }
        if (at < raw.size()) f.push_back(raw.substr(at));
        std::string owner, sizeTok = "0", date, timeTok, type, name;
        if (f.size() == 6) {
            owner = f[0], sizeTok = f[1], date = f[2], timeTok = f[3], type = f[4], name = f[5];
        } else if (f.size() == 5) {
            owner = f[0], sizeTok = f[0], date = f[1], timeTok = f[2], type = f[3], name = f[4];
        } else if (f.size() == 3) {
            owner = f[0], type = f[1], name = f[2];
        } else {
            continue;
        }
        int64_t size = 0;
        if (!readSize(sizeTok, size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> dp = splitAt(date, contains(date, "/") ? '/' : '.');
        int a = 0, b = 0, y = 0;
        if (dp.size() == 3 && readInt(dp[0], a) && readInt(dp[1], b) && readInt(dp[2], y)) {
            t.year = y < 50 ? 2000 + y : y < 100 ? 1900 + y : y;
            t.month = contains(date, "/") ? a : b;
            t.day = contains(date, "/") ? b : a;
        }
        const std::vector<std::string> hms = splitAt(timeTok, ':');
        if (hms.size() == 3 && readInt(hms[0], t.hour) && readInt(hms[1], t.minute) && readInt(hms[2], t.second)) {
            t.hasSeconds = true;
        } else {
            t.hour = t.minute = t.second = 0;
            t.hasTime = false;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(owner.c_str());
        e->m_isDirectory = contains(type, "DIR") || (!name.empty() && name.back() == '/');
        if (!name.empty() && name.back() == '/') name.pop_back();
        e->m_listingFlag = !e->m_isDirectory;
        e->m_size = uint64_t(size < 0 ? 0 : size);
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

// Enterprise Gateway: flags, n, owner, size, n, Mon, DD, HH:MM, name.
bool isDecimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit((unsigned char)c)) return false;
    return true;
}

bool isTypeEGateway(const Lines& lines) {
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        const std::string l = collapsed(lines[i]);
        if (l.empty() || l.compare(0, 12, "226 Transfer") == 0) return true;
        const std::vector<std::string> f = fields(l);
        if (f.size() != 9 || isDecimal(f[0]) || !isDecimal(f[1]) || !isDecimal(f[3]) || !isDecimal(f[4]) ||
            !isDecimal(f[6]))
            return false;
    }
    return true;
}

void populateFromEGateway(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        if (f.size() != 9) continue;
        int64_t size = 0;
        if (!readSize(f[3], size)) continue;
        ListTime t(ctx.now);
        t.month = monthStrToNum(f[5]);
        if (!readInt(f[6], t.day)) t.day = 0;
        if (!readHourMinute(f[7], t.hour, t.minute)) {
            t.hour = t.minute = 0;
            t.hasTime = false;
        }
        t.second = 0;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        batchFlags(*e, f[0]);
        e->m_text3.setString(f[2].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[8], out, log);
    }
}

// MVS z/OS mailboxes: "... BID=NAME.YYMMDDHHMMSS ... CT=...".
bool isTypeMvsZos(const Lines& lines) {
    return !lines.empty() && contains(lines[0], " CT=") && contains(lines[0], " BID=");
}

void populateFromMvsZos(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (!contains(l, "BID=") || !contains(l, "CT=")) continue;
        if (l.compare(0, 17, "226 List complete") == 0) break;
        const std::vector<std::string> f = quotedFields(l);
        if (f.size() < 4) continue;
        std::string name = f[3];
        const size_t bid = name.find("BID=");
        if (bid != std::string::npos) name.erase(bid, 4);
        ListTime t(ctx.now);
        const size_t dot = name.rfind('.');
        if (name.size() > 12 && dot != std::string::npos) {
            const std::string stamp = name.substr(dot + 1);
            int v[6];
            bool ok = stamp.size() >= 12;
            for (int k = 0; k < 6 && ok; ++k) ok = readInt(stamp.substr(size_t(k) * 2, 2), v[k]);
            if (ok) {
                t.year = 2000 + v[0], t.month = v[1], t.day = v[2], t.hour = v[3], t.minute = v[4], t.second = v[5];
                t.hasSeconds = true;
            }
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

bool looksAs400(const Lines& lines, size_t first, bool withDoc, LogBase& log) {
    for (size_t i = 0; i < lines.size() && i < first; ++i) {
        const std::string& l = lines[i];
        if (contains(l, "*MEM") || contains(l, "*FILE") || contains(l, "*STMF") || (withDoc && contains(l, "*DOC"))) {
            log.LogInfo("Looks like an AS/400 directory listing...");
            return true;
        }
    }
    return false;
}

bool gxsHeader(const std::string& l) {
    return contains(l, "Filename") && contains(l, "Sender") && contains(l, "Class") && contains(l, "Size");
}

// GXS mailboxes: name sender class n size YYMMDD HHMMSS after a header.
bool isTypeGxs(const Lines& lines, LogBase& log) {
    if (looksAs400(lines, 20, false, log)) return false;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        if (gxsHeader(lines[i])) return true;
    return false;
}

std::string noLeadingZeros(const std::string& s) {
    const size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

void populateFromGxs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    size_t i = 0;
    while (i < lines.size() && !gxsHeader(lines[i])) ++i;
    for (++i; i < lines.size(); ++i) {
        if (lines[i].compare(0, 3, "250") == 0) continue;
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() != 7) continue;
        int64_t size = 0;
        if (!readSize(noLeadingZeros(f[4]), size)) continue;
        ListTime t(ctx.now);
        int yy = 0, mm = 0, dd = 0;
        if (f[5].size() == 6 && readInt(f[5].substr(0, 2), yy) && readInt(f[5].substr(2, 2), mm) &&
            readInt(f[5].substr(4, 2), dd)) {
            t.year = yy < 50 ? 2000 + yy : 1900 + yy, t.month = mm, t.day = dd;
        }
        if (f[6].size() == 6 && readInt(f[6].substr(0, 2), t.hour) && readInt(f[6].substr(2, 2), t.minute) &&
            readInt(f[6].substr(4, 2), t.second)) {
            t.hasSeconds = true;
        } else {
            t.hour = t.minute = t.second = 0;
            t.hasTime = false;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(f[1].c_str());
        e->m_text4.setString(f[2].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[0], out, log);
    }
}

// U1: size Mon-DD-YYYY HH:MM:SS name, each name once.
bool isTypeU1(const Lines& lines) {
    for (size_t i = 0; i < lines.size() && i < 4; ++i) {
        std::string l = lines[i];
        l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
        if (trimmed(l) == "sizedatetimename") return true;
    }
    return false;
}

bool readClock(const std::string& s, ListTime& t) {
    const std::vector<std::string> hms = splitAt(s, ':');
    if (hms.size() == 3 && readInt(hms[0], t.hour) && readInt(hms[1], t.minute) && readInt(hms[2], t.second)) {
        t.hasSeconds = true;
        return true;
    }
    t.hour = t.minute = t.second = 0;
    t.hasTime = false;
    return false;
}

void populateFromU1(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    std::set<std::string> seen;
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        const bool dirMark = contains(l, "<DIR>");
        if (!((f.size() == 4 && !dirMark) || (f.size() == 5 && dirMark))) continue;
        if (std::count(f[1].begin(), f[1].end(), '-') != 2 || std::count(f[2].begin(), f[2].end(), ':') != 2) continue;
        if (f[3] == "." || f[3] == ".." || !seen.insert(f[3]).second) continue;
        int64_t size = 0;
        if (!readSize(noLeadingZeros(f[0]), size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> d = splitAt(f[1], '-');
        int day = 0, year = 0;
        if (d.size() == 3 && monthStrToNum(d[0]) && readInt(d[1], day) && readInt(d[2], year))
            t.month = monthStrToNum(d[0]), t.day = day, t.year = year;
        readClock(f[2], t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[3], out, log);
    }
}

// CWAY: owner n size DD.MM YYYY HH.MM.SS name.
bool isTypeCway(const Lines& lines, LogBase& log) {
    if (looksAs400(lines, 10, true, log)) return false;
    for (size_t i = 0; i < lines.size() && i < 10; ++i) {
        if (contains(lines[i], "MSGKEY") && contains(lines[i], "Sender")) {
            log.LogInfo("Looks like a GXS directory listing...");
            return false;
        }
    }
    bool any = false;
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() != 7) continue;
        if (!contains(f[3], ".") || std::count(f[5].begin(), f[5].end(), '.') != 2) return false;
        any = true;
    }
    return any;
}

void populateFromCway(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        if (f.size() != 7) continue;
        int64_t size = 0;
        if (!readSize(noLeadingZeros(f[2]), size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> dm = splitAt(f[3], '.');
        int day = 0, month = 0, year = 0;
        if (dm.size() == 2 && readInt(dm[0], day) && readInt(dm[1], month)) {
            t.day = day, t.month = month;
            if (readInt(f[4], year)) t.year = year;
        }
        const std::vector<std::string> hms = splitAt(f[5], '.');
        if (hms.size() == 3 && readInt(hms[0], t.hour) && readInt(hms[1], t.minute) && readInt(hms[2], t.second)) {
            t.hasSeconds = true;
        } else {
            t.hour = t.minute = t.second = 0;
            t.hasTime = false;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(f[0].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[6], out, log);
    }
}

// NonStop (Tandem): name code eof DD-Mon-YY HH:MM:SS owner rwep, after a
// "File ... RWEP" header; each name once.
bool tandemHeader(const std::string& l) {
    return l.compare(0, 4, "File") == 0 && l.size() >= 4 && l.compare(l.size() - 4, 4, "RWEP") == 0;
}

bool isTypeNonStopTandem(const Lines& lines, LogBase& log) {
    for (size_t i = 0; i < lines.size() && i < 4; ++i) {
        if (log.m_verboseLogging) log.LogData("line", lines[i].c_str());
        if (tandemHeader(trimmed(lines[i]))) return true;
    }
    return false;
}

void populateFromNonStopTandem(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    size_t i = 0;
    while (i < lines.size() && !tandemHeader(trimmed(lines[i]))) ++i;
    std::set<std::string> seen;
    for (++i; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() < 5) continue;
        if (std::count(f[3].begin(), f[3].end(), '-') != 2 || std::count(f[4].begin(), f[4].end(), ':') != 2) continue;
        if (f[0] == "." || f[0] == ".." || !seen.insert(f[0]).second) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> d = splitAt(f[3], '-');
        int day = 0, yy = 0;
        if (d.size() == 3 && readInt(d[0], day) && monthStrToNum(d[1]) && readInt(d[2], yy))
            t.day = day, t.month = monthStrToNum(d[1]), t.year = yy < 51 ? 2000 + yy : 1900 + yy;
        readClock(f[4], t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[0], out, log);
    }
}

// Global eXchange Services: a header "Sender ... ILOG ..." whose ILOG
// column splits the owner from "n n DDMonYY HH:MM name".
bool gesHeader(const std::string& l) { return l.compare(0, 6, "Sender") == 0 && contains(l, "ILOG"); }

bool isTypeGlobalExchangeSvcs(const Lines& lines) { return !lines.empty() && gesHeader(lines[0]); }

void populateFromGlobalExchangeSvcs(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    size_t i = 0;
    while (i < lines.size() && !gesHeader(lines[i])) ++i;
    if (i >= lines.size()) return;
    const size_t col = lines[i].find("ILOG");
    for (++i; i < lines.size(); ++i) {
        std::string& l = lines[i];
        trimInPlace(l);
        if (l.size() < col + 1 || col == 0) continue;
        const std::string owner = trimmed(l.substr(0, col - 1));
        const std::vector<std::string> f = fields(l.substr(col));
        if (f.size() != 4) continue;
        ListTime t(ctx.now);
        const std::string& dt = f[2];
        if (dt.size() > 12) {
            int day = 0, yy = 0;
            if (readInt(dt.substr(0, 2), day) && monthStrToNum(dt.substr(2, 3)) && readInt(dt.substr(5, 2), yy))
                t.day = day, t.month = monthStrToNum(dt.substr(2, 3)), t.year = yy < 50 ? 2000 + yy : 1900 + yy;
            if (!readHourMinute(dt.substr(8), t.hour, t.minute)) {
                t.hour = t.minute = 0;
                t.hasTime = false;
            }
            t.second = 0;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(owner.c_str());
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[3], out, log);
    }
}

// ---- One path per line; "Type  Name" tables ----

bool isSimpleOneFilePathPerLine(const Lines& lines) {
    for (size_t i = 0; i < lines.size() && i < 20; ++i) {
        const std::string t = trimmed(lines[i]);
        for (char c : t)
            if (isBlank(c)) return false;
    }
    return true;
}

void populateFromOneFilePathPerLine(Lines& lines, FtpEntryList& out, LogBase& log) {
    for (std::string& l : lines) {
        trimInPlace(l);
        if (l.empty()) continue;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        nowTime(*e);
        addEntry(std::move(e), l, out, log);
    }
}

bool isSimpleTypeAndName(Lines& lines) {
    if (lines.empty()) return false;
    lines[0] = trimmed(lines[0]);
    return lines[0] == "Type  Name";
}

void populateFromTypeNamePerLine(Lines& lines, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string& l = lines[i];
        trimInPlace(l);
        const size_t space = l.find(' ');
        if (l.size() <= 4 || space == std::string::npos) continue;
        const std::string name = trimmed(l.substr(space));
        if (name.empty()) continue;
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_isDirectory = l.compare(0, 3, "dir") == 0;
        e->m_listingFlag = true;
        nowTime(*e);
        addEntry(std::move(e), name, out, log);
    }
}

}  // namespace

FtpListContext::FtpListContext() {
    const int64_t t = int64_t(time(nullptr));
    lv_localtime_r(&t, &now);
}

int FtpListParse::populate(const char* text, unsigned len, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                           LogBase& log) {
    t_minuteCache.clear();
    Lines lines = splitLines(text, len, log);
    const bool talk = !quiet || log.m_verboseLogging;
    int format;
    if (isTypeUnix(lines)) {
        if (talk) log.LogInfo("Unix/Linux directory listing");
        format = kUnix;
        populateFromUnix(lines, ctx, out, log);
    } else if (isType1(lines)) {
        if (talk) log.LogInfo("Type 1 directory listing");
        format = kType1;
        populateFromType1(lines, ctx, out, log);
    } else if (isTypeOpenVms(lines)) {
        if (talk) log.LogInfo("OpenVMS directory listing");
        format = kOpenVms;
        populateFromOpenVMS(lines, ctx, out, log);
    } else if (isTypeNetware(lines)) {
        if (talk) log.LogInfo("Netware directory listing");
        format = kNetware;
        populateFromNetware(lines, ctx, out, log);
    } else if (isTypeConnectEnterprise(lines)) {
        if (talk) log.LogInfo("Connect:Enterprise EDI directory listing");
        format = kConnectEnterprise;
        populateFromConnectEnterprise(lines, ctx, out, log);
    } else if (isTypeEdi(lines)) {
        if (talk) log.LogInfo("EDI directory listing");
        format = kEdi;
        populateFromEdi(lines, ctx, out, log);
    } else if (isTypeMvs(lines)) {
        if (talk) log.LogInfo("MVS directory listing");
        format = kMvs;
        populateFromMvs(lines, ctx, out, log);
    } else if (isTypeMvsZos(lines)) {
        if (talk) log.LogInfo("MVS z/OS directory listing");
        format = kMvsZos;
        populateFromMvsZos(lines, ctx, out, log);
    } else if (isTypeGxs(lines, log)) {
        if (talk) log.LogInfo("GXS directory listing");
        format = kGxs;
        populateFromGxs(lines, ctx, out, log);
    } else if (isTypeAs400(lines)) {
        if (talk) log.LogInfo("AS/400 directory listing");
        format = kAs400;
        populateFromAs400(lines, ctx, out, log);
    } else if (isTypeU1(lines)) {
        if (talk) log.LogInfo("U1 directory listing");
        format = kU1;
        populateFromU1(lines, ctx, out, log);
    } else if (isTypeEGateway(lines)) {
        if (talk) log.LogInfo("Enterprise Gateway listing");
        format = kEGateway;
        populateFromEGateway(lines, ctx, out, log);
    } else if (isTypeCway(lines, log)) {
        if (talk) log.LogInfo("CWAY directory listing");
        format = kCway;
        populateFromCway(lines, ctx, out, log);
    } else if (isTypeNonStopTandem(lines, log)) {
        if (talk) log.LogInfo("NonStop Tandem directory listing");
        format = kNonStopTandem;
        populateFromNonStopTandem(lines, ctx, out, log);
    } else if (isTypeGlobalExchangeSvcs(lines)) {
        if (talk) log.LogInfo("Global eXchange Services listing");
        format = kNonStopTandem;
        populateFromGlobalExchangeSvcs(lines, ctx, out, log);
    } else if (isSimpleOneFilePathPerLine(lines)) {
        if (talk) log.LogInfo("Simple One FilePath per Line");
        format = kOnePathPerLine;
        populateFromOneFilePathPerLine(lines, out, log);
    } else if (isSimpleTypeAndName(lines)) {
        if (talk) log.LogInfo("Simple Type/Name per Line");
        format = kTypeAndName;
        populateFromTypeNamePerLine(lines, out, log);
    } else {
        log.LogError("Unrecognized directory listing");
        format = kUnrecognized;
    }
    return format;
}
