#include "platform/lvFindFile.h"

#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"

// With 32-bit inode numbers readdir stops early (EOVERFLOW) on file systems
// that hand out larger ones; the build defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8, "directory walks need 64-bit inodes");

DIR* _lvFindFile::openDirectoryStream(const char* path) {
    const int fd = Psdk::lv_open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) close(fd);
    return dir;
}

const char* _lvFindFile::nameWithoutBom(const char* name) {
    return strncmp(name, "\xEF\xBB\xBF", 3) == 0 ? name + 3 : name;
}

bool _lvFindFile::ffOpenDir2(XString& dirPath, LogBase& log) {
    m_positioned = false;
    ffCloseDir2();
    m_dirPath.copyFromX(dirPath);
    m_dir = openDirectoryStream(m_dirPath.getUtf8());
    if (!m_dir) {
        log.LogLastErrorOS();
        log.LogError("Failed to opendir");
        log.LogData("path", m_dirPath.getUtf8());
        return false;
    }
    advancePositionLinux(log);
    return true;
}

bool _lvFindFile::ffNextDirEntry2(bool&, LogBase& log) {
    m_positioned = false;
    if (!m_dir) {
        log.LogError("No directory stream open for readdir.");
        return false;
    }
    return advancePositionLinux(log);
}

void _lvFindFile::ffCloseDir2() {
    if (m_dir) closedir(m_dir);
    m_dir = nullptr;
    m_entry = nullptr;
    m_positioned = false;
}

bool _lvFindFile::entryPath(StringBuffer& out) {
    if (!m_entry) return false;
    out.append(m_dirPath.getUtf8());
    if (out.lastChar() != '/') out.appendChar('/');
    // The name as it is on disk: a byte-order mark is dropped only from the
    // name reported, or the entry could not be examined.
    out.append(m_entry->d_name);
    return true;
}

bool _lvFindFile::advancePositionLinux(LogBase&) {
    m_positioned = false;
    while ((m_entry = readdir(m_dir)) != nullptr) {
        if (m_entry->d_type == DT_DIR || m_entry->d_type == DT_REG) {
            m_isDirectory = m_entry->d_type == DT_DIR;
            m_positioned = true;
            return true;
        }
        if (m_entry->d_type != DT_UNKNOWN) continue;
        // The file system reports no type: the entry's path (links
        // followed) decides, and an entry that cannot be examined ends the
        // walk.
        StringBuffer path;
        entryPath(path);
        LvStatRecord st;
        if (Psdk::lv_stat(path.getString(), &st) != 0) {
            m_entry = nullptr;
            return false;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            m_isDirectory = S_ISDIR(st.st_mode);
            m_positioned = true;
            return true;
        }
    }
    return false;
}

void _lvFindFile::getFfFilename(XString& out, LogBase&) {
    out.clear();
    if (m_positioned && m_entry) out.setFromUtf8(nameWithoutBom(m_entry->d_name));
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
