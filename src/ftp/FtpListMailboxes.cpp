/*
 * Recognises and parses the LIST replies of mailbox and managed-transfer servers. Each dialect is
 * a pair: a test that looks at a few lines near the start or end of the reply, and a parser that
 * cuts lines into fields and skips those whose field count or size does not fit. A parser starts a
 * ListTime from ctx.now, overwrites what the line supplies, stores it in a new lvFileInfo and
 * hands that to addEntry. The pairs share no state, and a parser relies on its test having passed
 * first.
 */
#include "ftp/FtpListDialects.h"

#include <algorithm>
#include <set>
#include <cctype>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

namespace {
// Empty fields add no separator, and a start index past the end gives an empty string.
std::string joinFrom(const std::vector<std::string>& f, size_t from) {
    std::string out;
    for (size_t i = from; i < f.size(); ++i)
        if (!f[i].empty()) out += (out.empty() ? "" : " ") + f[i];
    return out;
}
}  // namespace

namespace {
// A field of nine characters or fewer leaves both texts unset; a longer one is cut to its first
// ten characters.
void batchFlags(lvFileInfo& e, const std::string& field) {
    if (field.size() <= 9) return;
    e.m_text1.setString("batchStatusFlags");
    e.m_text2.setString(field.substr(0, 10).c_str());
}
}  // namespace

// Connect:Enterprise: flags, 2 unused, batch id (owner), size, Mon DD HH:MM|YYYY, name.
bool isTypeConnectEnterprise(const Lines& lines) {
    // Only the last five lines are searched. The size check keeps the unsigned subtraction from
    // wrapping on short replies: 8 lines start at index 3, and 4 lines start at 0.
    for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
        if (contains(lines[i], "Total number of batches listed")) return true;
    return false;
}

void populateFromConnectEnterprise(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        // The name begins at index 8, so a line needs at least nine fields; shorter ones are not
        // batches.
        if (f.size() <= 8) continue;
        int64_t size = 0;
        if (!readSize(f[4], size)) continue;
        ListTime t(ctx.now);
        t.month = monthStrToNum(f[5]);
        // An unreadable day becomes 0, so that today's day from ctx.now cannot pass for the
        // batch's.
        if (!readInt(f[6], t.day)) t.day = 0;
        // The colon decides between the two forms: "14:05" is a time without a year, "2019" a year
        // without a time. inferYear runs after month and day are set.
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
        // Clamped before the cast, since a negative value would turn into a huge unsigned size.
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        // The name may hold blanks, so all fields from index 8 are rejoined, then the owner is
        // appended: "ORDERS", "MAY" and owner "ACME" give "ORDERS MAY.ACME".
        addEntry(std::move(e), joinFrom(f, 8) + "." + f[3], out, log);
    }
}

// EDI mailboxes: control number, 2 unused, sender, size, MMDD/HHMM, name.
bool isTypeEdi(const Lines& lines) {
    // The header must be the very first line, which is why populateFromEdi starts at index 1.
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
        // Nine characters with the slash at index 4: "0312/1745" gives month 3, day 12, 17:45. A
        // field of another shape leaves the time taken from ctx.now.
        if (dt.size() == 9 && dt[4] == '/' && readInt(dt.substr(0, 2), t.month) && readInt(dt.substr(2, 2), t.day) &&
            readInt(dt.substr(5, 2), t.hour) && readInt(dt.substr(7, 2), t.minute)) {
            t.second = 0;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(f[3].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        // The control number becomes a suffix: name "INV" with control number "000123" is listed
        // as "INV.000123".
        addEntry(std::move(e), f[6] + "." + f[0], out, log);
    }
}

// Enterprise Gateway: flags, n, owner, size, n, Mon, DD, HH:MM, name.
namespace {
// Digits only, so signs, separators and the empty string fail. The cast matters because isdigit is
// undefined for negative char values.
bool isDecimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit((unsigned char)c)) return false;
    return true;
}
}  // namespace

// Checks up to five lines and rejects on the first that does not fit. A blank line or the "226
// Transfer" reply ends the check with success, and a reply without lines passes too, so
// populateLines must try stricter tests earlier.
bool isTypeEGateway(const Lines& lines) {
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        const std::string l = collapsed(lines[i]);
        if (l.empty() || l.compare(0, 12, "226 Transfer") == 0) return true;
        const std::vector<std::string> f = fields(l);
        // The first field must not be a number, while n, size, the second n and the day must be.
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
        // An unreadable time costs only the time: the date is kept and hasTime is cleared.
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

namespace {
bool gxsHeader(const std::string& l) {
    return contains(l, "Filename") && contains(l, "Sender") && contains(l, "Class") && contains(l, "Size");
}
}  // namespace

// GXS mailboxes: name sender class n size YYMMDD HHMMSS after a header.
bool isTypeGxs(const Lines& lines, LogBase& log) {
    // A listing that looksAs400 accepts is turned away even if it has the header, because
    // populateLines asks this test before the AS/400 one.
    if (looksAs400(lines, 20, false, log)) return false;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        if (gxsHeader(lines[i])) return true;
    return false;
}

namespace {
// Strips zero padding before readSize: "000120" becomes "120". A string of zeros, or an empty one,
// becomes "0" so that a digit remains.
std::string noLeadingZeros(const std::string& s) {
    const size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}
}  // namespace

void populateFromGxs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    size_t i = 0;
    while (i < lines.size() && !gxsHeader(lines[i])) ++i;
    // Starts on the line after the header. Without a header, i is already past the end and nothing
    // is added.
    for (++i; i < lines.size(); ++i) {
        if (lines[i].compare(0, 3, "250") == 0) continue;
        const std::vector<std::string> f = fields(lines[i]);
        if (f.size() != 7) continue;
        int64_t size = 0;
        if (!readSize(noLeadingZeros(f[4]), size)) continue;
        ListTime t(ctx.now);
        int yy = 0, mm = 0, dd = 0;
        // The parts are read into locals, so a bad field leaves the date from ctx.now whole
        // instead of half replaced.
        if (f[5].size() == 6 && readInt(f[5].substr(0, 2), yy) && readInt(f[5].substr(2, 2), mm) &&
            readInt(f[5].substr(4, 2), dd)) {
            // Two-digit years pivot at 50: "490131" is 31 January 2049, "500131" is 31 January
            // 1950.
            t.year = yy < 50 ? 2000 + yy : 1900 + yy, t.month = mm, t.day = dd;
        }
        // "093015" is 09:30:15. On failure the parts already read are zeroed again and the entry
        // has a date only.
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
        // Blanks are removed so that the column spacing of the header does not matter; the words
        // must be lower case and in this order.
        l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
        if (trimmed(l) == "sizedatetimename") return true;
    }
    return false;
}

