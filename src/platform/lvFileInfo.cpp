/*
 * Gathers the facts of one path in two steps: a stat decides whether it exists and whether it is a
 * directory, then an opened handle supplies the times and the size. The UTF-8 and ANSI loaders
 * both end in loadFileInfoX. A load can fail after some members are already filled, so they
 * describe the path only when the loader answers true.
 */
#include "platform/lvFileInfo.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/FileSysLog.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"

lvFileInfo::lvFileInfo()
    : m_notFound(false), m_openRefused(false), m_isDirectory(false), m_isSymbolicLink(false), m_size(0),
      m_attributes(0), m_listingFlag(false) {}

lvFileInfo* lvFileInfo::createNewObject() { return new (std::nothrow) lvFileInfo(); }

void lvFileInfo::clearFileInfo() {
    m_notFound = false;
    m_openRefused = false;
    m_lastModified.clear();
    m_created.clear();
    m_lastAccess.clear();
    m_attributes = 0;
    m_isDirectory = false;
    m_path.clear();
    m_isSymbolicLink = false;
}

bool lvFileInfo::loadFileInfoX(const char* path, LogBase* log) {
    clearFileInfo();
    LvStatRecord st;
    if (Psdk::lv_stat(path, &st) != 0) {
        // The log calls below may change errno, so it is saved here and put back before
        // LogLastErrorOS reads it.
        const int err = errno;
        if (err == ENOENT) m_notFound = true;
        if (log) {
            log->LogError("Failed to get file information (stat)");
            log->LogData("path", path);
            fslog::notFoundPath(log, path);
            errno = err;
            log->LogLastErrorOS();
        }
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        m_isDirectory = true;
        m_attributes |= kDirectory;
    }
    m_isSymbolicLink = S_ISLNK(st.st_mode);
    m_path.setString(path);
#ifdef _WIN32
    // Windows opens no directory as a file: its times come from the stat
    // record.
    if (m_isDirectory) {
        m_lastModified.fromUnixTime64(static_cast<int64_t>(st.st_mtime));
        m_created.fromUnixTime64(static_cast<int64_t>(st.st_ctime));
        m_lastAccess.fromUnixTime64(static_cast<int64_t>(st.st_atime));
        m_size = 0;
        return true;
    }
#endif

    XString p;
    p.setFromUtf8(path);
    LumvekHandle handle;
    int errorCode = 0;
    // The stat result picks the open call, since a directory and a file are opened by different
    // functions.
    const bool opened = m_isDirectory ? FileSys::OpenDirForRead3(handle, p, 0, errorCode, log)
                                      : FileSys::OpenForRead3(handle, p, 0, errorCode, log);
    if (!opened) {
        // Other open failures leave both m_openRefused and m_notFound false, so a caller cannot
        // take two clear flags for success.
        if (errorCode == kOpenIsDirectory || errorCode == 32 || errorCode == 33) m_openRefused = true;
        return false;
    }
    if (!handle.getFileTime(m_created, m_lastAccess, m_lastModified)) return false;
    if (m_isDirectory) {
        m_size = 0;
    } else {
        const int64_t size = handle.fileSize64(log);
        // A negative size means failure and must not reach the unsigned m_size, where -1 would
        // become an enormous value.
        if (size < 0) return false;
        m_size = static_cast<uint64_t>(size);
    }
    return true;
}

bool lvFileInfo::loadFileInfoUtf8(const char* path, LogBase* log) {
    // Cleared before the null check, so a null path does not leave the facts of an earlier load in
    // place.
    clearFileInfo();
    if (!path) return false;
    return loadFileInfoX(path, log);
}

bool lvFileInfo::loadFileInfoAnsi(const char* path, LogBase* log) {
    clearFileInfo();
    if (!path) return false;
    XString p;
    p.setFromAnsi(path);
    return loadFileInfoX(p.getUtf8(), log);
}

void lvFileInfo::setIsDirectoryAttr() {
    // The flag and the attribute bit are set together, as the loader does, so that either one can
    // be tested.
    m_isDirectory = true;
    m_attributes |= kDirectory;
    m_listingFlag = false;
}

void lvFileInfo::getLocalDOSDateTimeForZip(uint16_t& date, uint16_t& time, LogBase* log) {
    LumvekSysTime t;
    (m_isDirectory ? m_created : m_lastModified).toSystemTime_gmt(t);
    t.toDosDateTime(true, date, time, log);
}
