// A byte source over a memory block, borrowed or owned.
#pragma once

#include <cstdint>

#include "platform/lvDataSource.h"

class StringBuffer;

class _lvMemoryDataSource : public _lvDataSource {
public:
    _lvMemoryDataSource() : m_data(nullptr), m_size(0), m_pos(0), m_owned(false) { m_sourceKind = kKindMemory; }
    ~_lvMemoryDataSource() override { clearMemSource(); }

    // Reads the block in place (the caller keeps it); a different owned
    // block held before is released.
    void initializeMemSource(const char* data, unsigned size);
    // The same, but the block (a byte block from lvNewBlock, core/lvMem.h)
    // becomes the source's.
    void initializeWithOwnership(char* data, unsigned size);
    // Takes over the buffer's or the text's memory; an empty one clears
    // the source.
    void takeDataBuffer(DataBuffer& db);
    void takeStringBuffer(StringBuffer& sb);
    void clearMemSource();

    void _disposeSrc() override { clearMemSource(); }
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                     unsigned timeoutMs, LogBase& log) override;
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                       LogBase& log) override;
    bool _endOfStream() override { return m_pos >= m_size; }
    // Seeks clamp to the block: before it is its start, past it its end.
    bool _fseekAbsolute64(int64_t position, LogBase& log) override;
    bool _fseekRelative64(int64_t delta, LogBase& log) override;
    int64_t _getCurIdx64() override { return static_cast<int64_t>(m_pos); }
    void _rewindDataSource() override { m_pos = 0; }
    bool _scanForLong(unsigned value, LogBase& log) override;
    bool _discard64(int64_t count, _lvIoParams& p, LogBase& log) override;

private:
    void setBlock(const char* data, uint64_t size, bool owned);

    const char* m_data;
    uint64_t m_size;
    uint64_t m_pos;
    bool m_owned;
};
