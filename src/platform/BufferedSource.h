// Single bytes and blocks for byte-at-a-time codecs, served from chunks read
// from a byte source, so the source's virtual read runs once per chunk.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class LogBase;
class ProgressMonitor;
class _lvDataSource;
class _lvIoParams;

class BufferedSource {
public:
    static constexpr unsigned kDefaultChunkSize = 4000;
    static constexpr unsigned kMinChunkSize = 100;

    BufferedSource();
    virtual ~BufferedSource() {}
    BufferedSource(const BufferedSource&) = delete;
    BufferedSource& operator=(const BufferedSource&) = delete;

    // The source read (not owned).
    void put_DataSource(_lvDataSource* src);
    void put_BufSize(unsigned n);

    // The next byte (0 to 255), or -1 at the end or on a failed read.
    int getChar(LogBase& log, _lvIoParams& p);
    // Up to n bytes, buffered bytes first, the rest straight from the
    // source.
    bool readSource2(char* into, unsigned n, unsigned& got, bool& endOfStream, _lvIoParams& p, LogBase& log);
    // Replaces the buffer with one chunk; false at the end or on failure.
    bool fillBuffer(LogBase& log, ProgressMonitor* monitor);

    bool hasFailed() const { return m_failed; }
    bool atEndOfStream() const { return m_endOfStream; }
    uint64_t getCharCount() const { return m_charCount; }

private:
    uint32_t m_chunkSize;
    uint32_t m_readPos;
    DataBuffer m_buf;
    _lvDataSource* m_source;
    bool m_endOfStream;
    uint64_t m_charCount;
    bool m_failed;
};
