/*
 * Checks and holds DSA keys, signs and verifies digests with big-integer arithmetic, and writes
 * the public key in SSH form for fingerprints. A key is filled through setKey, which leaves it
 * empty on failure, and the other code reads its numbers directly. The DER and SSH signing calls
 * wrap sign_hash_raw, and both verifying entry points end in verify_hash_raw. In verification the
 * return value says whether the check could be made, while valid carries the verdict, so a caller
 * must look at both.
 */
#include "pubkey/Dsa.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "core/LogBase.h"
#include "pubkey/DsaSigDer.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/PubkeyRandom.h"
#include "pubkey/SshKeyBlob.h"
#include "pubkey/MontExp.h"

namespace {

using M = LumvekMp;

bool fromDb(mp_int& v, const DataBuffer& b) {
    return M::mpint_from_bytes(v, b.getData2(), static_cast<int>(b.getSize()));
}

// The leftmost min(N, outlen) bits of the digest; the subgroup sizes are
// whole bytes.
bool digestValue(mp_int& h, const unsigned char* hash, unsigned hashLen, unsigned qBytes) {
    // With a 20-byte q, a 32-byte digest gives its first 20 bytes; with a 32-byte q, a 20-byte
    // digest is used whole. The value can still be q or more, and the modular products that use it
    // reduce it.
    return M::mpint_from_bytes(h, hash, static_cast<int>(hashLen > qBytes ? qBytes : hashLen));
}

// A new or cleared key has zero p and q, which cannot serve as moduli. The range checks are left
// to setKey.
bool usableKey(const dsa_key& key) { return !M::mp_iszero(key.p) && !M::mp_iszero(key.q); }

}  // namespace

unsigned dsa_key::get_ModulusBitLen() const { return static_cast<unsigned>(M::mp_count_bits(p)); }

bool dsa_key::setKey(const DataBuffer& pBe, const DataBuffer& qBe, const DataBuffer& gBe, const DataBuffer& yBe,
                     const DataBuffer& xBe, LogBase& log) {
    clear();
    mp_int pm1, rem;
    if (!fromDb(p, pBe) || !fromDb(q, qBe) || !fromDb(g, gBe) || !fromDb(y, yBe) || !fromDb(x, xBe) ||
        !M::mp_sub_d(p, 1, pm1)) {
        clear();
        return false;
    }
    const int pBits = M::mp_count_bits(p), qBits = M::mp_count_bits(q);
    // 16384 bits bounds the work a key from outside can ask for.
    const bool ok = pBits >= 512 && pBits <= 16384 && qBits >= 160 && qBits < pBits && M::mp_isodd(p) &&
                    M::mp_isodd(q) && M::mp_mod(pm1, q, rem) && M::mp_iszero(rem) && M::mp_cmp_d(g, 1) > 0 &&
                    M::mp_cmp(g, p) < 0 && M::mp_cmp_d(y, 1) > 0 && M::mp_cmp(y, p) < 0 &&
                    (xBe.empty() || (!M::mp_iszero(x) && M::mp_cmp(x, q) < 0));
    // The terms run in order: the size tests come before the division by q, so q is known to be
    // nonzero there. An empty xBe skips the test on x and makes the key public.
    if (!ok) {
        log.LogError("Invalid DSA key.");
        clear();
        return false;
    }
    m_qBytes = static_cast<unsigned>(M::mp_unsigned_bin_size(q));
    m_isPrivate = !xBe.empty();
    return true;
}

void dsa_key::clear() {
    // Afterwards isPrivate and usableKey both answer false, so signing and verification refuse the
    // key.
    mp_int* all[] = {&p, &q, &g, &y, &x};
    for (mp_int* m : all) M::mp_zero(*m);
    m_qBytes = 0;
    m_isPrivate = false;
}

