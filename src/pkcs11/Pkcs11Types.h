// The token module interface as the module's shared library exports it:
// the scalar types, the structures the component fills or reads, the
// constants it uses and the signature of each function it looks up by name.
//
// Every integer of the interface is the platform's unsigned long (64 bits
// on x86-64, 32 on i386) and the structures have the platform's natural
// alignment (one-byte packing on Windows, as its modules are built), so the
// declarations follow the C types, never fixed widths.
#pragma once

#ifdef _WIN32
#pragma pack(push, 1)
#endif

namespace p11 {

using CK_BYTE = unsigned char;
using CK_BBOOL = unsigned char;
using CK_ULONG = unsigned long;
using CK_RV = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_SESSION_HANDLE = CK_ULONG;
using CK_OBJECT_HANDLE = CK_ULONG;
using CK_MECHANISM_TYPE = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_FLAGS = CK_ULONG;
using CK_USER_TYPE = CK_ULONG;

struct CK_VERSION {
    CK_BYTE major;
    CK_BYTE minor;
};

struct CK_INFO {
    CK_VERSION cryptokiVersion;
    CK_BYTE manufacturerID[32];
    CK_FLAGS flags;
    CK_BYTE libraryDescription[32];
    CK_VERSION libraryVersion;
};

struct CK_SLOT_INFO {
    CK_BYTE slotDescription[64];
    CK_BYTE manufacturerID[32];
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
};

struct CK_TOKEN_INFO {
    CK_BYTE label[32];
    CK_BYTE manufacturerID[32];
    CK_BYTE model[16];
    CK_BYTE serialNumber[16];
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    CK_BYTE utcTime[16];
};

struct CK_MECHANISM_INFO {
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
};

struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    void* pValue;
    CK_ULONG ulValueLen;
};

struct CK_MECHANISM {
    CK_MECHANISM_TYPE mechanism;
    void* pParameter;
    CK_ULONG ulParameterLen;
};

struct CK_RSA_PKCS_PSS_PARAMS {
    CK_MECHANISM_TYPE hashAlg;
    CK_ULONG mgf;
    CK_ULONG sLen;
};

// Return values the component acts on.
constexpr CK_RV CKR_OK = 0x000;
constexpr CK_RV CKR_FUNCTION_FAILED = 0x006;
constexpr CK_RV CKR_ATTRIBUTE_TYPE_INVALID = 0x012;
constexpr CK_RV CKR_DATA_LEN_RANGE = 0x021;
constexpr CK_RV CKR_TOKEN_NOT_PRESENT = 0x0E0;
constexpr CK_RV CKR_TOKEN_NOT_RECOGNIZED = 0x0E1;
constexpr CK_RV CKR_USER_ALREADY_LOGGED_IN = 0x100;
constexpr CK_RV CKR_USER_NOT_LOGGED_IN = 0x101;
constexpr CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

// Session flags; bit 0 is the exclusive-session bit of early versions.
constexpr CK_FLAGS CKF_EXCLUSIVE_SESSION = 0x1;
constexpr CK_FLAGS CKF_RW_SESSION = 0x2;
constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x4;

// Slot flags.
constexpr CK_FLAGS CKF_TOKEN_PRESENT = 0x1;
constexpr CK_FLAGS CKF_REMOVABLE_DEVICE = 0x2;
constexpr CK_FLAGS CKF_HW_SLOT = 0x4;

constexpr CK_USER_TYPE CKU_SO = 0;
constexpr CK_USER_TYPE CKU_USER = 1;
constexpr CK_USER_TYPE CKU_CONTEXT_SPECIFIC = 2;

// Object classes, key and certificate types, attributes.
constexpr CK_ULONG CKO_CERTIFICATE = 1;
constexpr CK_ULONG CKO_PRIVATE_KEY = 3;
constexpr CK_ULONG CKK_RSA = 0;
constexpr CK_ULONG CKK_EC = 3;
constexpr CK_ULONG CKC_X_509 = 0;
constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x000;
constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x001;
constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x011;
constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_TYPE = 0x080;
constexpr CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
constexpr CK_ATTRIBUTE_TYPE CKA_SUBJECT = 0x101;
constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
constexpr CK_ATTRIBUTE_TYPE CKA_MODULUS = 0x120;

