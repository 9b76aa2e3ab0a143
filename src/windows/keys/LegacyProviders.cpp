#include "windows/keys/LegacyProviders.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/CryptoSP.h"
#include "windows/keys/SmartcardCspChoice.h"

const unsigned long kLegacyProviderTypes[16] = {1, 16, 3, 2, 14, 6, 12, 5, 4, 13, 18, 17, 15, 21, 20, 22};

const char* legacyProviderTypeName(unsigned long type) {
    static const struct {
        unsigned long type;
        const char* name;
    } kNames[] = {{1, "PROV_RSA_FULL"},      {2, "PROV_RSA_SIG"},        {3, "PROV_DSS"},
                  {4, "PROV_FORTEZZA"},      {5, "PROV_MS_EXCHANGE"},    {6, "PROV_SSL"},
                  {12, "PROV_RSA_SCHANNEL"}, {13, "PROV_DSS_DH"},        {14, "PROV_EC_ECDSA_SIG"},
                  {15, "PROV_EC_ECNRA_SIG"}, {16, "PROV_EC_ECDSA_FULL"}, {17, "PROV_EC_ECNRA_FULL"},
                  {18, "PROV_DH_SCHANNEL"},  {20, "PROV_SPYRUS_LYNKS"},  {21, "PROV_RNG"},
                  {22, "PROV_INTEL_SEC"},    {23, "PROV_REPLACE_OWF"},   {24, "PROV_RSA_AES"}};
    for (const auto& n : kNames)
        if (n.type == type) return n.name;
    return "UNKNOWN";
}

void legacyAddContainerNames(const char* provider, bool machineKeySet, SeenContainerNames& seen, KeyContainerList& out,
                             LogBase& log) {
    XString name;
    name.appendUtf8(provider ? provider : "");
    const DWORD flags = CRYPT_VERIFYCONTEXT | (machineKeySet ? CRYPT_MACHINE_KEYSET : 0);
    for (unsigned long type : kLegacyProviderTypes) {
        HCRYPTPROV h = 0;
        if (!CryptAcquireContextA(&h, nullptr, name.getAnsi(), type, flags)) continue;
        std::vector<std::string> found;
        enumContainerNames(h, found, log);
        CryptReleaseContext(h, 0);
        for (const std::string& ansi : found) {
            XString container;
            container.appendAnsiN(ansi.data(), static_cast<unsigned>(ansi.size()));
            if (!seen.insert(container.getUtf8()).second) continue;
            std::unique_ptr<_lvKeyContainerInfo> info(new (std::nothrow) _lvKeyContainerInfo());
            if (!info) continue;
            info->containerName = container.getUtf8();
            info->providerName = provider ? provider : "";
            info->machineKeyset = machineKeySet;
            info->providerType = type;
            out.push_back(std::move(info));
        }
    }
}

bool msLegacyProviders(std::vector<std::string>& names, LogBase& log) {
    if (log.m_uncommonOptions.containsSubstringNoCase("PreferCNG")) return cngListStorageProviders(names, log);
    LogContextExitor ctx(log, "msLegacyProviders");
    const size_t before = names.size();
    for (DWORD i = 0;; ++i) {
        char name[1200];
        DWORD type = 0, size = sizeof name;
        if (!CryptEnumProvidersA(i, nullptr, 0, &type, name, &size)) break;
        names.emplace_back(name, size && name[size - 1] == 0 ? size - 1 : size);
        if (log.m_verboseLogging) log.LogData("provider", names.back().c_str());
    }
    return names.size() > before;
}

bool legacyProviderType(const char* name, unsigned long& type) {
    for (DWORD i = 0;; ++i) {
        char found[1200];
        DWORD t = 0, size = sizeof found;
        if (!CryptEnumProvidersA(i, nullptr, 0, &t, found, &size)) return false;
        if (name && std::strcmp(found, name) == 0) {
            type = t;
            return true;
        }
    }
}

bool msCng_chooseSmartcardCsp(const std::string& preferred, StringBuffer& chosen, LogBase& log) {
    chosen.clear();
    std::vector<std::string> installed;
    if (!cngListStorageProviders(installed, log)) {
        log.LogError("Unable to get list of CNG storage providers on this system.");
        return false;
    }
    SmartcardCspChoice::chooseCng(preferred, installed, chosen, log);
    return true;
}

bool chooseSmartcardLegacyCsp(const std::string& preferred, StringBuffer& chosen, LogBase& log) {
    chosen.clear();
    std::vector<std::string> installed;
    if (!msLegacyProviders(installed, log)) {
        log.LogError("Unable to get list of CSP's on this system.");
        return false;
    }
    SmartcardCspChoice::chooseLegacy(preferred, installed, chosen, log);
    return true;
}
