// Reading one REST response off a byte source (the connection, or memory in
// tests and the fuzzer): the status line and header, then the body by
// length, chunks or up to the close, to memory (decompressed), to an output,
// or cut into events. The framing follows RFC 9112 section 6.3: chunking
// wins over a Content-Length, a body with neither lasts until the close, and
// the answers that never have one (1xx, 204, 304, HEAD) read none.
#pragma once

#include <cstdint>

#include "httpengine/HttpResponseReader.h"

class EventSink;
class HttpResponseHeader;
class LogBase;
class SocketParams;
class StringBuffer;
class _lvOutput;

struct RestBodyPlan {
    HttpBodyFraming framing;
    // A text/event-stream body without a length: read event by event.
    bool events = false;
    // "gzip" or "deflate" Content-Encoding (0 none, 1 gzip, 2 deflate).
    int coding = 0;
};

class RestResponseReader {
public:
    // An in-memory body (and its decompressed form) stops here.
    static constexpr uint64_t kMaxMemoryBody = 0x7FFFFFFFu;

    RestResponseReader(HttpByteSource& source, DataBuffer& pending, unsigned timeoutMs)
        : m_src(source), m_pending(pending), m_timeoutMs(timeoutMs) {}

    // The status code, or -1 (logged). statusText gets the reason phrase.
    int readHead(HttpResponseHeader& header, StringBuffer& statusText, SocketParams& sp, LogBase& log);
    static RestBodyPlan plan(int status, bool headRequest, HttpResponseHeader& header, LogBase& log);

    // The body into memory, decompressed by its Content-Encoding.
    bool readToMemory(const RestBodyPlan& plan, DataBuffer& out, SocketParams& sp, LogBase& log);
    // The body to an output: chunked bodies decompressed, others as sent.
    bool readToOutput(const RestBodyPlan& plan, _lvOutput& out, SocketParams& sp, LogBase& log);
    // Events to the sink until the body ends, the application aborts or the
    // sink stops; quiet periods of any length are waited out. False when the
    // stream broke off or an event could not be delivered.
    bool readEvents(const RestBodyPlan& plan, EventSink& sink, SocketParams& sp, LogBase& log);

    // After a failure: the connection may still carry another exchange
    // (the failure was in the bytes, not in the transfer).
    bool connectionUsable() const { return m_connectionUsable; }
    // The last failure was only a time-out.
    bool timedOut() const { return m_timedOut; }

private:
    bool body(const RestBodyPlan& plan, _lvOutput* out, uint64_t maxSize, HttpByteSource& src, SocketParams& sp,
              LogBase& log);
    bool outcome(HttpResponseReader::Outcome o, LogBase& log);

    HttpByteSource& m_src;
    DataBuffer& m_pending;
    unsigned m_timeoutMs;
    bool m_connectionUsable = true;
    bool m_timedOut = false;
};
