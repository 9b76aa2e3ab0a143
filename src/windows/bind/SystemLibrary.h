// A system DLL and its functions bound on first use, so the library loads
// on systems where one is missing. The load and each look-up run once per
// process under a once-guard: threads binding at the same time see one
// result. A failure is kept for the life of the process, never retried, and
// logged with the system's reason in every call that needs what is missing.
// Nothing is ever unloaded.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <mutex>

class LogBase;

class SystemLibrary {
public:
    explicit constexpr SystemLibrary(const char* fileName) : m_fileName(fileName) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // The module, or null with "Failed to load <file>" logged.
    HMODULE module(LogBase& log);
    const char* fileName() const { return m_fileName; }

private:
    const char* m_fileName;
    std::once_flag m_once;
    HMODULE m_module = nullptr;
    DWORD m_error = 0;
};

class SystemFunction {
public:
    // shownName: the name the failure names, when not the exported one.
    constexpr SystemFunction(SystemLibrary& library, const char* name, const char* shownName = nullptr)
        : m_library(library), m_name(name), m_shownName(shownName ? shownName : name) {}
    SystemFunction(const SystemFunction&) = delete;
    SystemFunction& operator=(const SystemFunction&) = delete;

    // The function, or null with the library's failure or "Failed to find
    // <name> function in <file>" logged.
    template <typename Fn>
    Fn get(LogBase& log) {
        // Through a plain function-pointer type, the one cast between
        // function types that compilers do not warn about.
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address(log)));
    }
    const char* name() const { return m_name; }

private:
    FARPROC address(LogBase& log);

    SystemLibrary& m_library;
    const char* m_name;
    const char* m_shownName;
    std::once_flag m_once;
    FARPROC m_address = nullptr;
    DWORD m_error = 0;
};

#endif
