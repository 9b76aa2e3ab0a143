/*
 * Builds and opens the padded blocks that RSA works on, leaving the modular arithmetic to its
 * callers. The encoders size a block from the modulus bits and append it to out; the decoders take
 * a block the key has already opened and append the message alone. OAEP and PSS draw their masks
 * from mgf1 and apply them by XOR, so undoing a mask is the same step again. The ct helpers yield
 * all-ones or zero words, which the decryption decoders combine to find the separator without
 * branching on each byte.
 */
#include "pubkey/Pkcs1.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "core/LogBase.h"

namespace {

// All-ones when x is zero, else zero, without a branch.
inline unsigned ctIsZero(unsigned x) { return 0u - (((x | (0u - x)) >> 31) ^ 1u); }
// The XOR is zero just when a and b are equal: ctEq(2, 2) gives all-ones and ctEq(3, 2) gives
// zero.
inline unsigned ctEq(unsigned a, unsigned b) { return ctIsZero(a ^ b); }
// The mask has to be all-ones or zero, as the other helpers return it; a mask of 1 would blend
// bits of both values.
inline unsigned ctSelect(unsigned mask, unsigned a, unsigned b) { return (a & mask) | (b & ~mask); }
// All-ones when a < b (both below 2^31).
inline unsigned ctLess(unsigned a, unsigned b) { return 0u - ((a - b) >> 31); }

// len says how many of the 20 bytes count, since the prefixes differ in length and the initializer
// fills the rest with zeros.
struct DigestPrefix {
    int id;
    unsigned char len;
    unsigned char bytes[20];
};

// DigestInfo up to the digest: SEQUENCE { AlgorithmIdentifier (with NULL
// parameters), OCTET STRING header }.
const DigestPrefix kPrefixes[] = {
    {_lvHash::kMd2,
     18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10}},
    {_lvHash::kMd5,
     18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},
    {_lvHash::kSha1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {_lvHash::kSha224,
     19,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04,
      0x1c}},
    {_lvHash::kSha256,
     19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04,
      0x20}},
    {_lvHash::kSha384,
     19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04,
      0x30}},
    {_lvHash::kSha512,
     19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04,
      0x40}},
    {_lvHash::kSha3_224,
     19,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x07, 0x05, 0x00, 0x04,
      0x1c}},
    {_lvHash::kSha3_256,
     19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x08, 0x05, 0x00, 0x04,
      0x20}},
    {_lvHash::kSha3_384,
     19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x09, 0x05, 0x00, 0x04,
      0x30}},
    {_lvHash::kSha3_512,
     19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x0a, 0x05, 0x00, 0x04,
      0x40}},
    {_lvHash::kRipemd160,
     15,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14}},
};

// Hashes a, b and c as one message by joining them in a secure buffer. PSS passes eight zero
// bytes, the message hash and the salt; out must have room for a whole digest.
bool hashConcat(int id, const unsigned char* a, unsigned an, const unsigned char* b, unsigned bn,
                const unsigned char* c, unsigned cn, unsigned char* out) {
    DataBuffer buf;
    buf.setSecure(true);
    if (!buf.append(a, an) || !buf.append(b, bn) || !buf.append(c, cn)) return false;
    return _lvHash::doHash(buf.getData2(), buf.getSize(), id, out);
}

// Bytes needed for modBits - 1 bits: 2048 gives 256, but 1025 gives 128, one less than the
// 129-byte modulus.
unsigned emLenOf(unsigned modBits) { return (modBits - 1 + 7) / 8; }

}  // namespace

bool Pkcs1::mgf1(int hashId, const unsigned char* seed, unsigned seedLen, unsigned char* mask, unsigned maskLen) {
    const unsigned hLen = _lvHash::hashLen(hashId);
    if (hLen == 0) return false;
    DataBuffer buf;
    buf.setSecure(true);
    // Reserves four bytes behind the seed for the counter, which each round overwrites in place,
    // so the seed is copied only once.
    if (!buf.append(seed, seedLen) || !buf.appendUint32_be(0)) return false;
    unsigned char block[_lvHash::kMaxDigestLen];
    for (uint32_t counter = 0, done = 0; done < maskLen; ++counter) {
        unsigned char* c = buf.getData2() + seedLen;
        c[0] = static_cast<unsigned char>(counter >> 24);
        c[1] = static_cast<unsigned char>(counter >> 16);
        c[2] = static_cast<unsigned char>(counter >> 8);
        c[3] = static_cast<unsigned char>(counter);
        if (!_lvHash::doHash(buf.getData2(), buf.getSize(), hashId, block)) return false;
        // The last digest is cut to fit: a 223-byte mask from 32-byte digests takes six whole
        // blocks and 31 bytes of a seventh.
        const unsigned take = maskLen - done < hLen ? maskLen - done : hLen;
        memcpy(mask + done, block, take);
        done += take;
    }
    return true;
}

