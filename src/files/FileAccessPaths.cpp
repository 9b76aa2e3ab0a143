// The file-access component's whole-file reads and writes and its stateless
// file, directory, link, path-name and time operations.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include "platform/lvDirStream.h"
#include "platform/lvWin32.h"
#else
#include <dirent.h>
#endif

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "files/ClsFileAccess.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "platform/lvFilePath.h"
#include "text/clsEncode.h"
#include "util/ClsDateTime.h"

namespace {

// The error number comes in by value and is put back into errno right before LogLastErrorOS, which
// takes no argument; a caller can therefore pass errno itself or a code it saved earlier.
void logOsError(LogBase& log, int err, const char* text, const char* path) {
    errno = err;
    log.LogLastErrorOS();
    log.LogError(text);
    log.LogData("path", path);
}

#ifdef _WIN32
// The Windows form: the same order, by path; a directory that is a reparse
// point (a link or junction) is removed as an entry, never entered.
bool deleteTreeAt(const char* dirPath, LogBase& log) {
    lvDirStream dir;
    if (!dir.open(dirPath)) {
        logOsError(log, errno, "Failed to open directory.", dirPath);
        return false;
    }
    // The names are gathered into two lists before anything is deleted, so the deletions do not
    // disturb the listing. The handle is closed before the recursion: one directory is open at a
    // time however deep the tree is, and Windows would not finish removing a directory that is
    // still held open.
    std::vector<StringBuffer> subdirs, others;
    const char* n = nullptr;
    lvDirStream::Kind kind;
    while (dir.next(n, kind)) {
        // Without this test the recursion would enter "." and get no further down, or climb
        // through ".." and delete the parent's contents.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        StringBuffer full(dirPath);
        full.appendChar('/');
        full.append(n);
        (kind == lvDirStream::Directory ? subdirs : others).push_back(full);
    }
    dir.close();
    bool ok = true;
    for (StringBuffer& sub : subdirs) {
        std::wstring wide;
        lvToWidePath(sub.getString(), wide);
        // INVALID_FILE_ATTRIBUTES has every bit set, so the reparse test alone would be true for a
        // failed query. A sub-directory whose attributes cannot be read goes to deleteTreeAt
        // instead.
        const DWORD attrs = GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (!RemoveDirectoryW(wide.c_str())) {
                lvLogLastWindowsError(log);
                log.LogError("Failed to remove directory.");
                log.LogData("path", sub.getString());
                ok = false;
            }
        } else if (!deleteTreeAt(sub.getString(), log)) {
            ok = false;
        }
    }
    for (StringBuffer& other : others) {
        std::wstring wide;
        lvToWidePath(other.getString(), wide);
        if (DeleteFileW(wide.c_str())) continue;
        lvLogLastWindowsError(log);
        log.LogError("Failed to delete file.");
        log.LogData("path", other.getString());
        ok = false;
    }
    std::wstring wide;
    lvToWidePath(dirPath, wide);
    // RemoveDirectoryW takes an empty directory, so one entry that could not be deleted makes this
    // fail too, and so on for the directories above it; ok carries the failure up to the caller.
    if (!RemoveDirectoryW(wide.c_str())) {
        lvLogLastWindowsError(log);
        log.LogError("Failed to remove directory.");
        log.LogData("path", dirPath);
        ok = false;
    }
    return ok;
}
#else
// Deletes the directory name below parentFd and everything in it, working
// relative to open directories so that no symbolic link on the way is
// followed: a link is an entry like a file and goes itself, and whatever it
// points to stays. Sub-directories go first, then the other entries, then
// the directory; a failure is logged and the walk goes on.
bool deleteTreeBelow(int parentFd, const char* name, StringBuffer& path, LogBase& log) {
    // name is looked up below parentFd, while path serves the log messages and the building of the
    // children's paths. O_NOFOLLOW makes the open fail if name is a link by now, even when it was
    // a directory as the parent was listed; O_DIRECTORY refuses anything else that is not a
    // directory.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        logOsError(log, errno, "Failed to open directory.", path.getString());
        return false;
    }
    // On success the stream owns fd and closedir releases it; just the failure branch closes fd
    // itself. The error is logged before close(), which could change errno.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        logOsError(log, errno, "Failed to open directory.", path.getString());
        close(fd);
        return false;
    }
    std::vector<StringBuffer> subdirs, others;
    bool ok = true;
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is zeroed here and again after each stored entry, since fstatat or an allocation in the loop
    // body may have set it.
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems report no type. The entry's own status is then read without following
        // links, so a link to a directory counts as an entry to unlink. If the status cannot be
        // read, the entry goes into others too, and unlinkat decides.
        if (e->d_type == DT_UNKNOWN) isDir = fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        (isDir ? subdirs : others).emplace_back();
        (isDir ? subdirs : others).back().append(n);
        errno = 0;
    }
    if (errno != 0) {
        logOsError(log, errno, "Failed to read directory.", path.getString());
        ok = false;
    }
    // fd serves as the parent of the sub-directories and of the entries unlinked below, so
    // closedir has to wait until both loops are done. One descriptor stays open per level: a tree
    // five levels deep holds five at its deepest point.
    for (StringBuffer& sub : subdirs) {
        StringBuffer subPath(path.getString());
        subPath.appendChar('/');
        subPath.append(sub);
        if (!deleteTreeBelow(fd, sub.getString(), subPath, log)) ok = false;
    }
    for (StringBuffer& other : others) {
        if (unlinkat(fd, other.getString(), 0) == 0) continue;
        StringBuffer filePath(path.getString());
        filePath.appendChar('/');
        filePath.append(other);
        logOsError(log, errno, "Failed to delete file.", filePath.getString());
        ok = false;
    }
    closedir(dir);
    // The directory's entry lives in its parent, hence parentFd. AT_REMOVEDIR needs it empty, so a
    // failure inside is followed by one here and in the directories above.
    if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        logOsError(log, errno, "Failed to remove directory.", path.getString());
        ok = false;
    }
    return ok;
}
#endif

