#include "windows/keys/MsKeyBlob.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/HashWords.h"
#include "pubkey/Asn1.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace {

constexpr unsigned char kPublicKeyBlob = 6;
constexpr unsigned char kPrivateKeyBlob = 7;
constexpr uint32_t kMagicPublic = 0x31415352;   // "RSA1"
constexpr uint32_t kMagicPrivate = 0x32415352;  // "RSA2"
constexpr uint32_t kHeaderSize = 20;
// Far above any key a provider makes; keeps the size sums in 32 bits.
constexpr uint32_t kMaxBits = 16384;

// Checks the header and sets the modulus byte length; the blob must hold
// fieldBytes(n) bytes of numbers after the header.
bool readHeader(const unsigned char* blob, uint32_t size, unsigned char type, uint32_t magic, bool isPrivate,
                uint32_t& n, uint32_t& exponent, LogBase& log) {
    if (!blob || size < kHeaderSize) {
        log.LogError("Key blob too short");
        return false;
    }
    if (blob[0] != type || lvhash::loadLe32(blob + 8) != magic) {
        log.LogError(isPrivate ? "Not an RSA private key blob" : "Not an RSA public key blob");
        return false;
    }
    const uint32_t bits = lvhash::loadLe32(blob + 12);
    exponent = lvhash::loadLe32(blob + 16);
    // The halves of a private blob are bits/16 bytes: the length must split.
    if (bits == 0 || bits > kMaxBits || bits % (isPrivate ? 16 : 8) != 0 || exponent == 0) {
        log.LogError("Invalid key blob bit length or exponent");
        log.LogDataUint32("bitLength", bits);
        return false;
    }
    n = bits / 8;
    const uint32_t need = isPrivate ? n + 5 * (n / 2) + n : n;
    if (size - kHeaderSize < need) {
        log.LogError("Key blob shorter than its bit length");
        log.LogDataUint32("blobSize", size);
        return false;
    }
    return true;
}

// Big-endian copy of a little-endian field.
void field(const unsigned char*& p, uint32_t len, DataBuffer& out) {
    out.setSecure(true);
    out.appendReverse(p, len, true);
    p += len;
}

void exponentBytes(uint32_t e, DataBuffer& out) {
    const unsigned char b[4] = {static_cast<unsigned char>(e >> 24), static_cast<unsigned char>(e >> 16),
                                static_cast<unsigned char>(e >> 8), static_cast<unsigned char>(e)};
    out.append(b, 4);
}

bool encodeInts(const mp_int* const* values, int count, DataBuffer& out, LogBase& log) {
    Asn1Owner seq(Asn1::newSequence());
    if (!seq) return false;
    for (int i = 0; i < count; ++i)
        if (!seq->AppendPart(Asn1::newMpInt(*values[i]))) return false;
    return seq->EncodeToDer(out, false, log);
}

// The number as exactly width bytes, little-endian.
bool appendLe(const mp_int& v, uint32_t width, DataBuffer& out) {
    DataBuffer be;
    be.setSecure(true);
    if (!LumvekMp::mpint_to_db_padded(v, width, be)) return false;
    return out.appendReverse(be.getData2(), be.getSize(), true);
}

bool appendHeader(const rsa_key& key, unsigned char type, uint32_t algId, uint32_t magic, uint32_t& n, DataBuffer& out,
                  LogBase& log) {
    if (algId != MsKeyBlob::kAlgRsaKeyx && algId != MsKeyBlob::kAlgRsaSign) {
        log.LogError("Invalid key blob algorithm");
        return false;
    }
    n = key.modulusByteLen();
    if (n == 0 || n * 8 > kMaxBits || LumvekMp::mp_count_bits(key.e) > 32) {
        log.LogError("RSA key does not fit a key blob");
        return false;
    }
    DataBuffer e;
    if (!LumvekMp::mpint_to_db_padded(key.e, 4, e)) return false;
    const unsigned char head[4] = {type, 2, 0, 0};
    out.append(head, 4);
    out.appendUint32_le(algId);
    out.appendUint32_le(magic);
    out.appendUint32_le(n * 8);
    out.appendUint32_le(uint32_t(e.byteAt(0)) << 24 | uint32_t(e.byteAt(1)) << 16 | uint32_t(e.byteAt(2)) << 8 |
                        e.byteAt(3));
    return true;
}

// True when x * y mod m is 1.
bool productIsOne(const mp_int& x, const mp_int& y, const mp_int& m, bool& ok) {
    mp_int r;
    ok = ok && LumvekMp::mp_mulmod(x, y, m, r);
    return ok && LumvekMp::mp_cmp_d(r, 1) == 0;
}

// True when d mod m is r.
bool reducesTo(const mp_int& d, const mp_int& m, const mp_int& r, bool& ok) {
    mp_int t;
    ok = ok && LumvekMp::mp_mod(d, m, t);
    return ok && LumvekMp::mp_cmp(t, r) == 0;
}

