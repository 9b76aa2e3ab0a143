// Hostile bytes as the module information block a token module fills.
#include <cstdint>

#include "pkcs11/ClsPkcs11.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    LogNull log;
    Pkcs11CkInfo info;
    info.loadCkInfo(size ? data : nullptr, static_cast<uint32_t>(size), log);
    return 0;
}
