#include "platform/lvModule.h"

#include "core/LogBase.h"

#ifdef _WIN32
#include <string>
#include <windows.h>

#include "platform/lvWin32.h"

void* lvModuleLoad(const char* path, LogBase& log) {
    std::wstring wide;
    lvToWide(path, wide);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    HMODULE h = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (h) return reinterpret_cast<void*>(h);
    const DWORD err = GetLastError();
    log.LogError("LoadLibraryW failed.");
    lvLogWindowsError(err, log);
    log.LogData("dllFilename", path ? path : "");
    if (err == ERROR_BAD_EXE_FORMAT)
        log.LogError("The above error happens if you try to load a 64-bit DLL in a 32-bit app, or the reverse.");
    return nullptr;
}

void* lvModuleSymbol(void* module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void lvModuleUnload(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

#else
#include <dlfcn.h>

void* lvModuleLoad(const char* path, LogBase& log) {
    void* module = path ? dlopen(path, RTLD_NOW) : nullptr;
    if (module) return module;
    const char* why = dlerror();
    log.LogData("dlerror", why ? why : "");
    return nullptr;
}

void* lvModuleSymbol(void* module, const char* name) { return module && name ? dlsym(module, name) : nullptr; }

void lvModuleUnload(void* module) {
    if (module) dlclose(module);
}

#endif
