#include "windows/keys/LegacyKeyContainer.h"

#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "platform/lvWin32.h"
#include "windows/keys/LegacyProviders.h"
#include "windows/keys/MsKeyBlob.h"

namespace {

// An import a busy key service refused is tried again, this often in all.
constexpr int kImportAttempts = 100;

const char* ansiOrNull(XString& text) { return text.isEmpty() ? nullptr : text.getAnsi(); }

void logLastError(LogBase& log) {
    const DWORD err = GetLastError();
    log.LogHex("lastError", err);
    lvLogWindowsError(err, log);
}

// The blob of an exported key, the size asked for first.
bool exportBlob(HCRYPTKEY key, DWORD type, DataBuffer& blob, DWORD& firstError) {
    firstError = 0;
    DWORD size = 0;
    if (!CryptExportKey(key, 0, type, 0, nullptr, &size)) {
        firstError = GetLastError();
        return false;
    }
    blob.setSecure(true);
    if (!blob.ensureBuffer(size)) return false;
    if (!CryptExportKey(key, 0, type, 0, blob.getData2(), &size)) return false;
    blob.setDataSize_CAUTION(size);
    return true;
}

}  // namespace

bool legacyKeyToRsaDer(HCRYPTKEY key, DataBuffer& der, bool& cannotExport, LogBase& log) {
    LogContextExitor ctx(log, "cryptoKeyExport");
    cannotExport = false;
    if (!key) {
        log.LogError("No key");
        return false;
    }
    DataBuffer blob;
    DWORD err = 0;
    if (!exportBlob(key, PRIVATEKEYBLOB, blob, err)) {
        if (!err) {
            log.LogError("Failed to access private key blob (8)");
            return false;
        }
        cannotExport = true;
        switch (err) {
            case ERROR_INVALID_PARAMETER: log.LogError("(warning) Cannot export private key blob (10)"); break;
            case static_cast<DWORD>(E_NOTIMPL):
                log.LogError("Unable access/export private key (on smart card?)");
                break;
            case static_cast<DWORD>(NTE_BAD_KEY):
                log.LogError("(warning) Cannot export private key blob (bad key error)");
                break;
            case static_cast<DWORD>(NTE_BAD_TYPE):
                log.LogError("(warning) Cannot access private key because it may be on a smart card or usb token.");
                break;
            case static_cast<DWORD>(NTE_BAD_KEY_STATE):
                log.LogError(
                    "(warning) Cannot access private key because when installed, it was not marked as "
                    "exportable.");
                log.LogInfo("(optional) Re-install the certificate and private key from a PFX.");
                log.LogInfo("(optional) Make sure to mark the key as exportable.");
                break;
            default: log.LogError("Failed to access private key blob (7)"); break;
        }
        lvLogWindowsError(err, log);
        return false;
    }
    return MsKeyBlob::privateBlobToRsaDer(blob.getData2(), blob.getSize(), der, log);
}

bool legacyExportPrivateKey(const char* containerName, const char* providerName, bool keyExchange, bool machineKeySet,
                            bool silent, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "legacyExportPrivateKey");
    XString container, provider;
    container.appendUtf8(containerName ? containerName : "");
    provider.appendUtf8(providerName ? providerName : "");
    const DWORD flags = (machineKeySet ? CRYPT_MACHINE_KEYSET : 0) | (silent ? CRYPT_SILENT : 0);
    HCRYPTPROV prov = 0;
    DWORD type = 0;
    for (DWORD t : kLegacyProviderTypes) {
        if (CryptAcquireContextA(&prov, ansiOrNull(container), ansiOrNull(provider), t, flags)) {
            type = t;
            break;
        }
    }
    if (!type) {
        if (!CryptAcquireContextA(&prov, ansiOrNull(container), ansiOrNull(provider), PROV_RSA_FULL, flags)) {
            logLastError(log);
            log.LogError("Unable to get cryptographic provider.");
            return false;
        }
        type = PROV_RSA_FULL;
    }
    HCRYPTKEY key = 0;
    bool ok = false;
    if (!CryptGetUserKey(prov, keyExchange ? AT_KEYEXCHANGE : AT_SIGNATURE, &key)) {
        if (GetLastError() == static_cast<DWORD>(NTE_NO_KEY)) {
            log.LogInfo("Warning: NTE_NO_KEY.  Trying the opposite...");
            if (!CryptGetUserKey(prov, keyExchange ? AT_SIGNATURE : AT_KEYEXCHANGE, &key)) key = 0;
        }
    }
    DWORD permissions = 0, size = sizeof permissions;
    bool cannotExport = false;
    if (!key) {
        logLastError(log);
        log.LogError("CryptGetUserKey failed.");
    } else if (!CryptGetKeyParam(key, KP_PERMISSIONS, reinterpret_cast<BYTE*>(&permissions), &size, 0) ||
               !(permissions & CRYPT_EXPORT)) {
        LogContextExitor inner(log, "legacyKeyExportable");
        log.LogError("This key is not exportable.");
    } else if (type != PROV_RSA_FULL) {
        log.LogError("Unsupported provider type");
        log.LogDataUint32("providerType", type);
    } else if (!legacyKeyToRsaDer(key, der, cannotExport, log)) {
        log.LogError("Failed to convert RSA private key blob to DER.");
    } else {
        ok = true;
    }
    if (key) CryptDestroyKey(key);
    CryptReleaseContext(prov, 0);
    return ok;
}

