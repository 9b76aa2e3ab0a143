#include "windows/keys/CngCardStore.h"

#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/keys/CngBinding.h"

namespace {

constexpr const char* kMsSmartCard = "Microsoft Smart Card Key Storage Provider";
constexpr const char* kMsSoftware = "Microsoft Software Key Storage Provider";

void logStatus(SECURITY_STATUS st, LogBase& log) { log.LogHex("secStatus", static_cast<uint32_t>(st)); }

SECURITY_STATUS openProvider(const NcryptFunctions& fn, const char* name, NCRYPT_PROV_HANDLE& out) {
    XString wide;
    wide.appendUtf8(name);
    out = 0;
    return fn.openStorageProvider(&out, wide.getWideStr(), 0);
}

// The store handle the provider hands over; the caller owns it.
SECURITY_STATUS readStore(const NcryptFunctions& fn, NCRYPT_PROV_HANDLE prov, HCERTSTORE& store) {
    store = nullptr;
    DWORD n = 0;
    const SECURITY_STATUS st =
        fn.getProperty(prov, NCRYPT_USER_CERTSTORE_PROPERTY, reinterpret_cast<PBYTE>(&store), sizeof store, &n, 0);
    if (st == ERROR_SUCCESS && (n != sizeof store || !store)) return NTE_BAD_DATA;
    return st;
}

// The provider a failed one is replaced by; null when it is that one
// already (or a hardware module, which has no stand-in).
const char* fallbackFor(bool isSmartcard, const StringBuffer& name) {
    if (isSmartcard) return name.equals(kMsSmartCard) || name.beginsWith("YubiHSM") ? nullptr : kMsSmartCard;
    return name.equals(kMsSoftware) ? nullptr : kMsSoftware;
}

}  // namespace

std::unique_ptr<CertificateStore> msCngGetSmartcardCertStore(bool isSmartcard, const char* providerName, LogBase& log) {
    LogContextExitor ctx(log, "msCngGetSmartcardCertStore");
    StringBuffer name(providerName ? providerName : "");
    name.trim2();
    log.LogDataLong("b_smartcard", isSmartcard);
    log.LogDataSb("providerName", name);
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return nullptr;
    const char* fallback = fallbackFor(isSmartcard, name);
    NCRYPT_PROV_HANDLE prov = 0;
    SECURITY_STATUS st = openProvider(*fn, name.getString(), prov);
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngSign.NCryptOpenStorageProvider failed.");
        logStatus(st, log);
        if (!fallback) return nullptr;
        log.LogInfo(isSmartcard ? "Retrying with Microsoft Smart Card Key Storage Provider..."
                                : "Retrying with Microsoft Software Key Storage Provider...");
        st = openProvider(*fn, fallback, prov);
        if (st != ERROR_SUCCESS) {
            log.LogError("msCngSign.NCryptOpenStorageProvider failed.");
            logStatus(st, log);
            return nullptr;
        }
    }
    HCERTSTORE store = nullptr;
    st = readStore(*fn, prov, store);
    if (st != ERROR_SUCCESS) {
        log.LogError("msCngSign.NCryptGetProperty failed to get NCRYPT_USER_CERTSTORE_PROPERTY");
        logStatus(st, log);
        fn->freeObject(prov);
        prov = 0;
        if (!fallback) return nullptr;
        log.LogInfo(isSmartcard ? "Retrying with Microsoft Smart Card Key Storage Provider.."
                                : "Retrying with Microsoft Software Key Storage Provider..");
        st = openProvider(*fn, fallback, prov);
        if (st != ERROR_SUCCESS) {
            log.LogError(isSmartcard ? "Failed to open Microsoft Smart Card Key Storage Provider"
                                     : "Failed to open Microsoft Software Key Storage Provider");
            logStatus(st, log);
            return nullptr;
        }
        st = readStore(*fn, prov, store);
        if (st != ERROR_SUCCESS) {
            log.LogError("msCngSign.NCryptGetProperty failed to get NCRYPT_USER_CERTSTORE_PROPERTY using MS provider");
            logStatus(st, log);
            fn->freeObject(prov);
            return nullptr;
        }
    }
    fn->freeObject(prov);
    std::unique_ptr<CertificateStore> out(new (std::nothrow) CertificateStore(store));
    if (!out) {
        crypt32CertCloseStore(store, 0, log);
        return nullptr;
    }
    log.LogInfo("Success.");
    return out;
}