// Mechanisms.
constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS = 0x0001;
constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS_PSS = 0x000D;
constexpr CK_MECHANISM_TYPE CKM_DSA = 0x0011;
constexpr CK_MECHANISM_TYPE CKM_SHA_1 = 0x0220;
constexpr CK_MECHANISM_TYPE CKM_SHA256 = 0x0250;
constexpr CK_MECHANISM_TYPE CKM_SHA384 = 0x0260;
constexpr CK_MECHANISM_TYPE CKM_SHA512 = 0x0270;
constexpr CK_MECHANISM_TYPE CKM_SHA3_256 = 0x02B0;
constexpr CK_MECHANISM_TYPE CKM_SHA3_384 = 0x02C0;
constexpr CK_MECHANISM_TYPE CKM_SHA3_512 = 0x02D0;
constexpr CK_MECHANISM_TYPE CKM_ECDSA = 0x1041;

// Mask generation functions of RSA-PSS.
constexpr CK_ULONG CKG_MGF1_SHA1 = 1;
constexpr CK_ULONG CKG_MGF1_SHA256 = 2;
constexpr CK_ULONG CKG_MGF1_SHA384 = 3;
constexpr CK_ULONG CKG_MGF1_SHA512 = 4;
constexpr CK_ULONG CKG_MGF1_SHA3_256 = 7;
constexpr CK_ULONG CKG_MGF1_SHA3_384 = 8;
constexpr CK_ULONG CKG_MGF1_SHA3_512 = 9;

// C_Initialize's arguments: no mutex callbacks of ours, the module may use
// the system's own locks.
struct CK_C_INITIALIZE_ARGS {
    void* CreateMutex;
    void* DestroyMutex;
    void* LockMutex;
    void* UnlockMutex;
    CK_FLAGS flags;
    void* pReserved;
};
constexpr CK_FLAGS CKF_OS_LOCKING_OK = 0x2;

// The functions, by the names the module exports them under.
extern "C" {
using C_Initialize_t = CK_RV (*)(CK_C_INITIALIZE_ARGS*);
using C_Finalize_t = CK_RV (*)(void*);
using C_GetInfo_t = CK_RV (*)(CK_INFO*);
using C_GetSlotList_t = CK_RV (*)(CK_BBOOL, CK_SLOT_ID*, CK_ULONG*);
using C_GetSlotInfo_t = CK_RV (*)(CK_SLOT_ID, CK_SLOT_INFO*);
using C_GetTokenInfo_t = CK_RV (*)(CK_SLOT_ID, CK_TOKEN_INFO*);
using C_GetMechanismList_t = CK_RV (*)(CK_SLOT_ID, CK_MECHANISM_TYPE*, CK_ULONG*);
using C_GetMechanismInfo_t = CK_RV (*)(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO*);
using C_OpenSession_t = CK_RV (*)(CK_SLOT_ID, CK_FLAGS, void*, void*, CK_SESSION_HANDLE*);
using C_CloseSession_t = CK_RV (*)(CK_SESSION_HANDLE);
using C_Login_t = CK_RV (*)(CK_SESSION_HANDLE, CK_USER_TYPE, const CK_BYTE*, CK_ULONG);
using C_Logout_t = CK_RV (*)(CK_SESSION_HANDLE);
using C_SetPIN_t = CK_RV (*)(CK_SESSION_HANDLE, const CK_BYTE*, CK_ULONG, const CK_BYTE*, CK_ULONG);
using C_InitPIN_t = CK_RV (*)(CK_SESSION_HANDLE, const CK_BYTE*, CK_ULONG);
using C_InitToken_t = CK_RV (*)(CK_SLOT_ID, const CK_BYTE*, CK_ULONG, const CK_BYTE*);
using C_FindObjectsInit_t = CK_RV (*)(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG);
using C_FindObjects_t = CK_RV (*)(CK_SESSION_HANDLE, CK_OBJECT_HANDLE*, CK_ULONG, CK_ULONG*);
using C_FindObjectsFinal_t = CK_RV (*)(CK_SESSION_HANDLE);
using C_GetAttributeValue_t = CK_RV (*)(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE*, CK_ULONG);
using C_SignInit_t = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE);
using C_Sign_t = CK_RV (*)(CK_SESSION_HANDLE, const CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG*);
}

// The standard name of a return value; null for one outside the standard.
const char* returnValueName(CK_RV rv);

}  // namespace p11

#ifdef _WIN32
#pragma pack(pop)
#endif
