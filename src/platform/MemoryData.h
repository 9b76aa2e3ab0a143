// Random access to a body of bytes that is a memory block or a file: callers
// ask for n bytes at an offset and get a pointer. File data is never read
// whole: each request reads only what it asks for into one reused cache, and
// a pointer into file data stays valid until the next request on the object.
// With read-ahead (for a file that nobody writes while it is read, such as an
// archive being read) a request outside the cached window reads a window of
// at least kFileWindow bytes, and the size is the one at setReadAhead.
//
// No lock: one thread at a time, since every file request moves the shared
// file position and replaces the shared cache.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "platform/FileAccess.h"

class LogBase;

class MemoryData : public LumvekObject {
public:
    MemoryData();
    ~MemoryData() override;

    static MemoryData* createNewObject();

    // Memory mode over the block (from new[] when owned); a block set before
    // is not released.
    void setDataFromMemory2(unsigned char* data, unsigned size);
    void setOwnership2(bool owns) { m_ownsMemory = owns; }
    // File mode over the file, opened read-only; flag is not used.
    bool setDataFromFileUtf8(const char* path, bool flag, LogBase& log);
    const StringBuffer& getFilenameUtf8() const { return m_filePath; }
    int64_t getSize64();
    bool isFile() const { return m_isFile; }
    // Read-ahead for the open file, until the next setDataFromFileUtf8.
    void setReadAhead();

    // Exactly n bytes at offset, or null.
    const unsigned char* getMemData64(int64_t offset, unsigned n, LogBase& log);
    const unsigned char* getMemData32(unsigned offset, unsigned n, LogBase& log) {
        return getMemData64(offset, n, log);
    }
    // The 4 bytes at offset in memory order.
    bool getMemUint32(int64_t offset, unsigned& value, LogBase& log);
    // Up to n bytes at offset; got receives how many.
    const unsigned char* getMemDataZ64(int64_t offset, unsigned n, unsigned& got, LogBase& log);
    // The first 4 bytes at or after offset that, read as a little-endian
    // 32-bit number, equal value (or either value); offset receives the
    // match's offset.
    const unsigned char* scanForLong_64(int64_t& offset, unsigned value);
    const unsigned char* scanFor2Longs_64(int64_t& offset, unsigned value1, unsigned value2);

    // Empty memory mode, owning.
    void clearMemoryData();
    // Closes the file and releases the block; the mode stays.
    void reset();

    // Which archive of an archive state the data is; set by its owner.
    uint32_t m_archiveId;

private:
    static constexpr unsigned kFileWindow = 65536;
    // Up to n bytes at offset from the window, read anew on a miss.
    const unsigned char* fileSpan(int64_t offset, unsigned n, unsigned& got, LogBase& log);
    const unsigned char* scanMemory(int64_t& offset, unsigned value1, unsigned value2, bool twoValues);
    const unsigned char* scanFile(int64_t& offset, unsigned value1, unsigned value2, bool twoValues);
    void releaseBlock();

    bool m_isFile;
    bool m_ownsMemory;
    unsigned char* m_memData;
    uint32_t m_memSize;
    int64_t m_cacheOffset;
    uint32_t m_cacheLen;
    int64_t m_fileSize;
    bool m_readAhead;
    DataBuffer m_cache;
    StringBuffer m_filePath;
    FileAccess m_fileAccess;
};
