/*
 * Signs, decrypts, lists, imports and exports with keys held by CNG key storage providers.
 * Signing, decryption and the property getters work on a key handle the caller has already opened,
 * while import, export and container listing open the provider by name and release it through
 * NcryptObject. Signing, decryption and export call the provider twice, first without a buffer to
 * learn the size and then for the data. Export also uses the two property getters to decide
 * whether the key may leave its provider.
 */
#include "windows/keys/CngKeys.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "platform/lvWin32.h"
#include "windows/keys/CngBinding.h"

namespace {

void logStatus(const char* name, LONG status, LogBase& log) { log.LogHex(name, static_cast<uint32_t>(status)); }

// Frees an ncrypt handle on every path.
class NcryptObject {
public:
    // Keeps a reference to the function table, which must therefore outlive this object.
    explicit NcryptObject(const NcryptFunctions& fn) : m_fn(fn) {}
    ~NcryptObject() {
        // Zero means that nothing was opened, as when the open call failed.
        if (m_handle) m_fn.freeObject(m_handle);
    }
    // A copy would free the same handle a second time.
    NcryptObject(const NcryptObject&) = delete;
    NcryptObject& operator=(const NcryptObject&) = delete;
    // For one open call per object: a second call through this pointer would overwrite the first
    // handle without freeing it.
    NCRYPT_HANDLE* out() { return &m_handle; }
    NCRYPT_HANDLE get() const { return m_handle; }

private:
    const NcryptFunctions& m_fn;
    NCRYPT_HANDLE m_handle = 0;
};

bool openProvider(const NcryptFunctions& fn, XString& provider, NcryptObject& handle, LogBase& log) {
    const SECURITY_STATUS st =
        fn.openStorageProvider(reinterpret_cast<NCRYPT_PROV_HANDLE*>(handle.out()), provider.getWideStr(), 0);
    if (st == ERROR_SUCCESS) return true;
    log.LogError("NCryptOpenStorageProvider failed.");
    logStatus("secStatus", st, log);
    return false;
}

void logKeyName(XString& keyName, XString& provider, bool machineKeySet, bool silent, LogBase& log) {
    log.LogDataX("keyName", keyName);
    log.LogDataX("storageProvider", provider);
    log.LogDataLong("machineKeyset", machineKeySet);
    log.LogDataLong("silentFlag", silent);
}

}  // namespace

bool cngSignHash(NCRYPT_KEY_HANDLE key, bool isRsa, bool usePss, int hashId, int modulusBits, const unsigned char* hash,
                 uint32_t hashLen, DataBuffer& sig, LogBase& log) {
    SECURITY_STATUS status = 0;
    return cngSignHash(key, isRsa, usePss, hashId, modulusBits, hash, hashLen, sig, status, log);
}

