// JWE key management (RFC 7518 section 4): each recipient's encrypted key
// when a JWE is made, and the CEK again when one is decrypted.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/StringBuffer.h"
#include "crypt/ClsJwe.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "crypto/prng.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "pubkey/Rsa2.h"

using namespace jose;

namespace {

// A string shorter than the prefix compares unequal, so no length test is needed here.
bool startsWith(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }
// The length test must come first, or s.size() - n would wrap around for a short string.
bool endsWith(const std::string& s, const char* p) {
    const size_t n = strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// Returns false in every case, so that a caller can log and fail in one return statement.
bool missing(LogBase& log, const char* what, unsigned i) {
    log.LogError(what);
    log.LogDataLong("recipientIndex", int(i));
    return false;
}

struct RsaParams {
    int padding;  // 1 PKCS#1 v1.5, 2 OAEP
    int hashId;
};

// Maps the alg to a padding and a hash. The hash id is 0 for RSA1_5, whose padding uses none.
// Names must match exactly, and on false p is not set.
bool rsaParamsOf(const std::string& alg, RsaParams& p, LogBase& log) {
    if (alg == "RSA1_5")
        p = {1, 0};
    else if (alg == "RSA-OAEP")
        p = {2, _lvHash::kSha1};
    else if (alg == "RSA-OAEP-256")
        p = {2, _lvHash::kSha256};
    else if (alg == "RSA-OAEP-384")
        p = {2, _lvHash::kSha384};
    else if (alg == "RSA-OAEP-512")
        p = {2, _lvHash::kSha512};
    else {
        log.LogError("Unsupported alg");
        log.LogData("unsupportedAlg", alg.c_str());
        return false;
    }
    return true;
}

// The AES key size of a key-wrap name (A128KW, A192GCMKW, ...): 0 if none.
unsigned wrapKeySize(const std::string& alg) {
    if (alg == "A128KW" || alg == "A128GCMKW") return 16;
    if (alg == "A192KW" || alg == "A192GCMKW") return 24;
    if (alg == "A256KW" || alg == "A256GCMKW") return 32;
    return 0;
}

// A name that wrapKeySize does not know gives 0 and fails here too, so "A512KW" is refused
// whatever the key length.
bool wrapKeyFits(const std::string& alg, const DataBuffer& key, unsigned i, LogBase& log) {
    const unsigned want = wrapKeySize(alg);
    if (want && key.getSize() == want) return true;
    log.LogError(endsWith(alg, "GCMKW") ? "Content encryption AES GCM wrap key size does not match the alg."
                                        : "Content encryption AES wrap key size does not match the alg.");
    log.LogDataLong("recipientIndex", int(i));
    log.LogDataLong("wrapKeySize", int(want * 8));
    log.LogData("alg", alg.c_str());
    return false;
}

// The key size ECDH-ES derives: the enc's CEK for direct agreement, the
// wrapping key's for the key-wrap forms.
unsigned ecdhKeyLen(const std::string& alg, const std::string& enc, LogBase& log) {
    // Zero stands for failure. Direct agreement under A128CBC-HS256 gives 32, the size of that
    // CEK, while ECDH-ES+A128KW gives 16 under any enc; direct agreement with an unsupported enc
    // also ends at 0.
    unsigned n = 0;
    if (alg == "ECDH-ES")
        n = cekSizeForEnc(enc);
    else if (alg == "ECDH-ES+A128KW")
        n = 16;
    else if (alg == "ECDH-ES+A192KW")
        n = 24;
    else if (alg == "ECDH-ES+A256KW")
        n = 32;
    if (!n) {
        log.LogError("Cannot get keylen from alg name");
        log.LogData("algName", alg.c_str());
    }
    return n;
}

// High byte first, as the KDF requires: 256 becomes 00 00 01 00.
void putU32(DataBuffer& out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.append(b, 4);
}

}  // namespace

// Joins SHA-256 digests of counter, shared secret and otherInfo until keyLen bytes are there. For
// keyLen 48, round 1 gives 32 bytes and round 2 the first 16 of its digest; for 16, half of one
// digest is enough.
bool jose::concatKdfSha256(const DataBuffer& z, const DataBuffer& otherInfo, unsigned keyLen, DataBuffer& out) {
    out.clear();
    out.setSecure(true);
    // The counter starts at 1 and is part of the hashed input, so each round gives a different
    // block. Starting at 0 would derive a key that no other implementation gets.
    for (uint32_t counter = 1; out.getSize() < keyLen; ++counter) {
        DataBuffer input;
        // The buffer holds the shared secret, so it is marked secure before anything is added.
        input.setSecure(true);
        putU32(input, counter);
        input.append(z);
        input.append(otherInfo);
        unsigned char digest[32];
        if (!_lvHash::doHash(input.getData2(), input.getSize(), _lvHash::kSha256, digest)) return false;
        const unsigned take = std::min(32u, keyLen - out.getSize());
        out.append(digest, take);
    }
    return true;
}

// Builds the otherInfo that ties the derived key to its use. Sender and recipient must arrive at
// identical bytes. For ECDH-ES with A128GCM, apu "Alice" and apv "Bob" it is 7 "A128GCM", 5
// "Alice", 3 "Bob" and 128, each number in four bytes.
bool ClsJwe::concatKdf(const DataBuffer& z, const std::string& alg, const std::string& enc, unsigned keyLen,
                       DataBuffer& out, LogBase& log) {
    // In direct agreement the key is used by the content encryption, so the enc name goes in;
    // otherwise it is the full alg, such as "ECDH-ES+A128KW".
    const std::string algorithmId = alg == "ECDH-ES" ? enc : alg;
    DataBuffer info, apu, apv;
    std::string text;
    // apu and apv are optional and are read from the protected header alone. An absent one leaves
    // its buffer empty and still adds its length of zero.
    if (paramOf(m_protected.get(), "apu", text, log) && !unb64url(text, apu)) {
        log.LogError("The apu header parameter is not valid base64url.");
        return false;
    }
    if (paramOf(m_protected.get(), "apv", text, log) && !unb64url(text, apv)) {
        log.LogError("The apv header parameter is not valid base64url.");
        return false;
    }
    // The length in front of each field keeps the boundaries clear: without it, apu "ab" with apv
    // "c" would give the same bytes as "a" with "bc".
    putU32(info, uint32_t(algorithmId.size()));
    info.append(algorithmId.data(), uint32_t(algorithmId.size()));
    putU32(info, apu.getSize());
    info.append(apu);
    putU32(info, apv.getSize());
    info.append(apv);
    // The key length goes in as bits, so 32 bytes are written as 256.
    putU32(info, keyLen * 8);
    return concatKdfSha256(z, info, keyLen, out);
}

// ---- Encrypting ----

bool ClsJwe::rsaEncrypt(unsigned i, const std::string& alg, const DataBuffer& cek, DataBuffer& out, LogBase& log) {
    // The alg is checked before the key is looked up, so an unknown name is reported as such even
    // when no key is set.
    RsaParams p;
    if (!rsaParamsOf(alg, p, log)) return false;
    ClsPtr<ClsPublicKey>* pub = m_publicKeys.get(i);
    if (!pub) return missing(log, "RSA public key missing for recipient.", i);
    // The result is null when the recipient's key is of another type, which is an error here.
    rsa_key* rsa = (*pub)->key().getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    log.LogDataLong("rsaKeySizeInBits", int(rsa->get_ModulusBitLen()));
    // The hash id goes in twice, and rsaDecrypt passes it the same way. The two calls must agree
    // or OAEP will not unpad.
    return Rsa2::padAndEncrypt(cek.getData2(), cek.getSize(), nullptr, 0, p.hashId, p.hashId, p.padding, *rsa, 0, false,
                               out, log);
}

// Encrypts the CEK under the recipient's wrapping key. The IV and tag are needed to undo this and
// travel as header parameters, so this has to run before the headers are serialized.
bool ClsJwe::gcmWrap(unsigned i, const std::string& alg, const DataBuffer& cek, DataBuffer& out, LogBase& log) {
    SecretBytes* kek = m_wrappingKeys.get(i);
    if (!kek) return missing(log, "AES GCM wrap key missing for recipient.", i);
    if (!wrapKeyFits(alg, kek->data, i, log)) return false;
    // A fresh IV for every message: GCM under one key must never repeat one.
    DataBuffer iv, tag;
    if (!LumvekRand::randomBytes2(12, iv, log)) return false;
    // The additional data is empty, as it is in gcmUnwrap; a difference between the two would fail
    // every unwrap.
    if (!_lvCrypt::aesGcmEncrypt(kek->data, iv, DataBuffer(), cek, out, tag, log)) return false;
    return putKeyParam(i, "iv", b64url(iv), log) && putKeyParam(i, "tag", b64url(tag), log);
}

// Derives the key that wraps the CEK from the recipient's password. Both directions use it:
// encrypting makes and stores a new salt, decrypting reads the salt from the headers. The alg sets
// both the hash and the key length, so PBES2-HS384+A192KW gives SHA-384 and 24 bytes.
bool ClsJwe::pbes2Key(unsigned i, const std::string& alg, bool encrypting, DataBuffer& kek, LogBase& log) {
    SecretBytes* password = m_passwords.get(i);
    if (!password) return missing(log, "PBES2 password missing for recipient.", i);
    const char* hash = nullptr;
    unsigned keyLen = 0;
    if (alg == "PBES2-HS256+A128KW")
        hash = "sha256", keyLen = 16;
    else if (alg == "PBES2-HS384+A192KW")
        hash = "sha384", keyLen = 24;
    else if (alg == "PBES2-HS512+A256KW")
        hash = "sha512", keyLen = 32;
    else {
        log.LogError("Unsupported alg");
        log.LogData("unsupportedAlg", alg.c_str());
        return false;
    }
    std::string text;
    DataBuffer salt;
    if (encrypting) {
        // A fresh salt for every message, so that no two derive one key.
        if (!LumvekRand::randomBytes2(16, salt, log) || !putKeyParam(i, "p2s", b64url(salt), log)) return false;
    } else if (!recipientThenShared(i, "p2s", text, log)) {
        log.LogError(
            "The p2s header parameter is missing.  (The p2s parameter specifies the salt for PBES2 key "
            "encryption.)");
        return false;
    } else if (!unb64url(text, salt)) {
        log.LogError("The p2s header parameter is not valid base64url.");
        return false;
    }
    // No default count is filled in, even when encrypting, so the caller has to put "p2c" in a
    // header beforehand.
    if (!recipientThenShared(i, "p2c", text, log)) {
        log.LogError(
            "The p2c header parameter is missing.  (The p2c parameter specifies the iteration count for "
            "PBES2 key encryption.)");
        return false;
    }
    const std::string countText = trimmed(text);
    char* end = nullptr;
    const long count = strtol(countText.c_str(), &end, 10);
    // The upper bound limits how much work a received header can demand. Text without digits
    // parses as 0, an overflowing number as the largest or smallest long, and "1000x" leaves
    // characters behind, so all are refused. The range also makes the cast to int below lossless.
    if (count < 1 || count > 999000 || (end && *end)) {
        log.LogError("The iteration count is not a reasonable value.");
        log.LogData("iterationCount", text.c_str());
        return false;
    }
    // RFC 7518 salts with the alg name, a zero byte and then the p2s value. For PBES2-HS256+A128KW
    // and a 16-byte salt that is 18 + 1 + 16 = 35 bytes, of which only the last 16 are sent as
    // "p2s".
    DataBuffer saltInput;
    saltInput.append(alg.data(), uint32_t(alg.size()));
    saltInput.appendChar(0);
    saltInput.append(salt);
    DataBuffer pw;
    pw.setSecure(true);
    const unsigned char* p = password->data.getData2();
    // Counts up to the first zero byte, so whatever follows one in the password is not used. The
    // size test comes first, so an empty password is never read.
    unsigned n = 0;
    while (n < password->data.getSize() && p[n]) ++n;
    pw.append(p, n);
    log.LogDataLong("keyLength", int(keyLen * 8));
    kek.setSecure(true);
    return Pkcs5::Pbkdf2_bin(pw, hash, saltInput, int(count), int(keyLen), kek, log);
}

// Agrees on a key with the recipient's public key and a new ephemeral one. cek works in both
// directions: with "ECDH-ES" it comes in empty and receives the derived key, while in the key-wrap
// forms it is the CEK to be wrapped into out.
bool ClsJwe::ecdhEncrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, DataBuffer& out,
                         LogBase& log) {
    // The protected header is needed because "epk" is written there and concatKdf reads apu and
    // apv from it.
    if (!m_protected) {
        log.LogError("No protected header has yet been set.");
        return false;
    }
    ClsPtr<ClsPublicKey>* pub = m_publicKeys.get(i);
    if (!pub) return missing(log, "EC public key missing for recipient.", i);
    const _lvEccKey* peer = (*pub)->key().getEccKey_careful();
    if (!peer) {
        log.LogError("Not an EC key.");
        return false;
    }
    const unsigned keyLen = ecdhKeyLen(alg, enc, log);
    if (!keyLen) return false;
    StringBuffer curve, jwkCurve;
    // Two names for one curve: curve is what generateNewKey takes, and jwkCurve is what goes into
    // the "epk" header.
    peer->m_curve.getCurveName(curve);
    peer->getJwkCurveName(jwkCurve, log);
    log.LogDataSb("publicKeyCurveName", jwkCurve);
    // A new key pair for every call gives a new shared secret each time, even though the
    // recipient's key stays the same. Only its public half leaves this function.
    _lvEccKey ephemeral;
    _lvPrngR250 prng;
    if (!ephemeral.generateNewKey(curve, prng, log)) {
        log.LogError("Failed to generate ephemeral key.");
        return false;
    }
    DataBuffer z;
    z.setSecure(true);
    if (!ephemeral.sharedSecret(*peer, z, log)) {
        log.LogError("Failed to compute shared secret.");
        return false;
    }
    ClsJsonObject& h = *m_protected;
    // The updates below set four members only, so an "epk" from earlier use is removed whole to
    // keep its other members out of the new header.
    h.deleteMember("epk", log);
    if (!h.updateString("epk.kty", "EC", log) || !h.updateString("epk.crv", jwkCurve.getString(), log) ||
        !h.updateString("epk.x", b64url(ephemeral.m_pub.m_x).c_str(), log) ||
        !h.updateString("epk.y", b64url(ephemeral.m_pub.m_y).c_str(), log))
        return false;
    DataBuffer derived;
    if (!concatKdf(z, alg, enc, keyLen, derived, log)) return false;
    if (alg == "ECDH-ES") {
        // The derived key is itself the CEK. There is nothing to send, so the encrypted key is
        // empty.
        cek.append(derived);
        out.clear();
        return true;
    }
    return _lvCrypt::aesKeyWrap(derived, cek, out, log);
}

