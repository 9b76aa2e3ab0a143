// CNG: ncrypt.dll (key storage providers and their keys) and bcrypt.dll
// (hashes and in-memory keys), bound on first use. Each library counts as
// missing when any of its functions is, so a caller never gets half a set;
// the reason is logged in every call that needs the library.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

class LogBase;

struct NcryptFunctions {
    decltype(&::NCryptDecrypt) decrypt;
    decltype(&::NCryptOpenKey) openKey;
    decltype(&::NCryptImportKey) importKey;
    decltype(&::NCryptCreatePersistedKey) createPersistedKey;
    decltype(&::NCryptFinalizeKey) finalizeKey;
    decltype(&::NCryptExportKey) exportKey;
    decltype(&::NCryptEnumKeys) enumKeys;
    decltype(&::NCryptFreeBuffer) freeBuffer;
    decltype(&::NCryptEnumStorageProviders) enumStorageProviders;
    decltype(&::NCryptOpenStorageProvider) openStorageProvider;
    decltype(&::NCryptSignHash) signHash;
    decltype(&::NCryptFreeObject) freeObject;
    decltype(&::NCryptSetProperty) setProperty;
    decltype(&::NCryptGetProperty) getProperty;
};

struct BcryptFunctions {
    decltype(&::BCryptGenerateKeyPair) generateKeyPair;
    decltype(&::BCryptFinalizeKeyPair) finalizeKeyPair;
    decltype(&::BCryptExportKey) exportKey;
    decltype(&::BCryptDestroyKey) destroyKey;
    decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithmProvider;
    decltype(&::BCryptOpenAlgorithmProvider) openAlgorithmProvider;
    decltype(&::BCryptGetProperty) getProperty;
    decltype(&::BCryptCreateHash) createHash;
    decltype(&::BCryptHashData) hashData;
    decltype(&::BCryptDestroyHash) destroyHash;
    decltype(&::BCryptFinishHash) finishHash;
};

// The bound functions, or null with "Failed to load ncrypt.dll" (and the
// system's reason) or "<name> function not found." logged.
const NcryptFunctions* loadNcryptDll(LogBase& log);
// The same for bcrypt.dll: "Failed to load bcrypt.dll" or "BCrypt
// function(s) not found.".
const BcryptFunctions* loadBcryptDll(LogBase& log);

#endif
