#include "windows/certstore/MsCertCngKey.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/lvWin32.h"
#include "windows/certstore/CertFromWindows.h"
#include "windows/certstore/CryptoApiPkcs7.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngKeyPin.h"
#include "windows/keys/CngKeys.h"
#include "x509/CertPool.h"

namespace {

void logCertKey(MsCertificate& cert, LogBase& log) {
    cert.getKeyProviderInfo(log);
    log.LogDataSb("subjectDN", cert.subjectDN());
    log.LogDataSb("keyContainerName", cert.keyInfo().containerName);
    log.LogDataSb("cspName", cert.keyInfo().providerName);
    log.LogDataLong("silent", cert.keyInfo().silent);
}

bool isLegacySha2Refuser(const StringBuffer& provider) {
    return provider.equals("Microsoft Strong Cryptographic Provider") ||
           provider.equals("Microsoft Enhanced Cryptographic Provider v1.0") ||
           provider.equals("Microsoft Base Smart Card Crypto Provider");
}

bool legacySign(MsCertificate& cert, int hashId, const unsigned char* hash, uint32_t hashLen, const MsCardPin& pin,
                DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "legacyProvider");
    if ((hashId == 7 || hashId == 2 || hashId == 3) && isLegacySha2Refuser(cert.keyInfo().providerName)) {
        log.LogError("The Microsoft CSP does not support SHA256, SHA384, or SHA512.");
        log.LogInfo(
            "Re-install your certificate + private key such that the private key is exportable to allow Lumvek to do "
            "the signing instead of being restricted by Microsoft's CSP.");
        return false;
    }
    return msPadAndSignHashV2(cert, hashId, hash, hashLen, &pin, out, log);
}

// The certificate's CNG key, acquired (a legacy key answers false).
bool cngKeyOf(MsCertificate& cert, NCRYPT_KEY_HANDLE& key, LogBase& log) {
    DWORD kind = 0;
    if (!cert.msCngAcquireCertPrivateKey(key, kind, log) || !key) {
        log.LogError("Unable to acquire the NCrypt certificate private key handle.");
        return false;
    }
    log.LogInfo("Acquired CNG private key.");
    msLogKeyKind("dwKeySpec", kind, log);
    return true;
}

// A certificate's Windows copy (linked first when it is not yet) and its
// card settings, read under the certificate's lock, which the holder keeps
// for the operation: the lock guards the link.
class CertKeyAccess {
public:
    CertKeyAccess(Certificate& cert, LogBase& log) : m_lock(&cert), m_pin{m_pinText, cert.getSmartCardNoDialog()} {
        m_pinText.setSecureX(true);
        cert.getSmartCardPin(m_pinText);
        LogNull quiet(log);
        if (buildMsCertContext(cert, quiet)) m_ms = msCertOf(cert);
    }
    ~CertKeyAccess() { m_pinText.secureClear(); }
    CertKeyAccess(const CertKeyAccess&) = delete;
    CertKeyAccess& operator=(const CertKeyAccess&) = delete;

    // Null when the certificate has no Windows copy (logged by msCert).
    MsCertificate* linked() const { return m_ms; }
    MsCertificate* msCert(LogBase& log) const {
        if (!m_ms) log.LogError("Failed to get MS Certificate.");
        return m_ms;
    }
    MsCardPin pin() const { return m_pin; }
    XString& pinText() { return m_pinText; }

private:
    CritSecExitor m_lock;
    XString m_pinText;
    MsCardPin m_pin;
    MsCertificate* m_ms = nullptr;
};

}  // namespace

