/*
 * Signs, verifies, encrypts and decrypts with an RSA key, and derives SSH blobs and fingerprints
 * from it. Pkcs1 supplies the padding, while rsaPublicOp and rsaPrivateOp turn a block into a
 * result as long as the modulus, using Montgomery arithmetic on limbs kept in one buffer that is
 * wiped at the end. The signature checks with a valid flag report a match there and use the return
 * value mainly to say whether the check could be made. Numbers are big-endian inside; orderBytes
 * converts at the edges for callers that want the other order.
 */
#include "pubkey/Rsa2.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/SshKeyBlob.h"
#include "pubkey/MontExp.h"

namespace {

using M = LumvekMp;

// The bytes in the chosen order: the arithmetic is big-endian.
void orderBytes(const unsigned char* in, unsigned n, bool littleEndian, DataBuffer& out) {
    out.append(in, n);
    if (littleEndian) {
        // The swap starts at the front of out, so a little-endian caller has to pass out empty.
        unsigned char* p = out.getData2();
        // Half of n swaps are enough; with an odd n the middle byte stays where it is.
        for (unsigned i = 0; i < n / 2; ++i) {
            const unsigned char t = p[i];
            p[i] = p[n - 1 - i];
            p[n - 1 - i] = t;
        }
    }
}

// The encoded block a v1.5 signature over the hash must open to.
bool expectedV15Block(const unsigned char* hash, unsigned hashLen, int hashId, unsigned modBits, DataBuffer& em,
                      LogBase& log) {
    // Signing and checking both build the block here. A check compares whole blocks instead of
    // parsing the opened one, so padding and DigestInfo must match to the byte.
    DataBuffer info;
    if (!Pkcs1::digestInfo(hashId, hash, hashLen, info)) {
        log.LogError("No DigestInfo for this hash.");
        return false;
    }
    return Pkcs1::v1_5_encode(info.getData2(), info.getSize(), 1, modBits, em, log);
}

// Opens the signature and checks it; false when it cannot be checked.
bool checkSignature(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen, int hashId,
                    int padding, int mgfHashId, bool& valid, const rsa_key& key, LogBase& log, int pssSaltLen = -1) {
    // Cleared before the first exit, so a caller that looks only at valid never sees a stale
    // match.
    valid = false;
    const unsigned bits = key.get_ModulusBitLen();
    const unsigned k = (bits + 7) / 8;
    if (bits == 0 || !sig || sigLen != k || !hash || hashLen == 0) {
        log.LogError("Signature length does not match the RSA key.");
        return false;
    }
    DataBuffer m;
    if (!Rsa2::rsaPublicOp(key, sig, sigLen, m, log)) return false;
    if (padding == 3) {
        // For a 1025-bit key k is 129 and emLen 128, so the PSS block starts one byte into the
        // opened value.
        const unsigned emLen = (bits - 1 + 7) / 8;
        const unsigned char* em = m.getData2() + (k - emLen);
        // That extra leading byte must be zero. Otherwise the signature was opened but does not
        // match, which is why this returns true with valid still false.
        if (k != emLen && m.getData2()[0] != 0) return true;
        valid = Pkcs1::pss_verify(hash, hashLen, em, emLen, hashId, mgfHashId, bits, pssSaltLen);
        return true;
    }
    DataBuffer expected;
    // Returns false here for a hash that has no DigestInfo prefix or a key too short for the
    // block, since nothing was compared.
    if (!expectedV15Block(hash, hashLen, hashId, bits, expected, log)) return false;
    valid = lvConstTimeEqualsDb(expected, m);
    return true;
}

}  // namespace

