// Key DER of every form, and password-encrypted PKCS#8.
#include <cstddef>
#include <cstdint>

#include "FuzzKeyCommon.h"
#include "core/XString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzKeyLimits();
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    _lvPublicKey key;
    if (key.loadAnyDer(der, log)) checkWrittenKeyReloads(key);
    XString pw;
    pw.setFromUtf8("pw");
    if (key.loadAnyDerPw(der, pw, log)) checkWrittenKeyReloads(key);
    return 0;
}
