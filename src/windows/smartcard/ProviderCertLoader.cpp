// The certificate component's roads to a card through the system's
// providers (LoadFromSmartcard of the Windows build): the card certificate
// store of a CNG key storage provider, the key-pair certificate of a
// CryptoAPI provider, and the token modules known by provider name.
// Registered when the library loads.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/certstore/CertFromWindows.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertKeySession.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/CngCardStore.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/CryptoSP.h"
#include "windows/keys/LegacyProviders.h"
#include "windows/smartcard/CngCardKeySession.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/SmartcardServices.h"

namespace {

constexpr const char* kMsCardKsp = "Microsoft Smart Card Key Storage Provider";
constexpr const char* kMsCardCsp = "Microsoft Base Smart Card Crypto Provider";

// Whether the last-resort step asks CNG before CryptoAPI; shared by every
// call of the process (a race only changes that order).
std::atomic<bool> g_tryCngFirst{true};
// The key whose KP_CERTIFICATE answered last: the exchange key or the
// signature key.
std::atomic<bool> g_kpExchangeKey{false};

struct NamedLibrary {
    const char* fragment;
    const char* library;
};

// Provider names whose token module is asked first (the first row tests
// the start of the name, the others any part of it).
constexpr NamedLibrary kKnownCspDlls[] = {
    {"safesign standard", "aetpkss1.dll"},   {"epass3003", "ShuttleCsp11_3003.dll"}, {"bit4id", "bit4xpki.dll"},
    {"gemplus gemsafe", "gtop11dotnet.dll"}, {"athena asecard", "acpkcs211.dll"},    {"activclient", "acpkcs211.dll"},
    {"schlumberger", "slbcsp.dll"},          {"pteid", "pteidpkcs11.dll"},
};

// The modules tried, in order, once the cards gave nothing.
constexpr NamedLibrary kPkcs11ByCsp[] = {
    {"SafeSign Standard", "aetpkss1.dll"},
    {"SafeSign Key", "aetpkss1.dll"},
    {"ePass3003", "ShuttleCsp11_3003.dll"},
    {"Bit4id", "bit4xpki.dll"},
    {"Gemplus GemSAFE", "gtop11dotnet.dll"},
    {"Pteid CSP", "pteidpkcs11.dll"},
    {"ActivClient", "acpkcs211.dll"},
    {"Athena ASECard", "asepkcs.dll"},
    {"Schlumberger Cryptographic", "slbcsp.dll"},
    {"Infineon SICRYPT", "sccbase.dll"},
};

// The module's path in the system directory: a module of that name
// planted elsewhere on the search path is never loaded.
void appendSystemPath(const char* library, ExtPtrArraySb& paths) {
    char dir[MAX_PATH];
    const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    StringBuffer path(dir);
    path.append("\\");
    path.append(library);
    paths.appendString(path.getString());
}

bool listHasNoCase(const std::vector<std::string>& names, const StringBuffer& name) {
    for (const std::string& n : names)
        if (name.equalsIgnoreCase(n.c_str())) return true;
    return false;
}

// Gives the component the certificate (made with its Windows link; the
// caller's reference is released), its key reached through the provider the
// link's key record names: a CNG provider's key by name, a CryptoAPI
// provider's through the certificate's context.
bool loadLinkedCert(ClsCert& out, Certificate* cert, LogBase& log) {
    if (!cert) return false;
    MsCertificate* ms = msCertOf(*cert);
    LogNull quiet(log);
    if (ms && ms->getKeyProviderInfo(quiet)) {
        const MsCertKeyInfo& key = ms->keyInfo();
        ProviderKeySession* session = nullptr;
        if (key.providerType == 0)
            session = CngCardKeySession::create(key.providerName.getString(), key.containerName.getString(),
                                                key.machineKeyset, out.get_SmartCardNoDialog());
        else
            session = MsCertKeySession::create(*ms, out.get_SmartCardNoDialog(), log);
        ProviderKeySession::linkTo(*cert, session, log);
    }
    const bool ok = out.injectCert(cert, log);
    cert->decRefCount();
    return ok;
}

// A card's certificate as a library certificate linked to its Windows
// copy; the key stays on the card.
Certificate* linked(std::unique_ptr<MsCertificate> found, LogBase& log) {
    return found ? createFromMsCert(std::move(found), true, log) : nullptr;
}

bool loadFromSmartcard_cng(ClsCert& out, const char* cspName, const char* selector, LogBase& log) {
    LogContextExitor ctx(log, "loadFromSmartcard_cng");
    log.LogData("cspName", cspName);
    log.LogData("certSelector", selector);
    StringBuffer lower(selector);
    lower.toLowerCase();
    enum { kFirst, kCn, kSerial, kThumbprint, kPolicyOid, kKeyUsage } kind = kFirst;
    const char* value = "";
    static const struct {
        const char* prefix;
        int kind;
        const char* logName;
    } kSearches[] = {{"cn=", kCn, "lookingForSubjectCN"},
                     {"serial=", kSerial, "lookingForSerial"},
                     {"thumbprint=", kThumbprint, "lookingForThumbprint"},
                     {"policyoid=", kPolicyOid, "lookingForPolicyOid"},
                     {"keyusage=", kKeyUsage, "lookingForIntendedKeyUsage"}};
    for (const auto& s : kSearches) {
        if (!lower.beginsWith(s.prefix)) continue;
        kind = static_cast<decltype(kind)>(s.kind);
        value = selector + strlen(s.prefix);
        log.LogData(s.logName, value);
        break;
    }
    StringBuffer name(cspName);
    if (name.equalsIgnoreCase(kMsCardCsp)) name.setString(kMsCardKsp);
    std::unique_ptr<CertificateStore> store = msCngGetSmartcardCertStore(true, name.getString(), log);
    if (!store) {
        g_tryCngFirst = false;
        return false;
    }
    store->logCertificates(log);
    Certificate* found = nullptr;
    switch (kind) {
        case kCn:
            found = linked(store->findBySubjectPart("CN", value, log), log);
            if (!found) log.LogError("Failed to find certificate by subject CN.");
            break;
        case kSerial:
            found = linked(store->findBySerial(value, log), log);
            if (!found) log.LogError("Failed to find certificate by serial number.");
            break;
        case kThumbprint:
            found = linked(store->findCertBySha1Thumbprint(value, log), log);
            if (!found) log.LogError("Failed to find certificate by SHA1 thumbprint.");
            break;
        case kKeyUsage:
            log.LogInfo("Searching smart card certificate store for cert with an intended key usage...");
            found = store->findCertForIntendedUsage(value, log);
            if (!found) {
                log.LogError("Failed to find a certificate for the intended key usage(s).");
                return false;
            }
            break;
        case kPolicyOid:
            log.LogInfo("Searching smart card certificate store for cert with policyOid using MS CNG...");
            found = store->findCertByPolicyOid(value, log);
            if (!found) {
                log.LogError("Failed to find a certificate with the desired policy OID.");
                return false;
            }
            break;
        case kFirst:
            log.LogInfo("Choosing 1st certificate...");
            found = linked(store->getNthCertificate(0, log), log);
            break;
    }
    if (!found) {
        g_tryCngFirst = false;
        return false;
    }
    if (loadLinkedCert(out, found, log)) return true;
    log.LogError("Failed to set from MsCert");
    // A usage or policy search that loads nothing leaves the order as it is.
    if (kind != kKeyUsage && kind != kPolicyOid) g_tryCngFirst = false;
    return false;
}

// The key-pair certificate as a Windows copy whose key record names the
// provider's container, so that its key is reached on the card.
Certificate* kpCertificateLinked(const CryptoSP& sp, bool exchange, CertificateHolder& holder, LogBase& log) {
    Certificate* cert = holder.getCertPtr(log);
    if (!cert) return nullptr;
    DataBuffer der;
    cert->getX509()->getCertDer(der);
    std::unique_ptr<MsCertificate> ms = MsCertificate::createFromDer(der.getData2(), der.getSize(), log);
    if (!ms) return nullptr;
    XString provider, container;
    provider.appendUtf8(sp.providerName());
    container.appendUtf8(sp.containerName());
    CRYPT_KEY_PROV_INFO info = {};
    info.pwszContainerName = container.isEmpty() ? nullptr : const_cast<wchar_t*>(container.getWideStr());
    info.pwszProvName = const_cast<wchar_t*>(provider.getWideStr());
    info.dwProvType = sp.providerType();
    info.dwKeySpec = exchange ? AT_KEYEXCHANGE : AT_SIGNATURE;
    if (!ms->setCryptKeyProvInfo(info, log)) return nullptr;
    return createFromMsCert(std::move(ms), true, log);
}

bool loadFromSmartcard_capi(ClsCert& out, const char* cspName, LogBase& log) {
    LogContextExitor ctx(log, "loadFromSmartcard_capi");
    bool ok = false;
    if (std::unique_ptr<CryptoSP> sp = acquireCSP(cspName, PROV_RSA_FULL, nullptr, false, true, log)) {
        LogContextExitor loadCtx(log, "loadSmartcardCert");
        XString pin;
        pin.setSecureX(true);
        out.get_SmartCardPin(pin);
        const char* pinText = pin.isEmpty() ? nullptr : pin.getUtf8();
        bool exchange = g_kpExchangeKey;
        std::unique_ptr<CertificateHolder> holder(sp->kcGetKpCertificate(exchange, pinText, log));
        if (!holder) {
            log.LogInfo("retry with opposite choice...");
            exchange = !exchange;
            holder.reset(sp->kcGetKpCertificate(exchange, pinText, log));
        }
        pin.secureClear();
        if (holder) {
            g_kpExchangeKey = exchange;
            ok = loadLinkedCert(out, kpCertificateLinked(*sp, exchange, *holder, log), log);
        } else {
            log.LogError("Unable to get the key provider certificate.");
        }
    } else {
        log.LogError("Failed to acquire CSP (1)");
    }
    if (!ok) g_tryCngFirst = true;
    return ok;
}

bool chooseAndLoadCng(ClsCert& out, const std::string& preferred, const char* selector, LogBase& log) {
    StringBuffer chosen;
    return msCng_chooseSmartcardCsp(preferred, chosen, log) &&
           loadFromSmartcard_cng(out, chosen.getString(), selector, log);
}

bool chooseAndLoadCapi(ClsCert& out, const std::string& preferred, LogBase& log) {
    StringBuffer chosen;
    return chooseSmartcardLegacyCsp(preferred, chosen, log) && loadFromSmartcard_capi(out, chosen.getString(), log);
}

class ProviderCertLoader : public SmartcardProviders {
public:
    void pkcs11LibsForProvider(const char* providerName, bool knownCspDlls, ExtPtrArraySb& paths,
                               LogBase& log) override {
        StringBuffer name(providerName);
        name.toLowerCase();
        if (knownCspDlls) {
            LogContextExitor ctx(log, "checkKnownPkcs11CspDlls");
            for (const NamedLibrary& row : kKnownCspDlls) {
                const bool fits =
                    &row == kKnownCspDlls ? name.beginsWith(row.fragment) : name.containsSubstring(row.fragment);
                if (!fits) continue;
                log.LogData("pkcs11Lib", row.library);
                appendSystemPath(row.library, paths);
                return;
            }
            return;
        }
        for (const NamedLibrary& row : kPkcs11ByCsp)
            if (name.containsSubstringNoCase(row.fragment)) appendSystemPath(row.library, paths);
    }

