#include "windows/keys/LegacyProviders.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/SmartcardCspChoice.h"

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
