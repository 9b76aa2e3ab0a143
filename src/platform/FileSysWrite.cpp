// Whole-file writes and appends, and copies between open files.

#include <cstdio>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/FileSysLog.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"
#include "platform/ProgressMonitor.h"

namespace {

// Copies move through one reused buffer in passes of this size.
constexpr uint32_t kCopyPass = 60000;

bool writeAll(LumvekHandle& handle, const void* bytes, uint32_t count, LogBase& log) {
    return handle.writeFile64(bytes, count, nullptr, &log);
}

bool failWrite(LogBase& log, const char* path, const char* message) {
    log.LogData("filename", path);
    log.LogError(message);
    return false;
}

}  // namespace

bool FileSys::writeFileX(XString& path, const void* bytes, uint32_t count, LogBase& log) {
    if (path.isEmpty()) return false;
    int errorCode = 0;
    LumvekHandle* handle = openFileLinux(path, "w", errorCode, &log);
    if (!handle) return failWrite(log, path.getUtf8(), "Failed to write complete file (7)");
    bool ok = !bytes || count == 0 || writeAll(*handle, bytes, count, log);
    ok = handle->closeHandleChecked(&log) && ok;
    delete handle;
    return ok || failWrite(log, path.getUtf8(), "Failed to write complete file (1)");
}

bool FileSys::writeFileUtf8(const char* path, const DataBuffer& data, LogBase& log) {
    return writeFileUtf8(path, data.getData2(), data.getSize(), log);
}

bool FileSys::writeFileUtf8(const char* path, const void* bytes, uint32_t count, LogBase& log) {
    XString p;
    p.setFromUtf8(path);
    return writeFileX(p, bytes, count, log);
}

bool FileSys::appendFileX(XString& path, const void* bytes, uint32_t count, LogBase& log) {
    if (!bytes || count == 0) return true;
    int errorCode = 0;
    LumvekHandle* handle = openFileLinuxRandomAccess(path, errorCode, &log);
    if (!handle) return false;
    bool ok = handle->setFilePointerToEnd(&log) && writeAll(*handle, bytes, count, log);
    ok = handle->closeHandleChecked(&log) && ok;
    delete handle;
    return ok || failWrite(log, path.getUtf8(), "Failed to write complete file (2)");
}

bool FileSys::appendStringToFile(const char* path, const char* text, LogBase& log) {
    XString p;
    p.setFromUtf8(path);
    StringBuffer t(text ? text : "");
    return appendFileX(p, t.getString(), t.getSize(), log);
}

bool FileSys::writeFileWithHeaderX(XString& path, const void* header, uint32_t headerCount, const void* data,
                                   uint32_t dataCount, LogBase& log) {
    if (path.isEmpty()) return false;
    int errorCode = 0;
    LumvekHandle* handle = openFileLinux(path, "w", errorCode, &log);
    if (!handle) return false;
    bool ok = true;
    if (header && headerCount && !writeAll(*handle, header, headerCount, log)) {
        log.LogError("Failed to write header");
        ok = false;
    }
    if (ok && data && dataCount && !writeAll(*handle, data, dataCount, log)) {
        log.LogError("Failed to write file data after header.");
        ok = false;
    }
    ok = handle->closeHandleChecked(&log) && ok;
    delete handle;
    return ok;
}

bool FileSys::WriteTempFile(XString& directory, XString& baseName, const void* bytes, uint32_t count, XString& pathOut,
                            LogBase* log) {
    LogNull quiet;
    LogBase& l = log ? *log : static_cast<LogBase&>(quiet);
    StringBuffer path;
    LumvekHandle* handle = createTempFileExclusive(directory.getUtf8(), baseName.getUtf8(), path, l);
    if (!handle) return false;
    pathOut.setFromSbUtf8(path);
    bool ok = !bytes || count == 0 || writeAll(*handle, bytes, count, l);
    ok = handle->closeHandleChecked(&l) && ok;
    delete handle;
    if (!ok) {
        // A partial temporary file is of no use to anyone.
        remove(path.getString());
        return failWrite(l, path.getString(), "Failed to write complete file (1)");
    }
    return true;
}

bool FileSys::ReadBytes(LumvekHandle& handle, uint32_t count, DataBuffer& out, LogBase& log) {
    out.clear();
    if (count == 0) return true;
    if (!out.ensureBuffer(count)) {
        log.MemoryAllocFailed(1063, count);
        return false;
    }
    uint32_t got = 0;
    bool eof = false;
    const bool ok = handle.readBytesToBuf32(out.getData2(), count, got, eof, &log);
    out.setDataSize_CAUTION(got);
    return ok;
}

bool FileSys::WriteBytes(LumvekHandle& handle, const void* bytes, uint32_t count, LogBase& log) {
    if (count == 0) return true;
    if (!bytes) return false;
    return writeAll(handle, bytes, count, log);
}

bool FileSys::writeToOpenFile(LumvekHandle& handle, const void* bytes, uint32_t count, LogBase& log) {
    if (!bytes || count == 0) return true;
    if (!handle.isHandleOpen()) {
        log.LogError("File not open");
        return false;
    }
    return writeAll(handle, bytes, count, log);
}

bool FileSys::copyFileData(LumvekHandle& source, LumvekHandle& target, int64_t length, bool checkAbort,
                           ProgressMonitor* pm, LogBase* log) {
    if (!source.isHandleOpen() || !target.isHandleOpen()) return false;
    LogNull quiet;
    LogBase& l = log ? *log : static_cast<LogBase&>(quiet);
    if (length <= 0) return true;
    DataBuffer buf;
    for (int64_t remaining = length; remaining > 0;) {
        const uint32_t ask = remaining < kCopyPass ? static_cast<uint32_t>(remaining) : kCopyPass;
        if (!ReadBytes(source, ask, buf, l)) return false;
        if (!WriteBytes(target, buf.getData2(), buf.getSize(), l)) return false;
        if (buf.getSize() < ask) {
            // Copying fewer bytes than the caller counted on would leave a
            // short file that looks complete.
            l.LogError("The source ended before the length to copy.");
            l.LogDataInt64("bytesMissing", remaining - buf.getSize());
            return false;
        }
        remaining -= ask;
        if (pm && checkAbort && pm->abortCheck(l)) {
            l.LogError("Copy file data aborted by application.");
            return false;
        }
    }
    return true;
}

bool FileSys::CopyToHandle(XString& path, int64_t offset, int64_t length, LumvekHandle& target, bool checkAbort,
                           ProgressMonitor* pm, LogBase* log) {
    if (!target.isHandleOpen()) return false;
    int errorCode = 0;
    LumvekHandle* source = openFileLinux(path, "r", errorCode, log);
    if (!source) return false;
    bool ok = offset == 0 || source->setFilePointerAbsolute(offset, log);
    ok = ok && copyFileData(*source, target, length, checkAbort, pm, log);
    delete source;
    return ok;
}