bool _lvDsa::sign_hash_raw(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                           LogBase& log) {
    LogContextExitor ctx(log, "dsaSignHash");
    mp_int h, nonce, blindedExp, blind, r, s, t, kb, kbInv;
    if (!key.isPrivate() || !hash || hashLen == 0 || !usableKey(key) || M::mp_iszero(key.x)) {
        log.LogError("DSA signing needs a private key and a hash.");
        return false;
    }
    const unsigned qBytes = static_cast<unsigned>(M::mp_unsigned_bin_size(key.q));
    if (!digestValue(h, hash, hashLen, qBytes)) return false;
    // Only a zero r or s leads to another attempt with a fresh nonce. A failed random draw or
    // arithmetic step leaves the loop for the error below.
    for (int attempt = 0; attempt < 32; ++attempt) {
        unsigned char extra[8];
        if (!pkRandomBelow(nonce, key.q) || !pkRandomBelow(blind, key.q) || !LumvekRand::randomBytes(8, extra)) break;
        // g has order q, so g^(k + m q) = g^k: the exponentiation never
        // sees k itself. The inverse is taken of k b, then multiplied by b.
        mp_int m;
        const bool rOk = M::mpint_from_bytes(m, extra, sizeof extra) && M::mp_mul(m, key.q, blindedExp) &&
                         M::mp_add(blindedExp, nonce, blindedExp) &&
                         MontExp::exptmod(key.g, blindedExp, key.p, r, true) && M::mp_mod(r, key.q, r);
        // Wiped before rOk is tested, so the failure path clears the bytes too.
        lvhash::secureZero(extra, sizeof extra);
        if (!rOk) break;
        if (M::mp_iszero(r)) continue;
        // Computes s = k^-1 (h + x r) mod q. Since (k b)^-1 b = k^-1, the blind cancels: for q =
        // 11, k = 3, b = 4, k b is 1, its inverse 1, and times b gives 4, the inverse of 3. The
        // sum t may exceed q until the last product reduces it.
        if (!M::mp_mulmod(nonce, blind, key.q, kb) || !M::mp_invmod(kb, key.q, kbInv) ||
            !M::mp_mulmod(kbInv, blind, key.q, kbInv) || !M::mp_mulmod(key.x, r, key.q, t) || !M::mp_add(t, h, t) ||
            !M::mp_mulmod(t, kbInv, key.q, s))
            break;
        if (M::mp_iszero(s)) continue;
        // Both values are padded to the width of q, which lets sign_hash split the result in the
        // middle.
        return M::mpint_to_db_padded(r, qBytes, out) && M::mpint_to_db_padded(s, qBytes, out);
    }
    log.LogError("DSA signing failed.");
    return false;
}

bool _lvDsa::sign_hash(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& sig, LogBase& log) {
    DataBuffer raw;
    if (!sign_hash_raw(hash, hashLen, key, raw, log)) return false;
    const unsigned half = raw.getSize() / 2;
    return dsaSigToDer(raw.getData2(), half, raw.getData2() + half, half, sig, log);
}

bool _lvDsa::verify_hash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                         const dsa_key& key, bool& valid, LogBase& log) {
    valid = false;
    DataBuffer r, s;
    // A signature that does not decode counts as checked and wrong: the call returns true with
    // valid still false.
    if (!dsaSigFromDer(sig, sigLen, r, s, log)) return true;
    return verify_hash_raw(r.getData2(), r.getSize(), s.getData2(), s.getSize(), hash, hashLen, key, valid, log);
}

bool _lvDsa::sign_hash_for_ssh(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                               LogBase& log) {
    // The SSH form has fixed 20-byte halves, so a key with a 32-byte q is refused rather than cut.
    if (key.m_qBytes != 20) {
        log.LogError("ssh-dss signatures need a 160-bit subgroup.");
        return false;
    }
    return sign_hash_raw(hash, hashLen, key, out, log);
}

