// The SSH key blobs by their message-layer names; the formats themselves
// are kept with the key files they belong to.
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "keys/PublicKey.h"
#include "keys/SshKeyBlobs.h"
#include "ssh/SshWire.h"

bool SshMessage::keyToPuttyPublicKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "keyToPublicKeyBlob");
    if (key.isEmpty()) {
        log.LogError("Must be a DSA, Ed25519, ECDSA, or RSA key.");
        return false;
    }
    DataBuffer blob;
    return key.toSshPublicBlob(blob, log) && out.append(blob);
}

bool SshMessage::keyToPuttyPrivateKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log) {
    return sshkeyblob::writePuttyPrivate(key, out, log);
}

bool SshMessage::puttyKeyBlobsToKey(const DataBuffer& pubBlob, const DataBuffer& privBlob, bool publicOnly,
                                    _lvPublicKey& key, LogBase& log) {
    return sshkeyblob::loadPuttyBlobs(key, pubBlob, privBlob, publicOnly, log);
}

bool SshMessage::openSShPrivKeyBlobToKey(const DataBuffer& record, _lvPublicKey& key, LogBase& log) {
    return sshkeyblob::loadOpenSshRecord(key, record, log);
}

bool SshMessage::openSshKeyToPrivateKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "openSshKeyToPrivateKeyBlob");
    return sshkeyblob::writeOpenSshRecord(key, out, log);
}