// First settles the CEK, then encrypts it for each recipient into the matching entry of keys. All
// recipients share one CEK, since the content is encrypted just once.
bool ClsJwe::encryptedKeys(const std::string& sharedAlgIn, const std::string& enc, DataBuffer& cek,
                           std::vector<DataBuffer>& keys, LogBase& log) {
    const std::string sharedAlg = trimmed(sharedAlgIn);
    const unsigned n = recipientsForCreating();
    cek.clear();
    if (lowerTrim(sharedAlg) == "dir") {
        SecretBytes* key = m_wrappingKeys.get(0);
        if (!key) {
            log.LogError(
                "If using direct AES encryption, the AES content encryption key (CEK) should be set as "
                "the 1st wrapping key.");
            return false;
        }
        log.LogInfo("Using the 1st wrapping key for the direct encryption key.");
        // The key's length is not tested here; encryptContent refuses a CEK that does not fit the
        // enc.
        cek.append(key->data);
    } else if (sharedAlg != "ECDH-ES") {
        // Direct ECDH-ES skips this branch and leaves cek empty, because ecdhEncrypt appends the
        // derived key to it; a random CEK already in place would end up in front of that key.
        const unsigned size = cekSizeForEnc(enc);
        log.LogDataLong("cekNumBytes", int(size));
        if (!LumvekRand::randomBytes2(size, cek, log)) {
            log.LogError("Failed to generate random CEK.");
            return false;
        }
    }
    // Gives keys exactly n empty entries and discards what it held before.
    std::vector<DataBuffer> fresh(n);
    keys.swap(fresh);
    for (unsigned i = 0; i < n; ++i) {
        const std::string alg = recipientAlg(i, sharedAlg, log);
        if (alg.empty()) return missing(log, "No alg specified for recipient", i);
        // Direct use of a key serves exactly one recipient: the CEK is that key.
        const bool direct = alg == "dir" || alg == "ECDH-ES";
        // With two recipients, a CEK that is one recipient's key could not reach the other. A
        // recipient with "dir" under a shared "RSA-OAEP" is refused as well, because a random CEK
        // has already been made by then.
        if (direct && (n != 1 || alg != sharedAlg)) {
            log.LogError("Direct key agreement or encryption must be the shared alg of a single recipient.");
            return false;
        }
        bool ok = false;
        DataBuffer& out = keys[i];
        // The order of these tests matters in one place: "A128GCMKW" also starts with "A" and ends
        // in "KW", so the GCMKW test has to come before the plain key wrap.
        if (startsWith(alg, "PBES2")) {
            DataBuffer kek;
            ok = pbes2Key(i, alg, true, kek, log) && _lvCrypt::aesKeyWrap(kek, cek, out, log);
        } else if (startsWith(alg, "RSA")) {
            ok = rsaEncrypt(i, alg, cek, out, log);
        } else if (startsWith(alg, "ECDH-ES")) {
            ok = ecdhEncrypt(i, alg, enc, cek, out, log);
        } else if (alg == "dir") {
            // The recipient already holds the key, so its entry in keys stays empty.
            ok = true;
        } else if (endsWith(alg, "GCMKW")) {
            ok = gcmWrap(i, alg, cek, out, log);
        } else if (startsWith(alg, "A") && endsWith(alg, "KW")) {
            SecretBytes* kek = m_wrappingKeys.get(i);
            if (!kek) return missing(log, "AES wrap key missing for recipient.", i);
            ok = wrapKeyFits(alg, kek->data, i, log) && _lvCrypt::aesKeyWrap(kek->data, cek, out, log);
        } else {
            log.LogError("Unsupported alg");
            log.LogData("alg", alg.c_str());
        }
        // One failing recipient fails the whole call. An unsupported alg gets here too, since ok
        // is then still false.
        if (!ok) return false;
    }
    return true;
}

