// Whole-file, file-chunk and header-prefixed-file loading into a DataBuffer,
// and saving one, through the file layer.
//
// The header-prefixed format (little-endian): a 32-bit length H of the
// header block, counting its own 4 bytes; the header body (H - 4 bytes,
// opaque here); then the data to the end of the file. The response cache
// stores every entry this way and reads only the header when it expires
// entries.
//
// Every loader first releases the buffer's array. After a failed read the
// buffer may hold part of the file; callers treat it as undefined. A log
// pointer may be null: nothing is logged then.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class XString;

class DataBufferFile {
public:
    virtual ~DataBufferFile() {}

    // The whole file; its size must fit in a buffer (below 4 GiB).
    static bool loadFileX(DataBuffer& db, XString& path, LogBase& log);
    static bool loadFileUtf8(DataBuffer& db, const char* path, LogBase* log);
    // Up to n bytes from offset; false when the file does not reach past
    // offset.
    static bool loadFileChunk(DataBuffer& db, const char* path, int64_t offset, unsigned n, LogBase& log);
    static bool saveToFileUtf8(const DataBuffer& db, const char* path, LogBase& log);
    // The header body into header, the data into db. A file of 3 bytes or
    // less is a success with nothing loaded.
    static bool loadFileWithHeaderUtf8(DataBuffer& db, const char* path, DataBuffer& header, unsigned maxHeader,
                                       LogBase* log);
    // Only the header body, into db.
    static bool loadCacheHeaderUtf8(DataBuffer& db, const char* path, unsigned maxHeader, LogBase* log);
};
