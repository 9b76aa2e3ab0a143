/*
 * Turns the text of MLSD and NLST replies into a list of file entries. Both parsers cut the text
 * with forEachLine and append to the caller's list, and a line they refuse is skipped without
 * ending the listing. For MLSD, the part before the first space goes through parseMlsFacts, which
 * looks up each fact with factValue and checks its date with isRealDateTime. NLST gives names
 * only, so those entries get a fixed time instead.
 */
#include "ftp/FtpMlsdNlst.h"

#include <cctype>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/LumvekSysTime.h"

namespace {

// The value after the fact name: at pos (a ";name=" search, or "name=" at
// the very start), up to the next ';'. False when the fact is absent;
// closed tells whether a ';' ended it.
bool factValue(const char* facts, const char* name, bool atStartToo, StringBuffer& value, bool& closed) {
    value.clear();
    closed = false;
    const size_t n = strlen(name);
    const char* at = nullptr;
    // The name has to stand at the very start or straight after a ';', so "size=" is not found
    // inside a longer fact name such as "xsize=".
    if (atStartToo && strncasecmp(facts, name, n) == 0) {
        at = facts + n;
    } else {
        for (const char* p = facts; *p; ++p) {
            if (*p == ';' && strncasecmp(p + 1, name, n) == 0) {
                at = p + 1 + n;
                break;
            }
        }
    }
    if (!at) return false;
    const char* end = strchr(at, ';');
    closed = end != nullptr;
    value.appendN(at, unsigned(end ? end - at : strlen(at)));
    return true;
}

// The search may start near the end of hay, because strncasecmp stops at the terminator. An empty
// hay never matches.
bool containsNoCase(const char* hay, const char* needle) {
    const size_t n = strlen(needle);
    for (const char* p = hay; *p; ++p)
        if (strncasecmp(p, needle, n) == 0) return true;
    return false;
}

// parseMlsFacts refuses the line on kBad, but on kOutOfRange it keeps the entry and only gives up
// its time.
enum class TimeRead { kBad, kOutOfRange, kOk };

// YYYYMMDDHHMMSS, GMT; a fraction after it is ignored.
TimeRead readFactTime(const StringBuffer& value, LumvekFileTime& out) {
    const char* s = value.getString();
    // The terminator is not a digit, so a value shorter than 14 characters ends the loop there and
    // nothing past it is read. Once the loop is through, num can take its digits unchecked.
    for (int i = 0; i < 14; ++i)
        if (!isdigit((unsigned char)s[i])) return TimeRead::kBad;
    auto num = [s](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2), hour = num(8, 2), minute = num(10, 2),
              second = num(12, 2);
    // Fourteen digits can still spell an impossible date: 20230229000000 passes the loop above and
    // is stopped here, before the fields reach the time conversion.
    if (!FtpMlsdNlst::isRealDateTime(year, month, day, hour, minute, second)) return TimeRead::kOutOfRange;
    LumvekSysTime t;
    t.setGmtFields(year, month, day, hour, minute, second);
    out.m_seconds = t.toUnixTime_gmt64();
    out.m_hasTime = true;
    out.m_hasSeconds = true;
    out.m_unknownZone = false;
    return TimeRead::kOk;
}

// A date that cannot be true is kept as no time at all.
void setUnknownTime(LumvekFileTime& t) {
    t.m_seconds = 0;
    t.m_hasTime = false;
    t.m_hasSeconds = false;
    t.m_unknownZone = true;
}

// The same zero seconds as in setUnknownTime, but flagged as a known time in a known zone; only
// the flags tell the two apart.
void setEpoch(LumvekFileTime& t) {
    t.m_seconds = 0;
    t.m_hasTime = true;
    t.m_hasSeconds = true;
    t.m_unknownZone = false;
}

// Returns false so that a caller can log and reject in a single return statement.
bool refuse(const char* error, const StringBuffer& facts, LogBase& log) {
    log.LogError(error);
    log.LogDataSb("mlsd_line", facts);
    return false;
}

// The lines of text, each without its line feed; the last piece is the text
// after the final line feed.
template <typename F>
void forEachLine(const char* text, unsigned len, F f) {
    // f gets the piece, its length and whether it is the last, and ends the walk by returning
    // false. "a\nb" gives "a" and then "b" as the last piece; "a\n" gives "a" and then an empty
    // last piece, so even empty text calls f once.
    unsigned at = 0;
    for (;;) {
        const void* lf = memchr(text + at, '\n', len - at);
        const unsigned end = lf ? unsigned(static_cast<const char*>(lf) - text) : len;
        if (!f(text + at, end - at, lf == nullptr)) return;
        if (!lf) return;
        at = end + 1;
    }
}

}  // namespace

