// SSH key and signature blobs: the EC private-key record and the ssh-dss
// signature blob readers.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/EccKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    DataBuffer priv, point;
    priv.append(data, static_cast<uint32_t>(size));
    StringBuffer curve("nistp256");
    _lvEccKey key;
    key.loadPrivateFromPuttySsh(curve, point, priv, log);

    // An empty key: the blob is read before the key is needed.
    dsa_key dsa;
    bool valid = false;
    _lvDsa::dssVerifySig(dsa, data, static_cast<unsigned>(size), true, data, size < 20 ? 0 : 20, valid, log);
    return 0;
}
