#include "windows/certstore/MsCertificate.h"

#include <vector>

#include "core/LogBase.h"
#include "core/XString.h"
#include "keys/Pkcs8.h"
#include "platform/lvWin32.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/ChainStatusNames.h"
#include "windows/certstore/TransferPassword.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/CryptoSP.h"
#include "windows/keys/LegacyKeyContainer.h"

namespace {

constexpr const char kForcedKsp[] = "Bit4id Key Storage Provider";
bool cngAvailable() {
    LogNull quiet;
    return loadNcryptDll(quiet) != nullptr;
}

void releaseHandle(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, bool isCng) {
    if (!key) return;
    if (isCng) {
        LogNull quiet;
        if (const NcryptFunctions* fn = loadNcryptDll(quiet)) fn->freeObject(static_cast<NCRYPT_HANDLE>(key));
    } else {
        CryptReleaseContext(static_cast<HCRYPTPROV>(key), 0);
    }
}

}  // namespace

void msLogKeyKind(const char* name, DWORD kind, LogBase& log) {
    switch (kind) {
        case AT_KEYEXCHANGE: log.LogData(name, "AT_KEYEXCHANGE"); break;
        case AT_SIGNATURE: log.LogData(name, "AT_SIGNATURE"); break;
        case CERT_NCRYPT_KEY_SPEC: log.LogData(name, "CERT_NCRYPT_KEY_SPEC"); break;
        default: log.LogDataUint32(name, kind); break;
    }
}

void MsCertKeyInfo::copyFrom(const MsCertKeyInfo& other) {
    providerName.setString(other.providerName);
    containerName.setString(other.containerName);
    providerType = other.providerType;
    machineKeyset = other.machineKeyset;
    silent = other.silent;
    keyExchange = other.keyExchange;
}

MsCertificate::MsCertificate() = default;

MsCertificate::~MsCertificate() {
    m_legacyProvider.reset();
    if (m_mustReleaseKey) releaseHandle(m_keyHandle, m_isCngKey);
    releaseContext();
    m_cacheKey.secureClear();
}

void MsCertificate::releaseContext() {
    if (!m_context) return;
    LogNull quiet;
    crypt32CertFreeCertificateContext(m_context, quiet);
    m_context = nullptr;
}

std::unique_ptr<MsCertificate> MsCertificate::createFromDer(const unsigned char* der, uint32_t n, LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("Creating MS cert context...");
    PCCERT_CONTEXT context = crypt32CertCreateCertificateContext(X509_ASN_ENCODING, der, n, log);
    if (!context) {
        log.LogError("Microsoft CertCreateCertificateContext function failed.");
        lvLogLastWindowsError(log);
        return nullptr;
    }
    std::unique_ptr<MsCertificate> cert(new MsCertificate());
    cert->initializeCert(context, false, log);
    return cert;
}

bool MsCertificate::initializeCert(PCCERT_CONTEXT context, bool duplicate, LogBase& log) {
    LogContextExitor ctx(log, "initializeCert");
    if (!context) return false;
    if (duplicate) context = crypt32CertDuplicateCertificateContext(context, log);
    if (context != m_context) {
        releaseContext();
        m_context = context;
    }
    msCertNameText(m_context->pCertInfo->Issuer, m_issuerDN, log);
    msCertNameText(m_context->pCertInfo->Subject, m_subjectDN, log);
    msCertReadUsages(m_context, m_usages, log);
    log.LogInfo("MsCertificate.initializeCert finished.");
    return true;
}

PCCERT_CONTEXT MsCertificate::detachContext() {
    PCCERT_CONTEXT context = m_context;
    m_context = nullptr;
    return context;
}

bool MsCertificate::getCertDer(DataBuffer& out, LogBase& log) const {
    if (!m_context) {
        log.LogError("Failed to get DER encoded certificate: no cert context found");
        return false;
    }
    if (!m_context->pbCertEncoded || !m_context->cbCertEncoded) {
        log.LogError("Failed to get DER encoded certificate: no encoded data found within cert context");
        return false;
    }
    return out.copyData(m_context->pbCertEncoded, m_context->cbCertEncoded);
}

// ---- key provider information ----

