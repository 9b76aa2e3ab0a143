// Existence, type, size, mode and time queries.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/FileSysLog.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekHandle.h"
#include "platform/Psdk.h"

namespace {

constexpr unsigned kMaxTempDir = 255;
constexpr unsigned kMaxCwd = 2048;

bool verbose(LogBase* log) { return log && log->m_verboseLogging; }

using TimeGetter = bool (LumvekHandle::*)(LumvekFileTime&, LogBase*);

bool timeFromOpenFile(XString& path, LumvekFileTime& out, LogBase* log, TimeGetter get) {
    LumvekHandle* handle = FileSys::getReadOnlyFileOrDirHandle(path, log);
    if (!handle) return false;
    const bool ok = (handle->*get)(out, log);
    delete handle;
    return ok;
}

}  // namespace

bool FileSys::fileExistsX(XString& path, bool& unableToCheck, LogBase* log) {
    unableToCheck = false;
    if (path.isEmpty()) return false;
    const char* utf8 = path.getUtf8();
    LvStatRecord st;
    if (Psdk::lv_stat(utf8, &st) == 0) return true;
    if (errno == ENOENT) {
        if (verbose(log)) log->LogInfo("File not found using utf-8 filepath");
        return false;
    }
    // stat can be refused where an open is allowed.
    if (FILE* fp = Psdk::lv_fopen(utf8, "r")) {
        fclose(fp);
        return true;
    }
    unableToCheck = true;
    if (verbose(log)) log->LogInfo("Unable to open the file for read-only");
    return false;
}

bool FileSys::fileExistsUtf8(const char* path, LogBase* log, bool* unableToCheck) {
    XString p;
    p.setFromUtf8(path);
    bool unable = false;
    const bool exists = fileExistsX(p, unable, log);
    if (unableToCheck) *unableToCheck = unable;
    if (unable && log) {
        log->LogData("checkFileExists", path);
        log->LogData("unableToCheck", "True");
    }
    return exists;
}

bool FileSys::IsExistingDirectory(XString& path, bool& statFailed, LogBase*) {
    statFailed = false;
    LvStatRecord st;
    if (Psdk::lv_stat(path.getUtf8(), &st) != 0) {
        statFailed = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    return S_ISDIR(st.st_mode);
}

int FileSys::filePathType(XString& path, bool doNotFollowLinks, LogBase* log) {
    LvStatRecord st;
    int rc;
    if (doNotFollowLinks) {
        StringBuffer spelled;
        int codePage = 0;
        rc = Psdk::lv_lstat(path.getUtf8(), &st, spelled, codePage);
    } else {
        rc = Psdk::lv_stat(path.getUtf8(), &st);
    }
    if (rc != 0) {
        const int err = errno;
        fslog::osError(log);
        return (err == ENOENT || err == ENOTDIR) ? 0 : -1;
    }
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISDIR(st.st_mode)) return 2;
    if (S_ISLNK(st.st_mode)) return 3;
    return 99;
}

uint32_t FileSys::fileSizeX_32(XString& path, LogBase*, bool& ok) {
    return fileSizeUtf8_32(path.getUtf8(), nullptr, ok);
}

uint32_t FileSys::fileSizeUtf8_32(const char* path, LogBase*, bool& ok) {
    const int64_t size = fileSizeUtf8_64(path, nullptr, ok);
    if (!ok) return 0;
    if (size > 0xFFFFFFFFLL) {
        ok = false;
        return 0;
    }
    return static_cast<uint32_t>(size);
}

int64_t FileSys::fileSizeX_64(XString& path, LogBase* log, bool& ok) {
    return fileSizeUtf8_64(path.getUtf8(), log, ok);
}

int64_t FileSys::fileSizeUtf8_64(const char* path, LogBase* log, bool& ok) {
    ok = false;
    LvStatRecord st;
    if (!path || Psdk::lv_stat(path, &st) != 0) {
        if (log) {
            log->LogLastErrorOS();
            log->LogData("statPath", path);
            log->LogDataLong("sizeof_off_t", static_cast<int32_t>(sizeof(st.st_size)));
        }
        return 0;
    }
    ok = true;
    return static_cast<int64_t>(st.st_size);
}

uint32_t FileSys::getUnixPerms(XString& path, LogBase*, bool& ok) {
    LvStatRecord st;
    ok = Psdk::lv_stat(path.getUtf8(), &st) == 0;
    return ok ? static_cast<uint32_t>(st.st_mode) : 0644u;
}

bool FileSys::GetFileLastModTimeGmt(XString& path, LumvekFileTime& out, LogBase* log) {
    return timeFromOpenFile(path, out, log, &LumvekHandle::getFileLastModTime);
}

bool FileSys::GetFileCreateTimeGmt(XString& path, LumvekFileTime& out, LogBase* log) {
    return timeFromOpenFile(path, out, log, &LumvekHandle::getFileCreateTime);
}

bool FileSys::GetFileLastAccessGmt(XString& path, LumvekFileTime& out, LogBase* log) {
    return timeFromOpenFile(path, out, log, &LumvekHandle::getFileLastAccess);
}

uint32_t FileSys::fileLastModUnix32(XString& path, LogBase*) {
    LvStatRecord st;
    if (Psdk::lv_stat(path.getUtf8(), &st) != 0) return 0;
    return static_cast<uint32_t>(st.st_mtime);
}

bool FileSys::symlinkTarget(XString& linkPath, XString& target, LogBase& log) {
    target.clear();
    return Psdk::lv_readlink(linkPath.getUtf8(), target, log);
}

void FileSys::getCurrentDir(XString& out) {
    out.clear();
    char buf[kMaxCwd];
    if (getcwd(buf, sizeof buf)) out.setFromUtf8(buf);
}

void FileSys::GetTemporaryPath(XString& out) {
    // Read once per process: later changes of TMPDIR are not seen.
    static char cached[kMaxTempDir + 1];
    static std::once_flag once;
    std::call_once(once, [] {
        const char* dir = getenv("TMPDIR");
        const bool usable = dir && *dir && strlen(dir) <= kMaxTempDir;
        strcpy(cached, usable ? dir : "/tmp");
    });
    out.setFromUtf8(cached);
}