// A provider has been seen to export garbage for a number shorter than its
// field (wine's PFX import). With n = p q checked, e, p and q fix the key:
// numbers that do not fit them are derived from them again.
bool checkPrivateNumbers(rsa_key& key, uint32_t e, LogBase& log) {
    using M = LumvekMp;
    mp_int p1, q1;
    bool ok = M::mp_sub_d(key.p, 1, p1) && M::mp_sub_d(key.q, 1, q1);
    const bool fits = productIsOne(key.dP, key.e, p1, ok) && productIsOne(key.dQ, key.e, q1, ok) &&
                      productIsOne(key.qInv, key.q, key.p, ok) && reducesTo(key.d, p1, key.dP, ok) &&
                      reducesTo(key.d, q1, key.dQ, ok);
    if (fits) return true;
    mp_int phi, d, p, q;
    if (!ok || !M::mp_mul(p1, q1, phi) || !M::mp_invmod(key.e, phi, d) || !M::mp_copy(key.p, p) ||
        !M::mp_copy(key.q, q) || !Rsa2::calc_dq_dq(p, q, e, d, key)) {
        log.LogError("Key blob private numbers do not fit its primes");
        return false;
    }
    log.LogInfo("(warning) The key blob's private numbers do not fit its primes: derived from them again.");
    return true;
}

}  // namespace

bool MsKeyBlob::privateBlobToRsa(const unsigned char* blob, uint32_t size, rsa_key& key, LogBase& log) {
    LogContextExitor ctx(log, "privateKeyBlobToRsa");
    uint32_t n = 0, e = 0;
    if (!readHeader(blob, size, kPrivateKeyBlob, kMagicPrivate, true, n, e, log)) return false;
    const unsigned char* p = blob + kHeaderSize;
    DataBuffer mod, p1, p2, e1, e2, coef, d, exp;
    field(p, n, mod);
    field(p, n / 2, p1);
    field(p, n / 2, p2);
    field(p, n / 2, e1);
    field(p, n / 2, e2);
    field(p, n / 2, coef);
    field(p, n, d);
    exponentBytes(e, exp);
    if (!key.setPrivateKey(mod, exp, d, p1, p2, e1, e2, coef, log)) return false;
    if (checkPrivateNumbers(key, e, log)) return true;
    key.clear();
    return false;
}

bool MsKeyBlob::privateBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log) {
    rsa_key key;
    if (!privateBlobToRsa(blob, size, key, log)) return false;
    mp_int version;
    const mp_int* values[] = {&version, &key.n, &key.e, &key.d, &key.p, &key.q, &key.dP, &key.dQ, &key.qInv};
    der.setSecure(true);
    return encodeInts(values, 9, der, log);
}

bool MsKeyBlob::publicBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "publicKeyBlobToRsaDer");
    uint32_t n = 0, e = 0;
    if (!readHeader(blob, size, kPublicKeyBlob, kMagicPublic, false, n, e, log)) return false;
    const unsigned char* p = blob + kHeaderSize;
    DataBuffer mod, exp;
    field(p, n, mod);
    exponentBytes(e, exp);
    rsa_key key;
    if (!key.setPublicKey(mod.getData2(), mod.getSize(), exp.getData2(), exp.getSize(), log)) return false;
    const mp_int* values[] = {&key.n, &key.e};
    return encodeInts(values, 2, der, log);
}

bool MsKeyBlob::bcryptPublicBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "bcryptPublicBlobToRsaDer");
    constexpr uint32_t kBcryptHeader = 24;
    if (!blob || size < kBcryptHeader || lvhash::loadLe32(blob) != kMagicPublic) {
        log.LogError("Not a CNG RSA public key blob");
        return false;
    }
    const uint32_t expLen = lvhash::loadLe32(blob + 8), modLen = lvhash::loadLe32(blob + 12);
    if (expLen == 0 || expLen > 8 || modLen == 0 || modLen > kMaxBits / 8 || size - kBcryptHeader < expLen + modLen) {
        log.LogError("CNG key blob lengths do not fit its size");
        return false;
    }
    const unsigned char* exp = blob + kBcryptHeader;
    rsa_key key;
    if (!key.setPublicKey(exp + expLen, modLen, exp, expLen, log)) return false;
    const mp_int* values[] = {&key.n, &key.e};
    return encodeInts(values, 2, der, log);
}

bool MsKeyBlob::rsaToPrivateBlob(const rsa_key& key, uint32_t algId, DataBuffer& blob, LogBase& log) {
    LogContextExitor ctx(log, "rsaToPrivateKeyBlob");
    blob.setSecure(true);
    if (!key.isPrivate()) {
        log.LogError("Not an RSA private key");
        return false;
    }
    uint32_t n = key.modulusByteLen();
    if (n % 2 != 0) {
        log.LogError("RSA key does not fit a key blob");
        return false;
    }
    if (!appendHeader(key, kPrivateKeyBlob, algId, kMagicPrivate, n, blob, log)) return false;
    const uint32_t h = n / 2;
    if (!appendLe(key.n, n, blob) || !appendLe(key.p, h, blob) || !appendLe(key.q, h, blob) ||
        !appendLe(key.dP, h, blob) || !appendLe(key.dQ, h, blob) || !appendLe(key.qInv, h, blob) ||
        !appendLe(key.d, n, blob)) {
        log.LogError("RSA key number does not fit its key blob field");
        blob.secureClear();
        return false;
    }
    return true;
}

bool MsKeyBlob::rsaToPublicBlob(const rsa_key& key, uint32_t algId, DataBuffer& blob, LogBase& log) {
    LogContextExitor ctx(log, "rsaToPublicKeyBlob");
    uint32_t n = 0;
    if (!appendHeader(key, kPublicKeyBlob, algId, kMagicPublic, n, blob, log)) return false;
    return appendLe(key.n, n, blob);
}
