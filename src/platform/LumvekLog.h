// A timestamped line log with an optional in-memory copy and an optional
// file: the accept and tunnel logs of the SSH tunnel component.
//
// Each entry is one line: the local time (RFC 3339 form, offset without a
// colon), a space, four spaces per open context, and the text. A context
// becomes a line of its own ("name: ") only when an entry is written inside
// it, so contexts opened and closed empty leave no trace. A line goes to the
// file (trimmed, opened and closed for each line; a file that cannot be
// opened is skipped) and, with keep-in-memory, to the in-memory copy.
// Nothing is built while neither is on.
//
// Every operation runs under the log's own lock, so one log can be shared
// between threads.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"

class LumvekLog : public LogBase, public LumvekCritSec {
public:
    LumvekLog();
    ~LumvekLog() override;

    // An empty path switches the file off.
    void setLogFilePath(const char* path);
    void getLogFilePath(StringBuffer& out);
    // Appends the in-memory copy.
    void copyLog(StringBuffer& out);
    void setKeepInMemory(bool keep);
    bool getKeepInMemory() const { return m_keepInMemory; }

    // Empties the in-memory copy and the open contexts, then records
    // firstMessage as the first line unless it is null or blank.
    void clearLog(const char* firstMessage);

    bool LogError(const char* text) override;
    bool LogInfo(const char* text) override;
    bool LogXml(const char* xml) override;
    bool LogData(const char* name, const char* value) override;
    bool appendNameValInt(const char* name, int value);
    bool EnterContext(const char* name, bool timed) override;
    bool LeaveContext() override;
    // Records the text rendering of another log, trimmed, as one line.
    bool appendLastErr(LogBase& other);

private:
    bool recording() const { return m_filePathSet || m_keepInMemory; }
    // Writes the pending contexts, then the line "first" + "second".
    bool writeEntry(const char* first, const char* second);
    void emitLine(const StringBuffer& stamp, const char* first, const char* second);

    int32_t m_depth;
    StringBuffer m_text;
    StringBuffer m_logFilePath;
    bool m_filePathSet;
    ExtPtrArraySb m_pendingContexts;
    bool m_keepInMemory;
};
