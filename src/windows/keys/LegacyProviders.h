// The installed CryptoAPI providers, and the smart-card provider choice
// over what is installed.
#pragma once
#ifdef _WIN32

#include <string>
#include <vector>

class LogBase;
class StringBuffer;

// Appends the installed legacy providers in the system's order (the CNG
// storage providers instead when the log's UncommonOptions hold
// "PreferCNG"); true when at least one came back.
bool msLegacyProviders(std::vector<std::string>& names, LogBase& log);

// The type an installed legacy provider declares; false when none has
// that name.
bool legacyProviderType(const char* name, unsigned long& type);

// The provider for a smart card: a CNG storage provider, or a legacy CSP.
// False with the reason logged when the providers cannot be listed.
bool msCng_chooseSmartcardCsp(const std::string& preferred, StringBuffer& chosen, LogBase& log);
bool chooseSmartcardLegacyCsp(const std::string& preferred, StringBuffer& chosen, LogBase& log);

#endif