bool cngSignHash(NCRYPT_KEY_HANDLE key, bool isRsa, bool usePss, int hashId, int modulusBits, const unsigned char* hash,
                 uint32_t hashLen, DataBuffer& sig, SECURITY_STATUS& status, LogBase& log) {
    LogContextExitor ctx(log, "cngSignHash");
    sig.clear();
    // Stays 0 when the call fails before it reaches the provider, so a caller must read status
    // together with the returned bool.
    status = 0;
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    const CngHashKind* kind = cngHashKind(hashId);
    // Id 0 passes with no hash name. Ids that only cngHashAlgorithmName knows, such as 5 for MD5,
    // are refused here.
    if (hashId != 0 && !kind) {
        log.LogError("Unsupported hash algorithm in Lumvek/CNG");
        return false;
    }
    const wchar_t* hashName = kind ? kind->name : nullptr;
    BCRYPT_PKCS1_PADDING_INFO pkcs1{hashName};
    BCRYPT_PSS_PADDING_INFO pss{hashName, 0};
    // A key that is not RSA keeps the null padding and zero flags, since ECDSA and DSA signatures
    // take no padding record.
    void* padding = nullptr;
    DWORD flags = 0;
    if (isRsa && usePss) {
        log.LogInfo("Using RSA PSS padding.");
        // PSS needs two bytes besides hash and salt. With 2048 bits and a 32-byte hash, room is
        // 256 - 32 - 2 = 222, so the salt gets the full 32 bytes. With 1024 bits and a 64-byte
        // hash, room is 62 and the salt shrinks to 62. With 512 bits and that hash, room is -2 and
        // the salt is empty; the arithmetic is signed so that this case shows as negative.
        const int room = (modulusBits + 7) / 8 - static_cast<int>(hashLen) - 2;
        pss.cbSalt = static_cast<ULONG>(room < static_cast<int>(hashLen) ? (room < 0 ? 0 : room) : hashLen);
        padding = &pss;
        flags = BCRYPT_PAD_PSS;
    } else if (isRsa) {
        log.LogInfo("Using RSA PCKS1 padding.");
        padding = &pkcs1;
        flags = BCRYPT_PAD_PKCS1;
    }
    DWORD size = 0;
    SECURITY_STATUS st = fn->signHash(key, padding, const_cast<PBYTE>(hash), hashLen, nullptr, 0, &size, flags);
    status = st;
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngSign.NCryptSignHash failed.");
        log.LogError("Failed to get the signature size.");
        if (st == NTE_FAIL) log.LogError("NTE_FAIL - If this is a smartcard, check to see if it is expired.");
        logStatus("secStatus", st, log);
        return false;
    }
    if (!sig.ensureBuffer(size + 32)) return false;
    st = fn->signHash(key, padding, const_cast<PBYTE>(hash), hashLen, sig.getData2(), size + 32, &size, flags);
    // Only this status is tried again, and only once; the second answer replaces the first, both
    // for the checks below and for the caller's status.
    if (st == NTE_SILENT_CONTEXT) {
        log.LogError(
            "NTE_SILENT_CONTEXT - Provider could not perform the action since the context was acquired as silent.");
        st = fn->signHash(key, padding, const_cast<PBYTE>(hash), hashLen, sig.getData2(), size + 32, &size, flags);
    }
    status = st;
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngSign.NCryptSignHash failed..");
        log.LogError("Failed to sign.");
        if (st == NTE_NOT_SUPPORTED) log.LogError("NTE_NOT_SUPPORTED - The requested operation is not supported.");
        if (st == NTE_FAIL) log.LogError("NTE_FAIL - If this is a smartcard, check to see if it is expired.");
        logStatus("secStatus", st, log);
        listCngProvidersToLog(log);
        return false;
    }
    // ensureBuffer only makes room. The data size is set from what the signing call wrote, not
    // from the earlier estimate or the 32 spare bytes.
    sig.setDataSize_CAUTION(size);
    return true;
}

// Names the hash for OAEP in cngDecrypt. Unlike cngSignHash, which refuses an id it does not know,
// this falls back to SHA-1, so a wrong id shows up only as a failed decryption.
const wchar_t* cngHashAlgorithmName(int hashId) {
    switch (hashId) {
        case 2: return L"SHA384";
        case 3: return L"SHA512";
        case 4: return L"MD2";
        case 5: return L"MD5";
        case 7: return L"SHA256";
        case 8: return L"MD4";
        default: return L"SHA1";
    }
}