namespace {

// The values of an RSA operation, wiped when it ends.
struct RsaLimbs {
    // One allocation holds all the values of an operation side by side. count must be the
    // allocated number of limbs, as the destructor wipes exactly that many.
    std::unique_ptr<EccLimb[]> limbs;
    size_t count = 0;
    ~RsaLimbs() {
        if (limbs) eccWipe(limbs.get(), count * sizeof(EccLimb));
    }
};

// The key's public form, with room in buf for values values of its limbs,
// the first of them in as limbs below n; logs why not.
std::shared_ptr<const rsa_key::PublicForm> inputLimbs(const rsa_key& key, const unsigned char* in, unsigned inLen,
                                                      unsigned values, RsaLimbs& buf, LogBase& log) {
    // The caller keeps the returned shared_ptr for the whole operation, because its references to
    // n and e point into this object.
    std::shared_ptr<const rsa_key::PublicForm> form = key.publicForm();
    if (!form) {
        log.LogError("Invalid RSA key.");
        return nullptr;
    }
    // The caller's number of values sets the size: rsaPublicOp needs 2 and rsaPrivateOp 5, and
    // each cuts the buffer into slots of n.limbs() itself.
    buf.count = static_cast<size_t>(values) * form->n.limbs();
    buf.limbs.reset(new (std::nothrow) EccLimb[buf.count]);
    if (!buf.limbs) {
        log.LogError("Out of memory for the RSA operation.");
        return nullptr;
    }
    if (!form->n.fromBytes(in, inLen, buf.limbs.get())) {
        log.LogError("RSA input is not below the modulus.");
        return nullptr;
    }
    return form;
}

// Appends the value's bytes, as many as the modulus has.
bool appendLimbs(const MontModulus& mod, const EccLimb* v, DataBuffer& out) {
    const unsigned k = mod.bytes();
    // out may already hold data, so the offset is noted first, and the pointer is taken only after
    // appendCharN, which may move the buffer.
    const uint32_t at = out.getSize();
    if (!out.appendCharN(0, k)) return false;
    mod.toBytes(v, out.getData2() + at);
    return true;
}

}  // namespace

// Computes in^e mod n into the second slot, leaving the input in the first. It serves encryption
// and the opening of signatures alike, and knows nothing of padding.
bool Rsa2::rsaPublicOp(const rsa_key& key, const unsigned char* in, unsigned inLen, DataBuffer& out, LogBase& log) {
    RsaLimbs buf;
    const std::shared_ptr<const rsa_key::PublicForm> form = inputLimbs(key, in, inLen, 2, buf, log);
    if (!form) return false;
    const MontModulus& mod = form->n;
    EccLimb* c = buf.limbs.get();
    EccLimb* m = c + mod.limbs();
    if (!mod.pow(m, c, form->e.data(), static_cast<unsigned>(form->e.size()), false)) {
        log.LogError("RSA public-key operation failed.");
        return false;
    }
    return appendLimbs(mod, m, out);
}

// Computes in^d mod n in four steps: blind the input, raise it with the private key, remove the
// blinding, then raise the result with e and compare it with the input. Nothing reaches out before
// that comparison succeeds.
bool Rsa2::rsaPrivateOp(const rsa_key& key, const unsigned char* in, unsigned inLen, DataBuffer& out, LogBase& log) {
    if (!key.isPrivate()) {
        log.LogError("Not an RSA private key.");
        return false;
    }
    RsaLimbs buf;
    const std::shared_ptr<const rsa_key::PublicForm> form = inputLimbs(key, in, inLen, 5, buf, log);
    if (!form) return false;
    const MontModulus& mod = form->n;
    const unsigned k = mod.limbs();
    EccLimb* c = buf.limbs.get();
    EccLimb* blind = c + k;
    EccLimb* unblind = blind + k;
    EccLimb* v = unblind + k;
    EccLimb* check = v + k;
    // Base blinding: work on c r^e, whose relation to c the attacker cannot
    // see. blind is r^e R, so one Montgomery product gives c r^e.
    if (!key.takeBlinding(*form, blind, unblind)) {
        log.LogError("Failed to make an RSA blinding value.");
        return false;
    }
    // The product goes to v and not back into c, since the final check needs the unblinded input.
    if (!mod.multiply(v, c, blind)) return false;

    // The CRT path needs all five values. A key that holds only n, e and d has zeros here and
    // takes the slower path through d.
    const bool crt = !M::mp_iszero(key.p) && !M::mp_iszero(key.q) && !M::mp_iszero(key.dP) && !M::mp_iszero(key.dQ) &&
                     !M::mp_iszero(key.qInv);
    if (crt) {
        const std::shared_ptr<const rsa_key::PrivateForm> priv = key.privateForm();
        // Works in place. v enters as c r^e and leaves as c^d r, because raising r^e to d gives
        // back r.
        if (!priv || !priv->power(v, k)) {
            log.LogError("Invalid RSA private key.");
            return false;
        }
    } else {
        DataBuffer d;
        // This buffer will hold the private exponent. A zero d is refused below, as the key then
        // has neither form of the private part.
        d.setSecure(true);
        if (M::mp_iszero(key.d) || !M::mpint_to_db(key.d, d) || !mod.pow(v, v, d.getData2(), d.getSize(), true)) {
            log.LogError("Invalid RSA private key.");
            return false;
        }
    }
    // unblind is r^-1 R: one product takes the blinding off.
    if (!mod.multiply(v, v, unblind)) return false;
    // A fault in the private computation would leak a factor through the
    // released value; release only a result that the public key confirms.
    if (!mod.pow(check, v, form->e.data(), static_cast<unsigned>(form->e.size()), false) ||
        !lvConstTimeEquals(check, c, k * sizeof(EccLimb))) {
        log.LogError("RSA private-key result failed its check.");
        return false;
    }
    return appendLimbs(mod, v, out);
}

