#include "rest/RestBodySinks.h"

#include <cstring>
#include <new>

#include "compress/LumvekCompress.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

namespace {

// The decompressor starts once this much is at hand (or at the end).
constexpr unsigned kStartThreshold = 31;

}  // namespace

InflateOutput::InflateOutput(_lvOutput& target, bool gzip, uint64_t limit)
    : m_target(target, limit),
      m_codec(new (std::nothrow) LumvekCompress(gzip ? LumvekCompress::kGzip : LumvekCompress::kZlib)) {}

InflateOutput::~InflateOutput() {}

bool InflateOutput::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (m_failed || !m_codec) return false;
    bool ok;
    if (!m_started) {
        if (!m_held.append(data, n)) return false;
        if (m_held.getSize() <= kStartThreshold) return true;
        m_started = true;
        ok = m_codec->BeginDecompressTo(m_held, m_target, p, log);
        m_held.clearWithDeallocate();
    } else {
        DataBuffer in;
        in.borrowData(const_cast<char*>(data), n);
        ok = m_codec->MoreDecompressTo(in, m_target, p, log);
    }
    if (!ok) return failed(log);
    return true;
}

bool InflateOutput::finish(_lvIoParams& p, LogBase& log) {
    if (m_failed || !m_codec) return false;
    if (!m_started) {
        m_started = true;
        if (m_held.getSize() == 0) return true;
        if (!m_codec->BeginDecompressTo(m_held, m_target, p, log)) return failed(log);
        m_held.clearWithDeallocate();
    }
    DataBuffer none;
    if (!m_codec->EndDecompress(none, p, log)) return failed(log);
    return true;
}

bool InflateOutput::failed(LogBase& log) {
    if (m_target.overLimit()) {
        log.LogError("The decompressed response body passes its size limit.");
        log.LogDataInt64("decodedBytes", static_cast<int64_t>(m_target.total()));
    } else {
        log.LogError("The response body does not decompress.");
    }
    m_failed = true;
    return false;
}

bool EventSplitter::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    (void)p;
    if (m_stopped) return false;
    if (!m_buffer.append(data, n)) return false;
    for (;;) {
        const unsigned char* b = m_buffer.getData2();
        const uint32_t size = m_buffer.getSize();
        uint32_t end = 0;
        // The first of the two terminators to end in the buffer wins.
        for (uint32_t i = m_searched; i < size && !end; ++i) {
            if (b[i] != '\n') continue;
            if (i + 1 < size && b[i + 1] == '\n')
                end = i + 2;
            else if (i >= 1 && b[i - 1] == '\r' && i + 2 < size && b[i + 1] == '\r' && b[i + 2] == '\n')
                end = i + 3;
        }
        if (!end) {
            if (size > kMaxEvent) {
                log.LogError("An event of the event stream passes its size limit.");
                log.LogDataUint32("maxEventSize", kMaxEvent);
                return false;
            }
            // A terminator may straddle this write and the next.
            m_searched = size > 3 ? size - 3 : 0;
            return true;
        }
        if (end > kMaxEvent) {
            log.LogError("An event of the event stream passes its size limit.");
            log.LogDataUint32("maxEventSize", kMaxEvent);
            return false;
        }
        StringBuffer event;
        const bool hasCr = std::memchr(b, '\r', end) != nullptr;
        for (uint32_t i = 0; i < end; ++i) {
            if (b[i] == '\n' && !hasCr) event.appendChar('\r');
            event.appendChar(static_cast<char>(b[i]));
        }
        m_buffer.removeHead(end);
        m_searched = 0;
        const EventSink::Verdict v = m_sink.deliverEvent(event, log);
        if (v == EventSink::kFail) return false;
        if (v == EventSink::kStop) {
            m_stopped = true;
            return false;
        }
    }
}
