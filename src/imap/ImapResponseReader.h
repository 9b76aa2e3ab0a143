// Reads IMAP responses from a connection (or any look-ahead source): one
// line, or one whole response whose counted literals ({n}) are read by their
// count, so that the bytes of a literal are never taken for lines. Kept
// apart from the engine so that it can be driven from memory.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class LogBase;
class ReadUntilMatchSrc;
class _lvIoParams;

struct ImapReadLimits {
    // A line longer than this ends the read: a server that never ends a
    // line cannot exhaust memory.
    uint64_t maxLineBytes = 4u * 1024 * 1024;
    // A literal announced larger than this is refused before any of it is
    // read (memory grows only as the bytes arrive in any case).
    uint64_t maxLiteralBytes = 512u * 1024 * 1024;
};

enum class ImapReadStatus { kOk, kReceiveFailed, kLineTooLong, kLiteralTooLarge };

// What one read produced. text holds the bytes as received (the line's
// "\r\r\n" made "\r\n"); logForm the same with each literal's bytes replaced
// by "(N bytes)\r\n", fit for logs and events.
struct ImapResponse {
    StringBuffer text;
    StringBuffer logForm;
    unsigned numLiterals = 0;
    uint64_t literalBytes = 0;
    void clear();
};

// The count of a literal marker ("{n}" or "{n+}") that ends the line just
// before its CRLF; false when the line ends otherwise. tooLarge is set for a
// count past 2^64 - 1 digits-wise or past limit.
bool imapLiteralAtLineEnd(const StringBuffer& line, uint64_t limit, uint64_t& count, bool& tooLarge);

// One line up to and including CRLF.
ImapReadStatus readImapLine(ReadUntilMatchSrc& src, const ImapReadLimits& limits, unsigned timeoutMs, _lvIoParams& p,
                            StringBuffer& line, LogBase& log);

// One response: a line and, when the line begins with "*" and ends in a
// literal marker, the literal's bytes and the line after them, as often as
// markers follow. Other lines (tagged, "+" and the like) stand alone.
ImapReadStatus readImapResponse(ReadUntilMatchSrc& src, const ImapReadLimits& limits, unsigned timeoutMs,
                                _lvIoParams& p, ImapResponse& out, LogBase& log);