bool FtpMlsdNlst::isRealDateTime(int year, int month, int day, int hour, int minute, int second) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9998 || month < 1 || month > 12 || day < 1) return false;
    // Century years are leap years only when 400 divides them: 2000 has a 29 February, 1900 has
    // not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month range was tested first, which keeps the index into kDays between 0 and 11.
    const int days = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= days && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

bool FtpMlsdNlst::isUnusableName(const char* name, unsigned len) {
    for (unsigned i = 0; i < len; ++i)
        if (name[i] == '\r' || name[i] == '\n' || name[i] == '\0') return true;
    return false;
}

// The type is settled first because it decides whether a size is required. On false the entry may
// already be partly filled, so the caller has to throw it away, as parseMlsdEntries does.
bool FtpMlsdNlst::parseMlsFacts(const StringBuffer& facts, lvFileInfo& entry, LogBase& log) {
    const char* f = facts.getString();
    if (containsNoCase(f, "type=dir;")) {
        entry.m_isDirectory = true;
        entry.m_listingFlag = false;
    } else if (containsNoCase(f, "type=file;")) {
        entry.m_listingFlag = true;
    } else if (containsNoCase(f, "type=OS.unix=slink:;")) {
        entry.m_isSymbolicLink = true;
        entry.m_listingFlag = true;
    } else {
        return false;
    }
    StringBuffer v;
    bool closed = false;
    if (factValue(f, "Perm=", false, v, closed)) {
        // A fact that runs to the end of the text without its ';' counts as cut off, and a
        // shortened value must not be taken for the full one.
        if (!closed) return refuse("Failed to parse permissions in MLSD line", facts, log);
        entry.m_text1.setString("mlsd");
        entry.m_text2.setString(v);
    }
    if (factValue(f, "UNIX.group=", false, v, closed)) {
        if (!closed) return refuse("Failed to parse permissions in MLSD line", facts, log);
        entry.m_text4.setString(v);
    }
    if (factValue(f, "UNIX.owner=", false, v, closed)) {
        if (!closed) return refuse("Failed to parse permissions in MLSD line", facts, log);
        entry.m_text3.setString(v);
    }
    // Directories need no size fact, so for them a missing or malformed size is not even noticed.
    if (!entry.m_isDirectory) {
        if (!factValue(f, "size=", true, v, closed)) return refuse("Failed to find size in MLSD line", facts, log);
        if (!closed) return refuse("Failed to parse size in MLSD line", facts, log);
        v.trim2();
        // Digits only, and a count that fits 63 bits.
        const char* d = v.getString();
        uint64_t size = 0;
        bool ok = *d != 0;
        for (; ok && *d; ++d) {
            // The limit is tested before multiplying, so the sum itself cannot overflow. With
            // 922337203685477580 read so far, a next digit 7 gives exactly INT64_MAX and passes,
            // while 8 lowers the bound to 922337203685477579 and fails.
            ok = isdigit((unsigned char)*d) && size <= (uint64_t(INT64_MAX) - unsigned(*d - '0')) / 10;
            if (ok) size = size * 10 + unsigned(*d - '0');
        }
        if (!ok) return refuse("Failed to parse size in MLSD line", facts, log);
        entry.m_size = size;
    }
    // A missing ';' is not checked here: a date cut short fails in readFactTime for want of 14
    // digits.
    if (!factValue(f, "modify=", true, v, closed)) return refuse("Failed to find modify date in MLSD line", facts, log);
    switch (readFactTime(v, entry.m_lastModified)) {
        case TimeRead::kBad: return refuse("Failed to parse modify date in MLSD line", facts, log);
        case TimeRead::kOutOfRange:
            log.LogInfo("The modify date of this MLSD line is not a real date; the time is unknown.");
            log.LogDataSb("mlsd_line", facts);
            setUnknownTime(entry.m_lastModified);
            break;
        case TimeRead::kOk: break;
    }
    // Both other times start as copies of the modify time, so this has to follow the switch, which
    // may have set that time to unknown.
    entry.m_created = entry.m_lastModified;
    entry.m_lastAccess = entry.m_lastModified;
    // The create fact is optional. When it is absent, cut or not a real date, the copy made above
    // stands and the line is still accepted.
    if (factValue(f, "create=", true, v, closed) && closed) {
        LumvekFileTime created;
        if (readFactTime(v, created) == TimeRead::kOk) entry.m_created = created;
    }
    return true;
}