bool msCngSignWithCert_inner(MsCertificate& cert, MsCardPin pin, bool isRsa, bool usePss, int hashId, int modulusBits,
                             const unsigned char* hash, uint32_t hashLen, bool releaseFirst, bool& cardUnexpected,
                             DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msCngSignWithCert_inner");
    cardUnexpected = false;
    out.clear();
    LogNull quiet;
    if (!loadNcryptDll(quiet)) {
        log.LogInfo("No ncrypt.dll found on this system.  Cannot use Microsoft CNG.  Must use older Crypto API...");
        return msPadAndSignHashV2(cert, hashId, hash, hashLen, &pin, out, log);
    }
    logCertKey(cert, log);
    StringBuffer hashName;
    lvAppendUtf8(cngHashAlgorithmName(hashId), hashName);
    log.LogDataSb("hashAlg", hashName);
    if (log.m_verboseLogging) {
        log.LogDataLong("isRsa", isRsa);
        log.LogDataLong("pss", usePss);
    }
    if (!cert.msHasPrivateKey(cert.keyInfo().silent, log)) {
        log.LogError("MS cert has no private key.");
        return false;
    }
    if (releaseFirst) cert.msCngReleasePrivateKeyContext(log);
    if (!cert.isCngKey() && usePss) {
        // CryptoAPI pads with PKCS#1 v1.5 only: a PSS request must not
        // come back with another scheme's signature.
        log.LogError("A CryptoAPI key cannot make RSA-PSS signatures.");
        return false;
    }
    if (!cert.isCngKey() && hashId != 0) return legacySign(cert, hashId, hash, hashLen, pin, out, log);
    NCRYPT_KEY_HANDLE key = 0;
    if (!cngKeyOf(cert, key, log)) return false;
    const bool always = log.m_uncommonOptions.containsSubstringNoCase("AlwaysSetCardPin");
    const CngPinStepTexts step = {"setSmartCardPin4", "setting smart card pin... (4)",
                                  "msCngSign.NCryptSetProperty failed.", "Failed to set the smartcard PIN. (1)",
                                  "Incorrect Smartcard PIN"};
    if (!cngPinStep(cert.lastPinSet(), key, pin, always, step, log)) return false;
    SECURITY_STATUS status = 0;
    const bool ok = cngSignHash(key, isRsa, usePss, hashId, modulusBits, hash, hashLen, out, status, log);
    cardUnexpected = status == static_cast<SECURITY_STATUS>(SCARD_E_UNEXPECTED);
    return ok;
}

bool msCngSignWithMsCert(MsCertificate& cert, MsCardPin pin, bool isRsa, bool usePss, int hashId, int modulusBits,
                         const unsigned char* hash, uint32_t hashLen, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msCngSignWithCert");
    bool cardUnexpected = false;
    if (msCngSignWithCert_inner(cert, pin, isRsa, usePss, hashId, modulusBits, hash, hashLen, false, cardUnexpected,
                                out, log))
        return true;
    return cardUnexpected && msCngSignWithCert_inner(cert, pin, isRsa, usePss, hashId, modulusBits, hash, hashLen, true,
                                                     cardUnexpected, out, log);
}

bool msCngDecryptWithMsCert(MsCertificate* cert, const unsigned char* in, uint32_t n, const unsigned char* label,
                            uint32_t labelLen, int hashId, int padding, MsCardPin pin, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msCngDecryptWithMsCert");
    out.clear();
    if (!cert) {
        log.LogError("MsCertificate is null.");
        return false;
    }
    LogNull quiet;
    if (!loadNcryptDll(quiet)) {
        log.LogError("No MS CNG available...");
        return false;
    }
    logCertKey(*cert, log);
    if (!cert->msHasPrivateKey(cert->keyInfo().silent, log)) {
        log.LogError("MS cert has no private key.");
        return false;
    }
    if (!cert->isCngKey()) {
        log.LogError("No MS CNG available (2)...");
        return false;
    }
    NCRYPT_KEY_HANDLE key = 0;
    if (!cngKeyOf(*cert, key, log)) return false;
    const CngPinStepTexts step = {"setSmartCardPin3", "setting smart card pin... (3)",
                                  "msCngDecryptWithCert.NCryptSetProperty failed.",
                                  "Failed to set the smartcard PIN. (1)", "Incorrect Smartcard PIN"};
    if (!cngPinStep(cert->lastPinSet(), key, pin, false, step, log)) return false;
    return cngDecrypt(key, in, n, label, labelLen, hashId, padding, out, log);
}

