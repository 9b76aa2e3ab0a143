/*
 * Recognises and parses Unix "ls -l" style listings and Netware ones. Each test scans the reply
 * until one line fits, so leading lines such as totals do no harm. The parsers walk a line from
 * left to right with a Cursor rather than splitting it, because the name is whatever follows the
 * date and may contain blanks. A line that ends before its name, or whose size cannot be read,
 * gives no entry.
 */
#include "ftp/FtpListDialects.h"

#include <cstring>
#include <string>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

// ---- Unix ----

bool isTypeUnix(Lines& lines) {
    for (std::string& l : lines) {
        if (l.size() <= 11) continue;
        trimInPlace(l);
        // Checked again because trimming may have shortened the line, and index 10 is read next.
        if (l.size() <= 10) continue;
        // The mode string fills indexes 0 to 9, so a blank must follow it, or the "+" that marks
        // an access control list.
        if (l[10] != '+' && l[10] != ' ') continue;
        // strchr also finds the terminating NUL, so a NUL character has to be excluded separately,
        // here and in the loop below.
        if (!l[0] || !strchr("-bcdlps", l[0])) continue;
        bool ok = true;
        for (int i = 1; i <= 8 && ok; ++i) ok = strchr("-rswxARST", l[i]) != nullptr && l[i] != 0;
        if (ok) return true;
    }
    return false;
}

void populateFromUnix(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    // Set once a "." or ".." line has exactly seven tokens, as in "drwxr-xr-x 2 512 Jan 1 12:00
    // .", which leaves no room for owner and group. Later lines are then read without them, so a
    // name with blanks, which raises the token count, is not misread.
    bool noOwnerGroup = false;
    const std::string pattern = ctx.pattern.getString();
    // An empty pattern, "*" and "*.*" all mean no filtering.
    const bool filtered = !pattern.empty() && pattern != "*" && pattern != "*.*";
    for (std::string& raw : lines) {
        trimInPlace(raw);
        const std::string& l = raw;
        if (l.size() < 12) continue;
        // Only "more than seven" and "exactly seven" matter.
        const size_t tokens = countTokens(l, 8);
        const char type = l[0];
        // Links, devices and other types keep an empty permission text.
        const std::string perm = (type == '-' || type == 'd') ? l.substr(0, 10) : std::string();
        Cursor c{l};
        c.token(true);
        c.skipSpaces();
        const std::string links = c.token(false);
        if (c.end()) continue;
        c.skipBlanks();
        if (c.end()) continue;
        std::string owner, group;
        // Owner and group need more than seven tokens. The word "folder" in place of the link
        // count also marks a line without them.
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
        // A letter here means the month was read as the size, because the line has an owner but no
        // group. In "-rw-r--r-- 1 joe 512 Jan 5 2020 a b", group holds "512" and sizeTok "Jan", so
        // both move one place and group is emptied.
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
        // Runs before the filter drops the dot entries, so the layout is learnt from them either
        // way.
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
            // Keeps the link's own name: "cur -> v2" becomes "cur".
            if (arrow != std::string::npos) name = trimmed(name.substr(0, arrow));
        }
        e->m_listingFlag = !e->m_isDirectory;
        ListTime t(ctx.now);
        t.month = monthStrToNum(month);
        if (!readInt(dayTok, t.day)) t.day = 0;
        // A colon means a time such as "12:30" and no year, so the year is inferred once month and
        // day are set. Otherwise the token is the year and the entry has no time.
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

// ---- Netware: d [RWCEAFMS] owner size Mon DD HH:MM name ----

bool isTypeNetware(Lines& lines) {
    for (std::string& l : lines) {
        trimInPlace(l);
        // "d [RWCEAFMS]" has its eight rights at indexes 3 to 10, so the closing bracket must be
        // at 11; the length check protects that read.
        if (l.size() > 11 && (l.compare(0, 3, "d [") == 0 || l.compare(0, 3, "- [") == 0) && l[11] == ']') return true;
    }
    return false;
}

void populateFromNetware(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log) {
    for (const std::string& l : lines) {
        // The length check comes first because l[1] and l[2] are read directly.
        if (l.size() <= 11 || l[1] != ' ' || l[2] != '[') continue;
        const size_t close = l.find(']');
        if (close == std::string::npos) continue;
        // With the bracket at 11 this takes eight characters; the parser also accepts other
        // lengths.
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
        // Set for files only, the opposite of m_isDirectory.
        e->m_listingFlag = !e->m_isDirectory;
        e->m_text1.setString("netware");
        e->m_text2.setString(perm.c_str());
        e->m_text3.setString(owner.c_str());
        e->m_size = uint64_t(size < 0 ? 0 : size);
        t.store(*e);
        addEntry(std::move(e), name, out, log);
    }
}

}  // namespace ftplist
