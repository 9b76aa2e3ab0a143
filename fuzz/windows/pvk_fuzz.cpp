// PVK files, and the same bytes as CryptoAPI private and public key blobs
// and as a CNG public key blob.
// Whatever converts must be a key that loads again.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "pubkey/RsaKey.h"
#include "windows/keys/MsKeyBlob.h"
#include "windows/keys/PvkFile.h"

namespace {

void mustLoad(const DataBuffer& der, LogBase& log) {
    rsa_key key;
    if (der.getSize() == 0 || !key.loadRsaDer(der, log)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    LogNull log;
    DataBuffer pvk;
    pvk.append(data, uint32_t(size));
    XString password;
    password.appendUtf8("pw");
    DataBuffer der;
    if (PvkFile::PvkToRsaDer(pvk, password, der, log)) mustLoad(der, log);
    DataBuffer priv, pub;
    if (MsKeyBlob::privateBlobToRsaDer(data, uint32_t(size), priv, log)) mustLoad(priv, log);
    if (MsKeyBlob::publicBlobToRsaDer(data, uint32_t(size), pub, log)) mustLoad(pub, log);
    DataBuffer cng;
    if (MsKeyBlob::bcryptPublicBlobToRsaDer(data, uint32_t(size), cng, log)) mustLoad(cng, log);
    return 0;
}
