// The installed CryptoAPI providers, and the smart-card provider choice
// over what is installed.
#pragma once
#ifdef _WIN32

#include <string>
#include <vector>

#include "windows/keys/KeyContainerInfo.h"

class LogBase;
class StringBuffer;

// The provider types tried, in this order, wherever each type is tried.
extern const unsigned long kLegacyProviderTypes[16];
// "PROV_RSA_FULL" and the other type names; "UNKNOWN" for another type.
const char* legacyProviderTypeName(unsigned long type);

// Appends the containers the provider (UTF-8 name) lists under each
// provider type, in a verify context (of the machine's key set when
// asked), whose names are not in seen, adding each to seen. A type the
// provider cannot be acquired with is skipped.
void legacyAddContainerNames(const char* provider, bool machineKeySet, SeenContainerNames& seen, KeyContainerList& out,
                             LogBase& log);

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
