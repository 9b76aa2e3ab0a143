#include "windows/certstore/SmartcardCertStore.h"

#include <atomic>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/keys/CngCardStore.h"
#include "windows/keys/CryptoSP.h"
#include "windows/keys/LegacyProviders.h"
#include "windows/keys/SmartcardCspChoice.h"

namespace {

// Whether CNG is asked before CryptoAPI; shared by every component of the
// process (a race only changes that order).
std::atomic<bool> g_cngFirst{true};

std::unique_ptr<CertificateStore> loadCng(const StringBuffer& provider, LogBase& log) {
    LogContextExitor ctx(log, "loadCertStoreFromSmartcard_cng");
    StringBuffer name(provider.getString());
    if (name.equalsIgnoreCase(SmartcardCspChoice::kMsLegacyProvider))
        name.setString(SmartcardCspChoice::kMsCngProvider);
    std::unique_ptr<CertificateStore> store = msCngGetSmartcardCertStore(true, name.getString(), log);
    if (store)
        store->logCertificates(log);
    else
        g_cngFirst = false;
    return store;
}

std::unique_ptr<CertificateStore> loadCapi(const StringBuffer& provider, XString& pin, LogBase& log) {
    LogContextExitor ctx(log, "loadCertStoreFromSmartcard_capi");
    std::unique_ptr<CertificateStore> store;
    if (std::unique_ptr<CryptoSP> sp = acquireCSP(provider.getString(), PROV_RSA_FULL, nullptr, false, true, log)) {
        XString trimmed;
        trimmed.setSecureX(true);
        trimmed.copyFromX(pin);
        trimmed.trim2();
        store = sp->getSmartCardCertStore(trimmed.isEmpty() ? nullptr : trimmed.getUtf8(), log);
        trimmed.secureClear();
    } else {
        log.LogError("Failed to acquire CSP (1)");
    }
    if (store)
        store->logCertificates(log);
    else
        g_cngFirst = true;
    return store;
}

std::unique_ptr<CertificateStore> viaCng(const std::string& preferred, StringBuffer& chosen, LogBase& log) {
    chosen.clear();
    if (!msCng_chooseSmartcardCsp(preferred, chosen, log) || chosen.getSize() == 0) return nullptr;
    std::unique_ptr<CertificateStore> store = loadCng(chosen, log);
    if (store) log.LogInfo("Successfully opened certstore using MS CNG");
    return store;
}

std::unique_ptr<CertificateStore> viaCapi(const std::string& preferred, XString& pin, LogBase& log) {
    StringBuffer chosen;
    chooseSmartcardLegacyCsp(preferred, chosen, log);
    std::unique_ptr<CertificateStore> store = loadCapi(chosen, pin, log);
    if (store) log.LogInfo("Successfully opened certstore using MS CryptoAPI");
    return store;
}

}  // namespace

std::unique_ptr<CertificateStore> openSmartcardCertStore(XString& preferredCsp, XString& pin, LogBase& log) {
    log.LogDataX("preferredCsp", preferredCsp);
    const std::string preferred = preferredCsp.getUtf8();
    if (preferredCsp.containsSubstringNoCaseUtf8("ePass3003")) g_cngFirst = false;
    StringBuffer chosen;
    if (!g_cngFirst) {
        if (std::unique_ptr<CertificateStore> store = viaCapi(preferred, pin, log)) return store;
        log.LogError("Unable to load the certstore on the smartcard using CryptoAPI.  Retrying with MS CNG...");
        return viaCng(preferred, chosen, log);
    }
    std::unique_ptr<CertificateStore> store = viaCng(preferred, chosen, log);
    // A YubiHSM is served by its CNG provider alone.
    if (store || chosen.beginsWith("YubiHSM")) return store;
    log.LogError("Unable to load the certstore on the smartcard using MS CNG.  Retrying with CryptoAPI...");
    return viaCapi(preferred, pin, log);
}