// Makes a date-time object holding t in its GMT calendar form. Null means that no object could be
// created, which the callers report as failure.
ClsDateTime* newDateTime(const LumvekFileTime& t) {
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt) return nullptr;
    LumvekSysTime st;
    t.toSystemTime_gmt(st);
    dt->setFromLumvekSysTime(st);
    return dt;
}

}  // namespace

// ---- whole files ----

bool ClsFileAccess::ReadEntireFile(XString& path, DataBuffer& out) {
    // Where a method has both, cs is declared before ctx. C++ destroys locals in reverse order, so
    // the log context is closed while cs is still held; keep that order when adding a method.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadEntireFile");
    return DataBufferFile::loadFileX(out, path, m_log);
}

bool ClsFileAccess::WriteEntireFile(XString& path, DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteEntireFile");
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}

bool ClsFileAccess::ReadEntireTextFile(XString& path, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadEntireTextFile");
    out.clear();
    int codePage = 0;
    DataBuffer data;
    // The && chain stops at the first failure: a charset that is not accepted is reported before
    // the file is read, and a failed load is not decoded. out was cleared above, so those two
    // failures leave it empty.
    const bool ok = charsetCodePage(charset, codePage, m_log) && DataBufferFile::loadFileX(data, path, m_log) &&
                    dbToXString_cp(codePage, data, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::WriteEntireTextFile(XString& path, XString& text, XString& charset, bool includePreamble) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteEntireTextFile");
    m_log.LogDataX("filename", path);
    m_log.LogDataX("charset", charset);
    m_log.LogDataBool("includePreamble", includePreamble);
    int codePage = 0;
    if (!charsetCodePage(charset, codePage, m_log)) return false;
    // The conversion is done in memory before the file is touched, so a failed one leaves an
    // existing file at path as it was.
    DataBuffer bytes;
    const bool converted =
        includePreamble ? text.getConvertedWithPreamble_cp(codePage, bytes) : text.getConverted_cp(codePage, bytes);
    if (!converted) {
        m_log.LogError("Failed to convert the text to the charset.");
        return false;
    }
    m_log.LogDataUint32("numOutputBytes", bytes.getSize());
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, m_log);
}

bool ClsFileAccess::ReadBinaryToEncoded(XString& path, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadBinaryToEncoded");
    out.clear();
    DataBuffer data;
    bool ok = DataBufferFile::loadFileX(data, path, m_log);
    if (ok) {
        m_log.LogDataUint32("fileSize", data.getSize());
        ok = _clsEncode::encodeBinary(encoding, data, out, true, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- files ----

bool ClsFileAccess::FileCopy(XString& existing, XString& newPath, bool failIfExists) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileCopy");
    m_log.LogDataX("FromFile", existing);
    m_log.LogDataX("ToFile", newPath);
    if (FileSys::copyFileX(existing, newPath, failIfExists, m_log)) return true;
    m_log.LogError("Failed to copy file");
    return false;
}

bool ClsFileAccess::FileRename(XString& existing, XString& newPath) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileRename");
    return FileSys::moveFileX(existing, newPath, m_log);
}

bool ClsFileAccess::FileDelete(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileDelete");
    return FileSys::deleteFileUtf8(path.getUtf8(), m_log);
}

bool ClsFileAccess::FileExists(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileExists");
    bool unableToCheck = false;
    // unableToCheck goes to the verbose log and nowhere else: false from this method can mean that
    // the file is absent or that it could not be checked. FileExists3 keeps the two apart.
    const bool exists = FileSys::fileExistsX(path, unableToCheck, &m_log);
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("path", path);
        m_log.LogDataBool("retval", exists);
        m_log.LogDataBool("unableToCheck", unableToCheck);
    }
    return exists;
}

