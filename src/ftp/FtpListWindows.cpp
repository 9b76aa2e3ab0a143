/*
 * Recognises and reads directory listings whose lines open with a numeric month, day and year,
 * followed by a time, a size or a marker in angle brackets, and the name. isType1 judges a whole
 * listing by its fixed columns; populateFromType1 then reads each line by itself, moving a cursor
 * from field to field. A line that does not fit is passed over without ending the run, so the
 * entries around it are kept.
 */
#include "ftp/FtpListDialects.h"

#include <cctype>
#include <string>

#include "core/LogBase.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

// ---- Type 1: MM-DD-YY  HH:MMAM  <DIR>|size  name ----

bool isType1(const Lines& lines) {
    for (const std::string& l : lines) {
        // Short lines neither confirm nor rule out the format, so a listing made up only of them
        // is accepted.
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
        // A digit after "20" tells a four-digit year from the two-digit year 20: "01-15-2024"
        // gives 2024, while in "01-15-20  10:00AM" a blank follows and the year is 2020.
        if (l.compare(i, 2, "20") == 0 && i + 2 < l.size() && isdigit((unsigned char)l[i + 2])) {
            if (!readInt(l.substr(i, 4), t.year)) continue;
            yearEnd = i + 4;
        } else {
            int yy = 0;
            if (!readInt(l.substr(i, 2), yy)) continue;
            // Two-digit years turn over at 75: 74 becomes 2074 and 75 becomes 1975.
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
            // 01:30PM becomes 13:30, 12:30PM stays 12:30 and 12:30AM becomes 0:30; a 24-hour time
            // has no suffix and is left alone.
            if (pm && t.hour <= 11) t.hour += 12;
            if (am && t.hour == 12) t.hour = 0;
        } else {
            // An unreadable time does not cost the entry: the date is kept and marked as having no
            // time of day.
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

}  // namespace ftplist
