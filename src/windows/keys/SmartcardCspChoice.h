// Which provider serves a smart card: a CNG key storage provider or a
// legacy CSP, chosen from the installed names by the caller's preferred
// name, the vendor it names, the known token vendors, then the Microsoft
// smart-card provider. Plain code over a list of names; the Windows build
// lists the installed providers (CngKeys.h, LegacyProviders.h).
#pragma once

#include <string>
#include <vector>

class LogBase;
class StringBuffer;

class SmartcardCspChoice {
public:
    static constexpr const char* kMsCngProvider = "Microsoft Smart Card Key Storage Provider";
    static constexpr const char* kMsLegacyProvider = "Microsoft Base Smart Card Crypto Provider";

    // Whether the name is a hardware token vendor's provider. The CNG choice
    // leaves out the "Smart Card" and "YubiHSM" rules (withGeneric false).
    static bool isHardwareTokenProviderName(const std::string& name, bool withGeneric = true);

    // The CNG choice among the installed names. The log's UncommonOptions
    // may hold "Prefer_Microsoft_Smart_Card_Key_Storage_Provider".
    static void chooseCng(const std::string& preferred, const std::vector<std::string>& installed, StringBuffer& chosen,
                          LogBase& log);
    static void chooseLegacy(const std::string& preferred, const std::vector<std::string>& installed,
                             StringBuffer& chosen, LogBase& log);
};
