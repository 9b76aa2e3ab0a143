/*
 * Reads and seeks a local file through one LumvekHandle that this object owns, and a null m_handle
 * stands for closed. m_eof remembers the outcome of the last read and is cleared by the seeks of
 * the data-source interface, so _endOfStream answers without touching the file. m_path is kept
 * because a backward relative seek opens the file again. Several methods call others while holding
 * the lock, so the lock has to admit the same thread more than once.
 */
#include "platform/lvFileDataSource.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvMem.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"

_lvFileDataSource::_lvFileDataSource()
    : m_notFound(false), m_accessDenied(false), m_readBuf(nullptr), m_eof(false), m_handle(nullptr) {
    m_sourceKind = kKindFile;
}

_lvFileDataSource::~_lvFileDataSource() {
    CritSecExitor lock(this);
    closeFileDataSource();
    delete[] m_readBuf;
    m_readBuf = nullptr;
}

// Overwrites m_handle without deleting it, so a caller must have closed the old handle first. It
// leaves m_path alone, which lets both a first open and the reopening in _fseekRelative64 use it.
bool _lvFileDataSource::openPath(XString& path, LogBase& log) {
    int errorCode = 0;
    m_handle = FileSys::openForReadOnly(path, 0, errorCode, &log);
    if (!m_handle) {
        m_accessDenied = errorCode == kOpenAccessDenied;
        m_notFound = errorCode == kOpenNotFound;
        return false;
    }
    m_eof = false;
    return true;
}

bool _lvFileDataSource::openDataSourceFile(XString& path, LogBase& log) {
    CritSecExitor lock(this);
    closeFileDataSource();
    m_notFound = false;
    m_accessDenied = false;
    if (!openPath(path, log)) {
        log.LogError("Failed to open file data source.");
        return false;
    }
    // Stored only after success, because closeFileDataSource has just cleared it and a failed open
    // should leave no path behind.
    m_path.setString(path.getUtf8());
    return true;
}

bool _lvFileDataSource::openDataSourceFileUtf8(const char* path, LogBase& log) {
    XString xs;
    xs.setFromUtf8(path);
    return openDataSourceFile(xs, log);
}

void _lvFileDataSource::closeFileDataSource() {
    CritSecExitor lock(this);
    m_path.clear();
    delete m_handle;
    m_handle = nullptr;
}

bool _lvFileDataSource::isOpen() {
    CritSecExitor lock(this);
    return m_handle != nullptr;
}

int64_t _lvFileDataSource::getFileSize64(LogBase* log) {
    CritSecExitor lock(this);
    return m_handle ? m_handle->fileSize64(log) : -1;
}

int64_t _lvFileDataSource::getFilePointer64(LogBase* log) {
    CritSecExitor lock(this);
    return m_handle ? m_handle->ftell64(log) : -1;
}

bool _lvFileDataSource::setFilePointer64(int64_t position, LogBase* log) {
    CritSecExitor lock(this);
    return m_handle && m_handle->setFilePointerAbsolute(position, log);
}

bool _lvFileDataSource::getUnixModePerms(unsigned& mode, LogBase&) {
    CritSecExitor lock(this);
    mode = 420;
    if (!m_handle) return true;
    uint32_t m = 420;
    const bool ok = m_handle->getUnixMode(m);
    // mode is written even when getUnixMode fails, so the result has to be checked before the
    // value is used.
    mode = m;
    return ok;
}

bool _lvFileDataSource::getLastModSysTime(LumvekSysTime& out, LogBase* log) {
    CritSecExitor lock(this);
    return m_handle && m_handle->getFileLastModSysTime(out, log);
}

bool _lvFileDataSource::getFileTime(LumvekFileTime& create, LumvekFileTime& access, LumvekFileTime& modify) {
    CritSecExitor lock(this);
    return m_handle && m_handle->getFileTime(create, access, modify);
}

bool _lvFileDataSource::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&,
                                    unsigned, LogBase& log) {
    CritSecExitor lock(this);
    numRead = 0;
    endOfStream = false;
    if (!into || maxBytes == 0 || !m_handle) return false;
    uint32_t got = 0;
    if (!m_handle->readBytesToBuf32(into, maxBytes, got, endOfStream, &log)) {
        // A failed read also counts as the end, so a loop that waits for _endOfStream stops.
        m_eof = true;
        return false;
    }
    numRead = got;
    m_eof = endOfStream;
    return true;
}

