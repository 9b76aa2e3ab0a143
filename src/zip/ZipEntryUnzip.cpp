// One entry made as a file or directory under a base directory. The path
// comes from the entry's name alone, joined below the base: a name with a
// ".." part is never extracted, and leading "/" characters are dropped, so
// nothing lands outside the base.
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "core/lvFileTime.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "zip/ZipEntry.h"
#include "zip/UnzipRun.h"
#include "zip/ZipSystem.h"

namespace {

// A backslash counts as a separator here: the Windows build treats it as one.
bool hasDotDotPart(const char* name) {
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

// A directory that could not be made is logged once per extraction.
void logFailedDir(const char* dir, UnzipRun* run, LogBase& log) {
    if (run) {
        StringBuffer key;
        key.setString(dir);
        if (key.getSize() && key.lastChar() == '\\') key.shorten(1);
        if (run->failedDirs.hashContains(key.getString())) return;
        run->failedDirs.hashAddKey(key.getString());
    }
    log.LogData("UnzipFailedDir", dir);
}

// The directory part of a file path ("" for a bare name).
std::string parentOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : std::string();
}

// The file's directory made or found; once per directory in a run, since
// entries of one directory mostly come together.
bool ensureParent(const char* path, UnzipRun* run, StringBuffer& dir, LogBase& log) {
    if (run && !run->knownDir.empty() && run->knownDir == parentOf(path)) return true;
    if (!DirAutoCreate::ensureFileUtf8(path, dir, log)) return false;
    if (run) run->knownDir = parentOf(path);
    return true;
}

// Whether a file could not be opened for writing because the process may
// not write there (the open's own code counts only EPERM as a refusal).
bool writeRefused(const char* path, int errorCode) {
    if (errorCode == kOpenAccessDenied) return true;
    if (::access(path, F_OK) == 0) return ::access(path, W_OK) != 0;
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    return ::access(dir.c_str(), W_OK) != 0;
}

LumvekFileTime dosToFileTime(uint16_t date, uint16_t time) {
    LumvekSysTime t;
    t.fromDosDateTime(date, time, nullptr);
    LumvekFileTime ft;
    t.toFileTime_gmt(ft);
    return ft;
}

// As dosToFileTime; the local-time conversion reads the zone settings each
// call, so a run converts each stamp once.
LumvekFileTime stampTime(uint16_t date, uint16_t time, UnzipRun* run) {
    if (!run) return dosToFileTime(date, time);
    const uint32_t stamp = (uint32_t(date) << 16) | time;
    if (!run->hasStamp || run->dosStamp != stamp) {
        run->stampTime = dosToFileTime(date, time);
        run->dosStamp = stamp;
        run->hasStamp = true;
    }
    return run->stampTime;
}

}  // namespace

bool ZipEntryBase::buildFullUnzipPath(XString& baseDir, bool discardPaths, XString& out) {
    out.clear();
    StringBuffer name;
    _get_FileNameUtf8(name);
    if (discardPaths) {
        const char* s = name.getString();
        const char* last = nullptr;
        for (const char* p = s; *p; ++p)
            if (*p == '/' || *p == '\\') last = p;
        if (last) {
            StringBuffer tail;
            tail.setString(last + 1);
            name.setString(tail);
        }
    }
    if (hasDotDotPart(name.getString())) return false;
    const char* rel = name.getString();
    while (*rel == '/') ++rel;
    StringBuffer base;
    base.setString(baseDir.getUtf8());
    base.trim2();
    StringBuffer path;
    if (base.getSize() == 0) {
        path.setString(rel);
    } else if (name.equals(".")) {
        path.setString(base);
    } else {
        path.setString(base);
        if (path.lastChar() != '/') path.appendChar('/');
        path.append(rel);
    }
    out.setFromUtf8(path.getString());
    return true;
}

bool ZipEntryBase::existsOnDisk(XString& baseDir, LogBase& log) {
    XString path;
    if (!buildFullUnzipPath(baseDir, false, path)) return false;
    return FileSys::fileExistsUtf8(path.getUtf8(), &log, nullptr);
}

bool ZipEntryBase::isMappedEntryNewer(XString& baseDir, LogBase&) {
    if (m_kind != kMapped) return true;
    XString path;
    if (!buildFullUnzipPath(baseDir, false, path)) return true;
    LumvekFileTime onDisk;
    if (!FileSys::GetFileLastModTimeGmt(path, onDisk, nullptr)) return true;
    // Extraction stamps files with the entry's DOS time read as UTC; the
    // test reads it the same way.
    LumvekSysTime t;
    _get_LocalFileDateTime(t);
    LumvekFileTime entryTime;
    t.toFileTime_gmt(entryTime);
    return LumvekFileTime::compareFileTimeNearestSec(entryTime, onDisk) > 0;
}

