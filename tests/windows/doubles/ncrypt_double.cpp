// The system's key storage library as far as a provider listing goes (the
// one wine has aborts when called): two storage providers, one of them a
// card vendor's. Every other function answers "not supported".
#include <windows.h>

#include <cstring>

namespace {

constexpr LONG kNotSupported = static_cast<LONG>(0x80090029);  // NTE_NOT_SUPPORTED

struct ProviderName {
    LPWSTR name;
    LPWSTR comment;
};

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI NCryptEnumStorageProviders(DWORD* count, ProviderName** list, DWORD) {
    static const wchar_t* const kNames[] = {L"Microsoft Software Key Storage Provider",
                                            L"SafeSign Key Storage Provider"};
    if (!count || !list) return static_cast<LONG>(0x80090027);  // NTE_INVALID_PARAMETER
    ProviderName* out = static_cast<ProviderName*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof kNames));
    if (!out) return static_cast<LONG>(0x8009000E);  // NTE_NO_MEMORY
    for (size_t i = 0; i < 2; ++i) out[i].name = const_cast<LPWSTR>(kNames[i]);
    *count = 2;
    *list = out;
    return 0;
}

__declspec(dllexport) LONG WINAPI NCryptFreeBuffer(PVOID p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
    return 0;
}

#define LV_UNSUPPORTED(name) \
    __declspec(dllexport) LONG WINAPI name() { return kNotSupported; }
LV_UNSUPPORTED(NCryptDecrypt)
LV_UNSUPPORTED(NCryptOpenKey)
LV_UNSUPPORTED(NCryptImportKey)
LV_UNSUPPORTED(NCryptCreatePersistedKey)
LV_UNSUPPORTED(NCryptFinalizeKey)
LV_UNSUPPORTED(NCryptExportKey)
LV_UNSUPPORTED(NCryptEnumKeys)
LV_UNSUPPORTED(NCryptOpenStorageProvider)
LV_UNSUPPORTED(NCryptSignHash)
LV_UNSUPPORTED(NCryptFreeObject)
LV_UNSUPPORTED(NCryptSetProperty)
LV_UNSUPPORTED(NCryptGetProperty)

}  // extern "C"
