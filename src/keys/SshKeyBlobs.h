// The private key blobs inside SSH key files: the private part of a PuTTY
// key file and the private-key record of an openssh-key-v1 file. The public
// key blob is _lvPublicKey::toSshPublicBlob and loadSshPublicBlob.
#pragma once

class DataBuffer;
class LogBase;
class _lvPublicKey;

namespace sshkeyblob {

// PuTTY: RSA mpint d, p, q, iqmp; DSA mpint x; ECDSA mpint d; Ed25519
// string seed. Appends to out.
bool writePuttyPrivate(const _lvPublicKey& key, DataBuffer& out, LogBase& log);
// The key of a PuTTY public blob and, unless publicOnly, its private blob;
// the private part must belong to the public one.
bool loadPuttyBlobs(_lvPublicKey& key, const DataBuffer& pub, const DataBuffer& priv, bool publicOnly, LogBase& log);
// openssh-key-v1: string type, then RSA n, e, d, iqmp, p, q; DSA p, q, g,
// y, x; ECDSA string curve, string point, mpint d; Ed25519 string public
// key, string seed followed by the public key. The reader also takes a
// bare 32-byte Ed25519 seed; what follows the key fields is left.
bool loadOpenSshRecord(_lvPublicKey& key, const DataBuffer& record, LogBase& log);
bool writeOpenSshRecord(const _lvPublicKey& key, DataBuffer& out, LogBase& log);

}  // namespace sshkeyblob
