/*
 * Derives TLS secrets and keys with two schemes: the PRF for versions up to TLS 1.2 and the HKDF
 * schedule of TLS 1.3. In the first, the master secret, key block and verify data differ only in
 * label, seed and length, and all go through prf, which expands them with pHash. In the second,
 * nextStage moves from one stage secret to the next, and expandLabel draws the labelled outputs
 * from them. Nothing is kept between calls, so the caller carries each secret on to the next step.
 */
#include "tls/TlsKeyDerivation.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "core/LogBase.h"

namespace {

constexpr int kMd5 = 5, kSha1 = 1;

}  // namespace

// Computes A(1) as the HMAC of the seed, then outputs HMAC(A(i) || seed) block by block until
// outLen is reached. With a 20-byte digest and outLen 48 it appends 20, 20 and 8 bytes. out is
// extended and not cleared, so the caller must pass it empty.
bool TlsPrf::pHash(int hashId, const unsigned char* secret, unsigned secretLen, const DataBuffer& seed, unsigned outLen,
                   DataBuffer& out, LogBase& log) {
    const unsigned h = _lvHash::hashLen(hashId);
    if (!h) return false;
    unsigned char a[_lvHash::kMaxDigestLen];
    unsigned char block[_lvHash::kMaxDigestLen];
    DataBuffer input;  // A(i) || seed
    input.setSecure(true);
    if (!Hmac::doHMAC(seed.getData2(), int(seed.getSize()), secret, int(secretLen), hashId, a, log)) return false;
    bool ok = true;
    for (unsigned done = 0; ok && done < outLen; done += h) {
        input.clear();
        // The order matters: the block needs the current A(i), and only the last call advances it
        // to A(i+1).
        ok = input.append(a, h) && input.append(seed) &&
             Hmac::doHMAC(input.getData2(), int(input.getSize()), secret, int(secretLen), hashId, block, log) &&
             out.append(block, outLen - done < h ? outLen - done : h) &&
             Hmac::doHMAC(a, int(h), secret, int(secretLen), hashId, a, log);
    }
    input.secureClear();
    lvhash::secureZero(a, sizeof a);
    lvhash::secureZero(block, sizeof block);
    return ok;
}

bool TlsPrf::prf(int minor, int prfHashId, const unsigned char* secret, unsigned secretLen, const char* label,
                 const unsigned char* seed, unsigned seedLen, unsigned outLen, DataBuffer& out, LogBase& log) {
    out.secureClear();
    out.setSecure(true);
    DataBuffer labelSeed;
    labelSeed.append(label, unsigned(strlen(label)));
    labelSeed.append(seed, seedLen);
    // From TLS 1.2 on (minor 3) a single hash is used, and any prfHashId but 2 selects 7.
    // sessionHash makes the same choice, which keeps digest and PRF on one hash.
    if (minor >= 3) return pHash(prfHashId == 2 ? 2 : 7, secret, secretLen, labelSeed, outLen, out, log);
    // RFC 2246 section 5: halves overlap by one byte for an odd length.
    const unsigned half = (secretLen + 1) / 2;
    DataBuffer md5Part, sha1Part;
    md5Part.setSecure(true);
    sha1Part.setSecure(true);
    // A 48-byte secret splits into bytes 0-23 and 24-47; a 47-byte one also gives halves of 24,
    // bytes 0-23 and 23-46. Each part is expanded to the full outLen so that they can be XORed
    // byte by byte.
    if (!pHash(kMd5, secret, half, labelSeed, outLen, md5Part, log) ||
        !pHash(kSha1, secret + (secretLen - half), half, labelSeed, outLen, sha1Part, log))
        return false;
    if (!out.append(md5Part)) return false;
    unsigned char* p = out.getData2();
    const unsigned char* q = sha1Part.getData2();
    for (unsigned i = 0; i < outLen; ++i) p[i] ^= q[i];
    return true;
}

bool TlsPrf::sessionHash(int minor, int prfHashId, const unsigned char* transcript, unsigned n, DataBuffer& out) {
    out.secureClear();
    out.setSecure(true);
    if (minor >= 3) return _lvHash::doHash(transcript, n, prfHashId == 2 ? 2 : 7, out);
    // Older versions use both digests, MD5 first, 16 + 20 = 36 bytes; this relies on doHash
    // appending to out.
    return _lvHash::doHash(transcript, n, kMd5, out) && _lvHash::doHash(transcript, n, kSha1, out);
}

