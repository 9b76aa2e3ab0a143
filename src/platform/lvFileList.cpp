/*
 * Collects files and directories to be archived, each entry pairing a disk path with the path it
 * gets in the archive. The append methods pass a name or wildcard through parseFilePattern, which
 * resolves it against m_appendFromDir and says whether it names a file, a directory or neither;
 * wildcards then go to a _lvFileList2 for listing. addEntry is where the append methods create
 * entries, and m_entries owns them. treeSize stands apart: it measures a directory tree and adds
 * nothing to a list.
 */
#include "platform/lvFileList.h"

#include <new>

#include "core/StringBuffer.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "platform/Psdk.h"
#include "platform/lvFileList2.h"
#include "platform/lvFilePath.h"

namespace {

// A directory of the tree walk: trimmed, '/' separators, one trailing '/'.
void normaliseDir(const char* dir, XString& out) {
    // " C:\data\x " becomes "C:/data/x/".
    StringBuffer text(dir);
    text.trim2();
    text.replaceChar5("\\", '/');
    if (text.lastChar() != '/') text.appendChar('/');
    out.setFromSbUtf8(text);
}

// Polls the application at the heartbeat; true when it asked to stop.
class TreeAbortPoll {
public:
    TreeAbortPoll(ProgressEvent* event, uint32_t heartbeatMs)
        : m_event(event), m_heartbeatMs(heartbeatMs), m_lastTick(Psdk::getTickCount()) {}

    bool aborted() {
        // Without an event, or with a heartbeat of 0, the application is not asked and the walk
        // cannot be aborted this way.
        if (!m_event || m_heartbeatMs == 0) return false;
        const uint32_t now = Psdk::getTickCount();
        // A clock that wrapped or stood still only restarts the interval.
        if (m_lastTick >= now) {
            m_lastTick = now;
            return false;
        }
        bool abort = false;
        if (now - m_lastTick > m_heartbeatMs && m_event->isValidProgressEvent()) {
            // An exception from the application's callback must not unwind through the walk; it
            // counts as no request to stop.
            try {
                m_event->pevAbortCheck(abort);
            } catch (...) {
                abort = false;
            }
        }
        m_lastTick = now;
        return abort;
    }

private:
    ProgressEvent* m_event;
    uint32_t m_heartbeatMs;
    uint32_t m_lastTick;
};

}  // namespace

_lvFileList::_lvFileList() {
    // Relative patterns start from the current directory until another base is set.
    m_appendFromDir.setFromUtf8(".");
    m_entries.setOwnsObjects(true);
}

_lvFileObject* _lvFileList::entryAt(unsigned i) const {
    // The accessors rely on this null for a bad index and then answer false. The check also comes
    // before the cast to int.
    if (i >= get_Count()) return nullptr;
    return static_cast<_lvFileObject*>(m_entries.elementAt(static_cast<int>(i)));
}

bool _lvFileList::get_DiskPath(unsigned i, XString& out) {
    _lvFileObject* e = entryAt(i);
    return e && out.copyFromX(e->m_diskPath);
}

bool _lvFileList::get_ArchivePath(unsigned i, XString& out) {
    _lvFileObject* e = entryAt(i);
    return e && out.copyFromX(e->m_archivePath);
}

bool _lvFileList::put_ArchivePath(unsigned i, XString& path) {
    _lvFileObject* e = entryAt(i);
    return e && e->m_archivePath.copyFromX(path);
}

bool _lvFileList::get_IsDirectory(unsigned i) {
    _lvFileObject* e = entryAt(i);
    return e && e->m_isDirectory;
}

bool _lvFileList::get_IsOnDisk(unsigned i) {
    _lvFileObject* e = entryAt(i);
    return e && !e->m_notOnDisk;
}

bool _lvFileList::get_Data(unsigned i, DataBuffer& out) {
    _lvFileObject* e = entryAt(i);
    // The entry's data is added after whatever out already holds.
    return e && out.append(e->m_data);
}