// ---- Decrypting ----

bool ClsJwe::loadedEncryptedKey(unsigned i, DataBuffer& out, LogBase& log) {
    // Finds the encrypted key in either JSON layout: for index 1 of a general JWE it reads
    // recipients[1].encrypted_key, otherwise the single top-level member, whatever the index.
    std::string text;
    if (m_loaded->hasMember("recipients", log)) {
        const std::string path = "recipients[" + std::to_string(i) + "].encrypted_key";
        if (!loadedMember(path, text, log)) {
            log.LogError("The recipient has no encrypted_key.");
            return false;
        }
    } else {
        // The result is not tested, because a JWE made by direct key agreement has no encrypted
        // key to carry.
        loadedMember("encrypted_key", text, log);
    }
    if (!unb64url(text, out)) {
        log.LogError("The encrypted_key is not valid base64url.");
        return false;
    }
    log.LogDataUint32("szEncryptedKey", out.getSize());
    return true;
}

// OAEP failures are returned as errors, while a failed PKCS#1 v1.5 unpadding is hidden behind a
// random CEK. For RSA1_5 a true result therefore does not mean that the key was recovered.
bool ClsJwe::rsaDecrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, LogBase& log) {
    RsaParams p;
    if (!rsaParamsOf(alg, p, log)) return false;
    ClsPtr<ClsPrivateKey>* priv = m_privateKeys.get(i);
    if (!priv) return missing(log, "RSA private key missing for recipient.", i);
    rsa_key* rsa = (*priv)->key().getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    DataBuffer wrapped;
    if (!loadedEncryptedKey(i, wrapped, log)) return false;
    bool unpadded = false;
    if (p.padding == 2) {
        return Rsa2::decryptAndUnpad(wrapped.getData2(), wrapped.getSize(), nullptr, 0, p.hashId, p.hashId, 2, false,
                                     *rsa, 1, false, unpadded, cek, log);
    }
    // RFC 7516 section 11.5: a bad PKCS#1 v1.5 block goes on with a random
    // CEK, so that the failure shows only where a wrong key would.
    DataBuffer random, found;
    random.setSecure(true);
    found.setSecure(true);
    // The substitute has the size the enc needs, so that it passes the size check in
    // decryptContent. For an unknown enc 16 bytes do, since decryptContent refuses that enc
    // anyway.
    const unsigned size = cekSizeForEnc(enc);
    // Drawn before the unpadding is tried, so that the random bytes are made in good and bad cases
    // alike.
    if (!LumvekRand::randomBytes2(size ? size : 16, random, log)) return false;
    // Unpadding errors go to a null log; in the caller's log they would give away what the random
    // CEK is there to hide.
    LogNull quiet;
    const bool ok = Rsa2::decryptAndUnpad(wrapped.getData2(), wrapped.getSize(), nullptr, 0, 0, 0, 1, false, *rsa, 1,
                                          false, unpadded, found, quiet);
    cek.clear();
    // A key that unpads well but has the wrong length is replaced too. With A128GCM, a recovered
    // 32-byte key gives way to 16 random bytes, and the content tag then fails.
    cek.append(ok && found.getSize() == random.getSize() ? found : random);
    return true;
}

