// Reading one HTTP/1.1 response off a byte source: the header block, how
// its body is framed (RFC 9112 section 6.3), and the body by length, by
// chunks or up to the close. Bytes received beyond what a read consumed stay
// in the pending buffer for the next read, so nothing of the next response
// is lost. Every line and the header block are capped; a body in memory
// grows as data arrives, never reserved from a length the peer announced.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class HttpResponseHeader;
class LogBase;
class SocketParams;
class _lvOutput;

// Where the bytes come from: the connection, or memory in tests.
class HttpByteSource {
public:
    virtual ~HttpByteSource() {}
    // Appends at most maxBytes that arrive within timeoutMs. False when
    // nothing arrived; closed then tells a peer's close from a time-out or
    // a failure.
    virtual bool receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed, SocketParams& sp,
                             LogBase& log) = 0;
};

struct HttpBodyFraming {
    enum Kind { kNone, kLength, kChunked, kUntilClose };
    Kind kind = kNone;
    uint64_t length = 0;
    // The connection cannot carry another exchange after this body.
    bool closeAfter = false;
};

class HttpResponseReader {
public:
    static constexpr unsigned kMaxLine = 8192;
    static constexpr unsigned kMaxTrailer = 64 * 1024;
    // Reading until the close stops here.
    static constexpr uint64_t kMaxUntilClose = 17179869184ull;

    enum Outcome { kOk, kTimedOut, kClosed, kTooLarge, kMalformed, kFailed, kAborted };

    HttpResponseReader(HttpByteSource& source, DataBuffer& pending) : m_src(source), m_pending(pending) {}

    // Up to and including the empty line that ends the header (CRLF or a
    // bare LF as line end). A close before any byte is kClosed.
    Outcome readHeader(DataBuffer& header, unsigned timeoutMs, SocketParams& sp, LogBase& log);

    // The framing of the body that follows this header.
    static HttpBodyFraming framing(int status, bool headRequest, HttpResponseHeader& header);

    // The body to out (nothing when discarding). maxSize 0: no limit.
    // received counts the body bytes taken.
    Outcome readBody(const HttpBodyFraming& f, _lvOutput* out, uint64_t maxSize, unsigned timeoutMs, SocketParams& sp,
                     uint64_t& received, LogBase& log);

    // Messages for the outcomes of a body read.
    static const char* outcomeText(Outcome o);

private:
    Outcome fill(unsigned timeoutMs, SocketParams& sp, LogBase& log);
    // One line without its end; lines longer than kMaxLine are kTooLarge.
    Outcome readLine(DataBuffer& line, unsigned timeoutMs, SocketParams& sp, LogBase& log);
    Outcome readExact(uint64_t n, _lvOutput* out, unsigned timeoutMs, SocketParams& sp, uint64_t& received,
                      LogBase& log);
    Outcome readChunked(_lvOutput* out, uint64_t maxSize, unsigned timeoutMs, SocketParams& sp, uint64_t& received,
                        LogBase& log);
    Outcome readToClose(_lvOutput* out, uint64_t maxSize, unsigned timeoutMs, SocketParams& sp, uint64_t& received,
                        LogBase& log);
    Outcome emit(const unsigned char* p, unsigned n, _lvOutput* out, SocketParams& sp, uint64_t& received,
                 LogBase& log);

    HttpByteSource& m_src;
    DataBuffer& m_pending;
};
