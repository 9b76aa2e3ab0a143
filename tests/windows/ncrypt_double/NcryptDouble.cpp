// A test ncrypt.dll: the key storage calls the library makes, over a store
// of files (DoubleStore.h) holding PKCS#8 keys, with real RSA and ECDSA
// signatures, RSA decryption, card PINs and real PKCS#8 encryption (the
// library's own key code). It
// stands in for what wine lacks (provider and key enumeration, opening and
// exporting persisted keys). Every handle and buffer it gives out is
// counted, so a test can check that the caller freed them all
// (LvNcryptDoubleOutstanding).
#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DoubleStore.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "pubkey/Asn1.h"
#include "pubkey/EccKey.h"
#include "pubkey/Rsa2.h"

namespace {

struct Provider {
    std::string dir;
};

struct Key {
    Key(const std::string& dir, const std::string& keyName, bool machineKey)
        : providerDir(dir), name(keyName), machine(machineKey) {}
    std::string providerDir;
    std::string name;
    bool machine = false;
    bool finalized = false;
    bool overwrite = false;
    uint32_t policy = 0;
    std::string pkcs8;
    // The card's PIN (DoubleStore.h's PIN file) and whether it was given.
    std::string pin;
    bool hasPin = false;
    bool pinGiven = false;
};

struct EnumState {
    std::vector<std::string> names;
    size_t next = 0;
};

std::mutex g_lock;
int g_pinAttempts = 0;
std::map<void*, int> g_live;  // handle or buffer -> 1 provider, 2 key, 3 enum state, 4 buffer

template <typename T>
T* live(ULONG_PTR handle, int kind) {
    const auto it = g_live.find(reinterpret_cast<void*>(handle));
    return it != g_live.end() && it->second == kind ? reinterpret_cast<T*>(handle) : nullptr;
}

// Names cross here with the system's converters: the library's need the
// hooks its shared form registers.
std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string storeRoot() {
    char buf[1024];
    const DWORD n = GetEnvironmentVariableA(ncryptdouble::kStoreVariable, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::vector<std::string> listDir(const std::string& dir, bool directories) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const bool isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::string name = found.cFileName;
        if (name != "." && name != ".." && isDir == directories) out.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

std::string keySetDir(const std::string& providerDir, bool machine) {
    return providerDir + (machine ? "\\machine" : "\\user");
}

bool readFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

bool writeKey(const Key& k) {
    CreateDirectoryA(keySetDir(k.providerDir, k.machine).c_str(), nullptr);
    const std::string path = keySetDir(k.providerDir, k.machine) + "\\" + ncryptdouble::keyFileName(k.name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::string bytes = ncryptdouble::keyFileBytes(k.policy, k.pkcs8);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool keyExists(const Key& k) {
    std::string bytes;
    return readFile(keySetDir(k.providerDir, k.machine) + "\\" + ncryptdouble::keyFileName(k.name), bytes);
}

bool loadKey(const std::string& pkcs8, _lvPublicKey& key) {
    LogNull quiet;
    DataBuffer der;
    der.append(pkcs8.data(), static_cast<unsigned>(pkcs8.size()));
    return key.loadAnyDer(der, quiet) && key.isPrivateKey() && (key.isRsa() || key.isEcc());
}

// The CNG algorithm id and group of a key.
std::wstring algId(_lvPublicKey& key, bool group) {
    if (key.isRsa()) return L"RSA";
    if (group) return L"ECDSA";
    switch (key.getBitLength()) {
        case 256: return L"ECDSA_P256";
        case 384: return L"ECDSA_P384";
        default: return L"ECDSA_P521";
    }
}

// Copies bytes out the CNG way: the size alone without a buffer.
SECURITY_STATUS giveBytes(const void* p, DWORD n, PBYTE out, DWORD cb, DWORD* result) {
    if (!result) return NTE_INVALID_PARAMETER;
    *result = n;
    if (!out) return ERROR_SUCCESS;
    if (cb < n) return NTE_BUFFER_TOO_SMALL;
    std::memcpy(out, p, n);
    return ERROR_SUCCESS;
}

const NCryptBuffer* findBuffer(const NCryptBufferDesc* params, ULONG type) {
    if (!params) return nullptr;
    for (ULONG i = 0; i < params->cBuffers; ++i)
        if (params->pBuffers[i].BufferType == type) return &params->pBuffers[i];
    return nullptr;
}

int hashIdOf(LPCWSTR name) {
    if (!name) return 0;
    const std::wstring n = name;
    return n == L"SHA1" ? 1 : n == L"SHA256" ? 7 : n == L"SHA384" ? 2 : n == L"SHA512" ? 3 : -1;
}

unsigned hashLength(int id) { return id == 1 ? 20 : id == 7 ? 32 : id == 2 ? 48 : id == 3 ? 64 : 0; }

class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

// PKCS#8 encrypted under the PKCS #12 PBE the parameters name.
SECURITY_STATUS encryptPkcs8(const Key& k, const NCryptBufferDesc* params, DataBuffer& out) {
    const NCryptBuffer* oid = findBuffer(params, NCRYPTBUFFER_PKCS_ALG_OID);
    const NCryptBuffer* param = findBuffer(params, NCRYPTBUFFER_PKCS_ALG_PARAM);
    const NCryptBuffer* secret = findBuffer(params, NCRYPTBUFFER_PKCS_SECRET);
    if (!oid || !param || !secret || param->cbBuffer < 8 || secret->cbBuffer < 2) return NTE_INVALID_PARAMETER;
    const std::string oidText(static_cast<const char*>(oid->pvBuffer),
                              strnlen(static_cast<const char*>(oid->pvBuffer), oid->cbBuffer));
    if (oidText != "1.2.840.113549.1.12.1.3") return NTE_NOT_SUPPORTED;
    const unsigned char* p = static_cast<const unsigned char*>(param->pvBuffer);
    const uint32_t iterations = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    const uint32_t saltLen = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
    if (saltLen > param->cbBuffer - 8 || iterations == 0) return NTE_INVALID_PARAMETER;
    DataBuffer salt, plain, encrypted;
    salt.append(p + 8, saltLen);
    plain.append(k.pkcs8.data(), static_cast<unsigned>(k.pkcs8.size()));
    XString password;
    password.setSecureX(true);
    password.appendUtf16N_le(static_cast<const unsigned char*>(secret->pvBuffer), secret->cbBuffer / 2 - 1);
    LogNull quiet;
    Asn1Owner seq(Asn1::newSequence());
    Asn1* alg = Pkcs8::newPkcs12PbeAlgId(oidText.c_str(), salt, static_cast<int>(iterations));
    const bool ok = alg && seq && seq->AppendPart(alg) && Pkcs8::pbeEncrypt(*alg, plain, password, encrypted, quiet) &&
                    seq->appendOctet(encrypted.getData2(), encrypted.getSize()) && seq->EncodeToDer(out, false, quiet);
    return ok ? ERROR_SUCCESS : NTE_FAIL;
}

SECURITY_STATUS sign(const Key& k, const void* padding, const BYTE* hash, DWORD hashLen, DWORD flags, DataBuffer& sig) {
    _lvPublicKey key;
    if (!loadKey(k.pkcs8, key)) return NTE_BAD_KEY;
    LogNull quiet;
    if (key.isEcc()) {
        SystemRandom rng;
        return key.getEccKey_careful()->eccSignHash(hash, hashLen, rng, false, sig, quiet) ? ERROR_SUCCESS : NTE_FAIL;
    }
    int hashId, pad, salt = 0;
    if (flags & BCRYPT_PAD_PSS) {
        const BCRYPT_PSS_PADDING_INFO* info = static_cast<const BCRYPT_PSS_PADDING_INFO*>(padding);
        if (!info) return NTE_INVALID_PARAMETER;
        hashId = hashIdOf(info->pszAlgId);
        salt = static_cast<int>(info->cbSalt);
        pad = 3;
    } else if (flags & BCRYPT_PAD_PKCS1) {
        const BCRYPT_PKCS1_PADDING_INFO* info = static_cast<const BCRYPT_PKCS1_PADDING_INFO*>(padding);
        hashId = hashIdOf(info ? info->pszAlgId : nullptr);
        pad = 1;
    } else {
        return NTE_INVALID_PARAMETER;
    }
    if (hashId < 0 || (hashId > 0 && hashLength(hashId) != hashLen)) return NTE_INVALID_PARAMETER;
    return Rsa2::padAndSignHash(hash, hashLen, pad, hashId, salt, *key.getRsaKey_careful(), 1, false, sig, quiet)
               ? ERROR_SUCCESS
               : NTE_FAIL;
}

// A key guarded by a PIN works only once the PIN was set on it.
SECURITY_STATUS pinRefusal(const Key& k) { return k.hasPin && !k.pinGiven ? SCARD_W_CARD_NOT_AUTHENTICATED : 0; }
// Smart-card providers (defined at the end): the card's certificate store.
SECURITY_STATUS providerProperty(const Provider& p, LPCWSTR property, PBYTE out, DWORD cb, DWORD* result);

}  // namespace

#define DOUBLE_EXPORT extern "C" __declspec(dllexport)

DOUBLE_EXPORT int LvNcryptDoubleOutstanding() {
    std::lock_guard<std::mutex> lock(g_lock);
    return static_cast<int>(g_live.size());
}

// How many times a PIN was set on any key.
DOUBLE_EXPORT int LvNcryptDoublePinAttempts() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_pinAttempts;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptEnumStorageProviders(DWORD* count, NCryptProviderName** list, DWORD) {
    if (!count || !list) return NTE_INVALID_PARAMETER;
    const std::string root = storeRoot();
    if (root.empty()) return NTE_PROV_DLL_NOT_FOUND;
    std::vector<std::wstring> names;
    for (const std::string& dir : listDir(root, true)) names.push_back(wide(dir));
    // One block: the records, then the names they point to.
    size_t size = names.size() * sizeof(NCryptProviderName);
    for (const std::wstring& n : names) size += (n.size() + 1) * sizeof(wchar_t);
    unsigned char* block = static_cast<unsigned char*>(std::calloc(1, size ? size : 1));
    if (!block) return NTE_NO_MEMORY;
    NCryptProviderName* records = reinterpret_cast<NCryptProviderName*>(block);
    wchar_t* text = reinterpret_cast<wchar_t*>(block + names.size() * sizeof(NCryptProviderName));
    for (size_t i = 0; i < names.size(); ++i) {
        std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * sizeof(wchar_t));
        records[i].pszName = text;
        text += names[i].size() + 1;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_live[block] = 4;
    *count = static_cast<DWORD>(names.size());
    *list = records;
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptOpenStorageProvider(NCRYPT_PROV_HANDLE* out, LPCWSTR name, DWORD) {
    if (!out || !name) return NTE_INVALID_PARAMETER;
    const std::string root = storeRoot();
    const std::string wanted = utf8(name);
    const std::vector<std::string> providers = listDir(root, true);
    if (root.empty() || std::find(providers.begin(), providers.end(), wanted) == providers.end())
        return NTE_PROV_DLL_NOT_FOUND;
    Provider* p = new Provider{root + "\\" + wanted};
    std::lock_guard<std::mutex> lock(g_lock);
    g_live[p] = 1;
    *out = reinterpret_cast<NCRYPT_PROV_HANDLE>(p);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptEnumKeys(NCRYPT_PROV_HANDLE prov, LPCWSTR, NCryptKeyName** out, PVOID* state,
                                                    DWORD flags) {
    if (!out || !state) return NTE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    Provider* p = live<Provider>(prov, 1);
    if (!p) return NTE_INVALID_HANDLE;
    const bool machine = (flags & NCRYPT_MACHINE_KEY_FLAG) != 0;
    EnumState* s = static_cast<EnumState*>(*state);
    if (!s) {
        s = new EnumState;
        for (const std::string& file : listDir(keySetDir(p->dir, machine), false)) {
            std::string name;
            if (ncryptdouble::keyNameOfFile(file, name)) s->names.push_back(name);
        }
        g_live[s] = 3;
        *state = s;
    } else if (!live<EnumState>(reinterpret_cast<ULONG_PTR>(s), 3)) {
        return NTE_INVALID_PARAMETER;
    }
    while (s->next < s->names.size()) {
        Key k(p->dir, s->names[s->next++], machine);
        std::string bytes;
        _lvPublicKey key;
        if (!readFile(keySetDir(p->dir, machine) + "\\" + ncryptdouble::keyFileName(k.name), bytes) ||
            bytes.size() < 4 || !loadKey(bytes.substr(4), key))
            continue;
        const std::wstring name = wide(k.name), alg = algId(key, false);
        const size_t size = sizeof(NCryptKeyName) + (name.size() + alg.size() + 2) * sizeof(wchar_t);
        unsigned char* block = static_cast<unsigned char*>(std::calloc(1, size));
        if (!block) return NTE_NO_MEMORY;
        NCryptKeyName* rec = reinterpret_cast<NCryptKeyName*>(block);
        wchar_t* text = reinterpret_cast<wchar_t*>(block + sizeof(NCryptKeyName));
        std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        rec->pszName = text;
        text += name.size() + 1;
        std::memcpy(text, alg.c_str(), (alg.size() + 1) * sizeof(wchar_t));
        rec->pszAlgid = text;
        rec->dwLegacyKeySpec = key.isRsa() ? AT_KEYEXCHANGE : 0;
        rec->dwFlags = machine ? NCRYPT_MACHINE_KEY_FLAG : 0;
        g_live[block] = 4;
        *out = rec;
        return ERROR_SUCCESS;
    }
    return NTE_NO_MORE_ITEMS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptFreeBuffer(PVOID p) {
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_live.find(p);
    if (it == g_live.end() || (it->second != 3 && it->second != 4)) return NTE_INVALID_PARAMETER;
    if (it->second == 3)
        delete static_cast<EnumState*>(p);
    else
        std::free(p);
    g_live.erase(it);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptFreeObject(NCRYPT_HANDLE h) {
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_live.find(reinterpret_cast<void*>(h));
    if (it == g_live.end() || (it->second != 1 && it->second != 2)) return NTE_INVALID_HANDLE;
    if (it->second == 1)
        delete reinterpret_cast<Provider*>(h);
    else
        delete reinterpret_cast<Key*>(h);
    g_live.erase(it);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptOpenKey(NCRYPT_PROV_HANDLE prov, NCRYPT_KEY_HANDLE* out, LPCWSTR name, DWORD,
                                                   DWORD flags) {
    if (!out || !name) return NTE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    Provider* p = live<Provider>(prov, 1);
    if (!p) return NTE_INVALID_HANDLE;
    Key* k = new Key(p->dir, utf8(name), (flags & NCRYPT_MACHINE_KEY_FLAG) != 0);
    k->finalized = true;
    std::string bytes;
    if (!readFile(keySetDir(k->providerDir, k->machine) + "\\" + ncryptdouble::keyFileName(k->name), bytes) ||
        bytes.size() < 4) {
        delete k;
        return NTE_BAD_KEYSET;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    k->policy = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    k->pkcs8 = bytes.substr(4);
    // A key's own PIN, else its card's (the provider's).
    k->hasPin = readFile(keySetDir(k->providerDir, k->machine) + "\\" + ncryptdouble::pinFileName(k->name), k->pin) ||
                readFile(k->providerDir + "\\pin", k->pin);
    g_live[k] = 2;
    *out = reinterpret_cast<NCRYPT_KEY_HANDLE>(k);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptImportKey(NCRYPT_PROV_HANDLE prov, NCRYPT_KEY_HANDLE importKey,
                                                     LPCWSTR blobType, NCryptBufferDesc* params, NCRYPT_KEY_HANDLE* out,
                                                     PBYTE data, DWORD n, DWORD flags) {
    if (!out || !blobType || importKey || std::wstring(blobType) != NCRYPT_PKCS8_PRIVATE_KEY_BLOB)
        return NTE_NOT_SUPPORTED;
    const NCryptBuffer* nameBuffer = findBuffer(params, NCRYPTBUFFER_PKCS_KEY_NAME);
    if (!nameBuffer || nameBuffer->cbBuffer < 4 ||
        static_cast<const wchar_t*>(nameBuffer->pvBuffer)[nameBuffer->cbBuffer / 2 - 1] != 0)
        return NTE_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_lock);
    Provider* p = live<Provider>(prov, 1);
    if (!p) return NTE_INVALID_HANDLE;
    Key k(p->dir, utf8(static_cast<const wchar_t*>(nameBuffer->pvBuffer)), (flags & NCRYPT_MACHINE_KEY_FLAG) != 0);
    k.overwrite = (flags & NCRYPT_OVERWRITE_KEY_FLAG) != 0;
    k.pkcs8.assign(reinterpret_cast<const char*>(data), n);
    _lvPublicKey parsed;
    if (!data || !loadKey(k.pkcs8, parsed)) return NTE_BAD_DATA;
    if (!(flags & NCRYPT_DO_NOT_FINALIZE_FLAG)) {
        if (keyExists(k) && !k.overwrite) return NTE_EXISTS;
        if (!writeKey(k)) return NTE_FAIL;
        k.finalized = true;
    }
    Key* held = new Key(k);
    g_live[held] = 2;
    *out = reinterpret_cast<NCRYPT_KEY_HANDLE>(held);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptSetProperty(NCRYPT_HANDLE h, LPCWSTR property, PBYTE value, DWORD n, DWORD) {
    std::lock_guard<std::mutex> lock(g_lock);
    Key* k = live<Key>(h, 2);
    if (!k || !property) return NTE_INVALID_HANDLE;
    if (std::wstring(property) == NCRYPT_PIN_PROPERTY) {
        ++g_pinAttempts;
        if (!k->hasPin) return NTE_NOT_SUPPORTED;
        if (!value || n < 2 || n % 2 || reinterpret_cast<const wchar_t*>(value)[n / 2 - 1] != 0)
            return NTE_INVALID_PARAMETER;
        k->pinGiven = utf8(reinterpret_cast<const wchar_t*>(value)) == k->pin;
        return k->pinGiven ? ERROR_SUCCESS : SCARD_W_WRONG_CHV;
    }
    if (std::wstring(property) != NCRYPT_EXPORT_POLICY_PROPERTY) return NTE_NOT_SUPPORTED;
    // As with the system's providers, the policy is fixed once the key is.
    if (k->finalized) return NTE_PERM;
    if (!value || n != 4) return NTE_INVALID_PARAMETER;
    std::memcpy(&k->policy, value, 4);
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptFinalizeKey(NCRYPT_KEY_HANDLE h, DWORD) {
    std::lock_guard<std::mutex> lock(g_lock);
    Key* k = live<Key>(h, 2);
    if (!k) return NTE_INVALID_HANDLE;
    if (k->finalized) return NTE_INVALID_PARAMETER;
    if (keyExists(*k) && !k->overwrite) return NTE_EXISTS;
    if (!writeKey(*k)) return NTE_FAIL;
    k->finalized = true;
    return ERROR_SUCCESS;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptGetProperty(NCRYPT_HANDLE h, LPCWSTR property, PBYTE out, DWORD cb,
                                                       DWORD* result, DWORD) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (Provider* p = live<Provider>(h, 1)) return providerProperty(*p, property, out, cb, result);
    Key* k = live<Key>(h, 2);
    if (!k || !property) return NTE_INVALID_HANDLE;
    const std::wstring name = property;
    if (name == NCRYPT_EXPORT_POLICY_PROPERTY) return giveBytes(&k->policy, 4, out, cb, result);
    _lvPublicKey key;
    if (!loadKey(k->pkcs8, key)) return NTE_BAD_KEY;
    if (name == NCRYPT_ALGORITHM_GROUP_PROPERTY || name == NCRYPT_ALGORITHM_PROPERTY) {
        const std::wstring text = algId(key, name == NCRYPT_ALGORITHM_GROUP_PROPERTY);
        return giveBytes(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), out, cb, result);
    }
    if (name == NCRYPT_LENGTH_PROPERTY) {
        const DWORD bits = static_cast<DWORD>(key.getBitLength());
        return giveBytes(&bits, 4, out, cb, result);
    }
    return NTE_NOT_SUPPORTED;
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptExportKey(NCRYPT_KEY_HANDLE h, NCRYPT_KEY_HANDLE exportKey, LPCWSTR blobType,
                                                     NCryptBufferDesc* params, PBYTE out, DWORD cb, DWORD* result,
                                                     DWORD) {
    std::lock_guard<std::mutex> lock(g_lock);
    Key* k = live<Key>(h, 2);
    if (!k) return NTE_INVALID_HANDLE;
    if (exportKey || !blobType || std::wstring(blobType) != NCRYPT_PKCS8_PRIVATE_KEY_BLOB) return NTE_NOT_SUPPORTED;
    const bool encrypted = findBuffer(params, NCRYPTBUFFER_PKCS_SECRET) != nullptr;
    const bool allowed = encrypted ? (k->policy & (NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG)) != 0
                                   : (k->policy & NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG) != 0;
    if (!allowed) return NTE_NOT_SUPPORTED;
    DataBuffer blob;
    if (!encrypted) {
        blob.append(k->pkcs8.data(), static_cast<unsigned>(k->pkcs8.size()));
    } else if (const SECURITY_STATUS st = encryptPkcs8(*k, params, blob)) {
        return st;
    }
    return giveBytes(blob.getData2(), blob.getSize(), out, cb, result);
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptSignHash(NCRYPT_KEY_HANDLE h, VOID* padding, PBYTE hash, DWORD hashLen,
                                                    PBYTE out, DWORD cb, DWORD* result, DWORD flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    Key* k = live<Key>(h, 2);
    if (!k) return NTE_INVALID_HANDLE;
    if (!hash || !hashLen || !result) return NTE_INVALID_PARAMETER;
    if (SECURITY_STATUS st = pinRefusal(*k)) return st;
    _lvPublicKey key;
    if (!loadKey(k->pkcs8, key)) return NTE_BAD_KEY;
    if (!out) {
        // The signature's size without signing.
        const unsigned bytes = (static_cast<unsigned>(key.getBitLength()) + 7) / 8;
        *result = key.isRsa() ? bytes : 2 * bytes;
        return ERROR_SUCCESS;
    }
    DataBuffer sig;
    if (const SECURITY_STATUS st = sign(*k, padding, hash, hashLen, flags, sig)) return st;
    return giveBytes(sig.getData2(), sig.getSize(), out, cb, result);
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptDecrypt(NCRYPT_KEY_HANDLE h, PBYTE in, DWORD n, VOID* padding, PBYTE out,
                                                   DWORD cb, DWORD* result, DWORD flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    Key* k = live<Key>(h, 2);
    if (!k) return NTE_INVALID_HANDLE;
    if (!in || !n || !result) return NTE_INVALID_PARAMETER;
    if (SECURITY_STATUS st = pinRefusal(*k)) return st;
    _lvPublicKey key;
    if (!loadKey(k->pkcs8, key) || !key.isRsa()) return NTE_BAD_KEY;
    if (!out) {
        // At most the modulus, as the system's providers answer.
        *result = (static_cast<unsigned>(key.getBitLength()) + 7) / 8;
        return ERROR_SUCCESS;
    }
    int hashId = 1, pad;
    const unsigned char* label = nullptr;
    unsigned labelLen = 0;
    if (flags & NCRYPT_PAD_OAEP_FLAG) {
        const BCRYPT_OAEP_PADDING_INFO* info = static_cast<const BCRYPT_OAEP_PADDING_INFO*>(padding);
        if (!info) return NTE_INVALID_PARAMETER;
        hashId = hashIdOf(info->pszAlgId);
        if (hashId <= 0) return NTE_NOT_SUPPORTED;
        label = info->pbLabel;
        labelLen = info->cbLabel;
        pad = 2;
    } else if (flags & NCRYPT_PAD_PKCS1_FLAG) {
        pad = 1;
    } else {
        return NTE_INVALID_PARAMETER;
    }
    LogNull quiet;
    DataBuffer plain;
    plain.setSecure(true);
    bool unpadded = false;
    if (!Rsa2::decryptAndUnpad(in, n, label, labelLen, hashId, hashId, pad, false, *key.getRsaKey_careful(), 1, false,
                               unpadded, plain, quiet) ||
        !unpadded)
        return NTE_BAD_DATA;
    return giveBytes(plain.getData2(), plain.getSize(), out, cb, result);
}

DOUBLE_EXPORT SECURITY_STATUS WINAPI NCryptCreatePersistedKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE*, LPCWSTR, LPCWSTR,
                                                              DWORD, DWORD) {
    return NTE_NOT_SUPPORTED;
}

namespace {

// A memory store of the user key set's certificates, each naming its key
// as a card provider's certificate does; the caller closes it.
SECURITY_STATUS providerProperty(const Provider& p, LPCWSTR property, PBYTE out, DWORD cb, DWORD* result) {
    std::string marker;
    if (!property || std::wstring(property) != NCRYPT_USER_CERTSTORE_PROPERTY || !readFile(p.dir + "\\card", marker))
        return NTE_NOT_SUPPORTED;
    if (!result) return NTE_INVALID_PARAMETER;
    *result = sizeof(HCERTSTORE);
    if (!out) return ERROR_SUCCESS;
    if (cb < sizeof(HCERTSTORE)) return NTE_BUFFER_TOO_SMALL;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store) return NTE_FAIL;
    const std::string keys = keySetDir(p.dir, false);
    const std::wstring provider = wide(p.dir.substr(p.dir.find_last_of('\\') + 1));
    for (const std::string& file : listDir(keys, false)) {
        std::string name, der;
        if (!ncryptdouble::keyNameOfFile(file, name) || !readFile(keys + "\\" + ncryptdouble::certFileName(name), der))
            continue;
        PCCERT_CONTEXT added = nullptr;
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, &added))
            continue;
        std::wstring container = wide(name);
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = &container[0];
        info.pwszProvName = const_cast<wchar_t*>(provider.c_str());
        info.dwKeySpec = AT_KEYEXCHANGE;
        CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
        CertFreeCertificateContext(added);
    }
    std::memcpy(out, &store, sizeof store);
    return ERROR_SUCCESS;
}

}  // namespace