void FtpMlsdNlst::parseMlsdEntries(const char* text, unsigned len, FtpEntryList& out, LogBase& log) {
    LogContextExitor ctx(log, "parseMlsdEntries");
    forEachLine(text, len, [&](const char* line, unsigned n, bool) {
        while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
        // The first space ends the facts, so later spaces belong to the name:
        // "type=file;size=5;modify=20240102030405; a b.txt" gives the name "a b.txt". A line
        // without a space has no name and is dropped silently.
        const void* space = memchr(line, ' ', n);
        if (!space) return true;
        const unsigned factLen = unsigned(static_cast<const char*>(space) - line);
        const char* name = line + factLen + 1;
        const unsigned nameLen = n - factLen - 1;
        StringBuffer facts;
        facts.appendN(line, factLen);
        // The facts are searched as a C string, so a NUL among them would hide whatever follows
        // it. The cdir and pdir lines stand for the listed directory and its parent, not for
        // entries in it.
        if (memchr(line, '\0', factLen) || containsNoCase(facts.getString(), "type=cdir;") ||
            containsNoCase(facts.getString(), "type=pdir;"))
            return true;
        if (isUnusableName(name, nameLen)) {
            log.LogError("Skipped a listed name that holds a control character.");
            return true;
        }
        std::unique_ptr<lvFileInfo> entry(new lvFileInfo);
        // The entry joins the list only after its facts are accepted, so a half-filled one is
        // freed here and never seen by the caller.
        if (!parseMlsFacts(facts, *entry, log)) return true;
        entry->m_path.appendN(name, nameLen);
        out.push_back(std::move(entry));
        return true;
    });
}

void FtpMlsdNlst::parseNlstEntries(const char* text, unsigned len, FtpEntryList& out, LogBase& log) {
    forEachLine(text, len, [&](const char* line, unsigned n, bool last) {
        while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
        // Text that ends in a line feed leaves an empty last piece, which is not a name.
        if (last && n == 0) return false;
        if (isUnusableName(line, n)) {
            log.LogError("Skipped a listed name that holds a control character.");
            return true;
        }
        // Some servers name the directory itself and its parent too, as
        // MLSD's cdir and pdir; neither is an entry of the listing.
        if (n && n <= 2 && line[0] == '.' && line[n - 1] == '.') return true;
        std::unique_ptr<lvFileInfo> entry(new lvFileInfo);
        entry->m_path.appendN(line, n);
        if (log.m_verboseLogging) log.LogDataSb("Nlst_line", entry->m_path);
        // A name list carries no times, so all three are set to the epoch and flagged as known.
        setEpoch(entry->m_lastModified);
        entry->m_created = entry->m_lastModified;
        entry->m_lastAccess = entry->m_lastModified;
        out.push_back(std::move(entry));
        return true;
    });
}
