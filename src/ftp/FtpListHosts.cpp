/*
 * Recognizes the listings of several host systems by their leading lines and turns them into file
 * entries. Each parser cuts a line into fields, picks the columns by position or field count, and
 * skips a line that does not fit instead of failing the whole listing. Dates are built in a
 * ListTime that starts from ctx.now, so date parts a line does not give keep their current values.
 * A finished entry gets its times from store and then passes to addEntry, which takes ownership
 * and may refuse the name.
 */
#include "ftp/FtpListDialects.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

// MVS data sets: "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname".
bool isTypeMvs(const Lines& lines) {
    if (lines.empty()) return false;
    const std::string& h = lines[0];
    // compare clamps the length to the line, so a first line shorter than the header text fails to
    // match and does not throw.
    return h.compare(0, 11, "Volume Unit") == 0 && contains(h, "Recfm") && contains(h, "Lrecl") &&
           contains(h, "BlkSz") && contains(h, "Dsorg") && contains(h, "Dsname");
}

void populateFromMvs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 11, "Volume Unit") == 0) break;
        const std::vector<std::string> f = quotedFields(lines[i]);
        std::string name, sizeTok = "0", date;
        // The field count selects the layout. The nine-field row has one column fewer between date
        // and size, so size and name each move down by one while the date stays at index 2. The
        // shorter rows give just a name, leaving size 0 and the current time.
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
        // Text that is not a number reads as size 0, so the row is skipped only when its number
        // passes 63 bits.
        if (!readSize(sizeTok, size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> ymd = splitAt(date, '/');
        int y = 0, m = 0, d = 0;
        // "2024/01/31" sets the date at midnight and marks the time of day as unknown. If one part
        // is not all digits, t keeps the current date and time.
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
        // A reply line says nothing about the layout, so it is passed over, though it still counts
        // towards the five lines.
        if (l.compare(0, 3, "250") == 0) continue;
        const std::vector<std::string> f = fields(l);
        if (f.size() >= 6) {
            if (contains(l, "*STMF")) return true;
            // Without "*STMF", the third field must look like a date and the fourth like a clock.
            // "OWNER 120 01/31/24 10:15:00 *FILE A" passes and the next line is tried.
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
        // Stopping after five splits keeps the name whole: "OWNER 120 01/31/24 10:15:00 *STMF my
        // file.txt" ends with the field "my file.txt".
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
            // This form has no date or clock, so the entry gets today's date and no time of day.
            owner = f[0], type = f[1], name = f[2];
        } else {
            continue;
        }
        int64_t size = 0;
        if (!readSize(sizeTok, size)) continue;
        ListTime t(ctx.now);
        // The separator also decides the order of the parts: "01/31/24" is month first and
        // "31.01.24" day first, and both give 31 January 2024.
        const std::vector<std::string> dp = splitAt(date, contains(date, "/") ? '/' : '.');
        int a = 0, b = 0, y = 0;
        if (dp.size() == 3 && readInt(dp[0], a) && readInt(dp[1], b) && readInt(dp[2], y)) {
            // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950. Years from 100 up
            // are taken as they stand.
            t.year = y < 50 ? 2000 + y : y < 100 ? 1900 + y : y;
            t.month = contains(date, "/") ? a : b;
            t.day = contains(date, "/") ? b : a;
        }
        readClock(timeTok, ':', t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(owner.c_str());
        // The trailing slash marks a directory, so it has to be tested before the next statement
        // removes it from the name.
        e->m_isDirectory = contains(type, "DIR") || (!name.empty() && name.back() == '/');
        if (!name.empty() && name.back() == '/') name.pop_back();
        e->m_listingFlag = !e->m_isDirectory;
        e->m_size = uint64_t(size < 0 ? 0 : size);
        t.store(*e);
        addEntry(std::move(e), name, out, log);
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
        // The stamp is what follows the last dot: in "BOX.240131101500" the pairs 24 01 31 10 15
        // 00 give 2024-01-31 10:15:00. The stamp stays part of the name.
        if (name.size() > 12 && dot != std::string::npos) {
            const std::string stamp = name.substr(dot + 1);
            int v[6];
            // Twelve characters are needed so that all six two-character pairs exist; substr would
            // throw for a start beyond the end.
            bool ok = stamp.size() >= 12;
            for (int k = 0; k < 6 && ok; ++k) ok = readInt(stamp.substr(size_t(k) * 2, 2), v[k]);
            // The time is taken over only when all six pairs are digits. Their ranges are not
            // checked here; store gives no time for an impossible date.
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

// NonStop (Tandem): name code eof DD-Mon-YY HH:MM:SS owner rwep, after a
// "File ... RWEP" header; each name once.
namespace {
// Expects a trimmed line, because trailing white space would hide the closing "RWEP".
bool tandemHeader(const std::string& l) {
    return l.compare(0, 4, "File") == 0 && l.size() >= 4 && l.compare(l.size() - 4, 4, "RWEP") == 0;
}
}  // namespace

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
    // Starts on the line after the header. If none was found, i is already at the end and the loop
    // does not run.
    for (++i; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() < 5) continue;
        // Two dashes and two colons tell a file row from other text with at least five words.
        if (std::count(f[3].begin(), f[3].end(), '-') != 2 || std::count(f[4].begin(), f[4].end(), ':') != 2) continue;
        // The insert comes last, so only names from rows that passed the other tests are
        // remembered. Of repeated names, the first row wins.
        if (f[0] == "." || f[0] == ".." || !seen.insert(f[0]).second) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> d = splitAt(f[3], '-');
        int day = 0, yy = 0;
        if (d.size() == 3 && readInt(d[0], day) && monthStrToNum(d[1]) && readInt(d[2], yy))
            t.day = day, t.month = monthStrToNum(d[1]), t.year = yy < 51 ? 2000 + yy : 1900 + yy;
        readClock(f[4], ':', t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[0], out, log);
    }
}

}  // namespace ftplist
