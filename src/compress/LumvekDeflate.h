// Deflate (RFC 1951) and zlib (RFC 1950) codec: whole buffers, a byte source
// into a byte sink, file to file, and chunked streams. Compression runs on
// zlib's deflate; decompression on the library's own inflater.
#pragma once

#include <cstdint>

class CodecSink;
class DataBuffer;
class InflateState;
class LogBase;
class ProgressMonitor;
class XString;
class ZeeStream;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

class LumvekDeflate {
public:
    static constexpr unsigned kWorkBufferSize = 60000;

    LumvekDeflate();
    virtual ~LumvekDeflate();
    LumvekDeflate(const LumvekDeflate&) = delete;
    LumvekDeflate& operator=(const LumvekDeflate&) = delete;

    // Null when the object or its work buffer cannot be allocated.
    static LumvekDeflate* createLumvekDeflate();

    // ---- Whole data ----
    static bool deflateFromSource(bool zlib, _lvDataSource& src, _lvOutput& out, int level, _lvIoParams& p,
                                  LogBase& log);
    static bool deflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, int level, ProgressMonitor* monitor,
                          LogBase& log);
    static bool deflateFile(bool zlib, XString& inPath, XString& outPath, int level, ProgressMonitor* monitor,
                            LogBase& log);
    static bool inflateFromSource(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64, _lvIoParams& p,
                                  unsigned readTimeoutMs, LogBase& log);
    // windowSize: 0 for 32768; ignored (65536) with deflate64.
    static bool inflateFromSourceWsz(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64, unsigned windowSize,
                                     _lvIoParams& p, unsigned readTimeoutMs, LogBase& log);
    static bool inflateFromSourcePM(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64,
                                    ProgressMonitor* monitor, LogBase& log);
    static bool inflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64, _lvIoParams& p,
                          unsigned readTimeoutMs, LogBase& log);
    static bool inflateDbWsz(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64, unsigned windowSize,
                             _lvIoParams& p, unsigned readTimeoutMs, LogBase& log);
    static bool inflateDbPM(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64, ProgressMonitor* monitor,
                            LogBase& log);
    static bool inflateFile(bool zlib, XString& inPath, XString& outPath, bool deflate64, ProgressMonitor* monitor,
                            LogBase& log);

    // ---- Chunked compression (raw deflate at level 6) ----
    bool BeginCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool BeginCompress(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool MoreCompress(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // The zlib per-chunk form: every call leaves a byte-aligned piece.
    bool zlibStartCompress(DataBuffer& out);
    bool zlibMoreCompress(const DataBuffer& in, bool forceStored, DataBuffer& out, LogBase& log,
                          ProgressMonitor* monitor);
    bool endCompressZlib(DataBuffer& out, LogBase& log);

    // ---- Chunked decompression ----
    bool BeginDecompress(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool beginDecompress2(bool zlib, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log,
                          ProgressMonitor* monitor);
    bool MoreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    bool moreDecompress2(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // The same into a sink, which gets the output a window at a time: a sink
    // that refuses more (a size limit) stops the decoder there.
    bool beginDecompressTo(bool zlib, const unsigned char* in, unsigned n, _lvOutput& out, LogBase& log,
                           ProgressMonitor* monitor);
    bool moreDecompressTo(const unsigned char* in, unsigned n, _lvOutput& out, LogBase& log, ProgressMonitor* monitor);
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor);

private:
    bool startStream(bool zlibMode);
    bool compressLoop(const unsigned char* in, unsigned n, DataBuffer& out, const char* abortInfo, LogBase& log,
                      ProgressMonitor* monitor);
    bool checkStream(LogBase& log);
    bool startInflate(bool zlib);
    bool inflatePiece(const unsigned char* in, unsigned n, CodecSink& sink, LogBase& log, ProgressMonitor* monitor);

    int m_level;
    ZeeStream* m_stream;
    InflateState* m_inflater;
    bool m_zlibDecode;
    uint32_t m_decodeAdler;
    unsigned char* m_workBuffer;
    uint32_t m_workBufferSize;
};
