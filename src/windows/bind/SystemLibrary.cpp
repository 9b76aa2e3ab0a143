/*
 * Loads a system DLL and finds its exported functions on first use, logging the reason when either
 * is missing. A function asks its library for the module before its own look-up. Each error code
 * is stored beside the null result, because a later call, perhaps on another thread, cannot get it
 * from GetLastError.
 */
#include "windows/bind/SystemLibrary.h"

#include <initializer_list>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvWin32.h"

namespace {

// The system's reason, kept from the one attempt, and the error made of
// the parts.
void logFailure(DWORD error, std::initializer_list<const char*> parts, LogBase& log) {
    lvLogWindowsError(error, log);
    StringBuffer text;
    for (const char* part : parts) text.append(part);
    log.LogError(text.getString());
}

}  // namespace

HMODULE SystemLibrary::module(LogBase& log) {
    std::call_once(m_once, [this] {
        m_module = LoadLibraryA(m_fileName);
        if (!m_module) m_error = GetLastError();
    });
    if (!m_module) logFailure(m_error, {"Failed to load ", m_fileName}, log);
    return m_module;
}

FARPROC SystemFunction::address(LogBase& log) {
    HMODULE module = m_library.module(log);
    // The library has already logged its failure, and the look-up's once-guard stays unspent.
    if (!module) return nullptr;
    std::call_once(m_once, [this, module] {
        m_address = GetProcAddress(module, m_name);
        if (!m_address) m_error = GetLastError();
    });
    if (!m_address) logFailure(m_error, {"Failed to find ", m_shownName, " function in ", m_library.fileName()}, log);
    return m_address;
}