// Undoes gcmWrap with the key at the recipient's index. The sizes of IV and tag are checked before
// the encrypted key is read.
bool ClsJwe::gcmUnwrap(unsigned i, const std::string& alg, DataBuffer& cek, LogBase& log) {
    SecretBytes* kek = m_wrappingKeys.get(i);
    if (!kek) {
        log.LogError("No wrap/unwrap key was provided at the given index.");
        log.LogDataLong("index", int(i));
        return false;
    }
    if (!wrapKeyFits(alg, kek->data, i, log)) return false;
    std::string text;
    DataBuffer iv, tag, wrapped;
    if (!recipientThenShared(i, "iv", text, log)) {
        log.LogError(
            "The iv header parameter is missing.  (The iv parameter specifies the IV for AES GCM key "
            "encryption.)");
        return false;
    }
    // gcmWrap makes 12-byte IVs, and no other length is accepted.
    if (!unb64url(text, iv) || iv.getSize() != 12) {
        log.LogError("The AES GCM iv header parameter must be exactly 12 bytes (96 bits)");
        log.LogDataUint32("ivLen", iv.getSize());
        return false;
    }
    if (!recipientParam(i, "tag", text, log)) {
        log.LogError(
            "The tag header parameter is missing.  (The tag parameter specifies the authenticated tag for "
            "AES GCM key encryption/decryption.)");
        return false;
    }
    // Only the full 16-byte tag is taken, since a shorter one would be easier to forge.
    if (!unb64url(text, tag) || tag.getSize() != 16) {
        log.LogError("The AES GCM key wrap tag must be 16 bytes.");
        return false;
    }
    return loadedEncryptedKey(i, wrapped, log) &&
           _lvCrypt::aesGcmDecrypt(kek->data, iv, DataBuffer(), wrapped, tag, cek, log);
}

