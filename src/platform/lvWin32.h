// Helpers of the Windows forms of the platform layer: UTF-8 paths to the
// system's UTF-16 and back, and the system's error texts in the log.
#pragma once
#ifdef _WIN32

#include <string>

class LogBase;
class StringBuffer;

// The UTF-16 form of a UTF-8 text; false (out empty) for null or bad UTF-8.
bool lvToWide(const char* utf8, std::wstring& out);
// The UTF-16 path in long-path form ("\\?\" before an absolute drive or UNC
// path), so paths past 260 characters open too; false as lvToWide.
bool lvToWidePath(const char* utf8, std::wstring& out);
// Appends the UTF-8 form of a UTF-16 text.
void lvAppendUtf8(const wchar_t* wide, StringBuffer& out);
// Logs "WindowsErrorCode" and "WindowsError" for a GetLastError value.
void lvLogWindowsError(unsigned long code, LogBase& log);
// The same for the calling thread's last error.
void lvLogLastWindowsError(LogBase& log);
// Sets errno from a GetLastError value, for callers that read errno.
void lvErrnoFromWindows(unsigned long code);

#endif
