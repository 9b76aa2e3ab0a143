// One certificate context held by Windows, with what the library asks of
// it: text forms and usages, where its private key lives and the key
// handle, the key as DER when Windows lets it go, and the verdicts of the
// chain engine and the revocation check. One owner deletes it; it holds no
// lock (its owner's lock covers it).
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/lvSecureData.h"
#include "windows/certstore/CertContextText.h"
#include "windows/keys/CngKeyPin.h"

class CryptoSP;
class LogBase;

// Logs a key spec under the name: "AT_KEYEXCHANGE", "AT_SIGNATURE",
// "CERT_NCRYPT_KEY_SPEC" or the number.
void msLogKeyKind(const char* name, DWORD kind, LogBase& log);

// Where a certificate's private key lives.
struct MsCertKeyInfo {
    StringBuffer providerName;
    StringBuffer containerName;
    DWORD providerType = 0;
    bool machineKeyset = false;
    bool silent = false;
    bool keyExchange = true;

    void copyFrom(const MsCertKeyInfo& other);
};

class MsCertificate : public LumvekObject {
public:
    static constexpr DWORD kCngKeySpec = CERT_NCRYPT_KEY_SPEC;

    MsCertificate();
    ~MsCertificate() override;
    MsCertificate(const MsCertificate&) = delete;
    MsCertificate& operator=(const MsCertificate&) = delete;

    // A context of its own (in no store, without a key) from DER.
    static std::unique_ptr<MsCertificate> createFromDer(const unsigned char* der, uint32_t n, LogBase& log);

    // Takes the context (a duplicate of it when duplicate is set), releasing
    // a different one held before, and reads its names and usages.
    bool initializeCert(PCCERT_CONTEXT context, bool duplicate, LogBase& log);
    PCCERT_CONTEXT context() const { return m_context; }
    // Gives the context up without freeing it.
    PCCERT_CONTEXT detachContext();

    bool getCertDer(DataBuffer& out, LogBase& log) const;
    const StringBuffer& subjectDN() const { return m_subjectDN; }
    const StringBuffer& issuerDN() const { return m_issuerDN; }
    bool isSelfIssued() const { return m_issuerDN.equals(m_subjectDN); }
    void serialHex(StringBuffer& out) const { msCertSerialHex(m_context, out); }
    const MsCertUsages& usages() const { return m_usages; }

    // ---- key provider information ----
    // Loaded once; a failure is remembered and not retried.
    bool getKeyProviderInfo(LogBase& log);
    const MsCertKeyInfo& keyInfo() const { return m_keyInfo; }
    // The raw CERT_KEY_PROV_INFO_PROP_ID record.
    bool getCryptKeyProvInfo(DataBuffer& out, LogBase& log);
    bool setCryptKeyProvInfo(const CRYPT_KEY_PROV_INFO& info, LogBase& log);
    // Forgets the loaded record, so the next call reads it again.
    void dropKeyInfo();
    // The container named by any context's record.
    static bool keyContainerNameOf(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log);
    bool hasKeyContainer(LogBase& log) { return getKeyProviderInfo(log); }
    void copyKeyInfoTo(MsCertKeyInfo& out) const { out.copyFrom(m_keyInfo); }
    void copyKeyInfoFrom(const MsCertKeyInfo& in);
    bool providerIsNotMicrosoftSoftware() const;

    // ---- private key ----
    // Without a prompt; a held handle is returned again. needsUi tells that
    // Windows would have asked the user.
    bool acquirePrivateKey(bool preferCng, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec, bool& needsUi,
                           LogBase& log);
    // May prompt; the CNG form asks for a CNG key only.
    bool msCngAcquireCertPrivateKey(NCRYPT_KEY_HANDLE& key, DWORD& keySpec, LogBase& log);
    bool msCapiAcquireCertPrivateKey(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec, LogBase& log);
    // Releasing the key context also forgets the PIN last set on it.
    void msCngReleasePrivateKeyContext(LogBase& log);
    // The smart-card PIN last set on the key context.
    CngLastPin& lastPinSet() { return m_lastPinSet; }
    bool isCngKey() const { return m_isCngKey; }
    bool msHasPrivateKey(bool silent, LogBase& log);
    // The private key as DER (out marked secure); notExportable when Windows
    // keeps it. skipExport stops before anything that could prompt.
    bool msCertGetPrivateKeyAsDER(bool skipExport, DataBuffer& out, bool& notExportable, LogBase& log);
    bool msPrivateKeyNotExportable(LogBase& log);
    // The legacy provider on the key container, opened once.
    CryptoSP* getCryptoSP(bool verifyContext, LogBase& log);
    // Names another provider for the key from now on; the provider opened
    // before is released.
    void switchProvider(const char* providerName, DWORD providerType);

    // ---- chain and revocation ----
    // Asks the chain engine once; trusted only when the chain has no error.
    bool initializeCertValidity(LogBase& log);
    bool validityKnown() const { return m_validityKnown; }
    bool signatureValid() const { return m_signatureValid; }
    bool timeInvalid() const { return m_timeInvalid; }
    DWORD chainErrorStatus() const { return m_chainErrorStatus; }
    bool msCert_isTrustedRoot(LogBase& log);
    // 1 revoked, 0 not revoked, -1 unknown (Windows could not tell).
    int msCertCheckRevoked(LogBase& log);
    bool assumeNotRevoked();

private:
    void releaseContext();
    bool acquireWithPrompt(bool cngOnly, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE& key, DWORD& keySpec, LogBase& log);
    bool holdKey(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD keySpec, BOOL callerFrees, bool silently, LogBase& log);
    bool exportCngKey(DataBuffer& out, LogBase& log);
    bool exportLegacyKey(DataBuffer& out, LogBase& log);

    PCCERT_CONTEXT m_context = nullptr;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE m_keyHandle = 0;
    bool m_acquiredSilently = false;
    bool m_mustReleaseKey = false;
    bool m_isCngKey = false;
    DWORD m_keySpec = 0;
    CngLastPin m_lastPinSet;
    StringBuffer m_issuerDN;
    StringBuffer m_subjectDN;
    bool m_keyInfoLoaded = false;
    bool m_keyInfoUnavailable = false;
    MsCertKeyInfo m_keyInfo;
    MsCertUsages m_usages;
    bool m_validityKnown = false;
    bool m_signatureValid = false;
    bool m_chainTrusted = false;
    bool m_timeInvalid = false;
    DWORD m_chainErrorStatus = 0;
    bool m_revocationKnown = false;
    bool m_revoked = false;
    bool m_exportTried = false;
    bool m_notExportable = false;
    // The exported key, encrypted under a key of this object.
    lvSecureData m_cachedKeyDer;
    DataBuffer m_cacheKey;
    bool m_hasCachedKey = false;
    std::unique_ptr<CryptoSP> m_legacyProvider;
};

#endif
