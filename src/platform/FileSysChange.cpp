// Moves, copies, deletions, directories, permissions, times and links.

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "platform/lvWin32.h"
#endif

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/lvFileCopy.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"

namespace {

// These calls take Windows-style separators as well.
void slashed(const char* path, StringBuffer& out) {
    out.append(path ? path : "");
    out.replaceChar5("\\", '/');
}

#ifndef _WIN32
// A file on another file system (a temporary directory on tmpfs, a bind
// mount), as MOVEFILE_COPY_ALLOWED moves one on Windows: copied beside the
// target, renamed over it, so the target is never missing or half written,
// then the source removed. A directory keeps the rename's failure; errno
// tells the step that failed.
bool moveAcrossFileSystems(const StringBuffer& src, const StringBuffer& dst) {
    struct stat st;
    if (stat(src.getString(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return false;
    }
    StringBuffer part(dst.getString());
    part.append(".lvmove");
    const bool ok = linuxCopyFile(src.getString(), part.getString()) == 0 &&
                    chmod(part.getString(), st.st_mode & 07777) == 0 && rename(part.getString(), dst.getString()) == 0;
    const int err = errno;
    if (!ok) remove(part.getString());
    errno = err;
    return ok && remove(src.getString()) == 0;
}
#endif

}  // namespace

bool FileSys::moveFileX(XString& from, XString& to, LogBase& log) {
    return moveFileLinux(from.getUtf8(), to.getUtf8(), log);
}

bool FileSys::moveFileUtf8(const char* from, const char* to, LogBase& log) { return moveFileLinux(from, to, log); }

bool FileSys::moveFileLinux(const char* from, const char* to, LogBase& log) {
    StringBuffer src, dst;
    slashed(from, src);
    slashed(to, dst);
    if (src.equals(dst)) return true;
#ifdef _WIN32
    // As rename does on POSIX systems, an existing target is replaced (the
    // C library's rename refuses it), and the names are UTF-16.
    std::wstring wsrc, wdst;
    if (!lvToWidePath(src.getString(), wsrc) || !lvToWidePath(dst.getString(), wdst)) {
        errno = ENOENT;
    } else if (MoveFileExW(wsrc.c_str(), wdst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        return true;
    } else {
        lvErrnoFromWindows(GetLastError());
    }
#else
    if (rename(src.getString(), dst.getString()) == 0) return true;
    if (errno == EXDEV && moveAcrossFileSystems(src, dst)) return true;
#endif
    log.LogLastErrorOS();
    log.LogError("Failed to rename file");
    XString cwd;
    getCurrentDir(cwd);
    log.LogData("currentWorkingDirectory", cwd.getUtf8());
    return false;
}

bool FileSys::copyFileX(XString& from, XString& to, bool failIfExists, LogBase& log) {
    return copyFileLinux(from.getUtf8(), to.getUtf8(), failIfExists, log);
}

bool FileSys::copyFileLinux(const char* from, const char* to, bool failIfExists, LogBase& log) {
    StringBuffer src, dst;
    slashed(from, src);
    slashed(to, dst);
    if (failIfExists && fileExistsUtf8(dst.getString(), nullptr, nullptr)) {
        log.LogError("File copy failed, target file already exists.");
        log.LogData("fromPath", src.getString());
        log.LogData("toPath", dst.getString());
        return false;
    }
    if (linuxCopyFile(src.getString(), dst.getString()) == 0) return true;
    const int err = errno;
    log.LogError("Failed to copy file");
    log.LogData("fromPath", src.getString());
    log.LogData("toPath", dst.getString());
    errno = err;
    log.LogLastErrorOS();
    return false;
}

bool FileSys::deleteFileX(XString& path, LogBase& log) { return deleteFileLinux(path.getUtf8(), log); }

bool FileSys::deleteFileUtf8(const char* path, LogBase& log) { return deleteFileLinux(path, log); }

bool FileSys::deleteFileLinux(const char* path, LogBase& log) {
    StringBuffer p;
    slashed(path, p);
    if (remove(p.getString()) == 0) return true;
    const int err = errno;
    log.LogError("Failed to remove file");
    log.LogData("filepath", path);
    errno = err;
    log.LogLastErrorOS();
    return false;
}

bool FileSys::createDir(XString& path, LogBase& log) {
    StringBuffer p;
    slashed(path.getUtf8(), p);
    if (Psdk::lv_mkdir(p.getString(), 0777) == 0 || errno == EEXIST) return true;
    LogContextExitor ctx(log, "createDirLinux");
    log.LogLastErrorOS();
    log.LogError("Failed to create directory.");
    log.LogData("path", p.getString());
    return false;
}

bool FileSys::deleteDir(XString& path, LogBase& log) {
    StringBuffer p;
    slashed(path.getUtf8(), p);
    if (rmdir(p.getString()) == 0) return true;
    const int err = errno;
    log.LogError("Failed to remove directory.");
    log.LogData("path", p.getString());
    errno = err;
    log.LogLastErrorOS();
    return false;
}

bool FileSys::setCurrentDir(XString& path) {
    StringBuffer p;
    slashed(path.getUtf8(), p);
    return chdir(p.getString()) == 0;
}

bool FileSys::setPerm(const char* path, unsigned mode, LogBase& log) {
    if (Psdk::lv_chmod(path, mode) == 0) return true;
    const int err = errno;
    log.LogError("Failed to chmod");
    log.LogData("filepath", path);
    errno = err;
    log.LogLastErrorOS();
    return false;
}

bool FileSys::setFileTimeGmt(XString& path, const LumvekFileTime& t, LogBase& log) {
    const int64_t seconds = t.toUnixTime64();
    if (Psdk::lv_utimes(path.getUtf8(), seconds, seconds) == 0) return true;
    LogContextExitor ctx(log, "setFileTimeGmt");
    log.LogLastErrorOS();
    log.LogData("utimes_path", path.getUtf8());
    return false;
}

bool FileSys::setFileTimeGmt_3(XString& path, const LumvekFileTime&, const LumvekFileTime& access,
                               const LumvekFileTime& modify, LogBase& log) {
    if (Psdk::lv_utimes(path.getUtf8(), access.toUnixTime64(), modify.toUnixTime64()) == 0) return true;
    LogContextExitor ctx(log, "setFileTimeGmt_3");
    log.LogLastErrorOS();
    log.LogError("Failed to set file times.");
    log.LogData("path", path.getUtf8());
    return false;
}

bool FileSys::symlinkCreate(XString& targetPath, XString& linkPath, LogBase& log) {
    if (log.m_verboseLogging) {
        log.LogData("targetPath", targetPath.getUtf8());
        log.LogData("linkPath", linkPath.getUtf8());
    }
    return Psdk::lv_symlink(targetPath.getUtf8(), linkPath.getUtf8(), log);
}
