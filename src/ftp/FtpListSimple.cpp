/*
 * Handles the two plainest listings, bare paths and a type and name table. Neither carries a date,
 * so entries are stamped by nowTime.
 */
#include "ftp/FtpListDialects.h"

#include <string>

#include "core/LogBase.h"
#include "ftp/FtpListLines.h"

namespace ftplist {

// ---- One path per line; "Type  Name" tables ----

bool isSimpleOneFilePathPerLine(const Lines& lines) {
    // Samples 20 lines; one blank inside a trimmed line rejects the listing, while an empty reply
    // passes.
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
    // Exactly two blanks must separate the words.
    return lines[0] == "Type  Name";
}

void populateFromTypeNamePerLine(Lines& lines, FtpEntryList& out, LogBase& log) {
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string& l = lines[i];
        trimInPlace(l);
        const size_t space = l.find(' ');
        // "dir  docs" splits at index 3 and yields "docs"; lines of four characters or fewer are
        // dropped.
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

}  // namespace ftplist