bool MsCertificate::getCryptKeyProvInfo(DataBuffer& out, LogBase& log) {
    out.clear();
    DWORD size = 0;
    if (!m_context ||
        !crypt32CertGetCertificateContextProperty(m_context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size, log)) {
        if (log.m_verboseLogging)
            log.LogError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
        m_keyInfoUnavailable = true;
        return false;
    }
    // Aligned for the pointers inside the record, with slack at the end.
    if (!out.ensureBuffer(size + 32)) {
        log.LogError("Unable to allocate memory for key provider info.");
        m_keyInfoUnavailable = true;
        return false;
    }
    if (!crypt32CertGetCertificateContextProperty(m_context, CERT_KEY_PROV_INFO_PROP_ID, out.getData2(), &size, log)) {
        log.LogError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID (2) failed.");
        lvLogLastWindowsError(log);
        m_keyInfoUnavailable = true;
        return false;
    }
    out.setDataSize_CAUTION(size);
    return true;
}

bool MsCertificate::setCryptKeyProvInfo(const CRYPT_KEY_PROV_INFO& info, LogBase& log) {
    if (m_context && crypt32CertSetCertificateContextProperty(m_context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info, log))
        return true;
    log.LogError("CertSetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
    lvLogLastWindowsError(log);
    return false;
}

void MsCertificate::dropKeyInfo() {
    m_keyInfoLoaded = false;
    m_keyInfoUnavailable = false;
    m_keyInfo = MsCertKeyInfo();
}

bool MsCertificate::getKeyProviderInfo(LogBase& log) {
    if (m_keyInfoLoaded) return true;
    LogContextExitor ctx(log, "getKeyProviderInfo");
    if (m_keyInfoUnavailable) {
        if (log.m_verboseLogging) log.LogError("No key provider info is available.");
        return false;
    }
    DataBuffer raw;
    if (!getCryptKeyProvInfo(raw, log)) return false;
    const CRYPT_KEY_PROV_INFO* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(raw.getData2());
    MsCertKeyInfo loaded;
    if (info->pwszContainerName) lvAppendUtf8(info->pwszContainerName, loaded.containerName);
    if (info->pwszProvName) lvAppendUtf8(info->pwszProvName, loaded.providerName);
    if (log.m_uncommonOptions.containsSubstringNoCase("ForceBit4id") && !loaded.providerName.equals(kForcedKsp)) {
        log.LogInfo("Forcing the use of the Bit4id Key Storage Provider...");
        log.LogDataSb("notUsing", loaded.providerName);
        loaded.providerName.setString(kForcedKsp);
    }
    loaded.providerType = info->dwProvType;
    loaded.machineKeyset = (info->dwFlags & CRYPT_MACHINE_KEYSET) != 0;
    loaded.silent = (info->dwFlags & CRYPT_SILENT) != 0;
    loaded.keyExchange = (info->dwKeySpec & AT_KEYEXCHANGE) != 0;
    if (log.m_verboseLogging) {
        log.LogDataSb("keyContainerName", loaded.containerName);
        log.LogDataSb("cspName", loaded.providerName);
        log.LogHex("dwFlags", info->dwFlags);
        log.LogHex("dwKeySpec", info->dwKeySpec);
        log.LogDataBool("forKeyExchange", loaded.keyExchange);
        log.LogDataBool("forSignature", (info->dwKeySpec & AT_SIGNATURE) != 0);
        log.LogDataBool("silent", loaded.silent);
    }
    m_keyInfo.copyFrom(loaded);
    m_keyInfoLoaded = true;
    return true;
}

bool MsCertificate::keyContainerNameOf(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getKeyContainerName");
    out.clear();
    if (!context) {
        if (log.m_verboseLogging) log.LogError("No key provider info is available.");
        return false;
    }
    DWORD size = 0;
    if (!crypt32CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size, log)) {
        if (log.m_verboseLogging)
            log.LogError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
        return false;
    }
    std::vector<ULONGLONG> raw(size / sizeof(ULONGLONG) + 1, 0);
    if (!crypt32CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, raw.data(), &size, log)) {
        log.LogError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID (3) failed.");
        return false;
    }
    const CRYPT_KEY_PROV_INFO* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(raw.data());
    if (info->pwszContainerName) lvAppendUtf8(info->pwszContainerName, out);
    return true;
}