bool cngDecrypt(NCRYPT_KEY_HANDLE key, const unsigned char* in, uint32_t n, const unsigned char* label,
                uint32_t labelLen, int hashId, int padding, DataBuffer& out, LogBase& log) {
    out.clear();
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    // The provider reads the OAEP record only with the OAEP flag.
    BCRYPT_OAEP_PADDING_INFO oaep{cngHashAlgorithmName(hashId), const_cast<PUCHAR>(label), labelLen};
    const DWORD flags = padding == 1 ? NCRYPT_PAD_PKCS1_FLAG : NCRYPT_PAD_OAEP_FLAG;
    DWORD size = 0;
    SECURITY_STATUS st = fn->decrypt(key, const_cast<PBYTE>(in), n, &oaep, nullptr, 0, &size, flags);
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngDecryptWithCert.NCryptDecrypt failed (1).");
        if (st == NTE_FAIL) log.LogError("NTE_FAIL - If this is a smartcard, check to see if it is expired.");
        if (st == SCARD_E_UNEXPECTED) log.LogError("SCARD_E_UNEXPECTED");
        logStatus("secStatus", st, log);
        return false;
    }
    // Marked secure before the second call writes plaintext into it.
    out.setSecure(true);
    if (!out.ensureBuffer(size + 32)) return false;
    st = fn->decrypt(key, const_cast<PBYTE>(in), n, &oaep, out.getData2(), size + 32, &size, flags);
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngDecryptWithCert.NCryptDecrypt failed (2).");
        if (st == NTE_FAIL) log.LogError("NTE_FAIL - If this is a smartcard, check to see if it is expired.");
        logStatus("secStatus", st, log);
        return false;
    }
    // The second call has replaced size with the plaintext's real length, which can be smaller
    // than the size first reported.
    out.setDataSize_CAUTION(size);
    return true;
}

bool cngGetKeyAlgorithmGroup(NCRYPT_KEY_HANDLE key, StringBuffer& out, LogBase& log) {
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn || !key) return false;
    wchar_t group[64] = {0};
    DWORD got = 0;
    // The provider is told of one character less than the zeroed array holds, 126 of its 128
    // bytes, so the text stays terminated even if it fills all the room offered.
    const SECURITY_STATUS st = fn->getProperty(key, NCRYPT_ALGORITHM_GROUP_PROPERTY, reinterpret_cast<PBYTE>(group),
                                               sizeof group - sizeof(wchar_t), &got, 0);
    if (st != ERROR_SUCCESS) {
        log.LogError("Failed to get NCRYPT_ALGORITHM_GROUP_PROPERTY");
        logStatus("secStatus", st, log);
        return false;
    }
    // Cleared only once the property has been read, so a failure leaves the caller's text
    // unchanged.
    out.clear();
    lvAppendUtf8(group, out);
    return true;
}

bool cngGetKeyExportPolicy(NCRYPT_KEY_HANDLE key, CngExportPolicy& policy, LogBase& log) {
    // Reset before anything can fail, so a false return leaves all four flags false.
    // cngExportPrivateKey relies on this when it goes on without a readable policy.
    policy = CngExportPolicy();
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn || !key) return false;
    DWORD value = 0, got = 0;
    const SECURITY_STATUS st =
        fn->getProperty(key, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&value), sizeof value, &got, 0);
    if (st != ERROR_SUCCESS) {
        log.LogError("Failed to get NCRYPT_EXPORT_POLICY_PROPERTY");
        logStatus("secStatus", st, log);
        return false;
    }
    // Each flag is one bit of the property and several can be set together: a value of 5 gives
    // exportAllowed and archiveOnce.
    policy.exportAllowed = value & 1;
    policy.plaintextExportAllowed = value & 2;
    policy.archiveOnce = value & 4;
    policy.plaintextArchiveOnce = value & 8;
    return true;
}

bool cngListStorageProviders(std::vector<std::string>& names, LogBase& log) {
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    DWORD count = 0;
    NCryptProviderName* list = nullptr;
    const SECURITY_STATUS st = fn->enumStorageProviders(&count, &list, 0);
    if (st != ERROR_SUCCESS) {
        log.LogError("NCryptEnumStorageProviders failed.");
        logStatus("secStatus", st, log);
        return false;
    }
    // names may already hold entries from the caller, so success is judged by growth: a list that
    // gains nothing answers false even if it was not empty before.
    const size_t before = names.size();
    for (DWORD i = 0; i < count; ++i) {
        StringBuffer name;
        lvAppendUtf8(list[i].pszName, name);
        if (log.m_verboseLogging) log.LogData("providerName", name.getString());
        names.emplace_back(name.getString(), name.getSize());
    }
    // The provider allocated the list, so it goes back through freeBuffer, after the names have
    // been copied out.
    if (list) fn->freeBuffer(list);
    return names.size() > before;
}

