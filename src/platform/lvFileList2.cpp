#include "platform/lvFileList2.h"

#include <cstring>
#include <sys/stat.h>

#include "core/ExtPtrArrayXs.h"
#include "core/StringBuffer.h"
#include "core/lvQueue.h"
#include "core/lvStr.h"
#include "platform/FileMatchingRules.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "platform/lvFilePath.h"
#include "platform/lvFindFile.h"

namespace {

void drain(_lvQueue& queue) {
    while (LumvekObject* dir = queue.pop()) LumvekObject::deleteObject(dir);
}

}  // namespace

_lvFileList2::_lvFileList2()
    : m_baseDirSet(false), m_recurse(false), m_archiveOnly(false), m_includeHidden(true), m_includeSystem(true),
      m_directoriesOnly(false), m_position(0) {
    FileSys::getCurrentDir(m_baseDir);
    m_entries.setOwnsObjects(true);
}

void _lvFileList2::setBaseDir(XString& dir) {
    m_baseDir.copyFromX(dir);
    m_baseDirSet = true;
}

bool _lvFileList2::addFiles(FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, ProgressMonitor* pm,
                            LogBase& log) {
    return addFilesMax(0, matchSpec, excludedDirNames, pm, log);
}

bool _lvFileList2::addFilesMax(int, FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, ProgressMonitor*,
                               LogBase& log) {
    LogContextExitor ctx(log, "addFilesMax");
    if (m_pattern.isEmpty()) m_pattern.setFromUtf8("*.*");
    if (!m_baseDirSet) FileSys::getCurrentDir(m_baseDir);
    return traverse(matchSpec, excludedDirNames, log);
}