// Repeats the agreement with the recipient's private key and the sender's "epk". Both sides reach
// the same shared secret, and concatKdf turns it into the same key as long as alg, enc, apu and
// apv are unchanged.
bool ClsJwe::ecdhDecrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, LogBase& log) {
    DataBuffer wrapped;
    if (!loadedEncryptedKey(i, wrapped, log)) return false;
    ClsPtr<ClsPrivateKey>* priv = m_privateKeys.get(i);
    if (!priv) return missing(log, "ECDH private key missing for recipient.", i);
    const _lvEccKey* mine = (*priv)->key().getEccKey_careful();
    if (!mine) {
        log.LogError("Not an EC key.");
        return false;
    }
    // Like any header parameter, "epk" may sit in the recipient's own
    // header (each recipient of a general JWE has its own ephemeral key),
    // the protected header or the shared unprotected one.
    ClsPtr<ClsJsonObject>* own = m_recipientHeaders.get(i);
    ClsJsonObject* holder = nullptr;
    // The search stops at the first header that has an "epk", so the recipient's own goes before
    // the protected one, and the shared unprotected header comes last.
    for (ClsJsonObject* h : {own ? own->get() : nullptr, m_protected.get(), m_unprotected.get()})
        if (!holder && h && h->hasMember("epk", log)) holder = h;
    if (!holder) {
        log.LogError("No ephemeral public key (epk) found in the headers.");
        return false;
    }
    // The "epk" is turned back into JSON text so that the ordinary JWK loader can parse it. A key
    // that loads but is not an EC key is refused in the same test.
    ClsPtr<ClsJsonObject> epkJson(holder->objectOf("epk", log));
    std::string json;
    _lvPublicKey epk;
    StringBuffer sb;
    if (!epkJson || !emitCompact(*epkJson, json, log) || !sb.appendN(json.data(), unsigned(json.size())) ||
        !epk.loadJwk(sb, log) || !epk.getEccKey_careful()) {
        log.LogError("Failed to load epk");
        return false;
    }
    const _lvEccKey* theirs = epk.getEccKey_careful();
    // Key agreement works only between points of one curve, and "epk" comes from the message, so
    // the curves are compared before the private key is used.
    if (theirs->m_curve.curveId() != mine->m_curve.curveId()) {
        log.LogError("The epk is not on the curve of the private key.");
        return false;
    }
    const unsigned keyLen = ecdhKeyLen(alg, enc, log);
    if (!keyLen) return false;
    DataBuffer z, derived;
    z.setSecure(true);
    if (!mine->sharedSecret(*theirs, z, log)) {
        log.LogError("Failed to compute shared secret.");
        return false;
    }
    if (!concatKdf(z, alg, enc, keyLen, derived, log)) return false;
    // With direct agreement the derived key is the CEK, and the encrypted key read above is not
    // used.
    if (alg == "ECDH-ES") return cek.append(derived);
    return _lvCrypt::aesKeyUnwrap(derived, wrapped, cek, log);
}