bool _lvDsa::verify_hash_raw(const unsigned char* rb, unsigned rLen, const unsigned char* sb, unsigned sLen,
                             const unsigned char* hash, unsigned hashLen, const dsa_key& key, bool& valid,
                             LogBase& log) {
    LogContextExitor ctx(log, "dsaVerifyHash");
    valid = false;
    mp_int r, s, h, w, u1, u2, v1, v2;
    if (!hash || hashLen == 0 || !usableKey(key)) {
        log.LogError("DSA verification needs a key and a hash.");
        return false;
    }
    if (!M::mpint_from_bytes(r, rb, static_cast<int>(rLen)) || !M::mpint_from_bytes(s, sb, static_cast<int>(sLen)) ||
        !digestValue(h, hash, hashLen, static_cast<unsigned>(M::mp_unsigned_bin_size(key.q))))
        return false;
    // This must come before the inversion, since a zero s has no inverse. Out of range is a
    // verdict on the signature, hence true with valid false.
    if (M::mp_iszero(r) || M::mp_iszero(s) || M::mp_cmp(r, key.q) >= 0 || M::mp_cmp(s, key.q) >= 0) {
        log.LogInfo("DSA r or s is out of range.");
        return true;
    }
    // With w = s^-1, u1 = h w and u2 = r w, the exponent u1 + x u2 equals the signer's k mod q. So
    // g^u1 y^u2 mod p, reduced mod q, gives r again for a genuine signature.
    if (!M::mp_invmod(s, key.q, w) || !M::mp_mulmod(h, w, key.q, u1) || !M::mp_mulmod(r, w, key.q, u2) ||
        !MontExp::exptmod(key.g, u1, key.p, v1, false) || !MontExp::exptmod(key.y, u2, key.p, v2, false) ||
        !M::mp_mulmod(v1, v2, key.p, v1) || !M::mp_mod(v1, key.q, v1))
        return false;
    valid = M::mp_cmp(v1, r) == 0;
    if (!valid) log.LogInfo("DSA signature does not match.");
    return true;
}

bool _lvDsa::dssVerifySig(const dsa_key& key, const unsigned char* sig, unsigned sigLen, bool isHash,
                          const unsigned char* data, unsigned dataLen, bool& valid, LogBase& log) {
    valid = false;
    if (!sig || (!data && dataLen)) return false;
    const unsigned char* rs = sig;
    uint32_t rsLen = sigLen;
    // The length alone picks the form: a blob takes 4 + 7 + 4 + 40 = 55 bytes, so 40 bytes can
    // only be the bare pair.
    if (sigLen != 40) {
        const unsigned char* p = sig;
        uint32_t left = sigLen;
        const unsigned char* name;
        uint32_t nameLen;
        if (!sshblob::readString(p, left, name, nameLen) || nameLen != 7 || memcmp(name, "ssh-dss", 7) != 0 ||
            !sshblob::readString(p, left, rs, rsLen) || rsLen != 40) {
            log.LogError("Expected ssh-dss");
            return false;
        }
    }
    unsigned char digest[20];
    const unsigned char* h = data;
    unsigned hLen = dataLen;
    if (!isHash) {
        _lvHash::doHash(data, dataLen, _lvHash::kSha1, digest);
        h = digest;
        hLen = 20;
    }
    return verify_hash_raw(rs, 20, rs + 20, 20, h, hLen, key, valid, log);
}

bool _lvDsa::toSshPublicBlob(const dsa_key& key, DataBuffer& out) {
    DataBuffer v[4];
    // The SSH format fixes this order, and x is never written. On failure out may already hold
    // part of the blob.
    const mp_int* parts[4] = {&key.p, &key.q, &key.g, &key.y};
    if (!sshblob::appendString(out, "ssh-dss")) return false;
    for (int i = 0; i < 4; ++i)
        if (!LumvekMp::mpint_to_db(*parts[i], v[i]) || v[i].empty() ||
            !sshblob::appendMpint(out, v[i].getData2(), v[i].getSize()))
            return false;
    return true;
}

bool _lvDsa::calc_fingerprint(const dsa_key& key, StringBuffer& out) {
    DataBuffer blob;
    if (!toSshPublicBlob(key, blob)) return false;
    sshblob::fingerprintText("ssh-dss ", key.get_ModulusBitLen(), blob, out);
    return true;
}

bool _lvDsa::calc_fingerprint_digest(int hashId, const dsa_key& key, DataBuffer& out) {
    DataBuffer blob;
    return toSshPublicBlob(key, blob) && _lvHash::doHash(blob.getData2(), blob.getSize(), hashId, out);
}