int Pkcs1::pss_selectSaltLen(int hashId, unsigned modBits) {
    const int hLen = static_cast<int>(_lvHash::hashLen(hashId));
    // The 2 covers the 0x01 separator and the 0xbc trailer. A 1024-bit key with a 64-byte hash
    // leaves 128 - 64 - 2 = 62, so the salt shrinks to 62; signed arithmetic lets a key that is
    // too small show as a negative room.
    const int room = static_cast<int>(emLenOf(modBits)) - hLen - 2;
    if (room < 0) return 0;
    return hLen < room ? hLen : room;
}

bool Pkcs1::digestInfo(int hashId, const unsigned char* hash, unsigned hLen, DataBuffer& out) {
    for (const DigestPrefix& p : kPrefixes)
        if (p.id == hashId) {
            // The prefix already states the digest's length, so a hash of another length would
            // make a malformed structure.
            if (hLen != _lvHash::hashLen(hashId)) return false;
            return out.append(p.bytes, p.len) && out.append(hash, hLen);
        }
    return false;
}

bool Pkcs1::v1_5_encode(const unsigned char* data, unsigned n, int blockType, unsigned modBits, DataBuffer& out,
                        LogBase& log) {
    const unsigned k = (modBits + 7) / 8;
    // The 11 is three fixed bytes plus the minimum of eight padding bytes, so psLen below cannot
    // wrap or fall under 8.
    if ((blockType != 1 && blockType != 2) || n + 11 > k) {
        log.LogError("Data too long for the PKCS#1 v1.5 block.");
        return false;
    }
    // With a 256-byte modulus and 51 bytes of data this is 202.
    const unsigned psLen = k - n - 3;
    if (!out.appendChar(0) || !out.appendChar(static_cast<unsigned char>(blockType))) return false;
    if (blockType == 1) {
        if (!out.appendCharN(0xff, psLen)) return false;
    } else {
        DataBuffer ps;
        // The padding must hold no zero, because the decoder takes the first zero after the header
        // as the separator.
        if (!LumvekRand::randomNonZeroBytes2(psLen, ps, log) || ps.getSize() != psLen || !out.append(ps)) return false;
    }
    return out.appendChar(0) && out.append(data, n);
}

bool Pkcs1::v1_5_decode_type2(const unsigned char* em, unsigned k, DataBuffer& out) {
    if (k < 11) return false;
    unsigned good = ctIsZero(em[0]) & ctEq(em[1], 2);
    unsigned looking = ~0u, zeroIndex = 0;
    for (unsigned i = 2; i < k; ++i) {
        const unsigned isZero = ctIsZero(em[i]);
        // looking stays all-ones until the first zero, so that index is stored and later zeros
        // leave it alone. For 00 02, eight non-zero bytes and 00 the index is 10, the smallest
        // that the check below accepts.
        zeroIndex = ctSelect(looking & isZero, i, zeroIndex);
        looking &= ~isZero;
    }
    // A separator must exist after at least 8 padding bytes.
    good &= ~looking & ~ctLess(zeroIndex, 10);
    if (!good) return false;
    return out.append(em + zeroIndex + 1, k - zeroIndex - 1);
}

