// Work done through CNG: signing a ready hash with a
// key storage provider's key, that key's properties, and private keys
// imported to and exported from a provider by key name. Hash ids are the
// library's: 1 SHA-1, 7 SHA-256, 2 SHA-384, 3 SHA-512.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <ncrypt.h>

#include <string>
#include <vector>

#include "windows/keys/CngHash.h"
#include "windows/keys/KeyContainerInfo.h"

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;

// Signs the hash: RSA with PKCS#1 v1.5 or PSS (salt as long as the hash, or
// what the modulus leaves), or ECDSA and DSA when not isRsa. hashId 0 signs
// prepared digest data without a DigestInfo. The declared scheme is never
// changed on failure; a refused signature lists the installed storage
// providers in the log.
bool cngSignHash(NCRYPT_KEY_HANDLE key, bool isRsa, bool usePss, int hashId, int modulusBits, const unsigned char* hash,
                 uint32_t hashLen, DataBuffer& sig, LogBase& log);
// The same, giving the provider's last status (a card's SCARD_E_UNEXPECTED
// asks for the key to be opened anew).
bool cngSignHash(NCRYPT_KEY_HANDLE key, bool isRsa, bool usePss, int hashId, int modulusBits, const unsigned char* hash,
                 uint32_t hashLen, DataBuffer& sig, SECURITY_STATUS& status, LogBase& log);

// The CNG name of a hash id: 2 "SHA384", 3 "SHA512", 4 "MD2", 5 "MD5", 7
// "SHA256", 8 "MD4", any other "SHA1".
const wchar_t* cngHashAlgorithmName(int hashId);

// Decrypts one RSA block: padding 1 is PKCS#1 v1.5, any other OAEP with
// the hash id and label.
bool cngDecrypt(NCRYPT_KEY_HANDLE key, const unsigned char* in, uint32_t n, const unsigned char* label,
                uint32_t labelLen, int hashId, int padding, DataBuffer& out, LogBase& log);

// The key's "Algorithm Group" ("RSA", "ECDSA", ...).
bool cngGetKeyAlgorithmGroup(NCRYPT_KEY_HANDLE key, StringBuffer& out, LogBase& log);
struct CngExportPolicy {
    bool exportAllowed = false;
    bool plaintextExportAllowed = false;
    bool archiveOnce = false;
    bool plaintextArchiveOnce = false;
};
bool cngGetKeyExportPolicy(NCRYPT_KEY_HANDLE key, CngExportPolicy& policy, LogBase& log);

// The storage providers' names, in the system's order.
bool cngListStorageProviders(std::vector<std::string>& names, LogBase& log);

// Logs the names of the installed storage providers, as after a failed
// signature.
void listCngProvidersToLog(LogBase& log);

// Appends the keys the provider lists (the current user's) whose names
// are not in seen, adding each to seen. True once the provider opened,
// even when it holds no key.
bool cngAddKeyContainerNames(XString& provider, SeenContainerNames& seen, KeyContainerList& out, LogBase& log);

// Imports a PKCS#8 PrivateKeyInfo under the key name.
bool cngImportPrivateKey(XString& keyName, XString& provider, bool machineKeySet, bool silent, bool overwrite,
                         bool allowPlaintextExport, const DataBuffer& pkcs8, LogBase& log);
// Exports the named key as PKCS#8 encrypted with the password. Sets
// nonExportable when the key's policy forbids it.
bool cngExportPrivateKey(XString& keyName, XString& provider, bool machineKeySet, bool silent, XString& password,
                         DataBuffer& out, bool& nonExportable, LogBase& log);

#endif
