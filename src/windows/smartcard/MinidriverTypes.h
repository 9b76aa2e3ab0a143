// The records and entry points of the Windows smart-card minidriver
// interface in its version 7 layout (the system headers carry only the
// older, shorter table). 32-bit Windows: every pointer and DWORD is four
// bytes, so the card data record is 252 bytes.
#pragma once
#ifdef _WIN32

#include <windows.h>

namespace md {

using PIN_ID = DWORD;
using SCARDCONTEXT = ULONG_PTR;
using SCARDHANDLE = ULONG_PTR;
using PIN_SET = DWORD;

// Names the layout of CARD_DATA below. It may rise only together with new fields at the end of
// that record, because a minidriver takes the version as its licence to use the later slots.
constexpr DWORD kCardDataVersion = 7;
constexpr DWORD kCreateContainerKeyGen = 1;
constexpr DWORD kCreateContainerKeyImport = 2;
constexpr DWORD kPinChangeFlagChangePin = 2;
// One bit each, so several paddings fit in one mask: PKCS #1 and PSS together are 2 | 4 = 6.
constexpr DWORD kPaddingNone = 1;
constexpr DWORD kPaddingPkcs1 = 2;
constexpr DWORD kPaddingPss = 4;

// The entry points return plain Win32 codes as well as smart-card codes of the 0x8010xxxx range.
// The latter have the top bit set, so compare them as DWORD; held in a signed LONG they are
// negative.
constexpr DWORD kErrBadCommand = 22;   // ERROR_BAD_COMMAND
constexpr DWORD kErrInvalidData = 13;  // ERROR_INVALID_DATA
constexpr DWORD kWrongChv = 0x8010006B;
constexpr DWORD kChvBlocked = 0x8010006C;
constexpr DWORD kCardNotAuthenticated = 0x8010006A;
constexpr DWORD kFileNotFound = 0x80100024;

// Input and output of one signing call. On 32-bit the single byte bContainerIndex is padded to
// four, which makes eleven fields of four bytes, 44 in all.
struct CARD_SIGNING_INFO {
    DWORD dwVersion;
    BYTE bContainerIndex;
    DWORD dwKeySpec;
    DWORD dwSigningFlags;
    DWORD aiHashAlg;
    PBYTE pbData;
    DWORD cbData;
    // Allocated by the minidriver through the caller's pfnCspAlloc, so the caller has to release
    // it with the matching free function.
    PBYTE pbSignedData;
    DWORD cbSignedData;
    // Untyped because the structure behind it depends on dwPaddingType: PKCS #1 and PSS take
    // different records.
    LPVOID pPaddingInfo;
    DWORD dwPaddingType;
};

// A container can hold a signature key and a key exchange key side by side; a zero length means
// that there is no such key.
struct CONTAINER_INFO {
    DWORD dwVersion;
    DWORD dwReserved;
    DWORD cbSigPublicKey;
    PBYTE pbSigPublicKey;
    DWORD cbKeyExPublicKey;
    PBYTE pbKeyExPublicKey;
};

struct CARD_FREE_SPACE_INFO {
    DWORD dwVersion;
    DWORD dwBytesAvailable;
    DWORD dwKeyContainersAvailable;
    DWORD dwMaxKeyContainers;
};

struct CARD_CAPABILITIES {
    DWORD dwVersion;
    BOOL fCertificateCompression;
    BOOL fKeyGen;
};

// Valid lengths run from the minimum to the maximum in steps of the increment: 1024, 4096 and 1024
// allow 1024, 2048, 3072 and 4096 bits.
struct CARD_KEY_SIZES {
    DWORD dwVersion;
    DWORD dwMinimumBitlen;
    DWORD dwDefaultBitlen;
    DWORD dwMaximumBitlen;
    DWORD dwIncrementalBitlen;
};

struct PIN_INFO {
    DWORD dwVersion;
    DWORD PinType;
    DWORD PinPurpose;
    // A PIN_SET has one bit per PIN id, unlike a PIN_ID, which is the number itself: id 1 is the
    // value 2, id 2 the value 4.
    PIN_SET dwChangePermission;
    PIN_SET dwUnblockPermission;
    DWORD cachePolicyVersion;
    DWORD cachePolicyType;
    DWORD cachePolicyInfo;
    DWORD dwFlags;
};

// Declared ahead because the function types take a pointer to the record, and the record in turn
// holds those types.
struct CARD_DATA;
using PCARD_DATA = CARD_DATA*;

using FnAlloc = LPVOID(WINAPI*)(SIZE_T);
using FnReAlloc = LPVOID(WINAPI*)(LPVOID, SIZE_T);
using FnFree = void(WINAPI*)(LPVOID);
using FnCacheAdd = DWORD(WINAPI*)(PVOID, LPWSTR, DWORD, PBYTE, DWORD);
using FnCacheLookup = DWORD(WINAPI*)(PVOID, LPWSTR, DWORD, PBYTE*, PDWORD);
using FnCacheDelete = DWORD(WINAPI*)(PVOID, LPWSTR, DWORD);
using FnPadData = DWORD(WINAPI*)(CARD_SIGNING_INFO*, DWORD, DWORD*, PBYTE*);
using FnUnpadData = DWORD(WINAPI*)(PVOID, DWORD, DWORD*, PBYTE*);

using FnDeleteContext = DWORD(WINAPI*)(PCARD_DATA);
using FnDeleteContainer = DWORD(WINAPI*)(PCARD_DATA, BYTE, DWORD);
using FnCreateContainer = DWORD(WINAPI*)(PCARD_DATA, BYTE, DWORD, DWORD, DWORD, PBYTE);
using FnGetContainerInfo = DWORD(WINAPI*)(PCARD_DATA, BYTE, DWORD, CONTAINER_INFO*);
using FnAuthenticatePin = DWORD(WINAPI*)(PCARD_DATA, LPWSTR, PBYTE, DWORD, PDWORD);
using FnCreateFile = DWORD(WINAPI*)(PCARD_DATA, LPSTR, LPSTR, DWORD, DWORD);
using FnReadFile = DWORD(WINAPI*)(PCARD_DATA, LPSTR, LPSTR, DWORD, PBYTE*, PDWORD);
using FnWriteFile = DWORD(WINAPI*)(PCARD_DATA, LPSTR, LPSTR, DWORD, PBYTE, DWORD);
using FnDeleteFile = DWORD(WINAPI*)(PCARD_DATA, LPSTR, LPSTR, DWORD);
using FnEnumFiles = DWORD(WINAPI*)(PCARD_DATA, LPSTR, LPSTR*, LPDWORD, DWORD);
using FnQueryFreeSpace = DWORD(WINAPI*)(PCARD_DATA, DWORD, CARD_FREE_SPACE_INFO*);
using FnSignData = DWORD(WINAPI*)(PCARD_DATA, CARD_SIGNING_INFO*);
using FnAuthenticateEx = DWORD(WINAPI*)(PCARD_DATA, PIN_ID, DWORD, PBYTE, DWORD, PBYTE*, PDWORD, PDWORD);
using FnChangeAuthenticatorEx = DWORD(WINAPI*)(PCARD_DATA, DWORD, PIN_ID, PBYTE, DWORD, PIN_ID, PBYTE, DWORD, DWORD,
                                               PDWORD);
using FnDeauthenticateEx = DWORD(WINAPI*)(PCARD_DATA, PIN_SET, DWORD);
using FnGetProperty = DWORD(WINAPI*)(PCARD_DATA, LPCWSTR, PBYTE, DWORD, PDWORD, DWORD);
using FnCreateContainerEx = DWORD(WINAPI*)(PCARD_DATA, BYTE, DWORD, DWORD, DWORD, PBYTE, PIN_ID);
using FnAcquireContext = DWORD(WINAPI*)(PCARD_DATA, DWORD);

// Shared by both sides and read by position: the caller fills the callbacks and card handles, the
// minidriver its pfnCard entries. Reordering or removing a field makes calls land in the wrong
// function.
struct CARD_DATA {
    DWORD dwVersion;
    PBYTE pbAtr;
    DWORD cbAtr;
    LPWSTR pwszCardName;
    FnAlloc pfnCspAlloc;
    FnReAlloc pfnCspReAlloc;
    FnFree pfnCspFree;
    FnCacheAdd pfnCspCacheAddFile;
    FnCacheLookup pfnCspCacheLookupFile;
    FnCacheDelete pfnCspCacheDeleteFile;
    // Comes back as the first argument of the three cache callbacks.
    PVOID pvCacheContext;
    FnPadData pfnCspPadData;
    SCARDCONTEXT hSCardCtx;
    SCARDHANDLE hScard;
    PVOID pvVendorSpecific;
    FnDeleteContext pfnCardDeleteContext;
    PVOID pfnCardQueryCapabilities;
    FnDeleteContainer pfnCardDeleteContainer;
    FnCreateContainer pfnCardCreateContainer;
    FnGetContainerInfo pfnCardGetContainerInfo;
    FnAuthenticatePin pfnCardAuthenticatePin;
    PVOID pfnCardGetChallenge;
    PVOID pfnCardAuthenticateChallenge;
    PVOID pfnCardUnblockPin;
    PVOID pfnCardChangeAuthenticator;
    PVOID pfnCardDeauthenticate;
    PVOID pfnCardCreateDirectory;
    PVOID pfnCardDeleteDirectory;
    // Keeps its place only; without these two slots pfnCardCreateFile and everything after it
    // would move by eight bytes.
    PVOID pvUnused3;
    PVOID pvUnused4;
    FnCreateFile pfnCardCreateFile;
    FnReadFile pfnCardReadFile;
    FnWriteFile pfnCardWriteFile;
    FnDeleteFile pfnCardDeleteFile;
    FnEnumFiles pfnCardEnumFiles;
    PVOID pfnCardGetFileInfo;
    FnQueryFreeSpace pfnCardQueryFreeSpace;
    PVOID pfnCardQueryKeySizes;
    FnSignData pfnCardSignData;
    PVOID pfnCardRSADecrypt;
    PVOID pfnCardConstructDHAgreement;
    // version 5
    PVOID pfnCardDeriveKey;
    PVOID pfnCardDestroyDHAgreement;
    PVOID pfnCspGetDHAgreement;
    // version 6
    PVOID pfnCardGetChallengeEx;
    FnAuthenticateEx pfnCardAuthenticateEx;
    FnChangeAuthenticatorEx pfnCardChangeAuthenticatorEx;
    FnDeauthenticateEx pfnCardDeauthenticateEx;
    PVOID pfnCardGetContainerProperty;
    PVOID pfnCardSetContainerProperty;
    FnGetProperty pfnCardGetProperty;
    PVOID pfnCardSetProperty;
    // version 7
    FnUnpadData pfnCspUnpadData;
    PVOID pfnMDImportSessionKey;
    PVOID pfnMDEncryptData;
    PVOID pfnCardImportSessionKey;
    PVOID pfnCardGetSharedKeyHandle;
    PVOID pfnCardGetAlgorithmProperty;
    PVOID pfnCardGetKeyProperty;
    PVOID pfnCardSetKeyProperty;
    PVOID pfnCardDestroyKey;
    PVOID pfnCardProcessEncryptedData;
    FnCreateContainerEx pfnCardCreateContainerEx;
};

// The pointer test lets 64-bit builds pass, where the sizes differ.
static_assert(sizeof(void*) != 4 || sizeof(CARD_DATA) == 252, "the version 7 card data record is 252 bytes");
static_assert(sizeof(void*) != 4 || sizeof(CARD_SIGNING_INFO) == 44, "the signing record is 44 bytes");
// Nine DWORDs and no pointer, so this size holds on 64-bit too.
static_assert(sizeof(PIN_INFO) == 36, "the PIN information record is 36 bytes");

}  // namespace md

#endif