int ClsFileAccess::FileExists3(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileExists3");
    bool unableToCheck = false;
    // 1 is for a file that exists, 0 for one found absent and -1 when the check itself failed. A
    // caller that tests for non-zero would take -1 for existing.
    const int result = FileSys::fileExistsX(path, unableToCheck, &m_log) ? 1 : (unableToCheck ? -1 : 0);
    m_log.LogDataX("path", path);
    m_log.LogDataLong("retval", result);
    return result;
}

// Returns 0 both for an empty file and on failure, so LastMethodSuccess has to be read to tell
// them apart. A size of 2147483647 bytes is the largest reported; one byte more is logged and
// gives 0 with the success flag false.
int ClsFileAccess::FileSize(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSize");
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(path, &m_log, ok);
    // A larger size would arrive negative or cut; FileSize64 gives it.
    if (ok && size > INT_MAX) {
        m_log.LogError("The file size does not fit in a 32-bit integer.");
        m_log.LogDataInt64("fileSize", size);
        ok = false;
    }
    put_LastMethodSuccess(ok);
    return ok ? static_cast<int>(size) : 0;
}

int64_t ClsFileAccess::FileSize64(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSize64");
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(path, &m_log, ok);
    put_LastMethodSuccess(ok);
    return ok ? size : 0;
}

bool ClsFileAccess::FileSizeStr(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileSizeStr");
    out.clear();
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(path, &m_log, ok);
    // An empty file gives "0" and a failure leaves out empty, so the text alone tells the two
    // apart.
    if (ok) out.appendInt64(size);
    return ok;
}

int ClsFileAccess::FileType(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FileType");
    return FileSys::filePathType(path, false, &m_log);
}

// ---- directories ----

bool ClsFileAccess::DirCreate(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DirCreate");
    return FileSys::createDir(path, m_log);
}

bool ClsFileAccess::DirDelete(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DirDelete");
    return FileSys::deleteDir(path, m_log);
}