void populateFromU1(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    // Names already met; the first line with a name wins.
    std::set<std::string> seen;
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        const bool dirMark = contains(l, "<DIR>");
        // A <DIR> mark adds a fifth field, yet date, time and name are read from f[1] to f[3] in
        // both forms.
        if (!((f.size() == 4 && !dirMark) || (f.size() == 5 && dirMark))) continue;
        // Drops the header and other text that happens to have the right field count.
        if (std::count(f[1].begin(), f[1].end(), '-') != 2 || std::count(f[2].begin(), f[2].end(), ':') != 2) continue;
        // The insertion comes last, so the dot entries never reach the set.
        if (f[3] == "." || f[3] == ".." || !seen.insert(f[3]).second) continue;
        int64_t size = 0;
        if (!readSize(noLeadingZeros(f[0]), size)) continue;
        ListTime t(ctx.now);
        const std::vector<std::string> d = splitAt(f[1], '-');
        int day = 0, year = 0;
        // Applied only when month name, day and year all read, as in "Mar-05-2021"; otherwise the
        // date from ctx.now stays.
        if (d.size() == 3 && monthStrToNum(d[0]) && readInt(d[1], day) && readInt(d[2], year))
            t.month = monthStrToNum(d[0]), t.day = day, t.year = year;
        readClock(f[2], ':', t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[3], out, log);
    }
}

// CWAY: owner n size DD.MM YYYY HH.MM.SS name.
bool isTypeCway(const Lines& lines, LogBase& log) {
    // Rules out two similar dialects first, since the field check below is loose.
    if (looksAs400(lines, 10, true, log)) return false;
    for (size_t i = 0; i < lines.size() && i < 10; ++i) {
        if (contains(lines[i], "MSGKEY") && contains(lines[i], "Sender")) {
            log.LogInfo("Looks like a GXS directory listing...");
            return false;
        }
    }
    // Lines without seven fields are ignored, but a seven-field line of the wrong shape rejects
    // the listing at once. At least one good line is needed, so an empty reply fails.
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
        // "17.04" followed by "2020" gives 17 April 2020; the year is read only once day and month
        // are good.
        if (dm.size() == 2 && readInt(dm[0], day) && readInt(dm[1], month)) {
            t.day = day, t.month = month;
            if (readInt(f[4], year)) t.year = year;
        }
        readClock(f[5], '.', t);
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        e->m_text3.setString(f[0].c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[6], out, log);
    }
}

// Global eXchange Services: a header "Sender ... ILOG ..." whose ILOG
// column splits the owner from "n n DDMonYY HH:MM name".
namespace {
bool gesHeader(const std::string& l) { return l.compare(0, 6, "Sender") == 0 && contains(l, "ILOG"); }
}  // namespace

bool isTypeGlobalExchangeSvcs(const Lines& lines) { return !lines.empty() && gesHeader(lines[0]); }

void populateFromGlobalExchangeSvcs(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    size_t i = 0;
    while (i < lines.size() && !gesHeader(lines[i])) ++i;
    if (i >= lines.size()) return;
    // The header's byte offset of ILOG cuts each data line, so the columns must line up with it.
    const size_t col = lines[i].find("ILOG");
    for (++i; i < lines.size(); ++i) {
        std::string& l = lines[i];
        trimInPlace(l);
        // The line must reach beyond the column for substr(col) to yield text. Since the header
        // begins with "Sender", col is at least 6 and col - 1 cannot wrap.
        if (l.size() < col + 1 || col == 0) continue;
        const std::string owner = trimmed(l.substr(0, col - 1));
        const std::vector<std::string> f = fields(l.substr(col));
        if (f.size() != 4) continue;
        ListTime t(ctx.now);
        const std::string& dt = f[2];
        // Fixed positions: day at 0, month name at 2, year at 5, one separator at 7 that is not
        // looked at, and the time from 8. That makes 13 characters at least; a shorter field
        // leaves the time from ctx.now.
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
        // No size is read in this dialect, so m_size keeps its initial value.
        e->m_listingFlag = true;
        t.store(*e);
        addEntry(std::move(e), f[3], out, log);
    }
}

}  // namespace ftplist