LegacyKeyContainer::LegacyKeyContainer(HCRYPTPROV provider, XString& name, bool machineKeySet, bool privateKeyAccess)
    : m_provider(provider), m_machineKeySet(machineKeySet), m_privateKeyAccess(privateKeyAccess) {
    m_name.append(name.getUtf8());
}

LegacyKeyContainer::~LegacyKeyContainer() {
    if (m_exchangeKey) CryptDestroyKey(m_exchangeKey);
    if (m_signatureKey) CryptDestroyKey(m_signatureKey);
    if (m_provider) CryptReleaseContext(m_provider, 0);
}

LegacyKeyContainer* LegacyKeyContainer::create(XString& name, bool machineKeySet, LogBase& log) {
    LogContextExitor ctx(log, "createKeyContainer");
    const DWORD machine = machineKeySet ? CRYPT_MACHINE_KEYSET : 0;
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextA(&prov, ansiOrNull(name), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | machine)) {
        if (GetLastError() != static_cast<DWORD>(NTE_EXISTS)) {
            log.LogError("Failed to aquire cryptographic context");
            logLastError(log);
            return nullptr;
        }
        // It exists already: open it.
        if (!CryptAcquireContextA(&prov, ansiOrNull(name), nullptr, PROV_RSA_FULL, machine)) {
            log.LogError("Failed to aquire cryptographic context..");
            logLastError(log);
            return nullptr;
        }
    }
    LegacyKeyContainer* c = new (std::nothrow) LegacyKeyContainer(prov, name, machineKeySet, true);
    if (!c) CryptReleaseContext(prov, 0);
    return c;
}

LegacyKeyContainer* LegacyKeyContainer::open(XString& name, bool needPrivateKey, bool machineKeySet, LogBase& log) {
    LogContextExitor ctx(log, "openKeyContainer");
    const DWORD flags = (machineKeySet ? CRYPT_MACHINE_KEYSET : 0) | (needPrivateKey ? 0 : CRYPT_VERIFYCONTEXT);
    // A verify context has no container to name.
    const char* container = needPrivateKey ? ansiOrNull(name) : nullptr;
    std::vector<std::string> providers;
    LogNull quiet;
    msLegacyProviders(providers, quiet);
    for (const std::string& provider : providers) {
        log.LogData("tryingProvider", provider.c_str());
        for (DWORD type : kLegacyProviderTypes) {
            HCRYPTPROV prov = 0;
            if (!CryptAcquireContextA(&prov, container, provider.c_str(), type, flags)) continue;
            LegacyKeyContainer* c = new (std::nothrow) LegacyKeyContainer(prov, name, machineKeySet, needPrivateKey);
            if (!c) CryptReleaseContext(prov, 0);
            return c;
        }
    }
    log.LogError("No provider has the key container.");
    logLastError(log);
    return nullptr;
}

bool LegacyKeyContainer::deleteKeySet(XString& name, bool machineKeySet, LogBase& log) {
    LogContextExitor ctx(log, "deleteKeySet");
    HCRYPTPROV prov = 0;
    const DWORD flags = CRYPT_DELETEKEYSET | (machineKeySet ? CRYPT_MACHINE_KEYSET : 0);
    if (CryptAcquireContextA(&prov, ansiOrNull(name), nullptr, PROV_RSA_FULL, flags)) return true;
    logLastError(log);
    return false;
}

void LegacyKeyContainer::hold(bool keyExchange, HCRYPTKEY key) {
    HCRYPTKEY& held = slot(keyExchange);
    if (held) CryptDestroyKey(held);
    held = key;
}

bool LegacyKeyContainer::generate(bool keyExchange, int bits, LogBase& log) {
    HCRYPTKEY key = 0;
    const DWORD flags = (static_cast<DWORD>(bits) << 16) | CRYPT_EXPORTABLE;
    if (bits <= 0 || bits > 16384 ||
        !CryptGenKey(m_provider, keyExchange ? AT_KEYEXCHANGE : AT_SIGNATURE, flags, &key)) {
        log.LogError(keyExchange ? "Failed to generate key-exchange key pair"
                                 : "Failed to generate signature key pair");
        log.LogDataLong("keyLength", bits);
        logLastError(log);
        return false;
    }
    hold(keyExchange, key);
    return true;
}

