#include "windows/bind/SystemLibrary.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvWin32.h"

HMODULE SystemLibrary::module(LogBase& log) {
    std::call_once(m_once, [this] {
        m_module = LoadLibraryA(m_fileName);
        if (!m_module) m_error = GetLastError();
    });
    if (m_module) return m_module;
    lvLogWindowsError(m_error, log);
    StringBuffer text;
    text.append("Failed to load ");
    text.append(m_fileName);
    log.LogError(text.getString());
    return nullptr;
}

FARPROC SystemFunction::address(LogBase& log) {
    HMODULE module = m_library.module(log);
    if (!module) return nullptr;
    std::call_once(m_once, [this, module] {
        m_address = GetProcAddress(module, m_name);
        if (!m_address) m_error = GetLastError();
    });
    if (m_address) return m_address;
    lvLogWindowsError(m_error, log);
    StringBuffer text;
    text.append("Failed to find ");
    text.append(m_shownName);
    text.append(" function in ");
    text.append(m_library.fileName());
    log.LogError(text.getString());
    return nullptr;
}
