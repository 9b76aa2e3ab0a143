/*
 * Checks the server's signature over the exchange hash, signs the client's authentication request
 * and formats key fingerprints. Verification unpacks the two blobs, insists that the negotiated
 * algorithm, the name in the signature and the key type agree, and only then loads the key and
 * hands the raw signature to the helper for its family. Signing runs the other way:
 * userAuthAlgorithm picks the name for a key, and sign must be given that name with the same key,
 * because the name selects the hash while the key selects the signing routine. Nothing is kept
 * between calls.
 */
#include "ssh/SshSignatures.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "ssh/SshWire.h"

namespace {

// ECDSA nonces come from the library's CSPRNG.
class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

// The key type of a key blob, and the rest of its fields.
bool blobKeyType(const DataBuffer& blob, StringBuffer& type) {
    SshMessageReader r(blob);
    return r.text(type);
}

// RFC 5656 section 6.2.1: r and s as mpints, each of the curve's size;
// the hash follows the curve (SHA-256, SHA-384, SHA-512).
bool verifyEcdsa(_lvPublicKey& key, unsigned curveBits, const unsigned char* sig, uint32_t sigLen,
                 const DataBuffer& data, LogBase& log) {
    const _lvEccKey* ecc = key.getEccKey_careful();
    if (!ecc || ecc->get_ModulusBitLen() != curveBits) {
        log.LogError("The ECDSA host key is not on the negotiated curve.");
        return false;
    }
    // Rounds up to whole bytes: 256 bits give 32, 384 give 48 and 521 give 66, which is why raw
    // below holds 2 * 66. The curve check above has to come first, since it ties this size to the
    // key that does the verifying.
    const unsigned n = (curveBits + 7) / 8;
    SshMessageReader r(sig, sigLen);
    DataBuffer rv, sv;
    // The result of the chain is dropped because the reader remembers a failed read; ok() on the
    // next line reports it. Leftover bytes are refused as well.
    r.mpint(rv) && r.mpint(sv);
    if (!r.ok() || r.remaining() != 0 || rv.getSize() > n || sv.getSize() > n) {
        log.LogError("Malformed ECDSA signature.");
        return false;
    }
    // A zero r or s arrives as an empty mpint: no bytes to copy, and the
    // curve check then refuses it.
    unsigned char raw[2 * 66] = {0};
    // An mpint has no fixed width, so each number is set flush right in its n-byte half. On a
    // 256-bit curve a 31-byte r is copied to raw + 1, leaving raw[0] zero, and a 32-byte s to raw
    // + 32. The size check above keeps the offsets from going below zero.
    if (rv.getSize()) memcpy(raw + n - rv.getSize(), rv.getData2(), rv.getSize());
    if (sv.getSize()) memcpy(raw + 2 * n - sv.getSize(), sv.getData2(), sv.getSize());
    const int hashId = curveBits == 256 ? _lvHash::kSha256 : curveBits == 384 ? _lvHash::kSha384 : _lvHash::kSha512;
    unsigned char digest[_lvHash::kMaxDigestLen];
    const unsigned hashLen = _lvHash::hashLen(hashId);
    bool valid = false;
    if (!_lvHash::doHash(data.getData2(), data.getSize(), hashId, digest) ||
        !ecc->eccVerifyHash(raw, 2 * n, false, digest, hashLen, valid, log, n))
        return false;
    return valid;
}

// RFC 4253 section 6.6: 40 bytes, r and s, over the SHA-1 of the data.
bool verifyDss(_lvPublicKey& key, const unsigned char* sig, uint32_t sigLen, const DataBuffer& data, LogBase& log) {
    const dsa_key* dsa = key.getDsaKey_careful();
    if (!dsa || sigLen != 40) {
        log.LogError("Malformed DSS signature.");
        return false;
    }
    bool valid = false;
    if (!_lvDsa::dssVerifySig(*dsa, sig, sigLen, false, data.getData2(), data.getSize(), valid, log)) return false;
    return valid;
}

// Leaves the length of the signature to verifyHashSsh, and logs nothing itself when the key is
// missing; verify logs the general failure. The caller chooses hashId from the algorithm name,
// because the key alone does not tell it.
bool verifyRsa(_lvPublicKey& key, int hashId, const unsigned char* sig, uint32_t sigLen, const DataBuffer& data,
               LogBase& log) {
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) return false;
    unsigned char digest[_lvHash::kMaxDigestLen];
    bool valid = false;
    if (!_lvHash::doHash(data.getData2(), data.getSize(), hashId, digest) ||
        !Rsa2::verifyHashSsh(sig, sigLen, digest, _lvHash::hashLen(hashId), valid, *rsa, log))
        return false;
    return valid;
}