// Pads a finished digest and applies the private key; the data itself is never hashed here.
// padding 1 selects v1.5 and 3 selects PSS, and saltLen matters for PSS alone, where a negative
// value lets the encoder choose.
bool Rsa2::padAndSignHash(const unsigned char* hash, unsigned hashLen, int padding, int hashId, int saltLen,
                          rsa_key& key, int keyType, bool littleEndian, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "rsaPadAndSignHash");
    if (!hash || hashLen == 0) {
        log.LogError("Null or empty input");
        return false;
    }
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selection");
        return false;
    }
    // keyType 1 stands for the private key throughout these methods, and the key must really hold
    // one.
    if (keyType != 1 || !key.isPrivate()) {
        log.LogError("RSA signing needs the private key.");
        return false;
    }
    const unsigned bits = key.get_ModulusBitLen();
    DataBuffer em, sig;
    em.setSecure(true);
    if (padding == 1) {
        if (!expectedV15Block(hash, hashLen, hashId, bits, em, log)) return false;
    } else if (!Pkcs1::pss_encode(hash, hashLen, hashId, saltLen, bits, em, log)) {
        log.LogError("PSS encoding failed.");
        return false;
    }
    // em can be a byte shorter than the modulus, as with PSS and a 1025-bit key, so its own size
    // is passed; sig always has the modulus length.
    if (!rsaPrivateOp(key, em.getData2(), em.getSize(), sig, log)) return false;
    orderBytes(sig.getData2(), sig.getSize(), littleEndian, out);
    return true;
}

bool Rsa2::verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                      int hashId, int padding, int mgfHashId, bool& valid, rsa_key& key, int keyType, LogBase& log) {
    bool notThisKey = false;
    // With severalKeys false a mismatch also tries the reversed byte order and is reported through
    // valid, so notThisKey stays false and can be dropped.
    return verifyHashExt(sig, sigLen, hash, hashLen, hashId, padding, mgfHashId, valid, key, keyType, false, notThisKey,
                         log);
}

// Has four outcomes: true with valid set is a match, true without it a mismatch, false with
// notThisKey set means the caller may try its next key, and false alone means the check could not
// be made.
bool Rsa2::verifyHashExt(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                         int hashId, int padding, int mgfHashId, bool& valid, rsa_key& key, int keyType,
                         bool severalKeys, bool& notThisKey, LogBase& log) {
    LogContextExitor ctx(log, "rsaVerifyHash");
    (void)keyType;
    valid = false;
    notThisKey = false;
    if (padding != 1 && padding != 3) {
        log.LogError("Invalid padding selection");
        return false;
    }
    if (!checkSignature(sig, sigLen, hash, hashLen, hashId, padding, mgfHashId, valid, key, log)) return false;
    if (valid) return true;
    // A caller with more keys to try gets its answer at once, without the second attempt in
    // reversed order.
    if (severalKeys) {
        notThisKey = true;
        return false;
    }
    DataBuffer reversed;
    // The signature may have come in little-endian order, so it is turned round and checked once
    // more.
    orderBytes(sig, sigLen, true, reversed);
    // The second attempt logs nowhere and its failure counts as a mismatch. Reversed bytes can
    // easily exceed the modulus, which would otherwise log a misleading error.
    LogNull quiet;
    bool validReversed = false;
    if (checkSignature(reversed.getData2(), sigLen, hash, hashLen, hashId, padding, mgfHashId, validReversed, key,
                       quiet))
        valid = validReversed;
    if (!valid) log.LogInfo("RSA signature does not match.");
    return true;
}