bool Pkcs1::oaep_encode(const unsigned char* msg, unsigned n, const unsigned char* label, unsigned labelLen, int hashId,
                        int mgfHashId, unsigned modBits, DataBuffer& out, LogBase& log) {
    const unsigned k = (modBits + 7) / 8;
    const unsigned hLen = _lvHash::hashLen(hashId);
    // The test of k comes before the subtraction, which would otherwise wrap in unsigned
    // arithmetic. A 256-byte modulus with 32-byte hashes carries at most 190 bytes.
    if (hLen == 0 || _lvHash::hashLen(mgfHashId) == 0 || k < 2 * hLen + 2 || n > k - 2 * hLen - 2) {
        log.LogError("Message too long for OAEP with this key and hash.");
        return false;
    }
    DataBuffer em;
    em.setSecure(true);
    if (!em.appendCharN(0, k)) return false;
    unsigned char* p = em.getData2();
    unsigned char* seed = p + 1;
    unsigned char* db = p + 1 + hLen;
    const unsigned dbLen = k - hLen - 1;
    if (!_lvHash::doHash(label, labelLen, hashId, db)) return false;
    // db is the label hash, zeros left from the initial fill, 0x01 and the message at the very
    // end. With k = 256, hLen = 32 and n = 10, dbLen is 223, the 0x01 stands at 212 and the
    // message at 213 to 222.
    db[dbLen - n - 1] = 1;
    if (n) memcpy(db + dbLen - n, msg, n);
    DataBuffer rnd;
    if (!LumvekRand::randomBytes2(hLen, rnd, log) || rnd.getSize() != hLen) return false;
    memcpy(seed, rnd.getData2(), hLen);
    DataBuffer maskBuf;
    maskBuf.setSecure(true);
    if (!maskBuf.appendCharN(0, dbLen)) return false;
    unsigned char* mask = maskBuf.getData2();
    // The plain seed masks db first, then the masked db masks the seed; the decoder depends on
    // this order to get the seed back. The mask buffer serves both steps, as dbLen is at least
    // hLen + 1.
    if (!mgf1(mgfHashId, seed, hLen, mask, dbLen)) return false;
    for (unsigned i = 0; i < dbLen; ++i) db[i] ^= mask[i];
    if (!mgf1(mgfHashId, db, dbLen, mask, hLen)) return false;
    for (unsigned i = 0; i < hLen; ++i) seed[i] ^= mask[i];
    return out.append(em);
}

bool Pkcs1::oaep_decode(const unsigned char* em, unsigned k, const unsigned char* label, unsigned labelLen, int hashId,
                        int mgfHashId, DataBuffer& out) {
    const unsigned hLen = _lvHash::hashLen(hashId);
    if (hLen == 0 || _lvHash::hashLen(mgfHashId) == 0 || k < 2 * hLen + 2) return false;
    const unsigned dbLen = k - hLen - 1;
    DataBuffer work;
    work.setSecure(true);
    // em[0] stays out of work and is judged with everything else at the end, so a wrong first byte
    // causes no early exit.
    if (!work.append(em + 1, k - 1)) return false;
    unsigned char* seed = work.getData2();
    unsigned char* db = seed + hLen;
    unsigned char mask[_lvHash::kMaxDigestLen];
    if (!mgf1(mgfHashId, db, dbLen, mask, hLen)) return false;
    for (unsigned i = 0; i < hLen; ++i) seed[i] ^= mask[i];
    DataBuffer dbMask;
    dbMask.setSecure(true);
    if (!dbMask.appendCharN(0, dbLen) || !mgf1(mgfHashId, seed, hLen, dbMask.getData2(), dbLen)) return false;
    for (unsigned i = 0; i < dbLen; ++i) db[i] ^= dbMask.getData2()[i];

    unsigned char lHash[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(label, labelLen, hashId, lHash)) return false;
    unsigned good = ctIsZero(em[0]) & (lvConstTimeEquals(lHash, db, hLen) ? ~0u : 0u);
    unsigned looking = ~0u, oneIndex = 0, bad = 0;
    for (unsigned i = hLen; i < dbLen; ++i) {
        const unsigned isZero = ctIsZero(db[i]), isOne = ctEq(db[i], 1);
        oneIndex = ctSelect(looking & isOne, i, oneIndex);
        // Marks a byte before the first 0x01 that is neither zero nor one; once looking is zero,
        // message bytes no longer count.
        bad |= looking & ~isZero & ~isOne;
        looking &= ~isOne;
    }
    // If looking is still set, no 0x01 was found and oneIndex means nothing.
    good &= ~looking & ~bad;
    if (!good) return false;
    return out.append(db + oneIndex + 1, dbLen - oneIndex - 1);
}

