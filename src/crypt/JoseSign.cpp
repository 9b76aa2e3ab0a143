/*
 * Signs and verifies a JWS or JWT signing input with an HMAC, RSA, elliptic curve or Ed25519 key.
 * RSA and ECDSA first reduce the input to a digest under the hash id that hashIdForAlg can supply,
 * while HMAC and Ed25519 hand the whole input to their primitive. Nothing is kept between calls,
 * and signers clear the output before the first step that can fail. Callers must compare a
 * verification result with 1, since -1 also counts as true in a plain condition. ecSign and
 * ecVerify do not match curve to algorithm; curveOf and curveForEs give a caller the two names to
 * compare.
 */
#include "crypt/JoseSign.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/prng.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"

namespace jose {

namespace {

// The caller's buffer must hold kMaxDigestLen bytes, because the hash id alone decides how many
// are written. len is set even when hashing fails.
bool digestOf(int hashId, const std::string& input, unsigned char* out, unsigned& len) {
    len = _lvHash::hashLen(hashId);
    return _lvHash::doHash(input.data(), unsigned(input.size()), hashId, out);
}

const unsigned char* ptr(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// Only the last three characters count, so "hs384", "ps384" and "es384" all give SHA-384, and a
// name shorter than three characters falls through to SHA-256.
int hashIdForAlg(const std::string& algLower) {
    const size_t n = algLower.size();
    if (n >= 3 && algLower.compare(n - 3, 3, "384") == 0) return _lvHash::kSha384;
    if (n >= 3 && algLower.compare(n - 3, 3, "512") == 0) return _lvHash::kSha512;
    return _lvHash::kSha256;
}

bool hmacSign(int hashId, const DataBuffer& key, const std::string& input, DataBuffer& mac, LogBase& log) {
    mac.clear();
    if (key.getSize() == 0) {
        log.LogError("The MAC key is empty.");
        return false;
    }
    return Hmac::doHMAC(ptr(input), int(input.size()), key.getData2(), int(key.getSize()), hashId, mac, log);
}

// Recomputes the MAC and compares. An empty key makes hmacSign fail, which comes back as -1 and
// not as a mismatch.
int hmacVerify(int hashId, const DataBuffer& key, const std::string& input, const DataBuffer& mac, LogBase& log) {
    DataBuffer expected;
    if (!hmacSign(hashId, key, input, expected, log)) return -1;
    // The sizes are compared first; the bytes are then compared in constant time, so that timing
    // does not tell how many leading bytes were right.
    return expected.getSize() == mac.getSize() && lvConstTimeEqualsDb(expected, mac) ? 1 : 0;
}

bool rsaSign(rsa_key& key, int hashId, bool pss, const std::string& input, DataBuffer& sig, LogBase& log) {
    sig.clear();
    unsigned char digest[_lvHash::kMaxDigestLen];
    unsigned len = 0;
    if (!digestOf(hashId, input, digest, len)) return false;
    // The PSS salt is as long as the digest, for example 32 bytes for SHA-256, unless
    // pss_selectSaltLen allows less for this modulus.
    int saltLen = int(len);
    const int room = Pkcs1::pss_selectSaltLen(hashId, key.get_ModulusBitLen());
    if (saltLen > room) saltLen = room;
    return Rsa2::padAndSignHash(digest, len, pss ? 3 : 1, hashId, saltLen, key, 1, false, sig, log);
}

int rsaVerify(rsa_key& key, int hashId, bool pss, const std::string& input, const DataBuffer& sig, LogBase& log) {
    unsigned char digest[_lvHash::kMaxDigestLen];
    unsigned len = 0;
    if (!digestOf(hashId, input, digest, len)) return -1;
    // An empty signature is a wrong one, not a failed check, so it answers 0 before the key is
    // used.
    if (sig.getSize() == 0) return 0;
    bool valid = false, notThisKey = false;
    const bool done = Rsa2::verifyHashExt(sig.getData2(), sig.getSize(), digest, len, hashId, pss ? 3 : 1, hashId,
                                          valid, key, 0, true, notThisKey, log);
    if (done) return valid ? 1 : 0;
    // The check did not complete. If the reason is that the signature does not belong to this key,
    // the answer is still a plain "wrong".
    return notThisKey ? 0 : -1;
}

bool ecSign(const _lvEccKey& key, int hashId, const std::string& input, DataBuffer& sig, LogBase& log) {
    sig.clear();
    unsigned char digest[_lvHash::kMaxDigestLen];
    unsigned len = 0;
    if (!digestOf(hashId, input, digest, len)) return false;
    _lvPrngR250 prng;
    return key.eccSignHash(digest, len, prng, false, sig, log);
}

// The signature must be exactly two field elements long: 64 bytes on P-256 (2 * 32) and 132 on
// P-521 (2 * 66).
int ecVerify(const _lvEccKey& key, int hashId, const std::string& input, const DataBuffer& sig, LogBase& log) {
    unsigned char digest[_lvHash::kMaxDigestLen];
    unsigned len = 0;
    if (!digestOf(hashId, input, digest, len)) return -1;
    // Only the fixed-width r and s form is a JWS signature; DER is not.
    if (sig.getSize() != 2 * key.m_curve.byteSize()) return 0;
    bool valid = false;
    if (!key.eccVerifyHash(sig.getData2(), sig.getSize(), false, digest, len, valid, log, 0)) return -1;
    return valid ? 1 : 0;
}

bool edSign(const _lvEd25519& key, const std::string& input, DataBuffer& sig, LogBase& log) {
    sig.clear();
    // Signing needs both halves, since Ed25519 hashes the public key into the signature.
    if (!key.isPrivate() || key.m_pubKey.getSize() != 32) {
        log.LogError("No Ed25519 private key.");
        return false;
    }
    unsigned char out[64];
    DataBuffer scratch;
    if (!_lvSignEd25519::ed25519_sign_2(out, ptr(input), unsigned(input.size()), key.m_privKey.getData2(),
                                        key.m_pubKey.getData2(), scratch, false))
        return false;
    return sig.append(out, 64);
}

int edVerify(const _lvEd25519& key, const std::string& input, const DataBuffer& sig, LogBase& log) {
    // Without a 32-byte public key nothing can be checked, hence -1; a signature of the wrong
    // length is simply wrong, hence 0.
    if (key.m_pubKey.getSize() != 32) return -1;
    if (sig.getSize() != 64) {
        log.LogError("Ed25519 signature should be 64 bytes.");
        return 0;
    }
    DataBuffer scratch;
    return _lvSignEd25519::ed25519_verify_signature(sig.getData2(), ptr(input), unsigned(input.size()),
                                                    key.m_pubKey.getData2(), scratch, false, log)
               ? 1
               : 0;
}

std::string curveOf(const _lvPublicKey& key, LogBase& log) {
    const _lvEccKey* ec = key.getEccKey_careful();
    if (!ec) return std::string();
    StringBuffer name;
    ec->getJwkCurveName(name, log);
    return std::string(name.getString(), name.getSize());
}

std::string curveForEs(const std::string& algLower) {
    if (algLower == "es256") return "P-256";
    if (algLower == "es384") return "P-384";
    if (algLower == "es512") return "P-521";
    return std::string();
}

}  // namespace jose
