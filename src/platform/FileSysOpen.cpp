// Opening files in the library's fixed modes.

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/FileSysLog.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"
#include "platform/Psdk.h"

namespace {

bool fillHandle(LumvekHandle& handle, LumvekHandle* opened) {
    if (!opened) return false;
    handle.takeHandle(*opened);
    delete opened;
    return true;
}

LumvekHandle* adopt(FILE* fp, int& errorCode, LogBase* log) {
    LumvekHandle* handle = LumvekHandle::createNewObject();
    if (!handle) {
        fclose(fp);
        errorCode = kOpenNoMemory;
        fslog::error(log, "Out of memory for a file handle.");
        return nullptr;
    }
    handle->takeFp(fp);
    return handle;
}

}  // namespace

int FileSys::openErrorFromErrno(int err) {
    switch (err) {
        case EPERM: return kOpenAccessDenied;
        case ENOENT: return kOpenNotFound;
        case EEXIST: return kOpenExists;
        case EISDIR: return kOpenIsDirectory;
        case ELOOP: return kOpenLoop;
        case EMFILE: return kOpenProcessLimit;
        case ENAMETOOLONG: return kOpenNameTooLong;
        case ENFILE: return kOpenSystemLimit;
        case ENODEV: return kOpenNoDevice;
        case ENOMEM: return kOpenNoMemory;
        case ENOSPC: return kOpenNoSpace;
        case ENOTDIR: return kOpenNotDirectory;
        case EOVERFLOW: return kOpenTooLarge;
        case EROFS: return kOpenReadOnlyFs;
        case ETXTBSY: return kOpenBusy;
        default: return kOpenGeneral;
    }
}

LumvekHandle* FileSys::openFileLinux(XString& path, const char* mode, int& errorCode, LogBase* log) {
    StringBuffer utf8(path.getUtf8());
    FILE* fp = Psdk::lv_fopen(utf8.getString(), mode);
    if (fp) return adopt(fp, errorCode, log);

    const int err = errno;
    errorCode = openErrorFromErrno(err);
    if (log) {
        if (err == ENOENT) fslog::notFoundPath(log, utf8.getString());
        LogContextExitor ctx(*log, "fopen_failed");
        errno = err;
        log->LogLastErrorOS();
        log->LogError("Failed to open file.");
        log->LogData("mode", mode);
        log->LogData("path", utf8.getString());
    }
    return nullptr;
}

LumvekHandle* FileSys::openForReadOnly(XString& path, int, int& errorCode, LogBase* log) {
    return openFileLinux(path, "r", errorCode, log);
}

bool FileSys::OpenForRead3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openForReadOnly(path, flags, errorCode, log));
}

LumvekHandle* FileSys::openForWriteOnly(XString& path, int, int& errorCode, LogBase* log) {
    return openFileLinux(path, "w", errorCode, log);
}

bool FileSys::OpenForWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openForWriteOnly(path, flags, errorCode, log));
}

LumvekHandle* FileSys::openForWriteHidden(XString& path, int flags, int& errorCode, LogBase* log) {
    return openForWriteOnly(path, flags, errorCode, log);
}

bool FileSys::OpenForWriteHidden3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openForWriteHidden(path, flags, errorCode, log));
}

LumvekHandle* FileSys::openForAppend(XString& path, int, int& errorCode, LogBase* log) {
    return openFileLinux(path, "a+", errorCode, log);
}

bool FileSys::OpenForAppend3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openForAppend(path, flags, errorCode, log));
}

LumvekHandle* FileSys::openDirForRead(XString& path, int flags, int& errorCode, LogBase* log) {
    return openDirForReadLinux(path, flags, errorCode, log);
}

LumvekHandle* FileSys::openDirForReadLinux(XString& path, int, int& errorCode, LogBase* log) {
    return openFileLinux(path, "r", errorCode, log);
}

bool FileSys::OpenDirForRead3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openDirForReadLinux(path, flags, errorCode, log));
}

LumvekHandle* FileSys::openDirForReadWrite(XString& path, int flags, int& errorCode, LogBase* log) {
    return openDirForReadWriteLinux(path, flags, errorCode, log);
}

LumvekHandle* FileSys::openDirForReadWriteLinux(XString& path, int, int& errorCode, LogBase* log) {
    return openFileLinux(path, "r+", errorCode, log);
}

bool FileSys::OpenDirForReadWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openDirForReadWriteLinux(path, flags, errorCode, log));
}

LumvekHandle* FileSys::handleFromDescriptor(int fd, const char* mode, const char* path, int& errorCode, LogBase* log) {
    FILE* fp = fdopen(fd, mode);
    if (fp) return adopt(fp, errorCode, log);
    const int err = errno;
    close(fd);
    errorCode = openErrorFromErrno(err);
    if (log) {
        if (err == ENOENT) fslog::notFoundPath(log, path);
        LogContextExitor ctx(*log, "fdopen_failed");
        errno = err;
        log->LogLastErrorOS();
        log->LogError("Failed to open file.");
        log->LogData("path", path);
    }
    return nullptr;
}

LumvekHandle* FileSys::openFileLinuxRandomAccess(XString& path, int& errorCode, LogBase* log) {
    StringBuffer utf8(path.getUtf8());
    const int fd = Psdk::lv_open(utf8.getString(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        const int err = errno;
        errorCode = openErrorFromErrno(err);
        if (log) {
            LogContextExitor ctx(*log, "open_failed");
            log->LogData("pathToOpen", utf8.getString());
            errno = err;
            log->LogLastErrorOS();
        }
        return nullptr;
    }
    // "w+" on a descriptor does not truncate.
    return handleFromDescriptor(fd, "w+", utf8.getString(), errorCode, log);
}

LumvekHandle* FileSys::openForReadWrite(XString& path, int, int& errorCode, LogBase* log) {
    LumvekHandle* handle = openFileLinuxRandomAccess(path, errorCode, log);
    if (!handle) {
        fslog::error(log, "Failed to open file for read/write (random access)");
        return nullptr;
    }
    if (!handle->setFilePointerAbsolute(0, log)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

bool FileSys::OpenForReadWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log) {
    return fillHandle(handle, openForReadWrite(path, flags, errorCode, log));
}

LumvekHandle* FileSys::getReadOnlyFileOrDirHandle(XString& path, LogBase* log) {
    int errorCode = 0;
    return openFileLinux(path, "r", errorCode, log);
}

bool FileSys::checkOpenForRead(XString& path, LogBase* log) {
    LumvekHandle* handle = getReadOnlyFileOrDirHandle(path, log);
    delete handle;
    return handle != nullptr;
}

bool FileSys::createFileX_ifNotExists(XString& path, LogBase* log) {
    int errorCode = 0;
    LumvekHandle* handle = openFileLinuxRandomAccess(path, errorCode, log);
    delete handle;
    return handle != nullptr;
}
