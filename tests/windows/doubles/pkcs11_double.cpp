// A token module that only initialises: copied into the system directory
// under the names of known vendors' modules, so that a scan finds it. The
// names listed in LV_TEST_P11_FAIL (';'-separated file names) fail their
// initialisation.
#include <windows.h>

#include <cstring>
#include <string>

#include "pkcs11/Pkcs11Types.h"

namespace {

HMODULE g_self = nullptr;

bool failing() {
    char path[MAX_PATH], list[1024];
    if (!GetModuleFileNameA(g_self, path, MAX_PATH)) return true;
    const char* base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    const DWORD n = GetEnvironmentVariableA("LV_TEST_P11_FAIL", list, sizeof list);
    if (n == 0 || n >= sizeof list) return false;
    const std::string all = std::string(";") + list + ";";
    return all.find(std::string(";") + base + ";") != std::string::npos;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = self;
    return TRUE;
}

__declspec(dllexport) unsigned long C_Initialize(void*) { return failing() ? 0x5 : 0; }  // CKR_GENERAL_ERROR

__declspec(dllexport) unsigned long C_Finalize(void*) { return 0; }

__declspec(dllexport) unsigned long C_GetInfo(p11::CK_INFO* info) {
    if (!info) return 0x7;  // CKR_ARGUMENTS_BAD
    memset(info, ' ', sizeof *info);
    info->cryptokiVersion = {2, 40};
    info->flags = 0;
    info->libraryVersion = {1, 0};
    memcpy(info->manufacturerID, "Lumvek Test", 11);
    return 0;
}

}  // extern "C"