bool _lvFileList::stringReplace(const char* find, const char* replacement) {
    for (unsigned i = 0; i < get_Count(); ++i) {
        // Only the archive path is edited, so the entry still finds its file on disk.
        if (_lvFileObject* e = entryAt(i)) e->m_archivePath.getUtf8Sb_rw().replaceAllOccurances(find, replacement);
    }
    return true;
}

bool _lvFileList::getFilesInDirectory_3(XString& pattern, ExtPtrArraySb& out, LogBase& log) {
    // Brings the arrays that m_spec derives from its patterns up to date before they are used for
    // matching.
    m_spec.rebuildMustMatchArrays();
    return _lvFileList2::getFilesInDirectory(m_appendFromDir, pattern, m_spec, out, log);
}

bool _lvFileList::getDirsInDirectory_3(XString& pattern, ExtPtrArraySb& out, LogBase& log) {
    return _lvFileList2::getDirsInDirectory(m_appendFromDir, pattern, m_spec, out, log);
}

bool _lvFileList::addEntry(XString& diskPath, XString& archivePath, bool isDirectory, bool notOnDisk) {
    _lvFileObject* e = new (std::nothrow) _lvFileObject();
    if (!e) return false;
    e->m_diskPath.copyFromX(diskPath);
    e->m_archivePath.copyFromX(archivePath);
    e->m_isDirectory = isDirectory;
    e->m_notOnDisk = notOnDisk;
    // From here the list owns the entry; when the append fails it is still ours to delete.
    if (m_entries.appendObject(e)) return true;
    delete e;
    return false;
}

// Splits a pattern into the directory to search, the part of the path to keep in the archive and
// the final name. At most one of isDirectory and isFile comes back true. Both stay false for a
// wildcard and for a plain name that was not found, and the caller decides what that means.
void _lvFileList::parseFilePattern(XString& pattern, bool keepRelativeForDirs, XString& baseDir, XString& relativeDir,
                                   XString& filePattern, XString& fullPath, bool& isDirectory, bool& isFile,
                                   LogBase& log) {
    baseDir.clear();
    relativeDir.clear();
    filePattern.clear();
    fullPath.clear();
    isDirectory = false;
    isFile = false;

    const bool absolute = _lvFilePath::IsAbsolutePath(pattern.getUtf8());
    // An absolute pattern ignores m_appendFromDir.
    if (absolute || m_appendFromDir.isEmpty()) {
        _lvFilePath::GetFullPathname(pattern, fullPath, &log);
    } else {
        XString combined;
        _lvFilePath::CombineDirAndFilepath(m_appendFromDir, pattern, combined);
        _lvFilePath::GetFullPathname(combined, fullPath, &log);
    }

    const StringBuffer& text = pattern.getUtf8Sb();
    // The test looks at the pattern as given, so a wildcard character in m_appendFromDir does not
    // suppress the disk check.
    if (!text.containsChar('*') && !text.containsChar('?')) {
        bool statFailed = false;
        if (FileSys::IsExistingDirectory(fullPath, statFailed, nullptr)) {
            isDirectory = true;
            baseDir.copyFromX(fullPath);
            if (keepRelativeForDirs) {
                relativeDir.copyFromX(fullPath);
                _lvFilePath::AbsoluteToRelative(relativeDir);
            }
            // A directory stands for everything in it: "docs" under "/data" gives "/data/docs" as
            // baseDir and "*" as the name part.
            filePattern.setFromUtf8("*");
            return;
        }
        bool unableToCheck = false;
        if (FileSys::fileExistsX(fullPath, unableToCheck, nullptr)) {
            log.LogData("fileExists", fullPath.getUtf8());
            isFile = true;
        }
    }
    _lvFilePath::GetFinalFilenamePart(pattern, filePattern);
    baseDir.copyFromX(fullPath);
    _lvFilePath::RemoveFilenamePart(baseDir);
    // For an absolute pattern relativeDir stays empty, so the directories of the disk path do not
    // enter the archive path.
    if (!absolute) {
        relativeDir.copyFromX(pattern);
        _lvFilePath::RemoveFilenamePart(relativeDir);
    }
}