void MsCertificate::copyKeyInfoFrom(const MsCertKeyInfo& in) {
    m_keyInfo.copyFrom(in);
    m_keyInfoLoaded = true;
    m_keyInfoUnavailable = false;
}

bool MsCertificate::providerIsNotMicrosoftSoftware() const {
    return !m_keyInfo.providerName.beginsWith("Microsoft") || m_keyInfo.providerName.containsSubstring("Smart Card");
}

// ---- private key ----

bool MsCertificate::holdKey(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD keySpec, BOOL callerFrees, bool silently,
                            LogBase& log) {
    if (!key) return false;
    m_keyHandle = key;
    m_keySpec = keySpec;
    m_mustReleaseKey = callerFrees != FALSE;
    m_isCngKey = keySpec == kCngKeySpec;
    m_acquiredSilently = silently;
    if (log.m_verboseLogging) {
        log.LogInfo("Acquired cert private key.");
        msLogKeyKind("keySpec", keySpec, log);
    }
    return true;
}

bool MsCertificate::acquirePrivateKey(bool preferCng, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec,
                                      bool& needsUi, LogBase& log) {
    needsUi = false;
    if (m_keyHandle) {
        key = m_keyHandle;
        keySpec = m_keySpec;
        return true;
    }
    key = 0;
    keySpec = 0;
    if (!m_context || !loadCryptAcquireCertificatePrivateKey(log)) return false;
    DWORD flags = CRYPT_ACQUIRE_SILENT_FLAG;
    if (cngAvailable()) flags |= preferCng ? CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG : CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    DWORD spec = 0;
    BOOL callerFrees = FALSE;
    if (!crypt32CryptAcquireCertificatePrivateKey(m_context, flags, nullptr, &handle, &spec, &callerFrees, log)) {
        const DWORD err = GetLastError();
        if (err == static_cast<DWORD>(NTE_SILENT_CONTEXT))
            needsUi = true;
        else
            lvLogWindowsError(err, log);
        return false;
    }
    if (!holdKey(handle, spec, callerFrees, true, log)) return false;
    key = m_keyHandle;
    keySpec = m_keySpec;
    return true;
}

bool MsCertificate::acquireWithPrompt(bool cngOnly, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec,
                                      LogBase& log) {
    key = 0;
    keySpec = 0;
    if (!m_context) {
        if (log.m_verboseLogging) log.LogError("No cert context is available.");
        return false;
    }
    if (m_keyHandle && !m_acquiredSilently && (!cngOnly || m_isCngKey)) {
        key = m_keyHandle;
        keySpec = m_keySpec;
        return true;
    }
    if (m_keyHandle) msCngReleasePrivateKeyContext(log);
    if (cngOnly && !cngAvailable()) {
        if (log.m_verboseLogging) log.LogError("no ncrypt.dll");
        return false;
    }
    if (!loadCryptAcquireCertificatePrivateKey(log)) return false;
    const DWORD flags = cngOnly ? CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG : 0;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    DWORD spec = 0;
    BOOL callerFrees = FALSE;
    bool ok = false;
    // A silent-context refusal is asked once more.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        ok = crypt32CryptAcquireCertificatePrivateKey(m_context, flags, nullptr, &handle, &spec, &callerFrees, log) !=
             FALSE;
        if (!ok && GetLastError() != static_cast<DWORD>(NTE_SILENT_CONTEXT)) break;
    }
    if (!ok || !holdKey(handle, spec, callerFrees, false, log)) {
        lvLogLastWindowsError(log);
        log.LogError("CryptAcquireCertificatePrivateKey failed.");
        return false;
    }
    m_isCngKey = cngOnly;
    key = m_keyHandle;
    keySpec = m_keySpec;
    return true;
}

bool MsCertificate::msCngAcquireCertPrivateKey(NCRYPT_KEY_HANDLE& key, DWORD& keySpec, LogBase& log) {
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    const bool ok = acquireWithPrompt(true, handle, keySpec, log);
    key = static_cast<NCRYPT_KEY_HANDLE>(handle);
    return ok;
}

