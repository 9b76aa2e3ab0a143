// One SMTP reply: the status of its last line, the command (or a short
// label) it answers, and its lines as received. Also the reading of reply
// lines from a connection, kept apart from the engine so that it can be
// driven from memory.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;
class ReadUntilMatchSrc;
class _lvIoParams;

class SmtpResponse : public LumvekObject {
public:
    SmtpResponse() { m_lines.setOwnsObjects(true); }
    unsigned heapUsage() const override;

    // All lines, in order, with their line endings.
    void getFullResponse(StringBuffer& out) const;
    void clear();
    // Tests the last line, ignoring case; false for null or an empty reply.
    bool lastLineContains(const char* text) const;
    bool isSuccess() const { return m_status >= 200 && m_status < 300; }

    int m_status = 0;
    StringBuffer m_command;
    ExtPtrArraySb m_lines;
};

// How a reply line ends its reply: by its fourth byte, counting the line
// ending. Fewer than four bytes, or a fourth byte other than '-', space, CR
// or LF, is unrecognised.
enum class SmtpLineKind { kContinues, kLast, kUnrecognised };
SmtpLineKind classifySmtpReplyLine(const StringBuffer& line);
// The decimal value of the line's first three bytes (0 without digits).
int smtpReplyLineStatus(const StringBuffer& line);

// The longest reply line accepted: far above the 512 octets RFC 5321
// allows, far below what could exhaust memory.
constexpr unsigned kMaxSmtpReplyLine = 65536;

// Receives one line, up to and including CRLF, into line (emptied first).
// A line longer than maxLine bytes fails with tooLong set (nothing logged):
// a peer that never ends its line cannot exhaust memory. The line protocols
// of the mail clients share it.
bool receiveCappedLine(ReadUntilMatchSrc& src, StringBuffer& line, uint64_t maxLine, unsigned timeoutMs, _lvIoParams& p,
                       bool& tooLong, LogBase& log);

// receiveCappedLine with kMaxSmtpReplyLine, the breach logged.
bool receiveSmtpReplyLine(ReadUntilMatchSrc& src, StringBuffer& line, unsigned timeoutMs, _lvIoParams& p, bool& tooLong,
                          LogBase& log);