// Pads data to the modulus size and applies the key. padding 2 is OAEP and other values fall to
// v1.5 type 2; keyType 1 uses the private key, other values the public one.
bool Rsa2::padAndEncrypt(const unsigned char* data, unsigned len, const unsigned char* label, unsigned labelLen,
                         int oaepHashId, int mgfHashId, int padding, rsa_key& key, int keyType, bool littleEndian,
                         DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "rsaPadAndEncrypt");
    const unsigned bits = key.get_ModulusBitLen();
    // Empty data is allowed even with a null pointer; only a null pointer with a length is
    // refused.
    if (bits == 0 || (!data && len)) {
        log.LogError("Null or empty input");
        return false;
    }
    DataBuffer em, c;
    em.setSecure(true);
    // Gives the OAEP code a real address to read from when data or label is null with length zero.
    static const unsigned char kEmpty = 0;
    const bool padded = padding == 2 ? Pkcs1::oaep_encode(data ? data : &kEmpty, len, label ? label : &kEmpty, labelLen,
                                                          oaepHashId, mgfHashId, bits, em, log)
                                     : Pkcs1::v1_5_encode(data, len, 2, bits, em, log);
    if (!padded) return false;
    const bool ok = keyType == 1 ? rsaPrivateOp(key, em.getData2(), em.getSize(), c, log)
                                 : rsaPublicOp(key, em.getData2(), em.getSize(), c, log);
    if (!ok) return false;
    orderBytes(c.getData2(), c.getSize(), littleEndian, out);
    return true;
}

bool Rsa2::decryptAndUnpad(const unsigned char* data, unsigned len, const unsigned char* label, unsigned labelLen,
                           int oaepHashId, int mgfHashId, int padding, bool raw, rsa_key& key, int keyType,
                           bool littleEndian, bool& unpadded, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "rsaDecryptAndUnpad");
    // Stays false after a successful raw call as well, so the caller can tell a whole block from
    // an unpadded message.
    unpadded = false;
    const unsigned k = key.modulusByteLen();
    // The decoders index the opened block by k, and a ciphertext is as long as the modulus, so
    // other lengths stop here.
    if (k == 0 || !data || len != k) {
        log.LogError("Ciphertext length does not match the RSA key.");
        return false;
    }
    DataBuffer c, m;
    m.setSecure(true);
    orderBytes(data, len, littleEndian, c);
    const bool ok =
        keyType == 1 ? rsaPrivateOp(key, c.getData2(), k, m, log) : rsaPublicOp(key, c.getData2(), k, m, log);
    if (!ok) return false;
    // Raw output is the whole block of k bytes, leading zeros and padding included.
    if (raw) return out.append(m);
    static const unsigned char kEmpty = 0;
    const bool good = padding == 2 ? Pkcs1::oaep_decode(m.getData2(), k, label ? label : &kEmpty, labelLen, oaepHashId,
                                                        mgfHashId, out)
                                   : Pkcs1::v1_5_decode_type2(m.getData2(), k, out);
    if (!good) {
        // One message covers every fault a decoder finds, so the log does not tell which part of
        // the padding was wrong.
        log.LogError("Decryption error.");
        return false;
    }
    unpadded = true;
    return true;
}

bool Rsa2::simpleRsaEncrypt(const DataBuffer& publicKeyDer, int oaepHashId, int mgfHashId, bool pkcs1v15,
                            const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "simpleEncrypt");
    rsa_key key;
    if (publicKeyDer.empty()) {
        log.LogError("Invalid public key.");
        return false;
    }
    if (!key.loadRsaDer(publicKeyDer, log)) {
        log.LogError("Not an RSA key.");
        return false;
    }
    if (!pkcs1v15 && log.m_verboseLogging) {
        StringBuffer oaepName, mgfName;
        _lvHash::hashName(oaepHashId, oaepName);
        _lvHash::hashName(mgfHashId, mgfName);
        log.LogDataSb("oaepHashAlg", oaepName);
        log.LogDataSb("oaepMgfHashAlg", mgfName);
    }
    // pkcs1v15 maps to padding 1 and its absence to 2, and keyType 0 selects the public operation.
    return padAndEncrypt(in.getData2(), in.getSize(), nullptr, 0, oaepHashId, mgfHashId, pkcs1v15 ? 1 : 2, key, 0,
                         false, out, log);
}

