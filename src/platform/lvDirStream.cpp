/*
 * Lists one directory through the find calls on Windows and through readdir elsewhere, behind the
 * same three methods. open drops any walk still in progress, next hands out one entry a call, and
 * close returns the members to their idle state, so one object can serve several directories in
 * turn. A null m_handle is that idle state: next then answers false and leaves errno as it was.
 */
#include "platform/lvDirStream.h"

#include <cerrno>

#ifdef _WIN32
#include <string>
#include <windows.h>

#include "platform/lvWin32.h"

bool lvDirStream::open(const char* path) {
    close();
    std::wstring pattern;
    if (!path || !lvToWidePath(path, pattern)) {
        errno = ENOENT;
        return false;
    }
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L"*.*";
    // Heap storage, because the entry that FindFirstFileW writes here must outlive this call until
    // next delivers it.
    auto* found = new WIN32_FIND_DATAW();
    HANDLE h = FindFirstFileW(pattern.c_str(), found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        delete found;
        // An empty directory still has "." and ".."; no file at all means
        // the directory is not there.
        lvErrnoFromWindows(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
        return false;
    }
    m_handle = h;
    m_found = found;
    // The find data already holds an entry. Without this mark the first next would call
    // FindNextFileW and lose it.
    m_pending = true;
    return true;
}

bool lvDirStream::next(const char*& name, Kind& kind) {
    if (!m_handle) return false;
    auto* found = static_cast<WIN32_FIND_DATAW*>(m_found);
    if (!m_pending && !FindNextFileW(static_cast<HANDLE>(m_handle), found)) {
        const DWORD err = GetLastError();
        if (err == ERROR_NO_MORE_FILES)
            errno = 0;
        else
            lvErrnoFromWindows(err);
        return false;
    }
    m_pending = false;
    m_name.clear();
    lvAppendUtf8(found->cFileName, m_name);
    name = m_name.getString();
    kind = (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Directory : Regular;
    return true;
}

void lvDirStream::close() {
    if (m_handle) FindClose(static_cast<HANDLE>(m_handle));
    delete static_cast<WIN32_FIND_DATAW*>(m_found);
    m_handle = nullptr;
    m_found = nullptr;
    m_pending = false;
}

#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Psdk.h"

// With 32-bit inode numbers readdir stops early (EOVERFLOW) on file systems
// that hand out larger ones; the build defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8, "directory walks need 64-bit inodes");

bool lvDirStream::open(const char* path) {
    close();
    const int fd = Psdk::lv_open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // ::close may overwrite errno, and the caller needs the code from fdopendir.
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    m_handle = dir;
    return true;
}

bool lvDirStream::next(const char*& name, Kind& kind) {
    if (!m_handle) return false;
    // readdir answers null both at the end and on an error, and sets errno only for the error.
    errno = 0;
    const struct dirent* e = readdir(static_cast<DIR*>(m_handle));
    if (!e) return false;
    name = e->d_name;
    switch (e->d_type) {
        case DT_DIR: kind = Directory; break;
        case DT_REG: kind = Regular; break;
        case DT_LNK: kind = Link; break;
        case DT_UNKNOWN: kind = Unknown; break;
        default: kind = Other; break;
    }
    return true;
}

void lvDirStream::close() {
    // closedir also closes the descriptor that fdopendir took over.
    if (m_handle) closedir(static_cast<DIR*>(m_handle));
    m_handle = nullptr;
}

#endif
