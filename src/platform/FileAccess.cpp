#include "platform/FileAccess.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvMem.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"

bool FileAccess::openFileUtf8(const char* path, bool flag, LogBase* log) {
    if (!path || !*path) return false;
    close();
    XString xs;
    xs.setFromUtf8(path);
    int errorCode = 0;
    return FileSys::OpenForRead3(m_handle, xs, flag ? 1 : 0, errorCode, log);
}

void FileAccess::close() {
    m_handle.closeHandle();
    m_position = 0;
}

bool FileAccess::setFilePointer64(int64_t position, LogBase* log) {
    if (position < 0) return false;
    if (static_cast<uint64_t>(position) == m_position) return true;
    if (!m_handle.setFilePointerAbsolute(position, log)) {
        forgetPosition();
        return false;
    }
    m_position = static_cast<uint64_t>(position);
    return true;
}

bool FileAccess::readAt(unsigned count, DataBuffer& out, uint32_t& got, bool& endOfFile, int failurePoint,
                        LogBase& log) {
    got = 0;
    endOfFile = false;
    out.clear();
    if (!out.ensureBuffer(count)) {
        if (failurePoint) log.MemoryAllocFailed(failurePoint, count);
        return false;
    }
    if (!out.getData2()) {
        if (failurePoint) log.LogError("File access error: no data available.");
        return false;
    }
    if (!m_handle.readBytesToBuf32(out.getData2(), count, got, endOfFile, &log)) {
        forgetPosition();
        return false;
    }
    m_position += got;
    out.setDataSize_CAUTION(got);
    return true;
}

bool FileAccess::access64_1(int64_t position, unsigned count, DataBuffer& out, LogBase& log) {
    if (!isOpen() || !setFilePointer64(position, &log)) return false;
    uint32_t got = 0;
    bool eof = false;
    if (!readAt(count, out, got, eof, 1060, log)) return false;
    if (got < count) {
        log.LogError("File access error: did not read full requested amount of data.");
        out.clear();
        return false;
    }
    return true;
}

bool FileAccess::access64_2(int64_t position, unsigned count, DataBuffer& out, bool& endOfFile, LogBase& log) {
    endOfFile = false;
    if (!isOpen() || !setFilePointer64(position, &log)) return false;
    uint32_t got = 0;
    bool eof = false;
    const bool ok = readAt(count, out, got, eof, 1061, log);
    endOfFile = got < count;
    return ok;
}

bool FileAccess::accessAMAP_64(int64_t position, unsigned count, DataBuffer& out, LogBase& log) {
    if (!isOpen()) {
        log.LogError("File handle is already closed.");
        return false;
    }
    if (!setFilePointer64(position, &log)) {
        log.LogError("Failed to set file pointer.");
        return false;
    }
    if (!out.ensureBuffer(count) || !out.getData2()) return false;
    uint32_t got = 0;
    bool eof = false;
    if (!readAt(count, out, got, eof, 0, log)) {
        log.LogError("Failed to read file bytes to buffer.");
        return false;
    }
    return true;
}

bool FileAccess::scanForLong_64(int64_t& position, unsigned value, DataBuffer& out) {
    return scan(position, value, value, false, out);
}

bool FileAccess::scanFor2Longs_64(int64_t& position, unsigned value1, unsigned value2, DataBuffer& out) {
    return scan(position, value1, value2, true, out);
}

bool FileAccess::scan(int64_t& position, unsigned value1, unsigned value2, bool twoValues, DataBuffer& out) {
    LogNull quiet;
    if (!isOpen() || !setFilePointer64(position, &quiet)) return false;
    out.clear();
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kScanWindow]);
    if (!buf) return false;

    uint32_t have = 0;
    bool eof = false;
    if (!m_handle.readBytesToBuf32(buf.get(), kScanWindow, have, eof, &quiet)) {
        forgetPosition();
        return false;
    }
    m_position += have;
    if (have < 4) return false;
    int64_t base = position;  // file offset of buf[0]
    for (;;) {
        for (uint32_t i = 0; i + 4 <= have; ++i) {
            const uint32_t v = lvGetUnaligned32(true, buf.get() + i);
            if (v == value1 || (twoValues && v == value2)) {
                position = base + i;
                return out.append(buf.get() + i, 4);
            }
        }
        // The last window is carried to the front and tested again with the
        // bytes that follow it, so a marker split between reads is found.
        memmove(buf.get(), buf.get() + have - 4, 4);
        base += have - 4;
        uint32_t more = 0;
        if (!m_handle.readBytesToBuf32(buf.get() + 4, kScanWindow - 4, more, eof, &quiet)) {
            forgetPosition();
            return false;
        }
        m_position += more;
        if (more == 0) return false;
        have = 4 + more;
    }
}
