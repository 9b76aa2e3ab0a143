// bzip2 over libbz2: the 8-byte header-prefixed form (magic E1 A7 94 B3 and
// the uncompressed size, little-endian), headerless whole buffers, sources
// into sinks, files, and chunked streams (Begin, More, End) that keep their
// libbz2 stream in the object between calls.
//
// Decoding reads concatenated streams as one, treats input that ends before
// an end-of-stream mark as an error, and stops at an output limit
// (CodecSink::defaultMemoryLimit unless set).
#pragma once

#include <cstdint>

class Bz2Decoder;
class Bz2Encoder;
class DataBuffer;
class LogBase;
class ProgressMonitor;
class _lvDataSource;
class _lvOutput;

class LumvekBzip2 {
public:
    static constexpr uint32_t kHeaderMagic = 0xB394A7E1u;
    static constexpr unsigned kChunk = 20000;

    LumvekBzip2();
    virtual ~LumvekBzip2();
    LumvekBzip2(const LumvekBzip2&) = delete;
    LumvekBzip2& operator=(const LumvekBzip2&) = delete;

    // ---- Header-prefixed form (block size 3); these log nothing ----
    bool bzipWithHeader(const DataBuffer& in, DataBuffer& out);
    bool unBzipWithHeader(const DataBuffer& in, DataBuffer& out, LogBase* log);

    // ---- Headerless buffers, appended to out ----
    bool bzipNoHeader(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool unBzipNoHeader(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);

    // ---- Chunked buffers, appended to out ----
    bool BeginCompress(const unsigned char* data, unsigned len, DataBuffer& out, LogBase& log,
                       ProgressMonitor* monitor);
    bool BeginCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreCompress(const unsigned char* data, unsigned len, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool BeginDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);

    // ---- Sources and sinks ----
    // Whole streams on a libbz2 stream of their own.
    bool CompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool DecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    // The object's chunked stream.
    bool BeginCompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreCompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool EndCompressStream(_lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool BeginDecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreDecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool EndDecompressStream(_lvOutput& out, LogBase& log, ProgressMonitor* monitor);

    bool CompressFileNoHeader(const char* inPathUtf8, const char* outPathUtf8, LogBase& log, ProgressMonitor* monitor);
    bool DecompressFileNoHeader(const char* inPathUtf8, const char* outPathUtf8, LogBase& log,
                                ProgressMonitor* monitor);

    // Decoded bytes allowed per stream (0: none); memory forms default to
    // CodecSink::defaultMemoryLimit, sink and file forms to no limit.
    void setOutputLimit(uint64_t limit) {
        m_outputLimit = limit;
        m_limitSet = true;
    }

    // Ends the object's stream, whichever direction it runs.
    void deallocStream();

private:
    uint64_t limitFor(bool memoryOutput) const;
    bool startDecoding(uint64_t limit);

    Bz2Encoder* m_encoder;
    Bz2Decoder* m_decoder;
    uint64_t m_outputLimit;
    bool m_limitSet;
    uint64_t m_streamLimit;
    uint64_t m_streamDecoded;
};
