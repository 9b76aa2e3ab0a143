// Loading a shared library at run time and finding its functions: dlopen
// and dlsym, or on Windows LoadLibraryW and GetProcAddress.
#pragma once

class LogBase;

// The library at a UTF-8 path (a bare name is searched for the loader's
// way); null, with the loader's reason logged, on failure.
void* lvModuleLoad(const char* path, LogBase& log);
// Null when the module or the name is null or the name is not found.
void* lvModuleSymbol(void* module, const char* name);
void lvModuleUnload(void* module);
