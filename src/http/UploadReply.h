// The server's answer to an upload, read straight off the connection: the
// interim "100 Continue" blocks, the final header block and a body framed by
// chunks, a Content-Length or the connection's close. The reader pulls bytes
// through a small source interface so that the same code reads a socket and
// a byte string. Every buffer it grows is capped.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class UploadReplySource {
public:
    virtual ~UploadReplySource() {}
    // Appends at least one byte to into; false on a failure, a time-out or
    // the peer's close (closed is then set).
    virtual bool receiveMore(DataBuffer& into, bool& closed, LogBase& log) = 0;
};

class UploadReply {
public:
    // No server needs a bigger header block or reply body for an upload.
    static constexpr unsigned kMaxHeaderBlock = 64 * 1024;
    static constexpr uint64_t kMaxBody = 64ull * 1024 * 1024;

    explicit UploadReply(UploadReplySource& source) : m_source(source) {}

    // The next header block (through its blank line) into header; false,
    // logged with failMessage, when none arrives.
    bool readHeaderBlock(StringBuffer& header, const char* failMessage, LogBase& log);
    // The final reply: interim 100 blocks are skipped, the header parsed,
    // the body read and gunzipped when it carries the gzip magic.
    bool readReply(LogBase& log);

    StringBuffer m_header;
    DataBuffer m_body;
    StringBuffer m_charset;
    int m_status = 0;

private:
    // Drops the consumed bytes and appends newly received ones.
    bool receive(LogBase& log);
    // Moves exactly n buffered or newly received bytes to out.
    bool take(uint64_t n, DataBuffer& out, LogBase& log);
    // One line up to CR LF (not included).
    bool takeLine(StringBuffer& line, LogBase& log);
    bool readBody(bool chunked, bool hasLength, int64_t length, LogBase& log);
    bool readChunked(LogBase& log);
    bool readUntilClose(LogBase& log);
    void gunzipBody(LogBase& log);

    UploadReplySource& m_source;
    DataBuffer m_pending;  // received, not yet consumed
    unsigned m_used = 0;   // consumed bytes at the front of m_pending
};

// True when the first line of a header block is an interim 1xx answer
// (HTTP/1.1 100 Continue, or any other 1xx but 101).
bool uploadIsInterimReply(const StringBuffer& header);
