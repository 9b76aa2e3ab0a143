// PFX bytes under a known password and with none: the MAC check, the
// authenticated safe, the bags and their attributes.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "keys/KeyLimits.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input must stay fast; real limits are far higher.
    KeyLimits::maxPbeIterations = 64;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    Pkcs12 p12;
    if (p12.pkcs12FromDb(der, "pw", log)) {
        // Whatever loaded is consistent: every key and certificate is there.
        for (int i = 0; i < p12.get_NumCerts(); ++i)
            if (!p12.getPkcs12Cert(i)) __builtin_trap();
        for (int i = 0; i < p12.get_NumPrivateKeys(); ++i)
            if (!p12.getUnshroudedKey_doNotDelete(i) || !p12.getUnshroudedKey_doNotDelete(i)->m_key.isPrivateKey())
                __builtin_trap();
        p12.getPrimaryCert(log);
    }
    p12.pkcs12FromDb(der, nullptr, log);
    return 0;
}
