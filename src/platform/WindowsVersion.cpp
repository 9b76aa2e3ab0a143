/*
 * Reads the system version at construction; GetVersionExA needs the structure's size set first.
 */
#ifdef _WIN32
#include "platform/WindowsVersion.h"

#include <cstring>

WindowsVersion::WindowsVersion() {
    std::memset(&m_info, 0, sizeof m_info);
    m_info.dwOSVersionInfoSize = sizeof m_info;  // 148 bytes
    GetVersionExA(&m_info);
}

#endif