bool cngAddKeyContainerNames(XString& provider, SeenContainerNames& seen, KeyContainerList& out, LogBase& log) {
    LogContextExitor ctx(log, "cng_addKeyContainerNames");
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    NcryptObject prov(*fn);
    if (!openProvider(*fn, provider, prov, log)) {
        log.LogLastErrorOS();
        return false;
    }
    StringBuffer providerName;
    lvAppendUtf8(provider.getWideStr(), providerName);
    // The provider keeps its place in the enumeration here. It must start null, be passed
    // unchanged from round to round, and be freed once after the loop.
    PVOID state = nullptr;
    NCryptKeyName* key = nullptr;
    // Any status other than success ends the loop, whether the keys have run out or the provider
    // failed; the keys collected so far are kept and the result is still true.
    while (fn->enumKeys(static_cast<NCRYPT_PROV_HANDLE>(prov.get()), nullptr, &key, &state, 0) == ERROR_SUCCESS &&
           key) {
        StringBuffer name, algId;
        // A missing name or algorithm is turned into an empty string before conversion.
        lvAppendUtf8(key->pszName ? key->pszName : L"", name);
        lvAppendUtf8(key->pszAlgid ? key->pszAlgid : L"", algId);
        // insert reports false for a name already in the set. When seen is shared between calls
        // for several providers, the first provider to list a name keeps it and later ones are
        // skipped.
        if (seen.insert(name.getString()).second) {
            std::unique_ptr<_lvKeyContainerInfo> info(new (std::nothrow) _lvKeyContainerInfo());
            if (info) {
                info->containerName = name.getString();
                info->providerName = providerName.getString();
                info->isCng = true;
                info->machineKeyset = (key->dwFlags & NCRYPT_MACHINE_KEY_FLAG) != 0;
                info->algId = algId.getString();
                info->legacyKeySpec = key->dwLegacyKeySpec;
                out.push_back(std::move(info));
            }
            if (log.m_verboseLogging) {
                log.LogData("keyContainer", name.getString());
                log.LogData("csp", providerName.getString());
                log.LogData("algId", algId.getString());
            }
        }
        // Each round's record is allocated by the provider and freed here, for duplicates too.
        // Setting key to null afterwards keeps the loop condition from accepting a freed pointer
        // if a call leaves it untouched.
        fn->freeBuffer(key);
        key = nullptr;
    }
    if (state) fn->freeBuffer(state);
    return true;
}

void listCngProvidersToLog(LogBase& log) {
    // cngListStorageProviders logs names only in verbose mode, so the flag is raised for this one
    // call and then put back to the caller's setting. The collected names themselves are dropped.
    const bool verbose = log.m_verboseLogging;
    log.m_verboseLogging = true;
    std::vector<std::string> names;
    cngListStorageProviders(names, log);
    log.m_verboseLogging = verbose;
}