bool MsCertificate::msCapiAcquireCertPrivateKey(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec, LogBase& log) {
    return acquireWithPrompt(false, key, keySpec, log);
}

void MsCertificate::msCngReleasePrivateKeyContext(LogBase& log) {
    if (!m_context && log.m_verboseLogging) log.LogError("No cert context is available.");
    if (m_mustReleaseKey) releaseHandle(m_keyHandle, m_isCngKey);
    m_keyHandle = 0;
    m_keySpec = 0;
    m_mustReleaseKey = false;
    m_isCngKey = false;
    m_acquiredSilently = false;
    m_lastPinSet.forget();
}

bool MsCertificate::msHasPrivateKey(bool silent, LogBase& log) {
    LogContextExitor ctx(log, "msHasPrivateKey");
    if (m_hasCachedKey || m_keyHandle) return true;
    if (!m_context || !loadCryptAcquireCertificatePrivateKey(log)) {
        log.LogError("Unable to acquire private key function.");
        return false;
    }
    getKeyProviderInfo(log);
    bool namesLogged = false;
    if (log.m_verboseLogging) {
        log.LogInfo("Checking for private key via Crypto API...");
        log.LogDataSb("subjectDN", m_subjectDN);
        log.LogDataSb("keyContainerName", m_keyInfo.containerName);
        log.LogDataSb("cspName", m_keyInfo.providerName);
        namesLogged = true;
    }
    const DWORD silentFlag = silent ? CRYPT_ACQUIRE_SILENT_FLAG : 0;
    DWORD flags = (cngAvailable() ? CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG : 0) | silentFlag;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    DWORD spec = 0;
    BOOL callerFrees = FALSE;
    BOOL ok = crypt32CryptAcquireCertificatePrivateKey(m_context, flags, nullptr, &handle, &spec, &callerFrees, log);
    DWORD err = ok ? 0 : GetLastError();
    if (!ok && err == static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY)) {
        flags = CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG | silentFlag;
        ok = crypt32CryptAcquireCertificatePrivateKey(m_context, flags, nullptr, &handle, &spec, &callerFrees, log);
        err = ok ? 0 : GetLastError();
    }
    bool acquired = false;
    if (ok) {
        acquired = holdKey(handle, spec, callerFrees, silent, log);
    } else if (err == static_cast<DWORD>(NTE_SILENT_CONTEXT)) {
        // A key exists; reaching it needs the user.
        acquired = true;
    } else if (err == static_cast<DWORD>(NTE_BAD_PROV_TYPE)) {
        lvLogWindowsError(err, log);
        acquired = m_keyInfoLoaded;
    } else if (err == static_cast<DWORD>(NTE_BAD_PUBLIC_KEY)) {
        log.LogError(
            "The public key in the certificate does not match the public key returned by the cryptographic service "
            "provider (CSP).");
        if (!namesLogged) {
            log.LogDataSb("subjectDN", m_subjectDN);
            log.LogDataSb("keyContainerName", m_keyInfo.containerName);
            log.LogDataSb("cspName", m_keyInfo.providerName);
        }
    } else if (err != static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY)) {
        lvLogWindowsError(err, log);
    }
    if (log.m_verboseLogging) log.LogDataBool("privKeyAcquired", acquired);
    return acquired;
}

bool MsCertificate::exportCngKey(DataBuffer& out, LogBase& log) {
    XString container, provider, password;
    container.appendSbUtf8(m_keyInfo.containerName);
    provider.appendSbUtf8(m_keyInfo.providerName);
    TransferPassword transfer;
    if (!transfer.make()) {
        log.LogError("Failed to generate random transfer password.");
        return false;
    }
    password.appendUtf8(transfer.utf8());
    DataBuffer blob;
    bool nonExportable = false;
    bool ok = cngExportPrivateKey(container, provider, m_keyInfo.machineKeyset, m_keyInfo.silent, password, blob,
                                  nonExportable, log);
    if (!ok) {
        log.LogError("(warning) Cannot export private key to PKCS8 via CNG.");
        m_notExportable = true;
    } else {
        StringBuffer prf, cipher;
        int failPoint = 0;
        ok = Pkcs8::pkcs8_dezorar2(blob, password, false, out, nullptr, prf, cipher, failPoint, log);
        if (!ok) {
            log.LogError("(error) Unable to parse PCKS8 exported via CNG.");
            log.LogDataLong("failPoint", failPoint);
        } else if (log.m_verboseLogging) {
            log.LogDataUint32("privateKeySizeInBytes", out.getSize());
        }
    }
    password.secureClear();
    blob.secureClear();
    return ok;
}

