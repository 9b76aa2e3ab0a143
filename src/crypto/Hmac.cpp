/*
 * Computes HMAC over a selectable hash, for a message in one buffer or in pieces. The public forms
 * end in the hmac template, which prepares the key block, runs the inner hash over whatever its
 * callback feeds, and then hashes the inner digest with the outer key block. The DataBuffer forms
 * go through appendMac, which lets the pointer forms write directly into the buffer's spare room.
 * Failures are reported as false.
 */
#include "crypto/Hmac.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/_lvBufferSet.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"

namespace {

constexpr unsigned kMaxBlock = 144;  // SHA3-224's rate

// H(K ^ opad || H(K ^ ipad || message)) with the message fed by
// feedMessage(_lvHashStream&), so that a message in pieces is not copied.
template <class FeedMessage>
bool hmac(const unsigned char* key, int keyLen, int hashId, FeedMessage&& feedMessage, unsigned char* out,
          LogBase& log) {
    if (!out) return false;
    if (keyLen < 0) {
        log.LogError("HMAC: negative key length");
        return false;
    }
    // HMAC-SHA1-96 (RFC 2404) is HMAC-SHA-1 cut to 12 bytes, not an HMAC
    // over a 12-byte inner digest.
    if (hashId == _lvHash::kSha1_96) {
        // The full 20-byte MAC is computed in a local array, so out needs room for only 12 bytes.
        // The nested call uses kSha1 and therefore does not enter this branch again.
        unsigned char full[20];
        if (!hmac(key, keyLen, _lvHash::kSha1, feedMessage, full, log)) return false;
        std::memcpy(out, full, 12);
        lvhash::secureZero(full, sizeof(full));
        return true;
    }
    const unsigned block = _lvHash::blockLen(hashId);
    const unsigned digestLen = _lvHash::hashLen(hashId);
    // These bounds protect the fixed arrays: pad holds at most kMaxBlock bytes, and the digest of
    // a long key must fit in one block.
    if (block == 0 || block > kMaxBlock || digestLen > block) {
        log.LogError("HMAC: the hash algorithm cannot be computed");
        _lvHash::logHashName(hashId, log);
        return false;
    }

    // A key longer than the block is replaced by its digest (RFC 2104
    // section 2); the key block is zero-padded to B bytes.
    unsigned char pad[kMaxBlock] = {};
    // With SHA-256 and its 64-byte block, a 64-byte key is copied as it is, while a 65-byte key
    // becomes its 32-byte digest followed by 32 zeros.
    if (static_cast<unsigned>(keyLen) > block) {
        if (!_lvHash::doHash(key, static_cast<unsigned>(keyLen), hashId, pad)) return false;
    } else if (key && keyLen) {
        std::memcpy(pad, key, static_cast<size_t>(keyLen));
    }

    unsigned char inner[_lvHash::kMaxDigestLen];
    _lvHashStream h;
    // The whole block is masked, including the zeros after a short key.
    for (unsigned i = 0; i < block; ++i) pad[i] ^= 0x36;
    h.begin(hashId);
    h.update(pad, block);
    feedMessage(h);
    bool ok = h.finish(inner);

    // The pad now holds K ^ 0x36, so XOR with 0x36 ^ 0x5C (0x6A) turns it into K ^ 0x5C without a
    // second copy of the key.
    for (unsigned i = 0; i < block; ++i) pad[i] ^= 0x36 ^ 0x5C;
    if (ok) {
        h.begin(hashId);
        h.update(pad, block);
        h.update(inner, digestLen);
        ok = h.finish(out);
    }
    // Both arrays are wiped before the result is examined, so success and a failed digest alike
    // leave neither behind.
    lvhash::secureZero(pad, sizeof(pad));
    lvhash::secureZero(inner, sizeof(inner));
    if (!ok) log.LogError("HMAC: the digest could not be computed");
    return ok;
}

// Runs a pointer form into room reserved at the end of out.
template <class Compute>
bool appendMac(int hashId, DataBuffer& out, LogBase& log, Compute&& compute) {
    const unsigned n = _lvHash::hashLen(hashId);
    unsigned char* slot = out.getAppendPtr(n);
    if (!slot) {
        log.LogError("HMAC: out of memory");
        return false;
    }
    if (!compute(slot)) return false;
    // The size grows only after compute succeeds, so a failed MAC adds no bytes to the length of
    // out.
    out.addToSize(n);
    return true;
}

}  // namespace

bool Hmac::doHMAC(const unsigned char* msg, int msgLen, const unsigned char* key, int keyLen, int hashId,
                  unsigned char* out, LogBase& log) {
    // Checked before the cast to unsigned, which would turn -1 into a length of 4294967295.
    if (msgLen < 0) {
        log.LogError("HMAC: negative message length");
        return false;
    }
    return hmac(
        key, keyLen, hashId, [&](_lvHashStream& h) { h.update(msg, static_cast<unsigned>(msgLen)); }, out, log);
}

bool Hmac::doHMAC(const unsigned char* msg, int msgLen, const unsigned char* key, int keyLen, int hashId,
                  DataBuffer& out, LogBase& log) {
    return appendMac(hashId, out, log,
                     [&](unsigned char* slot) { return doHMAC(msg, msgLen, key, keyLen, hashId, slot, log); });
}

bool Hmac::doHMAC_bs(const _lvBufferSet& pieces, const unsigned char* key, int keyLen, int hashId, unsigned char* out,
                     LogBase& log) {
    // Each range goes straight into the inner hash, so the pieces need not be joined first.
    auto feed = [&](_lvHashStream& h) {
        pieces.forEachRange([&h](const unsigned char* p, uint32_t n) { h.update(p, n); }, 1);
    };
    return hmac(key, keyLen, hashId, feed, out, log);
}

bool Hmac::doHMAC_bs(const _lvBufferSet& pieces, const unsigned char* key, int keyLen, int hashId, DataBuffer& out,
                     LogBase& log) {
    return appendMac(hashId, out, log,
                     [&](unsigned char* slot) { return doHMAC_bs(pieces, key, keyLen, hashId, slot, log); });
}

// The named forms take the key before the message, the reverse of doHMAC, and swap the pairs in
// the call. MD5 writes 16 bytes to out.
bool Hmac::md5_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen, unsigned char* out,
                    LogBase& log) {
    return doHMAC(msg, msgLen, key, keyLen, _lvHash::kMd5, out, log);
}

// Writes 20 bytes to out.
bool Hmac::sha1_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen, unsigned char* out,
                     LogBase& log) {
    return doHMAC(msg, msgLen, key, keyLen, _lvHash::kSha1, out, log);
}

// Writes 32 bytes to out.
bool Hmac::sha256_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen, unsigned char* out,
                       LogBase& log) {
    return doHMAC(msg, msgLen, key, keyLen, _lvHash::kSha256, out, log);
}

// Writes 48 bytes to out. SHA-384 has 128-byte blocks, so keys of up to 128 bytes are used
// unhashed, against 64 for the three forms above.
bool Hmac::sha384_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen, unsigned char* out,
                       LogBase& log) {
    return doHMAC(msg, msgLen, key, keyLen, _lvHash::kSha384, out, log);
}
