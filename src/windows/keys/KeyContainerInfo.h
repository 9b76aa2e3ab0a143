// One key container (CryptoAPI) or key (CNG) found on the system, and the
// lists the listing members fill. A name seen once is not listed again:
// the caller keeps the names in one set across providers.
#pragma once
#ifdef _WIN32

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/LumvekObject.h"

class _lvKeyContainerInfo : public LumvekObject {
public:
    std::string containerName;
    std::string providerName;
    bool machineKeyset = false;
    bool isCng = false;
    // The CryptoAPI provider type; 0 for CNG.
    uint32_t providerType = 0;
    // CNG only: the key's algorithm id ("RSA", "ECDSA_P256", ...) and
    // legacy key spec.
    std::string algId;
    uint32_t legacyKeySpec = 0;
};

using KeyContainerList = std::vector<std::unique_ptr<_lvKeyContainerInfo>>;
using SeenContainerNames = std::set<std::string>;

#endif