bool ClsFileAccess::DirEnsureExists(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DirEnsureExists");
    if (m_log.m_verboseLogging) m_log.LogDataX("dirPath", path);
    const bool ok = ::DirAutoCreate::ensureDirUtf8(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::DirAutoCreate(XString& filePath) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DirAutoCreate");
    StringBuffer dir;
    const bool ok = ::DirAutoCreate::ensureFileUtf8(filePath.getUtf8(), dir, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::TreeDelete(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TreeDelete");
    LogBase& log = m_log;
    StringBuffer dir(path.getUtf8());
    bool ok = false;
    LvStatRecord st;
    StringBuffer spelled;
    int codePage = 0;
    // Wildcards are refused before the disk is looked at, even though Unix allows '*' in a name.
    // The link check then comes before lv_stat because stat follows links: a link to a directory
    // would pass S_ISDIR, and the tree behind it would be taken for the one named.
    if (dir.containsChar('*')) {
        log.LogError("Cannot use wildcards when deleting a directory tree.");
    } else if (Psdk::lv_lstat(dir.getString(), &st, spelled, codePage) == 0 && S_ISLNK(st.st_mode)) {
        // Only the tree named is deleted, never one a link leads to.
        log.LogError("Not deleting through a symbolic link.");
        log.LogData("dirPath", dir.getString());
    } else if (Psdk::lv_stat(dir.getString(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Reached as well when the path exists but is not a directory, such as a regular file.
        log.LogError("Directory does not exist.");
        log.LogData("dirPath", dir.getString());
    } else {
#ifdef _WIN32
        ok = deleteTreeAt(dir.getString(), log);
#else
        // AT_FDCWD resolves a relative path against the current directory, as a plain open would,
        // and is ignored for an absolute one. dir is passed twice: as the name to open and as the
        // path shown in the log.
        ok = deleteTreeBelow(AT_FDCWD, dir.getString(), dir, log);
#endif
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- links ----

bool ClsFileAccess::SymlinkCreate(XString& targetPath, XString& linkPath) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SymlinkCreate");
    return FileSys::symlinkCreate(targetPath, linkPath, m_log);
}

bool ClsFileAccess::SymlinkTarget(XString& linkPath, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SymlinkTarget");
    out.clear();
    // The link type, 3, is checked before the target is read. A path of another type and a failed
    // read of the target end in the same message.
    if (FileSys::filePathType(linkPath, true, nullptr) == 3 && FileSys::symlinkTarget(linkPath, out, m_log))
        return true;
    out.clear();
    m_log.LogError("Not a symbolic link");
    m_log.LogDataX("linkPath", linkPath);
    return false;
}

// ---- path names ----

bool ClsFileAccess::GetFileName(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetFileName");
    _lvFilePath::GetFinalFilenamePart(path, out);
    return true;
}

bool ClsFileAccess::GetDirectoryName(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetDirectoryName");
    out.copyFromX(path);
    _lvFilePath::RemoveFilenamePart(out);
    return true;
}

bool ClsFileAccess::GetFileNameWithoutExtension(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetFileNameWithoutExtension");
    _lvFilePath::GetFinalFilenamePart(path, out);
    // Just the last extension goes: archive.tar.gz is cut at the dot before gz. A name without a
    // dot is left whole.
    if (out.getUtf8Sb().containsChar('.')) out.chopAtLastChar('.');
    return true;
}

bool ClsFileAccess::GetExtension(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetExtension");
    XString name;
    // The dot is looked for in the file name alone, so one in a directory name cannot be mistaken
    // for an extension: for conf.d/site.ini the result is .ini, with its dot.
    _lvFilePath::GetFinalFilenamePart(path, name);
    const char* n = name.getUtf8();
    const char* dot = strrchr(n, '.');
    out.setFromUtf8(dot ? dot : n);
    return true;
}

bool ClsFileAccess::GetTempFilename(XString& dirPath, XString& prefix, XString& out) {
    LightContextExitor ctx(*this, "GetTempFilename");
    out.clear();
    if (FileSys::GetTemporaryFilename(dirPath, prefix, out, m_log)) return true;
    out.clear();
    return false;
}

// ---- times ----

ClsDateTime* ClsFileAccess::GetFileTime(XString& path, int which) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileTime");
    LumvekFileTime t;
    bool ok = false;
    // 1 asks for the last access and 2 for the creation time; any other value, 0 and negative ones
    // included, gives the last modification rather than an error.
    if (which == 1)
        ok = FileSys::GetFileLastAccessGmt(path, t, &m_log);
    else if (which == 2)
        ok = FileSys::GetFileCreateTimeGmt(path, t, &m_log);
    else
        ok = FileSys::GetFileLastModTimeGmt(path, t, &m_log);
    ClsDateTime* dt = ok ? newDateTime(t) : nullptr;
    logSuccessFailure(dt != nullptr);
    return dt;
}

ClsDateTime* ClsFileAccess::GetLastModified(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetLastModified");
    LumvekFileTime t;
    ClsDateTime* dt = FileSys::GetFileLastModTimeGmt(path, t, &m_log) ? newDateTime(t) : nullptr;
    logSuccessFailure(dt != nullptr);
    return dt;
}

bool ClsFileAccess::SetFileTimes(XString& path, ClsDateTime& createTime, ClsDateTime& lastAccessTime,
                                 ClsDateTime& lastModTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFileTimes");
    m_log.LogDataX("path", path);
    // The three times are turned into UTC file times first and applied in a single call, so the
    // log shows them before anything on disk changes.
    LumvekFileTime create, access, modify;
    createTime.toLumvekFileTimeUtc(create);
    lastAccessTime.toLumvekFileTimeUtc(access);
    lastModTime.toLumvekFileTimeUtc(modify);
    create.logFileTimeAsGmt("createTime", m_log);
    access.logFileTimeAsGmt("lastAccessTime", m_log);
    modify.logFileTimeAsGmt("lastModTime", m_log);
    const bool ok = FileSys::setFileTimeGmt_3(path, create, access, modify, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::SetLastModified(XString& path, ClsDateTime& lastModified) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetLastModified");
    m_log.LogDataX("path", path);
    LumvekFileTime modify;
    lastModified.toLumvekFileTimeUtc(modify);
    modify.logFileTimeAsGmt("lastModifiedTime", m_log);
    const bool ok = FileSys::setFileTimeGmt(path, modify, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The current directory belongs to the whole process, not to this object: a change here alters how
// relative paths resolve in other threads and other instances too, TreeDelete's among them.
bool ClsFileAccess::SetCurrentDir(XString& path) { return FileSys::setCurrentDir(path); }
