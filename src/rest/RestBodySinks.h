// Outputs a REST response body passes through on its way: one that undoes a
// gzip or deflate Content-Encoding as the bytes arrive, and one that cuts an
// event stream into its events.
#pragma once

#include <cstdint>
#include <memory>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "platform/lvOutput.h"

class LogBase;
class LumvekCompress;
class _lvIoParams;

// Decompresses what is written to it into a target, which gets the output
// as it is made: a target with a size limit stops a small body that would
// expand without bound. The decompressor starts only once more than 31 bytes
// are at hand, so that it sees a whole gzip header even when the first
// pieces are tiny.
class InflateOutput : public _lvOutput {
public:
    // gzip: the gzip format (RFC 1952); else zlib (RFC 1950). limit: the
    // most decoded bytes the target takes (0: no limit).
    InflateOutput(_lvOutput& target, bool gzip, uint64_t limit);
    ~InflateOutput() override;
    InflateOutput(const InflateOutput&) = delete;
    InflateOutput& operator=(const InflateOutput&) = delete;

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    // The end of the compressed data: the rest of the output, and false when
    // the data was not a whole, valid stream.
    bool finish(_lvIoParams& p, LogBase& log);

private:
    bool failed(LogBase& log);

    CodecSink m_target;
    std::unique_ptr<LumvekCompress> m_codec;
    DataBuffer m_held;
    bool m_started = false;
    bool m_failed = false;
};

// Receives the events of a text/event-stream one at a time.
class EventSink {
public:
    enum Verdict { kContinue, kStop, kFail };
    virtual ~EventSink() {}
    virtual Verdict deliverEvent(const StringBuffer& event, LogBase& log) = 0;
};

// Cuts the bytes written to it into events, each ending at the first CR LF
// CR LF or LF LF; an event with no CR has its LFs written as CR LF. An
// event longer than the cap fails the write: a server that never ends one
// cannot fill memory.
class EventSplitter : public _lvOutput {
public:
    static constexpr unsigned kMaxEvent = 1024 * 1024;

    explicit EventSplitter(EventSink& sink) : m_sink(sink) {}

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    // The sink asked to stop (not a failure).
    bool stopped() const { return m_stopped; }
    // Bytes of an event not yet ended.
    unsigned pending() const { return m_buffer.getSize(); }

private:
    EventSink& m_sink;
    DataBuffer m_buffer;
    uint32_t m_searched = 0;
    bool m_stopped = false;
};