bool _lvFileDataSource::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams&, unsigned maxBytes, unsigned,
                                      LogBase& log) {
    CritSecExitor lock(this);
    endOfStream = false;
    if (!m_handle) return false;
    // A request of 100000 bytes is cut to 65536, so callers must loop until endOfStream. A request
    // of 0 becomes a one-byte read.
    unsigned chunk = maxBytes < kReadBufferSize ? maxBytes : kReadBufferSize;
    if (chunk == 0) chunk = 1;
    // Allocated at the first read and kept across closes and reopenings until the destructor.
    if (!m_readBuf) {
        m_readBuf = lvNewUnsignedChar(kReadBufferSize);
        if (!m_readBuf) return false;
    }
    uint32_t got = 0;
    if (!m_handle->readBytesToBuf32(m_readBuf, chunk, got, endOfStream, &log)) {
        m_eof = true;
        return false;
    }
    m_eof = endOfStream;
    // Reading nothing is a success and leaves into unchanged. If the append fails, the file
    // pointer has already moved past these bytes.
    return got == 0 || into.append(m_readBuf, got);
}

bool _lvFileDataSource::_endOfStream() {
    CritSecExitor lock(this);
    return !m_handle || m_eof;
}

bool _lvFileDataSource::_fseekAbsolute64(int64_t position, LogBase& log) {
    CritSecExitor lock(this);
    if (!m_handle || !m_handle->setFilePointerAbsolute(position, &log)) return false;
    m_eof = false;
    return true;
}

bool _lvFileDataSource::_fseekRelative64(int64_t delta, LogBase& log) {
    CritSecExitor lock(this);
    if (!m_handle) {
        log.LogError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_handle->setFilePointerRelative(delta, &log, false)) {
        log.LogError("Failed to seek to relative offset in file");
        return false;
    }
    // The new position is taken as an absolute offset because a reopened file starts at 0. From
    // 1000 with a delta of -200 it is 800, and the fresh handle is then sent to 800.
    const int64_t position = m_handle->ftell64(&log);
    if (position < 0) return false;
    if (delta < 0 && m_path.getSize()) {
        // A backward move starts the file afresh from a new open, so no
        // state of the previous stream survives it.
        XString path;
        path.setFromUtf8(m_path.getString());
        delete m_handle;
        m_handle = nullptr;
        // If the reopening or the seek fails, the source ends up closed, not open at a wrong
        // position.
        if (!openPath(path, log) || !m_handle->setFilePointerAbsolute(position, &log)) {
            m_path.clear();
            delete m_handle;
            m_handle = nullptr;
            return false;
        }
    }
    m_eof = false;
    return true;
}

// Skips by moving the file pointer, so the bytes are not read. A negative count would go backward
// and take the reopening path.
bool _lvFileDataSource::_discard64(int64_t count, _lvIoParams&, LogBase& log) { return _fseekRelative64(count, log); }

int64_t _lvFileDataSource::_getCurIdx64() {
    CritSecExitor lock(this);
    return m_handle ? m_handle->ftell64(nullptr) : -1;
}

void _lvFileDataSource::_rewindDataSource() {
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_handle) m_handle->setFilePointerAbsolute(0, &quiet);
    m_eof = false;
}

// Searches from the current position, at every byte offset and not only at multiples of four.
// Success leaves the pointer after the match; running out of data leaves m_eof set.
bool _lvFileDataSource::_scanForLong(unsigned value, LogBase& log) {
    CritSecExitor lock(this);
    if (!m_handle) return false;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kScanBufferSize]);
    if (!buf) return false;

    uint32_t have = 0;
    bool eof = false;
    // At least four bytes are needed to compare once, and this also keeps have - keep below from
    // wrapping. Later rounds have three kept bytes plus at least one new one.
    if (!m_handle->readBytesToBuf32(buf.get(), kScanBufferSize, have, eof, &log) || have < 4) return false;
    int64_t totalRead = have;
    int64_t index = 0;  // offset from where the scan began of buf[0]
    for (;;) {
        for (uint32_t i = 0; i + 4 <= have; ++i) {
            if (lvGetUnaligned32(true, buf.get() + i) == value) {
                // Leave the file just after the matched bytes.
                const int64_t matchEnd = index + i + 4;
                // The pointer stands after everything read, so the move is backward. With 20000
                // bytes read and a match at 100, matchEnd is 104 and the move is -19896. The
                // handle is used directly, since _fseekRelative64 would reopen the file.
                if (!m_handle->setFilePointerRelative(matchEnd - totalRead, &log, false)) return false;
                m_eof = false;
                return true;
            }
        }
        // The last three bytes may begin a match that the next read ends.
        const uint32_t keep = 3;
        // After a full first buffer, bytes 19997 to 19999 move to the front and index becomes
        // 19997. The loop above stopped at offset 19996, so no offset is skipped or tested twice.
        memmove(buf.get(), buf.get() + have - keep, keep);
        index += have - keep;
        uint32_t more = 0;
        if (!m_handle->readBytesToBuf32(buf.get() + keep, kScanBufferSize - keep, more, eof, &log) || more == 0) {
            m_eof = true;
            return false;
        }
        totalRead += more;
        have = keep + more;
    }
}
