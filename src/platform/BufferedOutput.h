// A sink for byte-at-a-time codecs: single bytes collect in a small array,
// blocks in a pending buffer, and the target sink sees only writes of just
// over the flush size. Bytes reach the target only at a flush (explicit, or
// when more than the flush size is pending): flush before destroying it.
//
// Failures are sticky: once an append or a write to the target has failed,
// every later write reports it until a different target is set.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"

class BufferedOutput : public _lvOutput {
public:
    static constexpr unsigned kSmallSize = 1024;
    static constexpr unsigned kDefaultFlushSize = 4000;
    static constexpr unsigned kMinFlushSize = 100;

    BufferedOutput();

    // The sink that receives the bytes (not owned).
    void put_Output(_lvOutput* out);
    void put_BufSize(unsigned n);

    bool putChar(int c, _lvIoParams& p, LogBase& log);
    bool putChar(int c, _lvIoParams& p) { return putChar(c, p, m_nullLog); }
    // Buffers size * count bytes; count, or 0 when buffering or an earlier
    // write failed.
    unsigned fwrite2(const void* data, unsigned size, unsigned count, _lvIoParams& p, LogBase& log);
    unsigned fwrite2(const void* data, unsigned size, unsigned count, _lvIoParams& p) {
        return fwrite2(data, size, count, p, m_nullLog);
    }
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    // Writes everything buffered to the target; without a target the bytes
    // are dropped.
    bool flush(_lvIoParams& p, LogBase& log);
    bool flush(_lvIoParams& p) { return flush(p, m_nullLog); }

    bool hasFailed() const { return m_failed; }
    uint64_t getTotalBytes() const { return m_totalBytes; }

private:
    // Moves the single bytes to the pending buffer, keeping the byte order.
    bool moveSmallToPending();

    unsigned char m_small[kSmallSize];
    uint32_t m_smallCount;
    uint32_t m_flushSize;
    DataBuffer m_pending;
    _lvOutput* m_target;
    LogNull m_nullLog;
    uint64_t m_totalBytes;
    bool m_failed;
};
