// The reply grammar of the FTP control connection (RFC 959 section 4.2):
// coded lines, multi-line replies closed by a line with the first line's
// code, and the caps that keep a hostile server from making one reply read
// endless.
#pragma once

#include <cstdint>

class LogBase;

class FtpReplyParser {
public:
    // Far above any real reply (a STAT of a large directory), small enough
    // that a server cannot exhaust memory with one reply.
    static constexpr unsigned kMaxLineBytes = 65536;
    static constexpr unsigned kMaxLines = 100000;
    static constexpr unsigned kMaxReplyBytes = 16u * 1024 * 1024;

    enum Step { kMore, kFinal, kError };

    // A line longer than 4 bytes whose first three bytes are digits and whose
    // fourth is '-' or ' '.
    static bool isCodedLine(const unsigned char* line, unsigned n, int& code, char& separator);

    void reset();
    // One line as received, with its line end. An error is logged.
    Step addLine(const unsigned char* line, unsigned n, LogBase& log);
    // The first line's code; 0 before it.
    int statusCode() const { return m_code; }
    unsigned lineCount() const { return m_lines; }
    uint64_t byteCount() const { return m_bytes; }
    // The reply passed kMaxLines or kMaxReplyBytes: the rest of it cannot be
    // told from later replies.
    bool overCap() const { return m_overCap; }

private:
    int m_code = 0;
    unsigned m_lines = 0;
    uint64_t m_bytes = 0;
    bool m_overCap = false;
};

// A reply value that must be a decimal number (a size, an offset): the
// whole trimmed text, fitting an int64; false otherwise, so "abc", "-5" or
// "12x" never reads as a number.
bool parseFtpDecimal64(const char* text, int64_t& out);
