// Directory entries from MLSD facts (RFC 3659) and from NLST name lists.
// Each entry is an lvFileInfo: m_path the name, m_text1 the permission
// notation ("mlsd"), m_text2 the permissions, m_text3 the owner, m_text4 the
// group, m_listingFlag set when a non-directory is known to be a plain file.
#pragma once

#include <memory>
#include <vector>

#include "platform/lvFileInfo.h"

class LogBase;
class StringBuffer;

using FtpEntryList = std::vector<std::unique_ptr<lvFileInfo>>;

class FtpMlsdNlst {
public:
    // Fills entry from the facts before the name; false when the line is not
    // one to keep (an unknown type, a missing size or time, a cut fact).
    static bool parseMlsFacts(const StringBuffer& facts, lvFileInfo& entry, LogBase& log);
    // One entry per accepted line of an MLSD listing.
    static void parseMlsdEntries(const char* text, unsigned len, FtpEntryList& out, LogBase& log);
    // One entry per name; a last name without a line feed counts too.
    static void parseNlstEntries(const char* text, unsigned len, FtpEntryList& out, LogBase& log);
    // The date and time exist (years 1 to 9998; a leap second allowed).
    static bool isRealDateTime(int year, int month, int day, int hour, int minute, int second);
    // A name that could never be sent back in a command.
    static bool isUnusableName(const char* name, unsigned len);
};
