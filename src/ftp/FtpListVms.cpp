/*
 * Recognises and parses OpenVMS listings, where a long file name can push the rest of its record
 * onto the next line. The test joins a lone name with the line after it. The parser first rebuilds
 * the records into one text, then cuts that text at each ")" that ends a protection field, and
 * accepts only pieces of six well-formed fields.
 */
#include "ftp/FtpListDialects.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

// ---- OpenVMS: NAME.EXT;n  used/alloc  DD-MMM-YYYY HH:MM[:SS]  [owner]  (prot) ----

namespace {
// Two characters at least, so that front and back are different ones.
bool bracketed(const std::string& f, char open, char close) {
    return f.size() >= 2 && f.front() == open && f.back() == close;
}
}  // namespace

namespace {
bool vmsName(const std::string& f) { return f.find('.') != std::string::npos && f.find(';') != std::string::npos; }
}  // namespace

bool isTypeOpenVms(const Lines& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = collapsed(lines[i]);
        std::vector<std::string> f = fields(l);
        if (f.size() == 1 && vmsName(f[0]) && i + 1 < lines.size()) {
            // The increment uses up the continuation line, so it is not tested again as a record
            // of its own.
            l = collapsed(l + " " + lines[++i]);
            f = fields(l);
        }
        if (f.size() == 6 && vmsName(f[0]) && bracketed(f[4], '[', ']') && bracketed(f[5], '(', ')')) return true;
    }
    return false;
}

void populateFromOpenVMS(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    // Records may be spread over lines: join them first.
    std::string joined, held;
    for (std::string& l : lines) {
        l = collapsed(l);
        if (l.compare(0, 10, "Directory ") == 0 || l.compare(0, 9, "Total of ") == 0) continue;
        // A line with six or more fields is complete by itself, so a fragment still held has lost
        // its other half and is dropped.
        if (fields(l).size() > 5) {
            joined += l + "\n";
            held.clear();
            continue;
        }
        // The blank after the first fragment keeps the name apart from the size: "A.TXT;1" and
        // "3/4 ..." must not merge.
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
        // After a record, pos rests on the line feed behind its ")", so one line feed before the
        // next ")" is normal. A second one means a line without ")" lies between, and such lines
        // are stepped over one at a time, as are "no privilege" messages.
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
        // "10:30" has one colon and gets ":00" so that the split yields three parts; hasSeconds
        // records that the seconds were not listed.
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
        // A bad time part also sets the day to 0, as an unreadable day does.
        if (!readInt(hms[0], t.hour) || !readInt(hms[1], t.minute) || !readInt(hms[2], t.second)) t.day = 0;
        t.hasSeconds = hadSeconds;
        const size_t slash = f[1].find('/');
        int64_t blocks = 0;
        // The number after the slash counts: "3/4" means 4 blocks, or 2048 bytes. The upper bound
        // keeps the multiplication by 512 from overflowing.
        if (!readSize(slash == std::string::npos ? f[1] : f[1].substr(slash + 1), blocks) || blocks < 0 ||
            blocks > INT64_MAX / 512) {
            log.LogError("Skipped a listing line whose size is out of range.");
            continue;
        }
        std::unique_ptr<lvFileInfo> e(new lvFileInfo);
        const std::string& name = f[0];
        // Matches ".DIR" at the end or before the version, as in "SUB.DIR;1", in upper case only.
        const bool dir = (name.size() >= 4 && name.compare(name.size() - 4, 4, ".DIR") == 0) ||
                         name.find(".DIR;") != std::string::npos;
        e->m_isDirectory = dir;
        e->m_listingFlag = !dir;
        e->m_size = uint64_t(blocks) * 512;
        e->m_text3.setString(f[4].c_str());
        // The protection is stored behind the dialect name, as in "openvms(RWED)".
        e->m_text1.setString(("openvms" + f[5]).c_str());
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

}  // namespace ftplist