char _lvFileList2::entryKind(const char* dir, int listedKind, const char* name) {
    if (listedKind == lvDirStream::Directory) return 'd';
    if (listedKind == lvDirStream::Regular) return 'r';
    if (listedKind != lvDirStream::Unknown) return 0;
    // Without a type from the listing the entry itself is examined, not what
    // a link points to: links are left out either way, so no walk loops.
    StringBuffer path, used;
    _lvFilePath::CombineDirAndFilenameUtf8(dir, name, path);
    LvStatRecord st;
    int codePage = 0;
    if (Psdk::lv_lstat(path.getString(), &st, used, codePage) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return 'd';
    return S_ISREG(st.st_mode) ? 'r' : 0;
}

bool _lvFileList2::traverse(FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, LogBase& log) {
    LogContextExitor ctx(log, "addDirNonRecursive2");
    _lvQueue queue;
    StringBuffer* base = StringBuffer::createNewSB(m_baseDir.getUtf8());
    if (!base || !queue.push(base)) {
        StringBuffer::deleteSb(base);
        return false;
    }
    StringBuffer pattern(m_pattern.getUtf8());

    while (LumvekObject* popped = queue.pop()) {
        ObjectOwner ownDir(popped);
        const StringBuffer& dir = *static_cast<StringBuffer*>(popped);
        if (matchSpec.skipDirectory(dir, log) || isDirExcluded(excludedDirNames, matchSpec, dir.getString(), log))
            continue;

        lvDirStream stream;
        if (!stream.open(dir.getString())) {
            log.LogLastErrorOS();
            log.LogError("Failed to opendir");
            log.LogData("path", dir.getString());
            drain(queue);
            return false;
        }
        const char* onDisk = nullptr;
        lvDirStream::Kind listed;
        while (stream.next(onDisk, listed)) {
            const char* name = _lvFindFile::nameWithoutBom(onDisk);
            if (name[0] == '.' && !m_includeHidden) continue;
            const char kind = entryKind(dir.getString(), listed, name);
            if (!kind || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;

            bool listed;
            if (m_directoriesOnly)
                listed = kind == 'd';
            else if (kind == 'd')
                listed = m_recurse;
            else
                listed = (pattern.getSize() == 0 || wildcardMatch(name, pattern.getString(), false)) &&
                         !matchSpec.skipFile(StringBuffer(name), log);
            if (!listed) continue;

            StringBuffer path;
            _lvFilePath::CombineDirAndFilenameUtf8(dir.getString(), name, path);
            StringBuffer* item = StringBuffer::createNewSB();
            if (!item || !item->appendChar(kind) || !item->append(path) || !m_entries.appendSb(item)) {
                StringBuffer::deleteSb(item);
                drain(queue);
                return false;
            }
            if (kind == 'd' && m_recurse) {
                StringBuffer* sub = StringBuffer::createNewSB(path);
                if (!sub || !queue.push(sub)) {
                    StringBuffer::deleteSb(sub);
                    drain(queue);
                    return false;
                }
            }
        }
    }
    return true;
}

bool _lvFileList2::advanceFileListPosition() {
    ++m_position;
    return m_position < m_entries.getSize();
}

bool _lvFileList2::isDirectory() const {
    const StringBuffer* entry = current();
    return entry && entry->charAt(0) == 'd';
}

void _lvFileList2::getFullFilenameUtf8(StringBuffer& out) const {
    out.clear();
    if (const StringBuffer* entry = current()) out.append(entry->getString() + 1);
}

void _lvFileList2::getFilenameUtf8(StringBuffer& out) const {
    out.clear();
    const StringBuffer* entry = current();
    if (!entry) return;
    const char* path = entry->getString() + 1;
    const char* slash = strrchr(path, '/');
    out.append(slash ? slash + 1 : path);
}

void _lvFileList2::getRelativeFilenameUtf8(StringBuffer& out) {
    getFullFilenameUtf8(out);
    if (!m_baseDirSet) return;
    // Only the leading base is removed: the same text further down the
    // path (/data/x/data/y under /data) is part of the name.
    const StringBuffer& base = m_baseDir.getUtf8Sb();
    const unsigned n = base.getSize();
    if (n == 0 || !out.beginsWith(base.getString())) return;
    if (base.lastChar() != '/' && out.charAt(n) != '/' && out.getSize() != n) return;
    out.removeChunk(0, n);
    if (out.charAt(0) == '/') out.removeChunk(0, 1);
}

int64_t _lvFileList2::getFileSize64() const {
    const StringBuffer* entry = current();
    if (!entry) return 0;
    bool ok = false;
    const int64_t size = FileSys::fileSizeUtf8_64(entry->getString() + 1, nullptr, ok);
    return ok ? size : 0;
}

bool _lvFileList2::isDirExcluded(ExtPtrArrayXs* excludedDirNames, FileMatchingSpec& matchSpec, const char* dirPath,
                                 LogBase& log) {
    StringBuffer name(dirPath);
    name.stripDirectory();
    if (matchSpec.skipDirectory(name, log)) return true;
    if (!excludedDirNames) return false;
    const int n = excludedDirNames->getSize();
    for (int i = 0; i < n; ++i) {
        auto* excluded = static_cast<XString*>(excludedDirNames->elementAt(i));
        if (excluded && name.equalsIgnoreCase(excluded->getUtf8())) return true;
    }
    return false;
}

bool _lvFileList2::getFilesInDirectory(XString& dir, XString& pattern, FileMatchingSpec& matchSpec, ExtPtrArraySb& out,
                                       LogBase& log) {
    LogContextExitor ctx(log, "getFilesInDirectory");
    _lvFileList2 lister;
    lister.setBaseDir(dir);
    lister.setPattern(pattern);
    if (!lister.addFilesMax(0, matchSpec, nullptr, nullptr, log)) {
        log.LogError("Failed to add files.");
        return false;
    }
    for (int i = 0; i < lister.m_entries.getSize(); ++i) {
        const StringBuffer* entry = lister.m_entries.sbAt(i);
        if (entry && entry->charAt(0) != 'd') out.appendString(entry->getString() + 1);
    }
    if (out.getSize() != 0) out.sortSb(true);
    return true;
}

bool _lvFileList2::getDirsInDirectory(XString& dir, XString& pattern, FileMatchingSpec& matchSpec, ExtPtrArraySb& out,
                                      LogBase& log) {
    LogContextExitor ctx(log, "getDirsInDirectory");
    _lvFileList2 lister;
    lister.setBaseDir(dir);
    lister.setPattern(pattern);
    lister.put_DirectoriesOnly(true);
    if (!lister.addFilesMax(0, matchSpec, nullptr, nullptr, log)) return false;
    for (int i = 0; i < lister.m_entries.getSize(); ++i) {
        const StringBuffer* entry = lister.m_entries.sbAt(i);
        if (entry && entry->charAt(0) == 'd') out.appendString(entry->getString() + 1);
    }
    if (out.getSize() != 0) out.sortSb(true);
    return true;
}
