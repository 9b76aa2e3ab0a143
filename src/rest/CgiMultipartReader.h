// Reads a multipart/form-data body from a CGI input in bounded reads: the
// part headers, then each part's content up to the next delimiter, handed
// to memory, a file under UploadDir, or nowhere. The look-ahead buffer holds
// at most one read plus the delimiter's length, so a streamed file of any
// size costs no more memory than that.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class CgiInput;
class ClsCgi;
class LogBase;
class _lvOutput;

class CgiMultipartReader {
public:
    // Reads at most length bytes of input; boundary is "--" and its value.
    CgiMultipartReader(ClsCgi& cgi, CgiInput& input, uint32_t length, const StringBuffer& boundary);
    CgiMultipartReader(const CgiMultipartReader&) = delete;
    CgiMultipartReader& operator=(const CgiMultipartReader&) = delete;

    // Every part up to the closing delimiter; false (logged) on the first
    // fault, keeping what was stored before it.
    bool readParts(LogBase& log);

private:
    bool readOpening(LogBase& log);
    bool readPart(bool& closing, LogBase& log);
    bool streamFilePart(const StringBuffer& fieldName, const StringBuffer& fileName, bool& closing, LogBase& log);
    // Hands everything in front of pattern to dest, whose share is capped at
    // maxBytes; for the delimiter, closing tells whether "--" follows it.
    bool readUntil(const char* pattern, uint32_t patternLength, bool isDelimiter, _lvOutput& dest, uint32_t maxBytes,
                   bool& closing, LogBase& log);
    // Appends one read of up to max bytes to the look-ahead buffer.
    bool fill(uint32_t max);
    // The two bytes after a delimiter, which must be CR LF.
    bool takeLineEnd(LogBase& log);

    ClsCgi& m_cgi;
    CgiInput& m_input;
    uint32_t m_remaining;
    uint32_t m_chunk;
    StringBuffer m_boundary;
    StringBuffer m_delimiter;
    DataBuffer m_lookAhead;
};

// The client's file name made safe to use under a directory: only what
// follows its last slash or backslash, control characters and leading dots
// replaced by "_". Empty when nothing follows the last separator.
void cgiSafeFileName(const StringBuffer& clientName, StringBuffer& out);
