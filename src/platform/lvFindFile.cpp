#include "platform/lvFindFile.h"

#include <cstring>
#include <new>
#include <sys/stat.h>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"

const char* _lvFindFile::nameWithoutBom(const char* name) {
    return strncmp(name, "\xEF\xBB\xBF", 3) == 0 ? name + 3 : name;
}

bool _lvFindFile::ffOpenDir2(XString& dirPath, LogBase& log) {
    m_positioned = false;
    ffCloseDir2();
    m_dirPath.copyFromX(dirPath);
    if (!m_dir.open(m_dirPath.getUtf8())) {
        log.LogLastErrorOS();
        log.LogError("Failed to opendir");
        log.LogData("path", m_dirPath.getUtf8());
        return false;
    }
    advancePosition(log);
    return true;
}

bool _lvFindFile::ffNextDirEntry2(bool&, LogBase& log) {
    m_positioned = false;
    if (!m_dir.isOpen()) {
        log.LogError("No directory stream open for readdir.");
        return false;
    }
    return advancePosition(log);
}

void _lvFindFile::ffCloseDir2() {
    m_dir.close();
    m_entryName.clear();
    m_positioned = false;
}

bool _lvFindFile::entryPath(StringBuffer& out) {
    if (m_entryName.getSize() == 0) return false;
    out.append(m_dirPath.getUtf8());
    if (out.lastChar() != '/') out.appendChar('/');
    // The name as it is on disk: a byte-order mark is dropped only from the
    // name reported, or the entry could not be examined.
    out.append(m_entryName);
    return true;
}

bool _lvFindFile::advancePosition(LogBase&) {
    m_positioned = false;
    const char* name = nullptr;
    lvDirStream::Kind kind;
    while (m_dir.next(name, kind)) {
        m_entryName.setString(name);
        if (kind == lvDirStream::Directory || kind == lvDirStream::Regular) {
            m_isDirectory = kind == lvDirStream::Directory;
            m_positioned = true;
            return true;
        }
        if (kind != lvDirStream::Unknown) continue;
        // The file system reports no type: the entry's path (links
        // followed) decides, and an entry that cannot be examined ends the
        // walk.
        StringBuffer path;
        entryPath(path);
        LvStatRecord st;
        if (Psdk::lv_stat(path.getString(), &st) != 0) {
            m_entryName.clear();
            return false;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            m_isDirectory = S_ISDIR(st.st_mode);
            m_positioned = true;
            return true;
        }
    }
    m_entryName.clear();
    return false;
}

void _lvFindFile::getFfFilename(XString& out, LogBase&) {
    out.clear();
    if (m_positioned) out.setFromUtf8(nameWithoutBom(m_entryName.getString()));
}

int64_t _lvFindFile::getFileSize64() {
    StringBuffer path;
    if (!m_positioned || !entryPath(path)) return 0;
    LvStatRecord st;
    if (Psdk::lv_stat(path.getString(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void _lvFindFile::getLastWriteTime(LumvekFileTime& out) {
    StringBuffer path;
    if (!m_positioned || !entryPath(path)) return;
    LvStatRecord st;
    if (Psdk::lv_stat(path.getString(), &st) == 0) out.fromUnixTime64(static_cast<int64_t>(st.st_mtime));
}

_lvFileIterator* _lvFileIterator::createNewObject() { return new (std::nothrow) _lvFileIterator(); }

bool _lvFileIterator::openDirectory(XString& dirPath, LogBase& log) {
    XString path;
    path.copyFromX(dirPath);
    const char last = static_cast<char>(path.getUtf8Sb().lastChar());
    if (last != '/' && last != '\\') path.appendUtf8("/");
    return ffOpenDir2(path, log);
}