bool LegacyKeyContainer::generateKeyExchangePair(int bits, LogBase& log) { return generate(true, bits, log); }

bool LegacyKeyContainer::generateSignaturePair(int bits, LogBase& log) { return generate(false, bits, log); }

bool LegacyKeyContainer::getUserKey(bool keyExchange, LogBase& log) {
    HCRYPTKEY key = 0;
    if (!CryptGetUserKey(m_provider, keyExchange ? AT_KEYEXCHANGE : AT_SIGNATURE, &key)) {
        log.LogError(keyExchange ? "CryptGetUserKey(AT_KEYEXCHANGE) failed." : "CryptGetUserKey(AT_SIGNATURE) failed.");
        logLastError(log);
        return false;
    }
    hold(keyExchange, key);
    return true;
}

bool LegacyKeyContainer::exportPrivateKeyDer(bool keyExchange, DataBuffer& der, bool& cannotExport, LogBase& log) {
    LogContextExitor ctx(log, "exportLegacyRsaPrivateKeyToDER");
    log.LogDataLong("bExchangeKey", keyExchange ? 1 : 0);
    cannotExport = false;
    if (!getUserKey(keyExchange, log)) {
        log.LogError(keyExchange ? "Failed to access private key (1)" : "Failed to access private key (2)");
        return false;
    }
    if (!legacyKeyToRsaDer(slot(keyExchange), der, cannotExport, log)) {
        log.LogError("(warning) Cannot export private key.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("privateKeySizeInBytes", der.getSize());
    return true;
}

bool LegacyKeyContainer::exportPublicKeyDer(bool keyExchange, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "exportLegacyRsaPublicKeyToDER");
    if (!getUserKey(keyExchange, log)) return false;
    DataBuffer blob;
    DWORD err = 0;
    if (!exportBlob(slot(keyExchange), PUBLICKEYBLOB, blob, err)) {
        log.LogError(err ? "Failed to export public key blob (3)" : "Failed to export public key blob (4)");
        logLastError(log);
        return false;
    }
    return MsKeyBlob::publicBlobToRsaDer(blob.getData2(), blob.getSize(), der, log);
}

bool LegacyKeyContainer::importXml(bool keyExchange, bool isPrivate, XString& xml, LogBase& log) {
    if (xml.isEmpty()) {
        log.LogError(isPrivate ? "Cannot import private key, XML is empty" : "Cannot import public key, XML is empty");
        return false;
    }
    if (isPrivate) xml.setSecureX(true);
    _lvPublicKey key;
    const rsa_key* rsa = nullptr;
    if (!key.loadAnyXml(xml.getUtf8Sb(), log) || !(rsa = key.getRsaKey_careful())) return false;
    if (isPrivate && !rsa->isPrivate()) {
        log.LogError("Not an RSA private key");
        return false;
    }
    log.LogDataUint32("modulusBitLen", rsa->get_ModulusBitLen());
    const uint32_t alg = keyExchange ? MsKeyBlob::kAlgRsaKeyx : MsKeyBlob::kAlgRsaSign;
    DataBuffer blob;
    if (isPrivate ? !MsKeyBlob::rsaToPrivateBlob(*rsa, alg, blob, log)
                  : !MsKeyBlob::rsaToPublicBlob(*rsa, alg, blob, log))
        return false;
    HCRYPTKEY handle = 0;
    for (int attempt = 1;; ++attempt) {
        if (CryptImportKey(m_provider, blob.getData2(), blob.getSize(), 0, CRYPT_EXPORTABLE, &handle)) break;
        const DWORD err = GetLastError();
        // The key service may be busy for a moment.
        if (isPrivate && (err == ERROR_BUSY || err == RPC_S_SERVER_TOO_BUSY) && attempt < kImportAttempts) {
            Sleep(100);
            continue;
        }
        log.LogError(isPrivate ? "Failed to import private key (2)" : "Failed to import public key (1)");
        log.LogHex("errorCode", err);
        lvLogWindowsError(err, log);
        return false;
    }
    hold(keyExchange, handle);
    return true;
}

bool LegacyKeyContainer::importPrivateKeyXml(bool keyExchange, XString& xml, LogBase& log) {
    LogContextExitor ctx(log, "ImportPrivateKeyXml");
    return importXml(keyExchange, true, xml, log);
}

bool LegacyKeyContainer::importPublicKeyXml(bool keyExchange, XString& xml, LogBase& log) {
    LogContextExitor ctx(log, "ImportPublicKeyXml");
    return importXml(keyExchange, false, xml, log);
}
