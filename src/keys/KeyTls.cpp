#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Rsa2.h"

bool _lvPublicKey::unpackCertVerifyAsn(const DataBuffer& digestInfo, DataBuffer& digest, LogBase& log) {
    digest.clear();
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsnStrict(digestInfo.getData2(), digestInfo.getSize(), used, log));
    const Asn1* alg = root ? root->getAsnPart(0) : nullptr;
    const Asn1* octets = root ? root->getAsnPart(1) : nullptr;
    if (!root || used != digestInfo.getSize() || !root->isSequence() || root->numAsnParts() != 2 || !alg ||
        !alg->isSequence() || !octets || !octets->isUniversal(Asn1::kTagOctetString) ||
        !octets->getAsnContent(digest)) {
        log.LogError("Not a DigestInfo.");
        digest.clear();
        return false;
    }
    return true;
}

bool _lvPublicKey::verifyTls13Signature(int kind, int hashId, const DataBuffer& content, const DataBuffer& sig,
                                        bool& valid, LogBase& log) {
    LogContextExitor ctx(log, "verifyTls13Signature");
    valid = false;
    unsigned char hash[_lvHash::kMaxDigestLen];
    const unsigned hLen = _lvHash::hashLen(hashId);
    if (!_lvHash::isComputable(hashId) || hLen == 0 ||
        !_lvHash::doHash(content.getData2(), content.getSize(), hashId, hash)) {
        log.LogError("Unsupported hash algorithm.");
        return false;
    }
    if (m_type == kEcc) return m_ecc->eccVerifyHash(sig.getData2(), sig.getSize(), true, hash, hLen, valid, log, 0);
    // RFC 8446 section 4.2.3: the salt is exactly as long as the hash, and
    // the signature is read in network order only.
    if (m_type == kRsa && kind == 3) {
        valid = Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), hash, hLen, hashId, hashId, *m_rsa, log, int(hLen));
        return true;
    }
    if (m_type == kRsa && kind == 1)
        return Rsa2::verifyHash(sig.getData2(), sig.getSize(), hash, hLen, hashId, kind, hashId, valid, *m_rsa, 0, log);
    log.LogError("Need to support non-RSA/EC keys...");
    return false;
}
