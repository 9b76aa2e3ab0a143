/*
 * Converts text between UTF-8 and the system's UTF-16, and turns Windows error codes into log
 * entries or errno values. Paths pass through lvToWide before lvToWidePath adjusts them, and
 * system error texts pass through lvAppendUtf8 on their way to the log. Outside Windows it
 * compiles to nothing.
 */
#ifdef _WIN32
#include "platform/lvWin32.h"

#include <cerrno>
#include <windows.h>

#include "core/LogBase.h"
#include "core/StringBuffer.h"

bool lvToWide(const char* utf8, std::wstring& out) {
    out.clear();
    if (!utf8) return false;
    if (!*utf8) return true;
    // The length of -1 makes n count the terminating NUL, and the flag makes bad UTF-8 fail
    // instead of being replaced.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &out[0], n) != n) {
        out.clear();
        return false;
    }
    // Drops the NUL that the call wrote: "abc" gives n = 4 and a size of 3.
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

bool lvToWidePath(const char* utf8, std::wstring& out) {
    if (!lvToWide(utf8, out)) return false;
    for (wchar_t& c : out) {
        // The system does not turn slashes round in a path with the "\\?\" prefix, so it is done
        // here.
        if (c == L'/') c = L'\\';
    }
    // Only a long absolute path needs the prefix, which also turns off the
    // system's clean-up of "." and ".." parts.
    if (out.size() < MAX_PATH - 12 || out.compare(0, 4, L"\\\\?\\") == 0) return true;
    if (out.size() > 2 && out[1] == L':' && out[2] == L'\\') {
        out.insert(0, L"\\\\?\\");
    } else if (out.compare(0, 2, L"\\\\") == 0) {
        // "\\server\share" becomes "\\?\UNC\server\share". A relative path matches neither branch
        // and stays without a prefix.
        out.replace(0, 2, L"\\\\?\\UNC\\");
    }
    return true;
}

void lvAppendUtf8(const wchar_t* wide, StringBuffer& out) {
    if (!wide || !*wide) return;
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return;
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    out.append(utf8.c_str());
}

void lvLogWindowsError(unsigned long code, LogBase& log) {
    log.LogDataUint32("WindowsErrorCode", static_cast<uint32_t>(code));
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    StringBuffer message;
    if (n && text) {
        lvAppendUtf8(text, message);
        message.trim2();
    }
    // FormatMessageW allocated the text, so it is freed here, after the conversion has copied it.
    if (text) LocalFree(text);
    log.LogData("WindowsError", message.getString());
}

// The code is fetched before any logging call can change it.
void lvLogLastWindowsError(LogBase& log) { lvLogWindowsError(GetLastError(), log); }

void lvErrnoFromWindows(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_NOT_ENOUGH_MEMORY: errno = ENOMEM; break;
        default: errno = EINVAL; break;
    }
}

#endif