bool _lvFileList::appendFile(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "fileList_appendFile");
    log.LogData("FileOrDirName", path.getUtf8());
    XString baseDir, relativeDir, filePattern, fullPath;
    bool isDirectory = false, isFile = false;
    parseFilePattern(path, false, baseDir, relativeDir, filePattern, fullPath, isDirectory, isFile, log);
    if (isFile) {
        XString archivePath;
        _lvFilePath::CombineDirAndFilename(relativeDir, filePattern, archivePath);
        return addEntry(fullPath, archivePath, false, false);
    }
    // relativeDir is empty here, because parseFilePattern was told not to keep it for directories.
    if (isDirectory) return addEntry(fullPath, relativeDir, true, false);
    log.LogError("File or directory not found");
    return false;
}

bool _lvFileList::appendDirEntry(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "appendDirEntry");
    log.LogData("path", path.getUtf8());
    XString fullPath;
    _lvFilePath::GetFullPathname(path, fullPath, &log);
    // The path is not looked up on disk. The last argument marks the entry so that get_IsOnDisk
    // answers false, and the archive path is the path as given.
    return addEntry(fullPath, path, true, true);
}

int _lvFileList::appendFilesEx_2(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                                 bool includeHidden, bool includeSystem, LogBase& log) {
    LogContextExitor ctx(log, "appendFilesEx");
    log.LogData("FilePattern", pattern.getUtf8());
    log.LogDataBool("Recurse", recurse);
    log.LogDataBool("SaveExtraPath", saveExtraPath);
    log.LogDataBool("ArchiveOnly", archiveOnly);
    log.LogDataBool("IncludeHidden", includeHidden);
    log.LogDataBool("IncludeSystem", includeSystem);

    XString baseDir, relativeDir, filePattern, fullPath;
    bool isDirectory = false, isFile = false;
    parseFilePattern(pattern, false, baseDir, relativeDir, filePattern, fullPath, isDirectory, isFile, log);
    if (isFile || isDirectory) {
        if (isFile) {
            XString archivePath;
            _lvFilePath::CombineDirAndFilename(relativeDir, filePattern, archivePath);
            return addEntry(fullPath, archivePath, false, false) ? 1 : 0;
        }
        return addEntry(fullPath, relativeDir, true, false) ? 1 : 0;
    }

    _lvFileList2 lister;
    lister.put_Recurse(recurse);
    lister.put_ArchiveOnly(archiveOnly);
    lister.put_IncludeHidden(includeHidden);
    lister.put_IncludeSystem(includeSystem);
    lister.setBaseDir(baseDir);
    lister.setPattern(filePattern);
    m_spec.rebuildMustMatchArrays();
    // Zero is also the answer when the listing works but matches nothing; only the logged error
    // tells the two apart.
    if (!lister.addFiles(m_spec, nullptr, nullptr, log)) {
        log.LogError("Failed to add files, source directory may not exist.");
        return 0;
    }
    int added = 0;
    StringBuffer full, relative;
    for (lister.reset(); lister.hasMoreFiles(); lister.advanceFileListPosition()) {
        lister.getFullFilenameUtf8(full);
        lister.getRelativeFilenameUtf8(relative);
        XString diskPath, archivePath;
        diskPath.setFromSbUtf8(full);
        archivePath.setFromSbUtf8(relative);
        // When an entry cannot be added the loop stops, but the earlier ones stay in the list and
        // are counted in the result.
        if (!addEntry(diskPath, archivePath, lister.isDirectory(), false)) break;
        ++added;
    }
    return added;
}

