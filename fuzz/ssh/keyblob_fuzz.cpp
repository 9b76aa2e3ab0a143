// The private-key blob readers of SSH key files. The first byte picks
// PuTTY's pair (public blob of a two-byte length, then the private blob,
// read with and without the public-only flag) or the openssh-key-v1
// record. A key read must write back and read again to the same public
// blob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "keys/PublicKey.h"
#include "ssh/SshWire.h"

namespace {

void checkKey(const _lvPublicKey& key) {
    LogNull log;
    DataBuffer pub, again;
    if (!SshMessage::keyToPuttyPublicKeyBlob(key, pub, log)) return;
    _lvPublicKey back;
    if (!SshMessage::puttyKeyBlobsToKey(pub, DataBuffer(), true, back, log) ||
        !SshMessage::keyToPuttyPublicKeyBlob(back, again, log) || !again.equals(pub))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    LogNull log;
    _lvPublicKey key;
    if (data[0] & 1) {
        DataBuffer record;
        record.append(data + 1, unsigned(size - 1));
        if (SshMessage::openSShPrivKeyBlobToKey(record, key, log)) checkKey(key);
        return 0;
    }
    if (size < 3) return 0;
    const size_t n = size_t(data[1]) << 8 | data[2];
    if (n > size - 3) return 0;
    DataBuffer pub, priv;
    pub.append(data + 3, unsigned(n));
    priv.append(data + 3 + n, unsigned(size - 3 - n));
    if (SshMessage::puttyKeyBlobsToKey(pub, priv, false, key, log)) checkKey(key);
    _lvPublicKey pubOnly;
    if (SshMessage::puttyKeyBlobsToKey(pub, priv, true, pubOnly, log)) checkKey(pubOnly);
    return 0;
}