bool cngImportPrivateKey(XString& keyName, XString& provider, bool machineKeySet, bool silent, bool overwrite,
                         bool allowPlaintextExport, const DataBuffer& pkcs8, LogBase& log) {
    LogContextExitor ctx(log, "cng_importPrivateKey");
    logKeyName(keyName, provider, machineKeySet, silent, log);
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    // Destroyed in reverse order, so the key is freed before the provider it came from.
    NcryptObject prov(*fn), key(*fn);
    if (!openProvider(*fn, provider, prov, log)) return false;
    DataBuffer name;
    keyName.getUtf16_le(true, name);
    // The key's name travels as an import parameter beside the PKCS#8 data. The buffer only points
    // into name, which must live until importKey returns.
    NCryptBuffer buffer{name.getSize(), NCRYPTBUFFER_PKCS_KEY_NAME, name.getData2()};
    NCryptBufferDesc params{NCRYPTBUFFER_VERSION, 1, &buffer};
    // Finalizing is put off so that the export policy can still be set on the new key. The legacy
    // store flag also saves the key where the older CryptoAPI can find it.
    DWORD flags = NCRYPT_DO_NOT_FINALIZE_FLAG | NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG;
    // Without this flag, an existing key of the same name makes the import fail.
    if (overwrite) flags |= NCRYPT_OVERWRITE_KEY_FLAG;
    if (machineKeySet) flags |= NCRYPT_MACHINE_KEY_FLAG;
    if (silent) flags |= NCRYPT_SILENT_FLAG;
    SECURITY_STATUS st = fn->importKey(static_cast<NCRYPT_PROV_HANDLE>(prov.get()), 0, NCRYPT_PKCS8_PRIVATE_KEY_BLOB,
                                       &params, reinterpret_cast<NCRYPT_KEY_HANDLE*>(key.out()),
                                       const_cast<PBYTE>(pkcs8.getData2()), pkcs8.getSize(), flags);
    if (st != ERROR_SUCCESS) {
        log.LogError("NCryptImportKey failed.");
        logStatus("secStatus", st, log);
        return false;
    }
    if (allowPlaintextExport) {
        // This one flag is the whole policy written. When plaintext export is not requested, the
        // provider's default policy stays in place.
        DWORD policy = NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
        st = fn->setProperty(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy), sizeof policy,
                             NCRYPT_PERSIST_FLAG | (silent ? NCRYPT_SILENT_FLAG : 0));
        if (st != ERROR_SUCCESS) {
            log.LogError("NCryptSetProperty failed.");
            logStatus("secStatus", st, log);
            return false;
        }
    }
    // The key becomes usable only now, so any change to its properties at import belongs before
    // this call.
    st = fn->finalizeKey(static_cast<NCRYPT_KEY_HANDLE>(key.get()), 0);
    if (st != ERROR_SUCCESS) {
        log.LogError("NCryptFinalizeKey failed.");
        logStatus("secStatus", st, log);
        return false;
    }
    return true;
}