    bool loadViaCng(ClsCert& cert, const char* selector, LogBase& log) override {
        LogContextExitor ctx(log, "cspChooseCert");
        return chooseAndLoadCng(cert, "", selector, log);
    }

    bool loadViaProviders(ClsCert& cert, const char* providerName, LogBase& log) override {
        StringBuffer name(providerName);
        if (name.containsSubstring("epass3003"))
            g_tryCngFirst = false;
        else if (name.containsSubstring("safesign standard"))
            g_tryCngFirst = true;
        if (name.getSize() && loadNamedProvider(cert, name, log)) return true;
        LogContextExitor ctx(log, "tryAnyCSP");
        const bool cngFirst = g_tryCngFirst;
        log.LogDataBool("tryCngFirst", cngFirst);
        if (cngFirst) {
            if (chooseAndLoadCng(cert, "", "", log)) return true;
            log.LogInfo("Unable to load the cert on the smartcard using MS CNG.  Retrying with CryptoAPI...");
            return chooseAndLoadCapi(cert, "", log);
        }
        if (chooseAndLoadCapi(cert, "", log)) return true;
        log.LogInfo("Unable to load the cert on the smartcard using CryptoAPI.  Retrying with MS CNG...");
        return chooseAndLoadCng(cert, "", "", log);
    }

private:
    // The provider of that name, by CNG when it is a key storage provider,
    // else by CryptoAPI when it is a CSP.
    static bool loadNamedProvider(ClsCert& cert, StringBuffer& name, LogBase& log) {
        LogContextExitor ctx(log, "cspSpecific");
        log.LogDataSb("chosenCSP", name);
        std::vector<std::string> cng;
        cngListStorageProviders(cng, log);
        if (name.equalsIgnoreCase(kMsCardCsp) && !listHasNoCase(cng, name)) name.setString(kMsCardKsp);
        if (listHasNoCase(cng, name) && chooseAndLoadCng(cert, name.getString(), "", log)) {
            log.LogInfo("Loaded from CNG");
            return true;
        }
        std::vector<std::string> legacy;
        msLegacyProviders(legacy, log);
        if (listHasNoCase(legacy, name) && chooseAndLoadCapi(cert, name.getString(), log)) {
            log.LogInfo("Loaded from legacy CSP");
            return true;
        }
        return false;
    }
};

ProviderCertLoader g_loader;

struct Registration {
    Registration() { SmartcardProviders::registerService(&g_loader); }
    ~Registration() { SmartcardProviders::registerService(nullptr); }
} g_registration;

}  // namespace