bool MsCertificate::exportLegacyKey(DataBuffer& out, LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("Using legacy CryptoAPI.  Calling CryptGetUserKey...");
    HCRYPTKEY key = 0;
    const HCRYPTPROV prov = static_cast<HCRYPTPROV>(m_keyHandle);
    // The spec the certificate names first; a key imported from a PFX may
    // sit under the other one (some providers report both bits).
    const DWORD specs[] = {m_keySpec, AT_KEYEXCHANGE, AT_SIGNATURE};
    DWORD firstError = 0;
    for (DWORD spec : specs) {
        if ((spec == AT_KEYEXCHANGE || spec == AT_SIGNATURE) && CryptGetUserKey(prov, spec, &key)) break;
        if (!firstError) firstError = GetLastError();
    }
    if (!key) {
        lvLogWindowsError(firstError, log);
        return false;
    }
    bool cannotExport = false;
    const bool ok = legacyKeyToRsaDer(key, out, cannotExport, log);
    CryptDestroyKey(key);
    if (!ok) {
        m_notExportable = cannotExport;
        log.LogError("(warning) Cannot export private key.");
    } else if (log.m_verboseLogging) {
        log.LogDataUint32("privateKeySizeInBytes", out.getSize());
    }
    return ok;
}

bool MsCertificate::msCertGetPrivateKeyAsDER(bool skipExport, DataBuffer& out, bool& notExportable, LogBase& log) {
    LogContextExitor ctx(log, "msCertGetPrivateKeyAsDER");
    out.setSecure(true);
    out.secureClear();
    notExportable = false;
    if (m_hasCachedKey) return m_cachedKeyDer.getSecData(m_cacheKey, out, log);
    if (m_exportTried && m_notExportable) {
        notExportable = true;
        return false;
    }
    if (!m_context) {
        log.LogError("No certificate context");
        return false;
    }
    if (!getKeyProviderInfo(log)) {
        if (!skipExport)
            log.LogInfo("(Informational) There is no key provider info (and therefore no private key is available).");
        return false;
    }
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD spec = 0;
    bool needsUi = false;
    if (!acquirePrivateKey(true, key, spec, needsUi, log)) {
        if (needsUi) {
            if (log.m_verboseLogging) {
                log.LogInfo("Unable to check for private key existence because Windows would display a UI dialog.");
                log.LogInfo(
                    "This can happen if the cert is on a different smartcard than what is currently in the "
                    "reader.");
            }
            m_notExportable = true;
            notExportable = true;
        } else if (log.m_verboseLogging) {
            log.LogInfo("Unable to acquire private key.");
        }
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Acquired private key info. (this is not the same as exporting the private key)");
    if (skipExport) {
        if (log.m_verboseLogging)
            log.LogInfo("Skipping private key access to avoid chance of interactive security dialog from appearing...");
        return false;
    }
    const bool ok = m_isCngKey ? exportCngKey(out, log) : exportLegacyKey(out, log);
    m_exportTried = true;
    notExportable = m_notExportable;
    if (ok && out.getSize()) {
        m_hasCachedKey = m_cachedKeyDer.setSecData2(m_cacheKey, out.getData2(), out.getSize(), log);
    } else {
        log.LogError("MsGetCertPrivateKeyAsDer failed.");
    }
    return ok && out.getSize();
}

bool MsCertificate::msPrivateKeyNotExportable(LogBase& log) {
    LogContextExitor ctx(log, "msPrivateKeyNotExportable");
    if (m_exportTried) {
        if (log.m_verboseLogging) log.LogDataBool("cachedValue", m_notExportable);
        return m_notExportable;
    }
    DataBuffer der;
    bool notExportable = false;
    msCertGetPrivateKeyAsDER(false, der, notExportable, log);
    der.secureClear();
    return notExportable;
}

CryptoSP* MsCertificate::getCryptoSP(bool verifyContext, LogBase& log) {
    if (m_legacyProvider) return m_legacyProvider.get();
    if (!getKeyProviderInfo(log)) {
        log.LogError("Unable to get the key provider info.");
        return nullptr;
    }
    m_legacyProvider = acquireCSP(m_keyInfo.providerName.getString(), m_keyInfo.providerType,
                                  m_keyInfo.containerName.getString(), m_keyInfo.machineKeyset, verifyContext, log);
    if (!m_legacyProvider) log.LogError("Failed to acquire legacy CSP.");
    return m_legacyProvider.get();
}

void MsCertificate::switchProvider(const char* providerName, DWORD providerType) {
    m_legacyProvider.reset();
    m_keyInfo.providerName.setString(providerName);
    m_keyInfo.providerType = providerType;
}

// ---- chain and revocation ----

bool MsCertificate::initializeCertValidity(LogBase& log) {
    if (m_validityKnown) return true;
    if (!m_context || !loadCrypt32ChainFunctions(log)) return false;
    log.LogInfo("Initializing certificate validity info.....");
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!crypt32CertGetCertificateChain(nullptr, m_context, nullptr, nullptr, &para, 0, nullptr, &chain, log) ||
        !chain) {
        lvLogLastWindowsError(log);
        return false;
    }
    log.LogInfo("CryptoAPI certificate chain built.");
    const DWORD errors = chain->TrustStatus.dwErrorStatus;
    m_chainErrorStatus = errors;
    m_signatureValid = !(errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID);
    // Any error bit (revoked, bad time, constraints, usage, partial or
    // untrusted) leaves the chain untrusted.
    m_chainTrusted = errors == CERT_TRUST_NO_ERROR;
    m_timeInvalid = (errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0;
    if (errors & CERT_TRUST_IS_REVOKED) {
        m_revocationKnown = true;
        m_revoked = true;
    }
    if (log.m_verboseLogging) {
        log.LogHex("TrustStatus.dwErrorStatus", errors);
        log.LogHex("TrustStatus.dwInfoStatus", chain->TrustStatus.dwInfoStatus);
        logChainStatusNames(errors, chain->TrustStatus.dwInfoStatus, log);
    }
    crypt32CertFreeCertificateChain(chain, log);
    m_validityKnown = true;
    log.LogInfo("CryptoAPI certificate chain processing completed.");
    return true;
}

bool MsCertificate::msCert_isTrustedRoot(LogBase& log) {
    if (!m_validityKnown) initializeCertValidity(log);
    return m_chainTrusted;
}

int MsCertificate::msCertCheckRevoked(LogBase& log) {
    LogContextExitor ctx(log, "msCertCheckRevoked");
    if (!m_context) return -1;
    log.LogInfo("Calling CertVerifyRevocation...");
    const DWORD start = GetTickCount();
    CERT_REVOCATION_STATUS status = {};
    status.cbSize = sizeof status;
    PVOID contexts[1] = {const_cast<CERT_CONTEXT*>(m_context)};
    const BOOL ok = crypt32CertVerifyRevocation(kMsCertEncoding, CERT_CONTEXT_REVOCATION_TYPE, 1, contexts, 0, nullptr,
                                                &status, log);
    log.LogDataUint32("CertVerifyRevocationMs", GetTickCount() - start);
    if (ok) {
        m_revocationKnown = true;
        m_revoked = false;
        return 0;
    }
    if (status.dwError == static_cast<DWORD>(CRYPT_E_REVOKED)) {
        m_revocationKnown = true;
        m_revoked = true;
        return 1;
    }
    // Windows could not decide (no CRL reachable, no revocation provider, or
    // the function missing): unknown, never "not revoked".
    lvLogWindowsError(status.dwError ? status.dwError : GetLastError(), log);
    return -1;
}

bool MsCertificate::assumeNotRevoked() {
    m_revocationKnown = true;
    m_revoked = false;
    return false;
}
