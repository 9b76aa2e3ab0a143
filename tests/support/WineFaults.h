// What wine does differently from Windows, for the few cases that test a
// behaviour wine lacks: they leave out that part under wine alone.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace lvtest {

inline bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Wine (8.0) hands a receive on a connection the peer reset an orderly end
// (0 bytes, SO_ERROR 0); only a later send fails with WSAECONNRESET. A test
// of how a reset is reported has nothing to observe there.
inline bool resetReadsAsEnd() { return underWine(); }

}  // namespace lvtest
