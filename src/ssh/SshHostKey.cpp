// The fingerprint texts of the server's host key: the MD5 text kept after
// each key exchange, and a fingerprint by any hash for the components.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "pubkey/EccKey.h"
#include "ssh/SshSignatures.h"
#include "ssh/SshTransport.h"

bool SshTransport::setHostKeyFingerprints(LogBase& log) {
    sshsig::fingerprintSha256(m_hostKeyBlob, m_hostKeySha256);
    _lvPublicKey key;
    m_hostKeyFingerprint.clear();
    return key.loadSshPublicBlob(m_hostKeyBlob, log) && key.calc_fingerprint(m_hostKeyFingerprint, log);
}

bool SshTransport::getHostKeyFP(const char* hashName, bool withKeyType, bool withHashName, StringBuffer& out,
                                LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getHostKeyFP");
    out.clear();
    if (m_hostKeyBlob.empty()) {
        log.LogError("No host key has yet been obtained.  You must first connect to the SSH server.");
        return false;
    }
    log.LogData("hashAlg", hashName ? hashName : "");
    const int hashId = _lvHash::hashId(hashName);
    // A name the hash table does not know is refused rather than taken as
    // SHA-1 under a label that says otherwise.
    if (hashId <= 0 || _lvHash::hashLen(hashId) == 0) {
        log.LogError("Unknown hash algorithm for the fingerprint.");
        return false;
    }
    _lvPublicKey key;
    if (!key.loadSshPublicBlob(m_hostKeyBlob, log)) {
        log.LogError(key.isDsa() ? "Failed to parse DSS host key" : "Failed to parse ECDSA host key");
        return false;
    }
    if (withKeyType) {
        if (key.isDsa())
            out.append("ssh-dss ");
        else if (const _lvEccKey* ecc = key.getEccKey_careful()) {
            out.append("ecdsa-sha2-nistp");
            out.append(ecc->get_ModulusBitLen());
            out.append(" ");
        } else if (key.isEd25519())
            out.append("ssh-ed25519 ");
        else
            out.append("ssh-rsa ");
    }
    if (withHashName) {
        switch (hashId) {
            case _lvHash::kSha256: out.append("SHA256:"); break;
            case _lvHash::kSha384: out.append("SHA384:"); break;
            case _lvHash::kSha512: out.append("SHA512:"); break;
            case _lvHash::kSha1: out.append("SHA1:"); break;
            case _lvHash::kMd5: out.append("MD5:"); break;
            default: {
                StringBuffer name(hashName);
                name.trim2();
                name.toUpperCase();
                out.append(name);
                out.append(":");
            }
        }
    }
    // Every key type digests its SSH blob, which is the blob as received.
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(m_hostKeyBlob.getData2(), m_hostKeyBlob.getSize(), hashId, digest)) return false;
    return out.appendBase64(digest, _lvHash::hashLen(hashId));
}
