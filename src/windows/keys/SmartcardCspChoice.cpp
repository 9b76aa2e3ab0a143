#include "windows/keys/SmartcardCspChoice.h"

#include <algorithm>
#include <cctype>

#include "core/LogBase.h"
#include "core/StringBuffer.h"

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool beginsWith(const std::string& s, const char* part) { return s.rfind(part, 0) == 0; }
bool containsNoCase(const std::string& s, const char* part) { return contains(lower(s), lower(part).c_str()); }

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A vendor: the word the preferred name may hold (lower case) and the word
// an installed name holds (case as written); Luna is a prefix of both.
struct Vendor {
    const char* wish;
    const char* mark;
};
constexpr Vendor kVendors[] = {{"entersafe", "EnterSafe"}, {"bit4id", "Bit4id"},   {"securestore", "SecureStore"},
                               {"gemalto", "Gemalto"},     {"luna", "Luna"},       {"safenet", "Safenet"},
                               {"safesign", "SafeSign"},   {"ncipher", "nCipher"}, {"yubi", "Yubi"}};
constexpr size_t kCngVendors = 8;  // the CNG choice knows no "yubi"

bool wished(const std::string& preferredLower, const Vendor& v) {
    return std::string(v.wish) == "luna" ? beginsWith(preferredLower, "luna") : contains(preferredLower, v.wish);
}
bool marks(const std::string& name, const Vendor& v) {
    return std::string(v.mark) == "Luna" ? beginsWith(name, "Luna") : contains(name, v.mark);
}

// The known third-party CSPs of the legacy choice.
bool isThirdPartyLegacy(const std::string& name) {
    static const char* const exact[] = {"Bit4id Universal Middleware Provider",
                                        "Bit4id Key Storage Provider",
                                        "eToken Base Cryptographic Provider",
                                        "FTSafe ePass1000 RSA Cryptographic Service Provider",
                                        "SecureStoreCSP",
                                        "PROXKey CSP India V1.0",
                                        "PROXKey CSP India V2.0",
                                        "TRUST KEY CSP V1.0",
                                        "Watchdata Brazil CSP V1.0",
                                        "Luna Cryptographic Services for Microsoft Windows",
                                        "Luna SChannel Cryptographic Services for Microsoft Windows",
                                        "nCipher Enhanced Cryptographic Provider",
                                        "SafeSign Standard Cryptographic Service Provider",
                                        "SafeSign Standard RSA and AES Cryptographic Service Provider",
                                        "MySmartLogon NFC CSP",
                                        "NFC Connector Enterprise",
                                        "ActivClient Cryptographic Service Provider",
                                        "Oberthur Card Systems Cryptographic Provider",
                                        "OpenSC CSP",
                                        "Athena ASECard Crypto CSP"};
    static const char* const parts[] = {"Yubi",
                                        "EnterSafe",
                                        "ePass2003",
                                        "Gemalto",
                                        "ID Prime",
                                        "CryptoPlus CS CSP",
                                        "Gemplus GemSAFE Card CSP",
                                        "Infineon SICRYPT Base Smart Card CSP"};
    for (const char* e : exact)
        if (name == e) return true;
    for (const char* p : parts)
        if (contains(name, p)) return true;
    return beginsWith(name, "Chave M") || containsNoCase(name, "Safenet");
}

}  // namespace

bool SmartcardCspChoice::isHardwareTokenProviderName(const std::string& name, bool withGeneric) {
    static const char* const parts[] = {"Bit4id",   "ePass1000", "ePass2003", "Gemalto",
                                        "ID Prime", "PROXKey",   "TRUST KEY", "Watchdata"};
    static const char* const prefixes[] = {"eToken ", "FTSafe ",  "Chave M",       "SecureStore",  "EnterSafe",
                                           "Luna ",   "nCipher ", "SafeSign ",     "MySmartLogon", "CryptoPlus",
                                           "Gemplus", "Infineon", "NFC Connector", "ActivClient",  "Oberthur",
                                           "OpenSC",  "Athena"};
    if (withGeneric && (contains(name, "Smart Card") || beginsWith(name, "YubiHSM"))) return true;
    for (const char* p : parts)
        if (contains(name, p)) return true;
    for (const char* p : prefixes)
        if (beginsWith(name, p)) return true;
    return containsNoCase(name, "Safenet ");
}

namespace {

// Both choices: slots per vendor, a first vendor provider, an exact match.
void choose(bool cng, std::string preferred, const std::vector<std::string>& installed, StringBuffer& chosen,
            LogBase& log) {
    chosen.clear();
    preferred = trimmed(preferred);
    log.LogData("preferredCsp", preferred.c_str());
    preferred = lower(preferred);
    const size_t vendors = cng ? kCngVendors : sizeof kVendors / sizeof kVendors[0];
    std::vector<std::string> slots(vendors);
    std::string firstVendor, exact;
    {
        LogContextExitor ctx(log, "listOfProvidersOnThisSystem");
        for (const std::string& name : installed) {
            log.LogData("cspName", name.c_str());
            for (size_t i = 0; i < vendors; ++i) {
                if (!marks(name, kVendors[i])) continue;
                slots[i] = name;
                // A legacy provider fills only its first slot.
                if (!cng) break;
            }
            const bool vendor =
                cng ? SmartcardCspChoice::isHardwareTokenProviderName(name, false) : isThirdPartyLegacy(name);
            if (firstVendor.empty() && vendor) firstVendor = name;
            if (exact.empty() && !preferred.empty() && lower(name) == preferred) exact = name;
        }
    }
    if (!cng && !firstVendor.empty()) log.LogData("psbThirdParty", firstVendor.c_str());
    const char* fallback = cng ? SmartcardCspChoice::kMsCngProvider : SmartcardCspChoice::kMsLegacyProvider;
    std::string pick;
    if (exact.empty()) {
        for (size_t i = 0; i < vendors && pick.empty(); ++i)
            if (wished(preferred, kVendors[i]) && !slots[i].empty()) pick = slots[i];
    }
    if (pick.empty()) {
        if (preferred.empty()) {
            pick = firstVendor.empty() ? fallback : firstVendor;
        } else {
            pick = exact.empty() ? fallback : exact;
        }
    }
    chosen.append(pick.c_str());
    log.LogData("chosenCsp", chosen.getString());
}

}  // namespace

void SmartcardCspChoice::chooseCng(const std::string& preferred, const std::vector<std::string>& installed,
                                   StringBuffer& chosen, LogBase& log) {
    LogContextExitor ctx(log, "msCng_chooseSmartcardCsp");
    const bool msOnly =
        log.m_uncommonOptions.containsSubstringNoCase("Prefer_Microsoft_Smart_Card_Key_Storage_Provider");
    choose(true, msOnly ? "microsoft smart card key storage provider" : preferred, installed, chosen, log);
}

void SmartcardCspChoice::chooseLegacy(const std::string& preferred, const std::vector<std::string>& installed,
                                      StringBuffer& chosen, LogBase& log) {
    LogContextExitor ctx(log, "chooseSmartcardLegacyCsp");
    choose(false, preferred, installed, chosen, log);
}