bool ZipEntryMapped::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, UnzipRun* run, int& counter,
                                       ProgressMonitor* pm, LogBase& log, bool verbose) {
    LogContextExitor ctx(log, "inflateMappedEntry");
    if (!ensureCentralDirInfo(log)) return false;
    XString path;
    if (!buildFullUnzipPath(baseDir, discardPaths, path)) {
        log.LogError("The entry's name leaves the base directory: not extracted.");
        return false;
    }
    const LVZ_DirectoryEntry2& d = m_info->m_centralDir;
    const char* p = path.getUtf8();
    if (_get_IsDirectory()) {
        if (discardPaths) return true;
        const bool made = DirAutoCreate::ensureDirUtf8(p, log);
        if (!made) logFailedDir(p, run, log);
        lv_utime(p, int64_t(LumvekFileTime::dosDateTimeToUnixTime32(d.m_modDate, d.m_modTime)));
        return made;
    }
    // Without stored directories the parent is the base directory, which
    // may not exist yet either.
    StringBuffer dir;
    if (!ensureParent(p, run, dir, log)) {
        logFailedDir(dir.getString(), run, log);
        return false;
    }
    int errorCode = 0;
    std::unique_ptr<OutputFile> file;
    if (d.m_externalAttr & 0x02) file.reset(OutputFile::openForWriteUtf8(p, true, errorCode, log));
    if (!file) file.reset(OutputFile::openForWriteUtf8(p, false, errorCode, log));
    if (!file && run && !run->knownDir.empty()) {
        // The directory this run found may have gone since: make it again.
        run->knownDir.clear();
        if (DirAutoCreate::ensureFileUtf8(p, dir, log))
            file.reset(OutputFile::openForWriteUtf8(p, false, errorCode, log));
    }
    if (!file) {
        if (d.m_uncompressedSize == 0) {
            log.LogInfo("Ignoring error because file size is zero.");
            return true;
        }
        StringBuffer sb;
        sb.setString(p);
        if (sb.endsWith("Thumbs.db")) return true;
        if (m_zipSystem && m_zipSystem->m_ignoreAccessDenied && writeRefused(p, errorCode)) {
            log.LogInfo("Access denied: file skipped.");
            log.LogData("path", p);
            return true;
        }
        log.LogData("UnzipFailedFilename", p);
        if (pm) pm->consumeProgressNoAbort(uint64_t(d.m_uncompressedSize), log);
        return false;
    }
    if (d.m_compressedSize != 0) {
        LogContextExitor inner(log, "inflateToOutput2");
        if (!_inflateToOutput(*file, pm, log, verbose)) {
            file->closeHandle();
            file.reset();
            FileSys::deleteFileUtf8(p, log);
            log.LogError("Unzip failed");
            log.LogData("path", p);
            return false;
        }
    }
    ++counter;
    file->closeHandle();
    file->setFileTimeUtc(stampTime(d.m_modDate, d.m_modTime, run), &log);
    return true;
}

bool ZipEntryData::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, UnzipRun*, int& counter,
                                     ProgressMonitor* pm, LogBase& log, bool) {
    LogContextExitor ctx(log, "inflateDataEntry");
    if (!isFilenameNonNull(log)) return false;
    XString path;
    if (!buildFullUnzipPath(baseDir, discardPaths, path)) {
        log.LogError("The entry's name leaves the base directory: not extracted.");
        return false;
    }
    StringBuffer dir;
    if (!DirAutoCreate::ensureFileUtf8(path.getUtf8(), dir, log)) return false;
    if (!DataBufferFile::saveToFileUtf8(m_data, path.getUtf8(), log)) return false;
    if (pm && pm->consumeProgress(m_data.getSize(), log)) {
        log.LogError("aborted by application");
        return false;
    }
    ++counter;
    return true;
}

bool ZipEntryFile::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, UnzipRun*, int& counter,
                                     ProgressMonitor* pm, LogBase& log, bool) {
    LogContextExitor ctx(log, "inflateFileEntry");
    if (!isFilenameNonNull(log)) return false;
    XString path;
    if (!buildFullUnzipPath(baseDir, discardPaths, path)) {
        log.LogError("The entry's name leaves the base directory: not extracted.");
        return false;
    }
    if (m_isDirectory) return DirAutoCreate::ensureDirUtf8(path.getUtf8(), log);
    StringBuffer dir;
    if (!DirAutoCreate::ensureFileUtf8(path.getUtf8(), dir, log)) return false;
    XString from;
    from.setFromUtf8(m_path.getString());
    if (!FileSys::copyFileX(from, path, false, log)) return false;
    if (pm && pm->consumeProgress(uint64_t(m_fileSize), log)) {
        log.LogError("aborted by application");
        return false;
    }
    ++counter;
    return true;
}
