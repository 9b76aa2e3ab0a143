// The file of one web-cache entry (all numbers little-endian):
//
//   0   4  header length H, counting these 4 bytes (H = 21 + n)
//   4   2  1
//   6   2  marker 0x9A 0xFE (read in either order)
//   8   2  zero
//   10  8  expiry: OLE automation date, local time; 0.0 for none
//   18  2  n, the ETag's length in UTF-8 bytes
//   20  n  the ETag, then one zero byte
//   H      the entry data to the end of the file
//
// The name is the 32 upper-case hex digits of the key's MD5 and ".dat".
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class CacheEntryFile {
public:
    // Readers refuse a header length above this.
    static constexpr unsigned kMaxHeader = 8000;
    // The header bytes after the length word up to the ETag.
    static constexpr unsigned kFixedFields = 16;

    virtual ~CacheEntryFile() {}

    // The header after its length word; false when the ETag would push the
    // header past kMaxHeader (no reader could load the entry).
    static bool buildHeader(double expiry, const StringBuffer& etag, DataBuffer& out, LogBase& log);
    // Reads a header (without its length word) as the loaders return it:
    // false for a short header, a bad marker or an ETag past its end.
    static bool parseHeader(const DataBuffer& header, double& expiry, StringBuffer& etag);
    // Whether a directory entry's name is that of an entry file.
    static bool isEntryFileName(const char* name);
    // Writes the entry to a new file beside path and renames it over path,
    // so that a reader never meets half an entry.
    static bool writeEntry(const char* path, const DataBuffer& header, const DataBuffer& data, LogBase& log);
};
