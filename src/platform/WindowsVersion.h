// The version of the running Windows system (Windows build only): made on
// the stack where a path needs to know whether the system is older than
// Windows 8, and discarded afterwards.
#pragma once
#ifdef _WIN32

#include <windows.h>

class WindowsVersion {
public:
    WindowsVersion();
    virtual ~WindowsVersion() {}

    // Vista and 7 (6.0, 6.1) and anything before them.
    bool isBeforeWindows8() const { return isBeforeWindows8(m_info.dwMajorVersion, m_info.dwMinorVersion); }
    static bool isBeforeWindows8(unsigned long major, unsigned long minor) {
        return major < 6 || (major == 6 && minor < 2);
    }

private:
    OSVERSIONINFOA m_info;
};

#endif
