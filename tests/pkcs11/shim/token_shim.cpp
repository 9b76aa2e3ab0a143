// A token module for the tests that passes every call to the real module
// named by LV_SHIM_MODULE, except that it can answer the next signature
// with "user not logged in", as a token does whose login has lapsed (a card
// pulled and put back, a session timed out), and can fail to describe the
// slot LV_SHIM_FAIL_SLOT names.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "pkcs11/Pkcs11Types.h"

using namespace p11;

namespace {

bool g_lapseNextSign = false;

void* realModule() {
    static void* module = [] {
        const char* path = getenv("LV_SHIM_MODULE");
        return path ? dlopen(path, RTLD_NOW) : nullptr;
    }();
    return module;
}

template <class Fn>
Fn real(const char* name) {
    void* m = realModule();
    return reinterpret_cast<Fn>(m ? dlsym(m, name) : nullptr);
}

}  // namespace

#define LV_FORWARD(name, params, args)                                    \
    extern "C" __attribute__((visibility("default"))) CK_RV name params { \
        auto fn = real<name##_t>(#name);                                  \
        return fn ? fn args : CKR_FUNCTION_FAILED;                        \
    }

LV_FORWARD(C_Initialize, (CK_C_INITIALIZE_ARGS * a), (a))
LV_FORWARD(C_GetInfo, (CK_INFO * a), (a))
LV_FORWARD(C_GetSlotList, (CK_BBOOL a, CK_SLOT_ID* b, CK_ULONG* c), (a, b, c))
LV_FORWARD(C_Finalize, (void* a), (a))
LV_FORWARD(C_GetTokenInfo, (CK_SLOT_ID a, CK_TOKEN_INFO* b), (a, b))
LV_FORWARD(C_GetMechanismList, (CK_SLOT_ID a, CK_MECHANISM_TYPE* b, CK_ULONG* c), (a, b, c))
LV_FORWARD(C_GetMechanismInfo, (CK_SLOT_ID a, CK_MECHANISM_TYPE b, CK_MECHANISM_INFO* c), (a, b, c))
LV_FORWARD(C_OpenSession, (CK_SLOT_ID a, CK_FLAGS b, void* c, void* d, CK_SESSION_HANDLE* e), (a, b, c, d, e))
LV_FORWARD(C_CloseSession, (CK_SESSION_HANDLE a), (a))
LV_FORWARD(C_Login, (CK_SESSION_HANDLE a, CK_USER_TYPE b, const CK_BYTE* c, CK_ULONG d), (a, b, c, d))
LV_FORWARD(C_Logout, (CK_SESSION_HANDLE a), (a))
LV_FORWARD(C_FindObjectsInit, (CK_SESSION_HANDLE a, CK_ATTRIBUTE* b, CK_ULONG c), (a, b, c))
LV_FORWARD(C_FindObjects, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE* b, CK_ULONG c, CK_ULONG* d), (a, b, c, d))
LV_FORWARD(C_FindObjectsFinal, (CK_SESSION_HANDLE a), (a))
LV_FORWARD(C_GetAttributeValue, (CK_SESSION_HANDLE a, CK_OBJECT_HANDLE b, CK_ATTRIBUTE* c, CK_ULONG d), (a, b, c, d))
LV_FORWARD(C_Sign, (CK_SESSION_HANDLE a, const CK_BYTE* b, CK_ULONG c, CK_BYTE* d, CK_ULONG* e), (a, b, c, d, e))

extern "C" __attribute__((visibility("default"))) CK_RV C_SignInit(CK_SESSION_HANDLE a, CK_MECHANISM* b,
                                                                   CK_OBJECT_HANDLE c) {
    if (g_lapseNextSign) {
        g_lapseNextSign = false;
        return CKR_USER_NOT_LOGGED_IN;
    }
    auto fn = real<C_SignInit_t>("C_SignInit");
    return fn ? fn(a, b, c) : CKR_FUNCTION_FAILED;
}

// The test's switch: the next C_SignInit answers CKR_USER_NOT_LOGGED_IN.
extern "C" __attribute__((visibility("default"))) void lv_shim_lapse_next_sign() { g_lapseNextSign = true; }

extern "C" __attribute__((visibility("default"))) CK_RV C_GetSlotInfo(CK_SLOT_ID a, CK_SLOT_INFO* b) {
    const char* failing = getenv("LV_SHIM_FAIL_SLOT");
    if (failing && std::to_string(a) == failing) return CKR_FUNCTION_FAILED;
    auto fn = real<C_GetSlotInfo_t>("C_GetSlotInfo");
    return fn ? fn(a, b) : CKR_FUNCTION_FAILED;
}
