// Reads a file at arbitrary 64-bit positions and scans it for 4-byte
// markers; the file back end of MemoryData. The object tracks where the
// stream stands, so reads in sequence cost no seek.
#pragma once

#include <cstdint>

#include "platform/LumvekHandle.h"

class DataBuffer;
class LogBase;

class FileAccess {
public:
    static constexpr unsigned kScanWindow = 20000;

    FileAccess() : m_position(0) {}
    virtual ~FileAccess() {}
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    // Read-only; closes any open file first. flag is passed to the file
    // layer, which ignores it.
    bool openFileUtf8(const char* path, bool flag, LogBase* log);
    bool isOpen() const { return m_handle.isHandleOpen(); }
    void close();
    // -1 when closed.
    int64_t getSize64() { return m_handle.fileSize64(nullptr); }
    // No seek when the stream already stands there.
    bool setFilePointer64(int64_t position, LogBase* log);

    // out holds exactly count bytes at position; a short file is a failure.
    bool access64_1(int64_t position, unsigned count, DataBuffer& out, LogBase& log);
    // out holds up to count bytes; endOfFile reports a short read.
    bool access64_2(int64_t position, unsigned count, DataBuffer& out, bool& endOfFile, LogBase& log);
    // out holds as many bytes as the file has at position, up to count.
    bool accessAMAP_64(int64_t position, unsigned count, DataBuffer& out, LogBase& log);

    // Finds the first 4 bytes at or after position that, read as a
    // little-endian 32-bit number, equal value (or either value); position
    // receives the match's offset and out its 4 bytes. The file is read
    // once, a window at a time.
    bool scanForLong_64(int64_t& position, unsigned value, DataBuffer& out);
    bool scanFor2Longs_64(int64_t& position, unsigned value1, unsigned value2, DataBuffer& out);

private:
    // Reads up to count bytes at the tracked position into out (cleared
    // first); got receives how many came. failurePoint names the caller in
    // an allocation failure; a null one logs nothing about allocation.
    bool readAt(unsigned count, DataBuffer& out, uint32_t& got, bool& endOfFile, int failurePoint, LogBase& log);
    bool scan(int64_t& position, unsigned value1, unsigned value2, bool twoValues, DataBuffer& out);
    // After a failed read the stream's position is unknown: the next
    // request seeks.
    void forgetPosition() { m_position = UINT64_MAX; }

    LumvekHandle m_handle;
    uint64_t m_position;
};
