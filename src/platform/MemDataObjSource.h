// A byte source over a window (offset, length) of a MemoryData, so that one
// archive entry's bytes stream through the decoders. The data belongs to the
// caller and must outlive the source.
#pragma once

#include <cstdint>

#include "platform/lvDataSource.h"

class MemoryData;

class MemDataObjSource : public _lvDataSource {
public:
    MemDataObjSource();
    ~MemDataObjSource() override;

    // The window [start, start + length), positioned at its start.
    void setSource64(MemoryData& data, int64_t start, int64_t length);

    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                     unsigned timeoutMs, LogBase& log) override;
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                       LogBase& log) override;
    bool _endOfStream() override { return m_remaining <= 0; }
    // Positions are relative to the window and clamp to it.
    bool _fseekAbsolute64(int64_t position, LogBase& log) override;
    bool _fseekRelative64(int64_t delta, LogBase& log) override;
    int64_t _getCurIdx64() override { return m_curIdx - m_windowStart; }
    void _rewindDataSource() override;
    // The scan is not limited to the window: a hit beyond it leaves the
    // source at its end.
    bool _scanForLong(unsigned value, LogBase& log) override;
    bool _discard64(int64_t count, _lvIoParams& p, LogBase& log) override;

private:
    // The bytes at the current index, at most maxBytes of them; null (with
    // the failure logged) when none can be had.
    const unsigned char* nextBytes(unsigned maxBytes, unsigned& got, LogBase& log);

    MemoryData* m_memData;
    int64_t m_windowStart;
    int64_t m_windowLen;
    int64_t m_remaining;
    int64_t m_curIdx;
};
