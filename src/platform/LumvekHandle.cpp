/*
 * Owns one C stream and closes it when another is taken or the handle is destroyed. Reads and
 * writes pass through switchTo, which uses m_lastOp to decide whether the stream needs a seek
 * between them; the positioning calls reset that memory because they seek themselves. Sizes, times
 * and mode come from the descriptor beneath the stream, which knows nothing of output still
 * buffered.
 */
#include "platform/LumvekHandle.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"

namespace {

void logError(LogBase* log, const char* text) {
    if (log) log->LogError(text);
}

void logOsError(LogBase* log) {
    if (log) log->LogLastErrorOS();
}

void logPosition(LogBase* log, const char* text, int64_t position) {
    if (!log) return;
    log->LogError(text);
    log->LogDataInt64("position", position);
}

}  // namespace

// A failure while closing goes unnoticed here. Code that must know its output arrived calls
// closeHandleChecked first.
LumvekHandle::~LumvekHandle() { closeHandle(); }

LumvekHandle* LumvekHandle::createNewObject() { return new (std::nothrow) LumvekHandle(); }

void LumvekHandle::takeFp(FILE* fp) {
    // fp must not be the stream already held, which is closed at this point. The new stream starts
    // with no read or write remembered.
    closeHandle();
    m_fp = fp;
}

void LumvekHandle::takeHandle(LumvekHandle& other) {
    // Without this test the handle would close its own stream and then keep the dead pointer.
    if (&other == this) return;
    closeHandle();
    m_fp = other.m_fp;
    // The last operation travels with the stream, so a read here after a write through other still
    // gets its seek.
    m_lastOp = other.m_lastOp;
    other.m_fp = nullptr;
    other.m_lastOp = LastOp::None;
}

void LumvekHandle::closeHandle() {
    if (m_fp) fclose(m_fp);
    m_fp = nullptr;
    m_lastOp = LastOp::None;
}

bool LumvekHandle::closeHandleChecked(LogBase* log) {
    if (!m_fp) return false;
    const bool ok = fclose(m_fp) == 0;
    // Cleared even after a failure, because fclose gives up the stream either way and a second
    // close would be undefined.
    m_fp = nullptr;
    m_lastOp = LastOp::None;
    if (!ok) {
        logOsError(log);
        logError(log, "Failed to close file.");
    }
    return ok;
}

void LumvekHandle::closeHandle2(LogBase& log) {
    { LogContextExitor ctx(log, "closeHandle"); }
    closeHandle();
}

// Requires an open stream. The first operation and repeats of the same kind cost no seek. If the
// seek fails, m_lastOp stays as it was, so the next attempt tries again.
bool LumvekHandle::switchTo(LastOp op) {
    // A stream that was written must be repositioned before it is read, and
    // the other way round (C11 7.21.5.3); a seek to where it stands does it.
    if (m_lastOp != LastOp::None && m_lastOp != op && fseeko64(m_fp, 0, SEEK_CUR) != 0) return false;
    m_lastOp = op;
    return true;
}

bool LumvekHandle::setFilePointerToEnd(LogBase* log) {
    if (!m_fp) return false;
    // The seek below does what switchTo would do, so the next read or write needs no extra one.
    // The other two positioning methods rely on the same rule.
    m_lastOp = LastOp::None;
    if (fseeko64(m_fp, 0, SEEK_END) == 0) return true;
    logError(log, "Failed to fseek to end of file");
    return false;
}

bool LumvekHandle::setFilePointerAbsolute(int64_t offset, LogBase* log) {
    if (!m_fp) return false;
    m_lastOp = LastOp::None;
    if (fseeko64(m_fp, static_cast<off64_t>(offset), SEEK_SET) == 0) return true;
    logPosition(log, "Failed to fseek to absolute file position", offset);
    return false;
}

bool LumvekHandle::setFilePointerRelative(int64_t offset, LogBase* log, bool fromEnd) {
    if (!m_fp) return false;
    m_lastOp = LastOp::None;
    if (fseeko64(m_fp, static_cast<off64_t>(offset), fromEnd ? SEEK_END : SEEK_CUR) == 0) return true;
    logPosition(log, "Failed to fseek to relative file position", offset);
    return false;
}