bool Rsa2::simpleRsaDecrypt(const DataBuffer& privateKeyDer, bool oaep, int oaepHashId, int mgfHashId,
                            const unsigned char* label, unsigned labelLen, const DataBuffer& in, DataBuffer& out,
                            LogBase& log) {
    LogContextExitor ctx(log, "simpleDecrypt");
    rsa_key key;
    if (!key.loadRsaDer(privateKeyDer, log) || !key.isPrivate()) {
        log.LogError("Not an RSA private key.");
        return false;
    }
    bool unpadded = false;
    // The flag has the opposite sense to the one in simpleRsaEncrypt: here true selects OAEP.
    // unpadded can be ignored because raw is false, so success already implies it.
    return decryptAndUnpad(in.getData2(), in.getSize(), label, labelLen, oaepHashId, mgfHashId, oaep ? 2 : 1, false,
                           key, 1, false, unpadded, out, log);
}

bool Rsa2::signPss(const unsigned char* digest, unsigned len, rsa_key& key, int hashId, int saltLen, DataBuffer& sig,
                   LogBase& log) {
    return padAndSignHash(digest, len, 3, hashId, saltLen, key, 1, false, sig, log);
}

// Folds "could not be checked" and "does not match" into one false, and does not try the reversed
// byte order as verifyHash does.
bool Rsa2::verifyRsaPss(const unsigned char* sig, unsigned sigLen, const unsigned char* mHash, unsigned hashLen,
                        int hashId, int mgfHashId, rsa_key& key, LogBase& log, int saltLen) {
    bool valid = false;
    return checkSignature(sig, sigLen, mHash, hashLen, hashId, 3, mgfHashId, valid, key, log, saltLen) && valid;
}

bool Rsa2::signSslSig(const unsigned char* data, unsigned len, rsa_key& key, DataBuffer& sig, LogBase& log) {
    LogContextExitor ctx(log, "signSslSig");
    DataBuffer em;
    // data goes into the type 1 block as it is, with no DigestInfo added, so a caller that needs
    // one must include it. verifySslSig rebuilds the same block.
    if (!data || !Pkcs1::v1_5_encode(data, len, 1, key.get_ModulusBitLen(), em, log)) return false;
    return rsaPrivateOp(key, em.getData2(), em.getSize(), sig, log);
}

bool Rsa2::verifySslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* data, unsigned len,
                        rsa_key& key, bool& valid, LogBase& log) {
    valid = false;
    DataBuffer m, expected;
    if (sigLen != key.modulusByteLen() || !rsaPublicOp(key, sig, sigLen, m, log) ||
        !Pkcs1::v1_5_encode(data, len, 1, key.get_ModulusBitLen(), expected, log))
        return false;
    valid = lvConstTimeEqualsDb(expected, m);
    return true;
}

// For v1.5 this recovers the signed data into out and leaves the comparison to the caller. For PSS
// nothing can be recovered, so it verifies against hash and leaves out untouched.
bool Rsa2::unsignSslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                        rsa_key& key, int padding, int hashId, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "unsignSslSig");
    if (padding == 3) return verifyRsaPss(sig, sigLen, hash, hashLen, hashId, hashId, key, log);
    DataBuffer m;
    if (sigLen != key.modulusByteLen() || !rsaPublicOp(key, sig, sigLen, m, log)) return false;
    // 00 01 FF..FF 00 data, with at least 8 FF bytes.
    const unsigned char* p = m.getData2();
    const unsigned k = m.getSize();
    if (k < 11 || p[0] != 0 || p[1] != 1) {
        log.LogError("Not a PKCS#1 v1.5 signature block.");
        return false;
    }
    unsigned i = 2;
    while (i < k && p[i] == 0xff) ++i;
    // i == k is tested first, since p[i] would then lie past the end. The eight FF bytes fill 2 to
    // 9, so the zero may come at 10 at the earliest; with k = 256 and a zero at 204, 51 bytes of
    // data follow.
    if (i == k || p[i] != 0 || i < 10) {
        log.LogError("Not a PKCS#1 v1.5 signature block.");
        return false;
    }
    // Earlier content is dropped only after the block has passed its checks.
    out.clear();
    return out.append(p + i + 1, k - i - 1);
}

