// The Windows form of the path-taking file calls: the UTF-8 path becomes
// the system's UTF-16 (long-path form), so every name is found as it is
// spelt; a name that is not found is tried again cut at a stray carriage
// return. Files are opened in binary mode.
#ifdef _WIN32

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvFileTime.h"
#include "platform/Psdk.h"
#include "platform/lvWin32.h"

namespace {

// Runs attempt on the UTF-16 path, then, when that was not found, on the
// path cut at a carriage return.
template <class Attempt>
bool withRetries(const char* path, Attempt attempt) {
    std::wstring wide;
    if (!lvToWidePath(path, wide)) {
        errno = ENOENT;
        return false;
    }
    if (attempt(wide.c_str())) return true;
    // The system refuses a name holding a carriage return as invalid.
    if (errno != ENOENT && errno != EINVAL) return false;
    const size_t cr = wide.find(L'\r');
    if (cr == std::wstring::npos) return false;
    wide.resize(cr);
    return attempt(wide.c_str());
}

}  // namespace

FILE* Psdk::lv_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    std::wstring wmode;
    lvToWide(mode, wmode);
    if (wmode.find(L'b') == std::wstring::npos && wmode.find(L't') == std::wstring::npos) wmode += L'b';
    FILE* f = nullptr;
    const size_t exclusive = wmode.find(L'x');
    if (exclusive == std::wstring::npos) {
        withRetries(path, [&](const wchar_t* p) { return (f = _wfopen(p, wmode.c_str())) != nullptr; });
        return f;
    }
    // The system's C library ignores 'x': the file is created exclusively
    // first (failing with EEXIST when it exists), then given its stream.
    wmode.erase(exclusive, 1);
    const int fd =
        lv_open(path, _O_CREAT | _O_EXCL | (wmode.find(L'+') != std::wstring::npos ? _O_RDWR : _O_WRONLY), 0600);
    if (fd < 0) return nullptr;
    f = _wfdopen(fd, wmode.c_str());
    if (!f) _close(fd);
    return f;
}

int Psdk::lv_open(const char* path, int flags, int mode) {
    if (!path) return -1;
    int fd = -1;
    const int pmode = (mode & 0400 ? _S_IREAD : 0) | (mode & 0200 ? _S_IWRITE : 0);
    withRetries(path, [&](const wchar_t* p) { return (fd = _wopen(p, flags | _O_BINARY, pmode)) >= 0; });
    return fd;
}

namespace {

int64_t unixSecondsOf(const FILETIME& ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// The C library's stat, with the three times taken from the system's 64-bit
// file times: some C libraries keep only 32 bits of them. That stat finds no
// directory named with a trailing separator, so the separators go, but a
// root ("\\", "C:\\") keeps its own.
bool statWide(const wchar_t* path, LvStatRecord* st) {
    std::wstring name(path);
    const size_t spelt = name.size();
    while (name.size() > 1 && name.back() == L'\\' && name[name.size() - 2] != L':') name.pop_back();
    if (_wstat64(name.c_str(), st) != 0) return false;
    if (name.size() != spelt && !S_ISDIR(st->st_mode)) {
        errno = ENOTDIR;  // "file/" names no directory, as on POSIX
        return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
        st->st_atime = unixSecondsOf(data.ftLastAccessTime);
        st->st_mtime = unixSecondsOf(data.ftLastWriteTime);
        st->st_ctime = unixSecondsOf(data.ftCreationTime);
    }
    return true;
}

}  // namespace

int Psdk::lv_stat(const char* path, LvStatRecord* st) {
    if (!path || !st) return -1;
    return withRetries(path, [&](const wchar_t* p) { return statWide(p, st); }) ? 0 : -1;
}

int Psdk::lv_lstat(const char* path, LvStatRecord* st, StringBuffer& pathOut, int& codePageOut) {
    pathOut.clear();
    codePageOut = 0;
    if (lv_stat(path, st) != 0) return -1;
    pathOut.append(path);
    codePageOut = 65001;
    return 0;
}

int Psdk::lv_chmod(const char* path, unsigned mode) {
    if (!path) return -1;
    const int pmode = _S_IREAD | (mode & 0222 ? _S_IWRITE : 0);
    return withRetries(path, [&](const wchar_t* p) { return _wchmod(p, pmode) == 0; }) ? 0 : -1;
}

int Psdk::lv_utimes(const char* path, int64_t accessTime, int64_t modifyTime) {
    if (!path) return -1;
    return withRetries(path, [&](const wchar_t* p) { return lv_utimesW(p, accessTime, modifyTime) == 0; }) ? 0 : -1;
}

bool Psdk::lv_realpath(const char* path, XString& out) {
    out.clear();
    if (!path) return false;
    std::wstring full;
    const bool ok = withRetries(path, [&](const wchar_t* p) {
        const DWORD n = GetFullPathNameW(p, 0, nullptr, nullptr);
        if (n == 0) {
            lvErrnoFromWindows(GetLastError());
            return false;
        }
        full.assign(n, L'\0');
        const DWORD m = GetFullPathNameW(p, n, &full[0], nullptr);
        if (m == 0 || m >= n) return false;
        full.resize(m);
        // As realpath: the path must exist.
        if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
            lvErrnoFromWindows(GetLastError());
            return false;
        }
        return true;
    });
    if (!ok) return false;
    if (full.compare(0, 4, L"\\\\?\\") == 0) full.erase(0, 4);
    StringBuffer utf8;
    lvAppendUtf8(full.c_str(), utf8);
    return out.setFromUtf8(utf8.getString());
}

bool Psdk::lv_readlink(const char*, XString& out, LogBase& log) {
    out.clear();
    log.LogError("Reading a symbolic link's target is not available on Windows.");
    return false;
}

bool Psdk::lv_symlink(const char* target, const char* linkPath, LogBase& log) {
    if (!target || !linkPath) return false;
    std::wstring wtarget;
    if (!lvToWide(target, wtarget)) return false;
    for (wchar_t& c : wtarget) {
        if (c == L'/') c = L'\\';
    }
    const DWORD isDir = GetFileAttributesW(wtarget.c_str());
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (isDir != INVALID_FILE_ATTRIBUTES && (isDir & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0);
    DWORD err = 0;
    if (withRetries(linkPath, [&](const wchar_t* p) {
            if (CreateSymbolicLinkW(p, wtarget.c_str(), flags)) return true;
            err = GetLastError();
            lvErrnoFromWindows(err);
            return false;
        }))
        return true;
    lvLogWindowsError(err, log);
    return false;
}

int Psdk::lv_mkdir(const char* path, unsigned) {
    if (!path) return -1;
    return withRetries(path, [&](const wchar_t* p) { return _wmkdir(p) == 0; }) ? 0 : -1;
}

namespace {

// The volume and file index of a path's file (the stat record's inode
// number is 0 on Windows).
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring wide;
    if (!path || !lvToWidePath(path, wide)) return false;
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool Psdk::lv_sameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return fileIdentity(a, ia) && fileIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

#endif