bool cngExportPrivateKey(XString& keyName, XString& provider, bool machineKeySet, bool silent, XString& password,
                         DataBuffer& out, bool& nonExportable, LogBase& log) {
    LogContextExitor ctx(log, "cng_exportPrivateKey");
    out.clear();
    out.setSecure(true);
    // Set true only where the policy forbids the export, so that the caller can tell that from
    // other failures.
    nonExportable = false;
    logKeyName(keyName, provider, machineKeySet, silent, log);
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    // Declared in this order so that the key handle is freed before the provider's.
    NcryptObject prov(*fn), key(*fn);
    if (!openProvider(*fn, provider, prov, log)) return false;
    const DWORD keyFlags = (machineKeySet ? NCRYPT_MACHINE_KEY_FLAG : 0) | (silent ? NCRYPT_SILENT_FLAG : 0);
    SECURITY_STATUS st =
        fn->openKey(static_cast<NCRYPT_PROV_HANDLE>(prov.get()), reinterpret_cast<NCRYPT_KEY_HANDLE*>(key.out()),
                    keyName.getWideStr(), 0, keyFlags);
    if (st != ERROR_SUCCESS) {
        log.LogError("NCryptOpenKey failed.");
        logStatus("secStatus", st, log);
        return false;
    }
    const NCRYPT_KEY_HANDLE k = static_cast<NCRYPT_KEY_HANDLE>(key.get());
    StringBuffer group;
    // The group is only logged and does not change the export, so failing to read it is no reason
    // to stop.
    if (!cngGetKeyAlgorithmGroup(k, group, log)) {
        log.LogInfo("Unable to get key algorithm group, assuming RSA.");
        group.setString("RSA");
    }
    log.LogData("keyAlgorithmGroup", group.getString());
    CngExportPolicy policy;
    if (cngGetKeyExportPolicy(k, policy, log)) {
        log.LogDataLong("exportAllowed", policy.exportAllowed);
        log.LogDataLong("exportAllowedInPlainText", policy.plaintextExportAllowed);
        log.LogDataLong("exportOnceAllowed", policy.archiveOnce);
        log.LogDataLong("exportOnceAllowedInPlainText", policy.plaintextArchiveOnce);
        // Either bit is enough to go on: a value of 2 passes, while 0 or 4 stops here.
        if (!policy.exportAllowed && !policy.plaintextExportAllowed) {
            log.LogError("This private key is non-exportable.");
            nonExportable = true;
            return false;
        }
    } else {
        log.LogInfo("Unable to get key export policy, assuming exportable.");
    }
    // Catches keys that passed the check above but carry an archive bit, such as a value of 5.
    // After an unreadable policy these flags are false and the export goes on.
    if (policy.archiveOnce || policy.plaintextArchiveOnce) {
        log.LogError("This private key may only be exported once for archive purposes.");
        nonExportable = true;
        return false;
    }
    // PKCS#12 PBE with SHA-1 and triple DES, 2048 iterations, a fresh salt.
    unsigned char pbe[16] = {0x00, 0x08, 0x00, 0x00, 8, 0, 0, 0};
    // The salt fills the second half of the 16 bytes. If no random bytes can be had, the export
    // stops instead of using a predictable salt.
    if (!LumvekRand::randomBytes(8, pbe + 8)) return false;
    password.setSecureX(true);
    DataBuffer secret;
    secret.setSecure(true);
    password.getUtf16_le(true, secret);
    // With these parameters the provider encrypts the key itself, so the private key reaches this
    // process only in encrypted form. The entries point into pbe and secret, which must stay alive
    // and unchanged through both exportKey calls.
    NCryptBuffer buffers[3] = {
        {sizeof pbe, NCRYPTBUFFER_PKCS_ALG_PARAM, pbe},
        {sizeof lvoid::kPbeSha1Des3, NCRYPTBUFFER_PKCS_ALG_OID, const_cast<char*>(lvoid::kPbeSha1Des3)},
        {secret.getSize(), NCRYPTBUFFER_PKCS_SECRET, secret.getData2()}};
    NCryptBufferDesc params{NCRYPTBUFFER_VERSION, 3, buffers};
    const DWORD flags = silent ? NCRYPT_SILENT_FLAG : 0;
    DWORD size = 0;
    st = fn->exportKey(k, 0, NCRYPT_PKCS8_PRIVATE_KEY_BLOB, &params, nullptr, 0, &size, flags);
    if (st == ERROR_SUCCESS) {
        log.LogDataUint32("exportBlobSize", size);
        // The provider is offered 256 bytes more than it asked for, in case the second blob comes
        // out longer, and the allocation keeps another 256 beyond that: for a size of 1300, 1556
        // are offered and 1812 reserved.
        if (!out.ensureBuffer(size + 512)) return false;
        st = fn->exportKey(k, 0, NCRYPT_PKCS8_PRIVATE_KEY_BLOB, &params, out.getData2(), size + 256, &size, flags);
    }
    // Covers both calls, since the second runs only after the first succeeded and then replaces
    // its status.
    if (st != ERROR_SUCCESS) {
        log.LogError("NCryptExportKey failed.");
        logStatus("secStatus", st, log);
        return false;
    }
    log.LogDataUint32("exportBlobSize", size);
    // size now holds the length of the blob actually written, without the reserve.
    out.setDataSize_CAUTION(size);
    return true;
}