bool Rsa2::verifyHashSsh(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                         bool& valid, rsa_key& key, LogBase& log) {
    // The hash is inferred from its length alone. A length other than 64, 32 or 20 also selects
    // SHA-1 and is then refused by digestInfo.
    const int hashId = hashLen == 64 ? _lvHash::kSha512 : hashLen == 32 ? _lvHash::kSha256 : _lvHash::kSha1;
    // SSH peers may send a signature shorter than the modulus.
    const unsigned k = key.modulusByteLen();
    DataBuffer full;
    // Leading zeros leave the number unchanged: 254 bytes for a 256-byte modulus get two of them.
    // A longer signature is passed on as it is and fails the length check.
    if (sigLen < k) full.appendCharN(0, k - sigLen);
    full.append(sig, sigLen);
    return checkSignature(full.getData2(), full.getSize(), hash, hashLen, hashId, 1, hashId, valid, key, log);
}

// The order is fixed by the SSH format: the name, then e, then n. A missing modulus is caught
// before the first append, so out is still unchanged in that case.
bool Rsa2::toSshPublicBlob(const rsa_key& key, DataBuffer& out) {
    DataBuffer e, n;
    return LumvekMp::mpint_to_db(key.e, e) && LumvekMp::mpint_to_db(key.n, n) && !n.empty() &&
           sshblob::appendString(out, "ssh-rsa") && sshblob::appendMpint(out, e.getData2(), e.getSize()) &&
           sshblob::appendMpint(out, n.getData2(), n.getSize());
}

bool Rsa2::calc_fingerprint(const rsa_key& key, StringBuffer& out, LogBase& log) {
    DataBuffer blob;
    if (!toSshPublicBlob(key, blob)) {
        log.LogError("No RSA public key.");
        return false;
    }
    sshblob::fingerprintText("ssh-rsa ", key.get_ModulusBitLen(), blob, out);
    return true;
}

// Hashes the same blob that calc_fingerprint formats as text, but returns the bare digest and logs
// nothing.
bool Rsa2::calc_fingerprint_digest(int hashId, const rsa_key& key, DataBuffer& out) {
    DataBuffer blob;
    return toSshPublicBlob(key, blob) && _lvHash::doHash(blob.getData2(), blob.getSize(), hashId, out);
}

// Fills key from p, q, e and d by deriving n = pq, dP = d mod (p - 1), dQ = d mod (q - 1) and
// qInv, the inverse of q mod p. For p = 61, q = 53, e = 17 and d = 2753 these are 3233, 53, 49 and
// 38. eIn and dIn must already belong together.
bool Rsa2::calc_dq_dq(const mp_int& pIn, const mp_int& qIn, uint32_t eIn, const mp_int& dIn, rsa_key& key) {
    mp_int p, q, d, e, n, p1, q1, dP, dQ, qInv;
    M::mp_set_u32(e, eIn);
    if (!M::mp_copy(pIn, p) || !M::mp_copy(qIn, q) || !M::mp_copy(dIn, d) || !M::mp_mul(p, q, n) ||
        !M::mp_sub_d(p, 1, p1) || !M::mp_sub_d(q, 1, q1) || !M::mp_mod(d, p1, dP) || !M::mp_mod(d, q1, dQ) ||
        !M::mp_invmod(q, p, qInv))
        return false;
    // Everything is computed in locals first, so a failure above leaves key as it was, and the
    // inputs may even be key's own fields. From here on a failure leaves key empty.
    key.clear();
    if (!M::mp_copy(e, key.e) || !M::mp_copy(n, key.n) || !M::mp_copy(d, key.d) || !M::mp_copy(p, key.p) ||
        !M::mp_copy(q, key.q) || !M::mp_copy(dP, key.dP) || !M::mp_copy(dQ, key.dQ) || !M::mp_copy(qInv, key.qInv)) {
        key.clear();
        return false;
    }
    // Set only once all eight numbers are in place, because rsaPrivateOp relies on isPrivate()
    // before using them.
    key.m_isPrivate = true;
    return true;
}
