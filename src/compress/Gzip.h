// The gzip file format (RFC 1952) over the deflate codec: member header and
// trailer, whole buffers, sources, files and in-place conversion.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class LumvekFileTime;
class ProgressMonitor;
class XString;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

class Gzip {
public:
    Gzip() {}
    virtual ~Gzip() {}

    static bool writeGzipHeader(DataBuffer& out, XString& fileName, bool includeTime, const LumvekFileTime& fileTime,
                                const DataBuffer& extra, XString& comment, LogBase& log);
    static bool writeDefaultGzipHeader(DataBuffer& out, LogBase& log);
    static bool writeGzipTrailer(DataBuffer& out, uint32_t crc, uint64_t length);
    // The header's length in bytes, 0 on failure.
    static unsigned consumeGzipHeader(_lvDataSource& src, unsigned readTimeoutMs, _lvIoParams& p, LogBase& log);

    static bool gzipSource(_lvDataSource& src, int level, _lvOutput& out, XString& fileName, bool includeTime,
                           const LumvekFileTime& fileTime, const DataBuffer& extra, XString& comment, _lvIoParams& p,
                           LogBase& log);
    static bool gzDeflate64(_lvDataSource& src, int level, _lvOutput& out, uint32_t& crc, uint64_t& length,
                            _lvIoParams& p, LogBase& log);
    static bool gzipSourceToDb(_lvDataSource& src, int level, DataBuffer& out, _lvIoParams& p, LogBase& log);
    static bool gzipDb(const DataBuffer& in, int level, DataBuffer& out, ProgressMonitor* monitor, LogBase& log);
    static bool gzipFile(const char* inPathUtf8, const char* outPathUtf8, ProgressMonitor* monitor, LogBase& log);

    // Decodes every member and checks each trailer (CRC-32 and length);
    // bytes after the last member that do not start one are left alone.
    static bool unGzipSource(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, unsigned readTimeoutMs, LogBase& log);
    // The same with a limit on the decoded bytes (0: none).
    static bool unGzipSourceLimited(_lvDataSource& src, _lvOutput& out, uint64_t limit, _lvIoParams& p,
                                    unsigned readTimeoutMs, LogBase& log);
    static bool unGzipData(const DataBuffer& in, DataBuffer& out, ProgressMonitor* monitor, LogBase& log);
    static bool unGzipFile(const char* inPathUtf8, DataBuffer& out, ProgressMonitor* monitor, LogBase& log);
    static bool unGzipFile2(const char* inPathUtf8, const char* outPathUtf8, ProgressMonitor* monitor, LogBase& log);
    // The bytes from startOffset on decoded in place, at most limit of them
    // (0: no limit; overLimit tells a failure for passing it); on failure
    // the file is left as it was.
    static bool inPlaceUnGzipFile(const char* pathUtf8, int64_t startOffset, uint64_t limit, bool& overLimit,
                                  ProgressMonitor* monitor, LogBase& log);
};