void msCngSetSmartCardPinIfPossible(MsCertificate* cert, XString& pin, LogBase& log) {
    LogNull quiet;
    if (!cert || pin.isEmpty() || !loadNcryptDll(quiet) || !cert->msHasPrivateKey(true, quiet) || !cert->isCngKey() ||
        cert->lastPinSet().matches(pin))
        return;
    NCRYPT_KEY_HANDLE key = 0;
    DWORD kind = 0;
    if (!cert->msCngAcquireCertPrivateKey(key, kind, quiet) || !key) return;
    const CngPinStepTexts step = {"setSmartCardPin1", "setting smart card pin... (1)",
                                  "msCngSign.NCryptSetProperty failed.", "Failed to set the smartcard PIN. (AA)",
                                  "Incorrect PIN."};
    MsCardPin given{pin, false};
    cngPinStep(cert->lastPinSet(), key, given, false, step, log);
}

int msCngCheckSmartCardPin(MsCertificate* cert, XString& pin, LogBase& log) {
    LogContextExitor ctx(log, "msCngCheckSmartCardPin");
    log.LogInfo("Checking the smartcard PIN...");
    if (!loadNcryptDll(log)) {
        log.LogError("Unable to load NCrypt");
        return -1;
    }
    if (!cert) {
        log.LogError("Failed to get MS Certificate.");
        return -1;
    }
    if (!cert->msHasPrivateKey(cert->keyInfo().silent, log)) {
        log.LogError("MS cert has no private key.");
        return -1;
    }
    if (!cert->isCngKey()) {
        log.LogError("MS cert has no NCryptKeyHandle.");
        return -1;
    }
    NCRYPT_KEY_HANDLE key = 0;
    DWORD kind = 0;
    if (!cert->msCngAcquireCertPrivateKey(key, kind, log) || !key) {
        log.LogError("Unable to acquire the NCrypt certificate private key handle.");
        return -1;
    }
    if (pin.isEmpty()) {
        log.LogError("no smart card PIN.");
        return -1;
    }
    if (cert->lastPinSet().matches(pin)) return -1;
    LogContextExitor step(log, "setSmartCardPin2");
    log.LogInfo("setting smart card pin... (2)");
    const SECURITY_STATUS st = cngSetSmartCardPin(key, pin, log);
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngSign.NCryptSetProperty failed.");
        log.LogError("Failed to set the smartcard PIN. (A)");
        log.LogHex("secStatus", static_cast<uint32_t>(st));
        log.LogInfo("Incorrect PIN.");
        return 0;
    }
    cert->lastPinSet().remember(pin);
    return 1;
}

bool msCngSignWithCert(Certificate& cert, bool isRsa, bool usePss, int hashId, int modulusBits,
                       const unsigned char* hash, uint32_t hashLen, DataBuffer& out, LogBase& log) {
    out.clear();
    CertKeyAccess access(cert, log);
    MsCertificate* ms = access.msCert(log);
    return ms && msCngSignWithMsCert(*ms, access.pin(), isRsa, usePss, hashId, modulusBits, hash, hashLen, out, log);
}

bool msCngDecryptWithCert(Certificate& cert, const unsigned char* in, uint32_t n, const unsigned char* label,
                          uint32_t labelLen, int hashId, int padding, DataBuffer& out, LogBase& log) {
    out.clear();
    CertKeyAccess access(cert, log);
    MsCertificate* ms = access.msCert(log);
    return ms && msCngDecryptWithMsCert(ms, in, n, label, labelLen, hashId, padding, access.pin(), out, log);
}

void msCngSetSmartCardPinIfPossible(Certificate& cert, LogBase& log) {
    CertKeyAccess access(cert, log);
    msCngSetSmartCardPinIfPossible(access.linked(), access.pinText(), log);
}

int msCngCheckSmartCardPin(Certificate& cert, LogBase& log) {
    CertKeyAccess access(cert, log);
    return msCngCheckSmartCardPin(access.linked(), access.pinText(), log);
}