// The counterpart of encryptedKeys for one recipient, with the same choice by alg name, so a new
// alg has to be added in both. The CEK's size is not checked here but in decryptContent.
bool ClsJwe::decryptCek(unsigned i, const std::string& sharedAlg, const std::string& enc, DataBuffer& cek,
                        LogBase& log) {
    const std::string alg = recipientAlg(i, sharedAlg, log);
    if (alg.empty()) return missing(log, "No alg specified for recipient", i);
    log.LogData("alg", alg.c_str());
    // Cleared first because the direct branches append to cek; leftover bytes would become part of
    // the key.
    cek.clear();
    cek.setSecure(true);
    DataBuffer wrapped;
    if (startsWith(alg, "PBES2")) {
        log.LogInfo("PBES2 Decrypt CEK...");
        DataBuffer kek;
        return pbes2Key(i, alg, false, kek, log) && loadedEncryptedKey(i, wrapped, log) &&
               _lvCrypt::aesKeyUnwrap(kek, wrapped, cek, log);
    }
    if (startsWith(alg, "RSA")) {
        log.LogInfo("RSA Decrypt CEK...");
        return rsaDecrypt(i, alg, enc, cek, log);
    }
    if (startsWith(alg, "ECDH-ES")) {
        log.LogInfo("ECDH-ES...");
        return ecdhDecrypt(i, alg, enc, cek, log);
    }
    if (alg == "dir") {
        log.LogInfo("Using direct CEK...");
        // Takes entry 0 and not entry i, as encryptedKeys does when it makes a direct JWE.
        SecretBytes* key = m_wrappingKeys.get(0);
        if (!key) {
            log.LogError("No direct encryption key was set.");
            return false;
        }
        return cek.append(key->data);
    }
    // Must stay ahead of the plain key-wrap test below, which the GCMKW names would also satisfy.
    if (endsWith(alg, "GCMKW")) {
        log.LogInfo("AES GCM Decrypt CEK...");
        return gcmUnwrap(i, alg, cek, log);
    }
    if (startsWith(alg, "A") && endsWith(alg, "KW")) {
        log.LogInfo("AES Key Unwrap CEK...");
        SecretBytes* kek = m_wrappingKeys.get(i);
        if (!kek) {
            log.LogError("No wrap/unwrap key was provided at the given index.");
            log.LogDataLong("index", int(i));
            return false;
        }
        // The key size is checked first, so a wrong wrapping key length is reported before the
        // encrypted key is decoded.
        return wrapKeyFits(alg, kek->data, i, log) && loadedEncryptedKey(i, wrapped, log) &&
               _lvCrypt::aesKeyUnwrap(kek->data, wrapped, cek, log);
    }
    log.LogError("Unsupported alg");
    log.LogData("alg", alg.c_str());
    return false;
}