int64_t LumvekHandle::ftell64(LogBase*) {
    if (!m_fp) return -1;
    // A failing ftello64 gives -1 itself, so the result needs no translation.
    return static_cast<int64_t>(ftello64(m_fp));
}

int32_t LumvekHandle::ftell32(LogBase* log) {
    if (!m_fp) return -1;
    const int64_t pos = static_cast<int64_t>(ftello64(m_fp));
    if (pos < 0) {
        logOsError(log);
        return -1;
    }
    // 2147483647 is the last position that can be answered; one byte further gives -1.
    if (pos > INT32_MAX) {
        logPosition(log, "File position does not fit in 32 bits", pos);
        return -1;
    }
    return static_cast<int32_t>(pos);
}

uint32_t LumvekHandle::fileSize32(LogBase* log) {
    const int64_t size = fileSize64(log);
    if (size < 0) return 0xFFFFFFFFu;
    if (size > 0xFFFFFFFFLL) {
        if (log) {
            log->LogError("File size does not fit in 32 bits");
            log->LogDataInt64("fileSize", size);
        }
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(size);
}

int64_t LumvekHandle::fileSize64(LogBase* log) {
    if (!m_fp) return -1;
    // Buffered output counts; an input stream has nothing to flush.
    if (m_lastOp == LastOp::Write) fflush(m_fp);
    struct stat64 st;
    if (fstat64(fileno(m_fp), &st) != 0) {
        logOsError(log);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool LumvekHandle::truncate(int64_t size, LogBase* log) {
    if (!m_fp) return false;
    // Acts on the descriptor, so output still in the stream's buffer is not cut. A seek beforehand
    // writes it out.
    if (ftruncate64(fileno(m_fp), static_cast<off64_t>(size)) == 0) return true;
    logPosition(log, "Failed to truncate file", size);
    return false;
}

bool LumvekHandle::getFileLastModTime(LumvekFileTime& out, LogBase* log) {
    if (!m_fp) return false;
    struct stat64 st;
    if (fstat64(fileno(m_fp), &st) != 0) {
        logOsError(log);
        return false;
    }
    // Sets the seconds only; the flags in out keep their values. On failure out is not touched.
    out.fromUnixTime64(static_cast<int64_t>(st.st_mtime));
    return true;
}

bool LumvekHandle::getFileCreateTime(LumvekFileTime& out, LogBase* log) { return getFileLastModTime(out, log); }

bool LumvekHandle::getFileLastAccess(LumvekFileTime& out, LogBase* log) {
    if (!m_fp) return false;
    struct stat64 st;
    if (fstat64(fileno(m_fp), &st) != 0) {
        logOsError(log);
        return false;
    }
    out.fromUnixTime64(static_cast<int64_t>(st.st_atime));
    return true;
}

bool LumvekHandle::getFileLastModSysTime(LumvekSysTime& out, LogBase* log) {
    // A fresh object carries the default flags, so out is marked as having a time of day, seconds
    // and a known zone.
    LumvekFileTime ft;
    if (!getFileLastModTime(ft, log)) return false;
    ft.toSystemTime_gmt(out);
    return true;
}

bool LumvekHandle::getFileTime(LumvekFileTime& create, LumvekFileTime& access, LumvekFileTime& modify) {
    if (!m_fp) return false;
    struct stat64 st;
    if (fstat64(fileno(m_fp), &st) != 0) return false;
    modify.fromUnixTime64(static_cast<int64_t>(st.st_mtime));
    create.fromUnixTime64(static_cast<int64_t>(st.st_mtime));
    access.fromUnixTime64(static_cast<int64_t>(st.st_atime));
    return true;
}

bool LumvekHandle::getUnixMode(uint32_t& out) {
    // Set before any test, so a caller that ignores the result still gets usable permissions.
    out = 0644;
    if (!m_fp) return false;
    struct stat64 st;
    if (fstat64(fileno(m_fp), &st) != 0) return false;
    out = static_cast<uint32_t>(st.st_mode);
    return true;
}

bool LumvekHandle::readBytesToBuf32_inner(unsigned char* buf, uint32_t count, uint32_t& numRead, bool& eof,
                                          LogBase* log) {
    // Reset before the argument checks, so both outputs are defined on every return.
    numRead = 0;
    eof = false;
    if (!buf || count == 0) {
        logError(log, "NULL buf or bufSize");
        return false;
    }
    if (!m_fp) {
        logError(log, "No file is open.");
        return false;
    }
    if (!switchTo(LastOp::Read)) {
        logOsError(log);
        return false;
    }
    // With an item size of 1 the result counts bytes, and a short count means end of file or an
    // error.
    numRead = static_cast<uint32_t>(fread(buf, 1, count, m_fp));
    if (numRead == count) return true;
    if (ferror(m_fp)) {
        logOsError(log);
        // Clears the error mark, so that a later short read is not blamed on this failure. numRead
        // keeps the bytes that came before the error.
        clearerr(m_fp);
        return false;
    }
    // Set only by a short read. When a 16-byte file is read with count 16, eof stays false, and
    // the next call returns 0 bytes with eof true.
    eof = true;
    return true;
}

bool LumvekHandle::readBytesToBuf32(void* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase* log) {
    numRead = 0;
    eof = false;
    if (!buf) {
        logError(log, "NULL buf pointer.");
        return false;
    }
    unsigned char* p = static_cast<unsigned char*>(buf);
    // 100000 bytes are read as 65536 and then 34464. A count of 0 skips the loop, so it succeeds
    // even on a closed handle.
    while (numRead < count) {
        const uint32_t remaining = count - numRead;
        const uint32_t piece = remaining < kMaxReadPiece ? remaining : kMaxReadPiece;
        uint32_t got = 0;
        // On failure numRead covers the completed pieces only; bytes from the failing piece are
        // not added.
        if (!readBytesToBuf32_inner(p + numRead, piece, got, eof, log)) return false;
        numRead += got;
        if (eof) return true;
    }
    return true;
}

bool LumvekHandle::writeFile64(const void* data, int64_t count, int64_t* written, LogBase* log) {
    // Tested before the count, so unlike a read, writing 0 bytes to a closed handle fails.
    if (!m_fp) {
        logError(log, "Failed to write because file is not open.");
        return false;
    }
    if (written) *written = 0;
    if (count <= 0) return true;
    if (!data) {
        logError(log, "NULL data pointer.");
        return false;
    }
    if (!switchTo(LastOp::Write)) {
        logOsError(log);
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int64_t done = 0;
    while (done < count) {
        const int64_t remaining = count - done;
        const size_t piece = static_cast<size_t>(remaining < kMaxWritePiece ? remaining : kMaxWritePiece);
        // The piece is passed as one item, so the call succeeds only if all of it was accepted.
        // For 25000000 bytes the pieces are 10000000, 10000000 and 5000000; if the last one fails,
        // written stays at 20000000.
        if (fwrite(p + done, piece, 1, m_fp) != 1) {
            logOsError(log);
            logError(log, "fwrite failed.");
            return false;
        }
        done += static_cast<int64_t>(piece);
        if (written) *written = done;
    }
    // Success means the stream took the bytes; some may still be buffered and can fail at the
    // close.
    return true;
}

FILE* CF::cffopen(int, const char* path, const char* mode, LogBase* log) {
    // Rejected before the open is tried, and without a log entry. The stream returned belongs to
    // the caller, who closes it with cffclose or hands it to a LumvekHandle through takeFp.
    if (!path || !*path || !mode || !*mode) return nullptr;
    StringBuffer copy(path);
    FILE* fp = Psdk::lv_fopen(copy.getString(), mode);
    if (!fp && log) {
        log->LogError("Failed to open file. (1)");
        log->LogData("filename", path);
    }
    return fp;
}

void CF::cffclose(FILE* fp, LogBase*) {
    if (fp) fclose(fp);
}

void CF::cfCloseHandle(LumvekHandle& handle, LogBase* log) {
    // closeHandle2 takes its log by reference, so a null log must go to the plain close.
    if (log)
        handle.closeHandle2(*log);
    else
        handle.closeHandle();
}