bool TlsPrf::masterSecret(int minor, int prfHashId, const DataBuffer& preMaster, const unsigned char* clientRandom,
                          const unsigned char* serverRandom, const DataBuffer* sessionHash, DataBuffer& out,
                          LogBase& log) {
    // With a session hash the secret is bound to the handshake transcript and the two randoms are
    // not used. Both forms yield 48 bytes.
    if (sessionHash)
        return prf(minor, prfHashId, preMaster.getData2(), preMaster.getSize(), "extended master secret",
                   sessionHash->getData2(), sessionHash->getSize(), 48, out, log);
    unsigned char seed[64];
    memcpy(seed, clientRandom, 32);
    memcpy(seed + 32, serverRandom, 32);
    return prf(minor, prfHashId, preMaster.getData2(), preMaster.getSize(), "master secret", seed, 64, 48, out, log);
}

bool TlsPrf::keyBlock(int minor, int prfHashId, const DataBuffer& master, const unsigned char* clientRandom,
                      const unsigned char* serverRandom, unsigned outLen, DataBuffer& out, LogBase& log) {
    unsigned char seed[64];
    // The server random comes first here, the reverse of masterSecret. Both ends must use the same
    // order or their keys will differ.
    memcpy(seed, serverRandom, 32);
    memcpy(seed + 32, clientRandom, 32);
    return prf(minor, prfHashId, master.getData2(), master.getSize(), "key expansion", seed, 64, outLen, out, log);
}

// clientFinished tells whose Finished is computed, not which side is running, so a client checking
// the server's message passes false. The transcript must stop before that Finished.
bool TlsPrf::finishedVerifyData(int minor, int prfHashId, const DataBuffer& master, bool clientFinished,
                                const unsigned char* transcript, unsigned n, DataBuffer& out, LogBase& log) {
    DataBuffer digest;
    if (!sessionHash(minor, prfHashId, transcript, n, digest)) return false;
    return prf(minor, prfHashId, master.getData2(), master.getSize(),
               clientFinished ? "client finished" : "server finished", digest.getData2(), digest.getSize(), 12, out,
               log);
}

bool Tls13KeySchedule::hkdfExtract(int hashId, const unsigned char* salt, unsigned saltLen, const unsigned char* ikm,
                                   unsigned ikmLen, DataBuffer& out, LogBase& log) {
    const unsigned h = _lvHash::hashLen(hashId);
    unsigned char zeros[_lvHash::kMaxDigestLen] = {0};
    if (!h) return false;
    // A missing salt or input is replaced by one digest length of zero bytes, as HKDF's use in TLS
    // 1.3 requires.
    if (!salt || !saltLen) salt = zeros, saltLen = h;
    if (!ikm || !ikmLen) ikm = zeros, ikmLen = h;
    out.secureClear();
    out.setSecure(true);
    return Hmac::doHMAC(ikm, int(ikmLen), salt, int(saltLen), hashId, out, log);
}

bool Tls13KeySchedule::hkdfExpand(int hashId, const DataBuffer& prk, const unsigned char* info, unsigned infoLen,
                                  unsigned outLen, DataBuffer& out, LogBase& log) {
    const unsigned h = _lvHash::hashLen(hashId);
    out.secureClear();
    out.setSecure(true);
    // The block counter is a single byte, so 255 blocks are the limit: 8160 bytes for a 32-byte
    // digest.
    if (!h || !outLen || outLen > 255 * h) {
        log.LogError("HKDF-Expand output length out of range.");
        return false;
    }
    DataBuffer input;  // T(i-1) || info || i
    input.setSecure(true);
    unsigned char t[_lvHash::kMaxDigestLen];
    unsigned tLen = 0;
    bool ok = true;
    for (unsigned i = 1; ok && out.getSize() < outLen; ++i) {
        input.clear();
        // tLen is 0 in the first round, so T(0) is empty and t is not read before it is filled.
        // For outLen 48 and a 32-byte digest, the second block is cut to 16 bytes.
        ok = input.append(t, tLen) && input.append(info, infoLen) && input.appendChar((unsigned char)i) &&
             Hmac::doHMAC(input.getData2(), int(input.getSize()), prk.getData2(), int(prk.getSize()), hashId, t, log);
        tLen = h;
        if (ok) ok = out.append(t, outLen - out.getSize() < h ? outLen - out.getSize() : h);
    }
    lvhash::secureZero(t, sizeof t);
    return ok;
}

