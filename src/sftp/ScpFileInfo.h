// One file or directory of an SCP exchange, and the reading of the
// control lines a remote scp sends for it: "T<mtime> 0 <atime> 0",
// "C<mode> <size> <name>", "D<mode> 0 <name>" and "E". The lines come from
// the server, so a name must be one plain path element and a size a plain
// decimal number; anything else is refused with its reason logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "platform/LumvekFileTime.h"

class LogBase;

class ScpFileInfo : public NonRefCountedObj {
public:
    // Longest control line accepted from a server, LF included.
    static constexpr unsigned kMaxLineLength = 4096;

    // Null when memory runs out.
    ScpFileInfo* cloneScpFi() const;
    // The relative path below the transfer root from a stack of directory
    // names whose element 0 is the root itself.
    void contructRPath(const std::vector<std::string>& dirStack, LogBase& log);

    bool m_isDirectory = false;
    bool m_endOfDir = false;
    uint32_t m_permissions = 0644;
    LumvekFileTime m_lastModTime;
    LumvekFileTime m_lastAccessTime;
    bool m_timesKnown = false;
    StringBuffer m_name;  // UTF-8, one path element
    int64_t m_size = 0;
    StringBuffer m_relativePath;  // '/'-separated
};

// A "C" or "D" line without its LF into info (directory flag, mode masked
// to 0777, size, name). False with the reason logged.
bool scpParseEntryLine(const StringBuffer& line, ScpFileInfo& info, LogBase& log);
// A "T" line into info's times; false (times left unknown) when it does
// not hold four numbers.
bool scpParseTimesLine(const StringBuffer& line, ScpFileInfo& info);
// Whether a name from a server may become a local path element: not empty,
// not "." or "..", no '/' (nor '\\' on Windows) and no NUL.
bool scpNameIsSafe(const StringBuffer& name);
// The permission bits a local file or directory gets from a server's
// line: never more than 0777 and the process's umask allow.
unsigned scpLocalMode(uint32_t serverBits);
// The path as one word for the remote shell: in single quotes, each quote
// written as '\''. False for a path holding LF, CR or NUL, which no quoting
// carries safely.
bool scpQuoteRemotePath(const char* path, StringBuffer& out);