int _lvFileList::appendFiles_2(XString& pattern, bool recurse, LogBase& log) {
    // Files are not filtered by attribute: hidden and system ones are included and the archive bit
    // is not required.
    return appendFilesEx_2(pattern, recurse, false, false, true, true, log);
}

// Walks the tree with its own stack of directory names instead of calling itself, so deep nesting
// does not use up the call stack. The totals are reset first and grow during the walk, which means
// they are partial whenever the answer is false.
bool _lvFileList::treeSize(XString& dir, bool recurse, FileMatchingSpec& matchSpec, int64_t& totalBytes, int& fileCount,
                           int& dirCount, _lvTreeSizeCb* cb, ProgressEvent* event, uint32_t heartbeatMs, bool& aborted,
                           LogBase& log) {
    LogContextExitor ctx(log, "treeSize");
    totalBytes = 0;
    fileCount = 0;
    dirCount = 0;
    aborted = false;
    const uint32_t startTick = Psdk::getTickCount();

    // The walk matches with a private copy of the specification, so rebuilding its arrays does not
    // alter the caller's object.
    _lvFileList scratch;
    scratch.m_spec.copyFileMatchingSpec(matchSpec);
    scratch.m_spec.rebuildMustMatchArrays();

    ExtPtrArraySb stack;
    // Owning the strings means an early return frees the directories still waiting.
    stack.setOwnsObjects(true);
    XString first;
    normaliseDir(dir.getUtf8(), first);
    if (!stack.appendString(first.getUtf8())) return false;

    TreeAbortPoll poll(event, heartbeatMs);
    XString all;
    all.setFromUtf8("*");
    // The last directory pushed is visited first: if "/a/" contributes "/a/b/" and then "/a/c/",
    // the walk takes "/a/c/" next.
    while (stack.getSize() != 0) {
        if (poll.aborted()) {
            aborted = true;
            return false;
        }
        StringBuffer* popped = static_cast<StringBuffer*>(stack.pop());
        XString current;
        current.setFromSbUtf8(*popped);
        // The pop handed the string over to this code, so it is freed once its text has been
        // copied.
        StringBuffer::deleteSb(popped);

        ExtPtrArraySb files;
        files.setOwnsObjects(true);
        // A directory whose files cannot be listed adds nothing, and the walk continues.
        if (_lvFileList2::getFilesInDirectory(current, all, scratch.m_spec, files, log)) {
            fileCount += files.getSize();
            for (int i = 0; i < files.getSize(); ++i) {
                bool ok = false;
                const int64_t size = FileSys::fileSizeUtf8_64(files.strAt(i), nullptr, ok);
                // A file whose size cannot be read still counts as a file. Three files of 100,
                // unreadable and 50 bytes add 3 to fileCount and 150 to totalBytes.
                if (ok) totalBytes += size;
            }
        }
        // Asked again here because reading the sizes of a large directory can take long.
        if (poll.aborted()) {
            aborted = true;
            return false;
        }
        // Called once for each directory, after its files are added up. A false answer ends the
        // walk with aborted still false, which separates it from an abort by the event.
        if (cb && !cb->_treeSize_cb(log)) return false;

        // Without recursion only the starting directory is on the stack, so this ends the walk and
        // dirCount stays 0.
        if (!recurse) continue;
        ExtPtrArraySb dirs;
        dirs.setOwnsObjects(true);
        if (!_lvFileList2::getDirsInDirectory(current, all, scratch.m_spec, dirs, log)) continue;
        // Counts the subdirectories found, not the starting directory itself.
        dirCount += dirs.getSize();
        for (int i = 0; i < dirs.getSize(); ++i) {
            XString sub;
            // Gives each pushed name the same form as the first one, with forward slashes and one
            // at the end.
            normaliseDir(dirs.strAt(i), sub);
            if (!stack.appendString(sub.getUtf8())) return false;
        }
    }
    log.LogElapsedMs("treeSize", startTick);
    return true;
}