// Builds the info from the output length, the prefixed label and the context, each label and
// context with a length byte. A 16-byte "key" with no context gives 00 10 09, "tls13 key", 00: 13
// bytes in all.
bool Tls13KeySchedule::expandLabel(int hashId, const DataBuffer& secret, const char* label,
                                   const unsigned char* context, unsigned contextLen, unsigned outLen, DataBuffer& out,
                                   LogBase& log) {
    const unsigned labelLen = unsigned(strlen(label)) + 6;
    // These limits keep each length within its field and the copies below within info.
    if (labelLen > 255 || contextLen > 255 || outLen > 0xFFFF) {
        log.LogError("HKDF-Expand-Label argument too long.");
        return false;
    }
    unsigned char info[2 + 1 + 255 + 1 + 255];
    unsigned n = 0;
    info[n++] = (unsigned char)(outLen >> 8);
    info[n++] = (unsigned char)outLen;
    info[n++] = (unsigned char)labelLen;
    memcpy(info + n, "tls13 ", 6);
    memcpy(info + n + 6, label, labelLen - 6);
    n += labelLen;
    info[n++] = (unsigned char)contextLen;
    if (contextLen) memcpy(info + n, context, contextLen);
    n += contextLen;
    bool ok = hkdfExpand(hashId, secret, info, n, outLen, out, log);
    memset(info, 0, n);
    return ok;
}

bool Tls13KeySchedule::deriveSecret(int hashId, const DataBuffer& secret, const char* label,
                                    const unsigned char* messages, unsigned n, DataBuffer& out, LogBase& log) {
    static const unsigned char kNothing = 0;
    unsigned char digest[_lvHash::kMaxDigestLen];
    // Null messages stand for an empty transcript and must come with n 0; the static byte only
    // supplies a valid pointer.
    if (!_lvHash::doHash(messages ? messages : &kNothing, n, hashId, digest)) return false;
    return expandLabel(hashId, secret, label, digest, _lvHash::hashLen(hashId), _lvHash::hashLen(hashId), out, log);
}

// The current secret is not used directly as the salt: it first goes through the "derived" label
// over an empty transcript, and the result salts the extraction of ikm. An empty ikm becomes zeros
// in hkdfExtract.
bool Tls13KeySchedule::nextStage(int hashId, const DataBuffer& secret, const DataBuffer& ikm, DataBuffer& out,
                                 LogBase& log) {
    DataBuffer derived;
    if (!deriveSecret(hashId, secret, "derived", nullptr, 0, derived, log)) return false;
    return hkdfExtract(hashId, derived.getData2(), derived.getSize(), ikm.getData2(), ikm.getSize(), out, log);
}

bool Tls13KeySchedule::trafficKeys(int hashId, const DataBuffer& trafficSecret, unsigned keyLen, DataBuffer& key,
                                   DataBuffer& iv, LogBase& log) {
    // Key and IV differ only by label and length, so a new traffic secret needs both derived
    // again.
    return expandLabel(hashId, trafficSecret, "key", nullptr, 0, keyLen, key, log) &&
           expandLabel(hashId, trafficSecret, "iv", nullptr, 0, 12, iv, log);
}

// The HMAC key is itself expanded from the traffic secret, and the MAC covers the transcript's
// hash, not its bytes. trafficSecret must belong to the side whose Finished is computed.
bool Tls13KeySchedule::finishedVerifyData(int hashId, const DataBuffer& trafficSecret, const unsigned char* transcript,
                                          unsigned n, DataBuffer& out, LogBase& log) {
    const unsigned h = _lvHash::hashLen(hashId);
    DataBuffer finishedKey;
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!expandLabel(hashId, trafficSecret, "finished", nullptr, 0, h, finishedKey, log) ||
        !_lvHash::doHash(transcript, n, hashId, digest))
        return false;
    out.clear();
    return Hmac::doHMAC(digest, int(h), finishedKey.getData2(), int(finishedKey.getSize()), hashId, out, log);
}