bool Pkcs1::pss_encode(const unsigned char* hash, unsigned hLen, int hashId, int saltLen, unsigned modBits,
                       DataBuffer& out, LogBase& log) {
    const unsigned emBits = modBits - 1;
    const unsigned emLen = emLenOf(modBits);
    if (hLen == 0 || hLen != _lvHash::hashLen(hashId) || emLen < hLen + 2) {
        log.LogError("Invalid size(s) in PSS encoding");
        return false;
    }
    const unsigned room = emLen - hLen - 2;
    // A negative saltLen is capped to the room left, while an explicit one that does not fit is
    // refused.
    const unsigned sLen = saltLen < 0 ? (hLen < room ? hLen : room) : static_cast<unsigned>(saltLen);
    if (sLen > room) {
        log.LogError("Invalid size(s) in PSS encoding");
        return false;
    }
    DataBuffer salt;
    if (sLen && (!LumvekRand::randomBytes2(sLen, salt, log) || salt.getSize() != sLen)) return false;
    static const unsigned char kZeros[8] = {};
    unsigned char h[_lvHash::kMaxDigestLen];
    if (!hashConcat(hashId, kZeros, 8, hash, hLen, salt.getData2(), sLen, h)) return false;

    DataBuffer em;
    if (!em.appendCharN(0, emLen)) return false;
    unsigned char* db = em.getData2();
    const unsigned dbLen = emLen - hLen - 1;
    // With emLen = 256 and a 32-byte hash and salt, dbLen is 223, the 0x01 goes to index 190 and
    // the salt to 191 through 222.
    db[dbLen - sLen - 1] = 1;
    if (sLen) memcpy(db + dbLen - sLen, salt.getData2(), sLen);
    DataBuffer mask;
    if (!mask.appendCharN(0, dbLen) || !mgf1(hashId, h, hLen, mask.getData2(), dbLen)) return false;
    for (unsigned i = 0; i < dbLen; ++i) db[i] ^= mask.getData2()[i];
    // Clears the bits above emBits so that the block, read as a number, stays below the modulus:
    // 2048 bits give the mask 0x7f, 1025 bits give 0xff.
    db[0] &= static_cast<unsigned char>(0xff >> (8 * emLen - emBits));
    memcpy(db + dbLen, h, hLen);
    db[emLen - 1] = 0xbc;
    return out.append(em);
}

bool Pkcs1::pss_verify(const unsigned char* hash, unsigned hLen, const unsigned char* em, unsigned emLen, int hashId,
                       int mgfHashId, unsigned modBits, int saltLen) {
    const unsigned emBits = modBits - 1;
    if (emLen != emLenOf(modBits) || hLen == 0 || hLen != _lvHash::hashLen(hashId) || emLen < hLen + 2 ||
        em[emLen - 1] != 0xbc)
        return false;
    const unsigned dbLen = emLen - hLen - 1;
    const unsigned char topMask = static_cast<unsigned char>(0xff >> (8 * emLen - emBits));
    if (em[0] & ~topMask) return false;
    const unsigned char* h = em + dbLen;
    DataBuffer db;
    if (!db.appendCharN(0, dbLen) || !mgf1(mgfHashId, h, hLen, db.getData2(), dbLen)) return false;
    unsigned char* d = db.getData2();
    for (unsigned i = 0; i < dbLen; ++i) d[i] ^= em[i];
    // The encoder cleared these bits after masking, so unmasking can turn them on; they must go
    // before the scan for leading zeros.
    d[0] &= topMask;
    unsigned i = 0;
    while (i < dbLen && d[i] == 0) ++i;
    if (i == dbLen || d[i] != 1) return false;
    // The salt length follows from where the 0x01 stands: 223 - 190 - 1 = 32.
    const unsigned sLen = dbLen - i - 1;
    if (saltLen >= 0 && sLen != unsigned(saltLen)) return false;
    static const unsigned char kZeros[8] = {};
    unsigned char h2[_lvHash::kMaxDigestLen];
    if (!hashConcat(hashId, kZeros, 8, hash, hLen, d + i + 1, sLen, h2)) return false;
    return memcmp(h2, h, hLen) == 0;
}