// The length must be checked before the call, which gets a bare pointer and no length. The message
// goes in whole, not as a digest, since Ed25519 does its own hashing.
bool verifyEd25519(_lvPublicKey& key, const unsigned char* sig, uint32_t sigLen, const DataBuffer& data, LogBase& log) {
    const _lvEd25519* ed = key.getEd25519Key_careful();
    if (!ed || sigLen != 64) {
        log.LogError("Malformed Ed25519 signature.");
        return false;
    }
    DataBuffer scratch;
    return _lvSignEd25519::ed25519_verify_signature(sig, data.getData2(), data.getSize(), ed->m_pubKey.getData2(),
                                                    scratch, false, log);
}

}  // namespace

namespace sshsig {

bool verify(const char* algorithm, const DataBuffer& hostKeyBlob, const DataBuffer& sigBlob, const DataBuffer& data,
            LogBase& log) {
    LogContextExitor ctx(log, "verifyHostSignature");
    StringBuffer keyType, sigType;
    SshMessageReader r(sigBlob);
    const unsigned char* sig = nullptr;
    uint32_t sigLen = 0;
    // Some old servers send a DSS signature as the bare 40 bytes.
    const bool bareDss = strcmp(algorithm, "ssh-dss") == 0 && sigBlob.getSize() == 40;
    // The bare form carries no algorithm name, so the negotiated one is filled in and the name
    // check below holds trivially. The reader is left untouched with 40 bytes remaining, which is
    // why the leftover test skips this form.
    if (bareDss) {
        sigType.setString(algorithm);
        sig = sigBlob.getData2();
        sigLen = 40;
    } else {
        r.text(sigType) && r.string(sig, sigLen);
    }
    if (!r.ok() || (!bareDss && r.remaining() != 0) || !blobKeyType(hostKeyBlob, keyType)) {
        log.LogError("Malformed host key or signature.");
        return false;
    }
    // The signature must be of the negotiated algorithm, and that
    // algorithm must belong to the key's type.
    const bool rsa = strncmp(algorithm, "rsa-sha2-", 9) == 0 || strcmp(algorithm, "ssh-rsa") == 0;
    // An RSA key blob says ssh-rsa whichever hash is used: rsa-sha2-512 needs a signature named
    // rsa-sha2-512 and a key named ssh-rsa. For the other families all three names are equal.
    if (!sigType.equals(algorithm) || !(rsa ? keyType.equals("ssh-rsa") : keyType.equals(algorithm))) {
        log.LogError("Host key signature of the wrong algorithm.");
        log.LogDataSb("signatureType", sigType);
        log.LogDataSb("keyType", keyType);
        return false;
    }
    const bool dss = keyType.equals("ssh-dss"), ed25519 = keyType.equals("ssh-ed25519");
    _lvPublicKey key;
    if (!key.loadSshPublicBlob(hostKeyBlob, log)) {
        if (!ed25519)
            log.LogError(dss   ? "Failed to parse DSS host key"
                         : rsa ? "Failed to parse RSA host key"
                               : "Failed to parse ECDSA host key");
        log.LogError("Cannot load the server's host key.");
        return false;
    }
    bool ok;
    // The branches go by the key's type, which by now agrees with the algorithm. The last one
    // takes every remaining type as ECDSA, at 256 bits unless the name says 384 or 521, and
    // verifyEcdsa then compares that with the key's real curve.
    if (dss) {
        ok = verifyDss(key, sig, sigLen, data, log);
    } else if (rsa) {
        LogContextExitor rsaCtx(log, "rsaHostKeyVerify");
        if (log.m_verboseLogging) log.LogDataLong("hostKeyNumBits", key.getBitLength());
        ok = verifyRsa(key,
                       strcmp(algorithm, "rsa-sha2-512") == 0   ? _lvHash::kSha512
                       : strcmp(algorithm, "rsa-sha2-256") == 0 ? _lvHash::kSha256
                                                                : _lvHash::kSha1,
                       sig, sigLen, data, log);
    } else if (ed25519) {
        LogContextExitor edCtx(log, "ed25519VerifyHostKey");
        ok = verifyEd25519(key, sig, sigLen, data, log);
        if (!ok) log.LogError("ed25519 host key failed to verify.");
    } else {
        LogContextExitor eccCtx(log, "eccVerifySig");
        ok = verifyEcdsa(key,
                         keyType.equals("ecdsa-sha2-nistp521")   ? 521
                         : keyType.equals("ecdsa-sha2-nistp384") ? 384
                                                                 : 256,
                         sig, sigLen, data, log);
        log.LogDataBool("ecdsaSigValid", ok);
    }
    if (!ok) log.LogError("The server's signature of the exchange hash is not valid.");
    return ok;
}

const char* userAuthAlgorithm(const _lvPublicKey& key, int rsaAlg, LogBase& log) {
    if (key.isDsa()) {
        log.LogInfo("Using a DSA key.");
        return "ssh-dss";
    }
    if (key.isRsa()) {
        log.LogInfo("Using an RSA key.");
        if (rsaAlg == 3) {
            log.LogInfo("Using rsa-sha2-512");
            return "rsa-sha2-512";
        }
        if (rsaAlg == 2) {
            log.LogInfo("Using rsa-sha2-256");
            return "rsa-sha2-256";
        }
        // Reached for every rsaAlg other than 2 and 3, not just for 1.
        return "ssh-rsa";
    }
    if (key.isEd25519()) {
        log.LogInfo("Using an Ed25519 key.");
        return "ssh-ed25519";
    }
    if (const _lvEccKey* ecc = key.getEccKey_careful()) {
        const unsigned bits = ecc->get_ModulusBitLen();
        const char* name = bits <= 256   ? "ecdsa-sha2-nistp256"
                           : bits <= 384 ? "ecdsa-sha2-nistp384"
                                         : "ecdsa-sha2-nistp521";
        StringBuffer line;
        line.append3("Using an ", name, " key.");
        log.LogInfo(line.getString());
        return name;
    }
    log.LogError("Must be a DSA or RSA key.");
    return nullptr;
}

// Only a complete signature reaches sigBlob: it is built in sig first, so a failed signing leaves
// the caller's buffer as it was. sigBlob is appended to, not cleared.
bool sign(_lvPublicKey& key, const char* algorithm, const DataBuffer& data, DataBuffer& sigBlob, LogBase& log) {
    LogContextExitor ctx(log, "signUserAuth");
    if (!key.isPrivateKey()) {
        log.LogError("The key is not a private key.");
        return false;
    }
    // The hash follows the algorithm: RFC 4253 section 6.6, RFC 8332,
    // RFC 5656 section 6.2.1; Ed25519 signs the data itself.
    const int hashId =
        strcmp(algorithm, "rsa-sha2-512") == 0 || strcmp(algorithm, "ecdsa-sha2-nistp521") == 0   ? _lvHash::kSha512
        : strcmp(algorithm, "rsa-sha2-256") == 0 || strcmp(algorithm, "ecdsa-sha2-nistp256") == 0 ? _lvHash::kSha256
        : strcmp(algorithm, "ecdsa-sha2-nistp384") == 0                                           ? _lvHash::kSha384
                                                                                                  : _lvHash::kSha1;
    unsigned char digest[_lvHash::kMaxDigestLen];
    // An Ed25519 name falls through to SHA-1 above, but the value goes unused: that key type is
    // tested first, and the digest is computed only once it is ruled out.
    const unsigned hashLen = _lvHash::hashLen(hashId);
    DataBuffer sig;
    bool ok = false;
    if (_lvEd25519* ed = key.getEd25519Key_careful()) {
        unsigned char out[64];
        DataBuffer scratch;
        ok = _lvSignEd25519::ed25519_sign_2(out, data.getData2(), data.getSize(), ed->m_privKey.getData2(),
                                            ed->m_pubKey.getData2(), scratch, false) &&
             sig.append(out, 64);
    } else if (!_lvHash::doHash(data.getData2(), data.getSize(), hashId, digest)) {
        ok = false;
    } else if (rsa_key* rsa = key.getRsaKey_careful()) {
        ok = Rsa2::padAndSignHash(digest, hashLen, 1, hashId, -1, *rsa, 1, false, sig, log);
        if (ok) log.LogDataUint32("rsaSigLen", sig.getSize());
    } else if (dsa_key* dsa = key.getDsaKey_careful()) {
        // Two 20-byte numbers, r and s, make the 40 bytes the ssh-dss format requires; another
        // length counts as a failed signature.
        ok = _lvDsa::sign_hash_for_ssh(digest, hashLen, *dsa, sig, log) && sig.getSize() == 40;
        if (ok) log.LogDataUint32("dssSigLen", sig.getSize());
    } else if (_lvEccKey* ecc = key.getEccKey_careful()) {
        SystemRandom rng;
        ok = ecc->eccSignHash_forSsh(digest, hashLen, rng, sig, log);
    }
    if (!ok) {
        log.LogError(key.isDsa()   ? "Failed to create DSA signature."
                     : key.isRsa() ? "Failed to create RSA signature."
                                   : "Failed to sign the authentication request.");
        return false;
    }
    return sshblob::appendString(sigBlob, algorithm) && sshblob::appendString(sigBlob, sig.getData2(), sig.getSize());
}

// A failed hash leaves out empty rather than holding a bare prefix. The 32 bytes encode to 44
// base64 characters with one '=' at the end, so 43 remain after the prefix.
void fingerprintSha256(const DataBuffer& blob, StringBuffer& out) {
    unsigned char digest[32];
    out.clear();
    if (!_lvHash::doHash(blob.getData2(), blob.getSize(), _lvHash::kSha256, digest)) return;
    StringBuffer b64;
    b64.appendBase64(digest, 32);
    while (b64.getSize() && b64.getString()[b64.getSize() - 1] == '=') b64.shorten(1);
    out.append("SHA256:");
    out.append(b64);
}

}  // namespace sshsig
