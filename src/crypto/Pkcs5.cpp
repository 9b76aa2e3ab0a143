#include "crypto/Pkcs5.h"

#include <cstring>
#include <memory>
#include <utility>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "crypto/HashCompress.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace {

// ---- PBKDF2 iterations over a precomputed HMAC key ----
//
// Each PBKDF2 iteration is an HMAC of one digest-sized message. With the
// key's inner and outer pad blocks absorbed once, an iteration costs two
// compressions (one padded block each) instead of four.

constexpr uint32_t kSha1Iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kSha384Iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                   0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t kSha512Iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                   0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

inline void storeBe(unsigned char* p, uint32_t v) { lvhash::storeBe32(p, v); }
inline void storeBe(unsigned char* p, uint64_t v) { lvhash::storeBe64(p, v); }

template <class Word, unsigned kStateWords, unsigned kBlock, unsigned kDigest>
class PadStateHmac {
public:
    using Compress = void (*)(Word*, const unsigned char*, size_t);

    // keyBlock: the key as HMAC's zero-padded kBlock-byte block.
    PadStateHmac(Compress compress, const Word* iv, const unsigned char* keyBlock) : m_compress(compress) {
        unsigned char pad[kBlock];
        for (unsigned i = 0; i < kBlock; ++i) pad[i] = keyBlock[i] ^ 0x36;
        std::memcpy(m_inner, iv, sizeof m_inner);
        m_compress(m_inner, pad, 1);
        for (unsigned i = 0; i < kBlock; ++i) pad[i] = keyBlock[i] ^ 0x5C;
        std::memcpy(m_outer, iv, sizeof m_outer);
        m_compress(m_outer, pad, 1);
        lvhash::secureZero(pad, sizeof pad);
        // Inner and outer messages are both a pad block plus one digest: one
        // final block of the digest, 0x80, zeros and the bit length.
        std::memset(m_block, 0, sizeof m_block);
        m_block[kDigest] = 0x80;
        lvhash::storeBe64(m_block + kBlock - 8, uint64_t(kBlock + kDigest) * 8);
    }
    ~PadStateHmac() {
        lvhash::secureZero(m_inner, sizeof m_inner);
        lvhash::secureZero(m_outer, sizeof m_outer);
        lvhash::secureZero(m_block, sizeof m_block);
    }

    // u = HMAC(key, u) for a digest-sized u, T ^= u, iterations times.
    void iterate(unsigned char* u, unsigned char* t, unsigned int iterations) {
        Word state[kStateWords];
        std::memcpy(m_block, u, kDigest);
        for (unsigned int j = 0; j < iterations; ++j) {
            std::memcpy(state, m_inner, sizeof state);
            m_compress(state, m_block, 1);
            for (unsigned w = 0; w < kDigest / sizeof(Word); ++w) storeBe(m_block + w * sizeof(Word), state[w]);
            std::memcpy(state, m_outer, sizeof state);
            m_compress(state, m_block, 1);
            for (unsigned w = 0; w < kDigest / sizeof(Word); ++w) storeBe(m_block + w * sizeof(Word), state[w]);
            for (unsigned k = 0; k < kDigest; ++k) t[k] ^= m_block[k];
        }
        std::memcpy(u, m_block, kDigest);
        lvhash::secureZero(state, sizeof state);
    }

private:
    Compress m_compress;
    Word m_inner[kStateWords];
    Word m_outer[kStateWords];
    unsigned char m_block[kBlock];
};

// Runs the fast form for the SHA-1/SHA-2 ids; false for other hashes.
bool iterateWithPadStates(int hashId, const unsigned char* keyBlock, unsigned char* u, unsigned char* t,
                          unsigned int iterations) {
    switch (hashId) {
        case _lvHash::kSha1: {
            PadStateHmac<uint32_t, 5, 64, 20> prf(lvhash::sha1Compress, kSha1Iv, keyBlock);
            prf.iterate(u, t, iterations);
            return true;
        }
        case _lvHash::kSha256: {
            PadStateHmac<uint32_t, 8, 64, 32> prf(lvhash::sha256Compress, kSha256Iv, keyBlock);
            prf.iterate(u, t, iterations);
            return true;
        }
        case _lvHash::kSha384: {
            PadStateHmac<uint64_t, 8, 128, 48> prf(lvhash::sha512Compress, kSha384Iv, keyBlock);
            prf.iterate(u, t, iterations);
            return true;
        }
        case _lvHash::kSha512: {
            PadStateHmac<uint64_t, 8, 128, 64> prf(lvhash::sha512Compress, kSha512Iv, keyBlock);
            prf.iterate(u, t, iterations);
            return true;
        }
        default: return false;
    }
}

// The registry id of a hash name, or 0 with a logged error when the name
// has no hash that can be computed.
int resolveHash(const char* hashName, LogBase& log) {
    const int id = _lvHash::hashId(hashName);
    if (id > 0 && _lvHash::isComputable(id)) return id;
    log.LogError("Unsupported hash algorithm.");
    log.LogData("hashAlg", hashName ? hashName : "");
    return 0;
}

void passwordBytes(const char* password, DataBuffer& out) {
    out.setSecure(true);
    if (password) out.append(password, unsigned(std::strlen(password)));
}

// The whole input through the cipher in CBC mode with PKCS#7 padding.
bool cbcCrypt(bool encrypt, _lvCrypt& cipher, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out,
              LogBase& log) {
    settings.m_cipherMode = _lvSymSettings::kModeCbc;
    settings.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    return encrypt ? cipher.encryptAll(settings, in, out, log) : cipher.decryptAll(settings, in, out, log);
}

bool pbes1(bool encrypt, const char* password, const char* hashName, int cipherId, const DataBuffer& salt,
           int iterations, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    out.clear();
    if (cipherId != _lvCrypt::kDes && cipherId != _lvCrypt::kRc2) {
        log.LogError("Underlying encryption algorithm for PBES1 must be either DES or RC2.");
        _lvCrypt::logNumber(log, "cipherId", unsigned(cipherId));
        return false;
    }
    DataBuffer derived;
    derived.setSecure(true);
    if (!Pkcs5::Pbkdf1(password, hashName, salt, iterations, 16, derived, log)) return false;
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(cipherId));
    if (!cipher) {
        log.LogError(encrypt ? "Encryption algorithm ID is invalid for PBES1 encrypt"
                             : "Encryption algorithm ID is invalid for PBES1 decrypt");
        return false;
    }
    _lvSymSettings settings;
    settings.setKeyLength(64, cipherId);
    settings.m_rc2EffectiveKeyBits = 64;
    settings.m_key.append(derived.getData2(), 8);
    settings.setIV2(derived.getData2() + 8, 8);
    return cbcCrypt(encrypt, *cipher, settings, in, out, log);
}

bool pbes2(bool encrypt, const char* password, const char* hashName, int cipherId, int keyBits, int rc2EffectiveBits,
           const DataBuffer& salt, int iterations, const DataBuffer& iv, const DataBuffer& in, DataBuffer& out,
           LogBase& log) {
    out.clear();
    if (keyBits < 8) {
        log.LogError("The key length for PBES2 must be at least 8 bits.");
        _lvCrypt::logNumber(log, "keyLength", unsigned(keyBits));
        return false;
    }
    DataBuffer derived;
    derived.setSecure(true);
    if (!Pkcs5::Pbkdf2(password, hashName, salt, iterations, keyBits / 8, derived, log)) return false;
    if (cipherId == Pkcs5::kAesKeyWrapCipherId)
        return encrypt ? _lvCrypt::aesKeyWrap(derived, in, out, log) : _lvCrypt::aesKeyUnwrap(derived, in, out, log);
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(cipherId));
    if (!cipher) {
        log.LogError(encrypt ? "Encryption algorithm ID is invalid for PBES2 encrypt"
                             : "Encryption algorithm ID is invalid for PBES2 decrypt");
        _lvCrypt::logNumber(log, "cipherId", unsigned(cipherId));
        return false;
    }
    _lvSymSettings settings;
    settings.setKeyLength(keyBits, cipherId);
    settings.m_rc2EffectiveKeyBits = rc2EffectiveBits;
    settings.m_key.append(derived);
    settings.setIV(iv);
    return cbcCrypt(encrypt, *cipher, settings, in, out, log);
}

}  // namespace

bool Pkcs5::the_F(const unsigned char* password, unsigned int passwordLen, const unsigned char* salt,
                  unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId, unsigned int,
                  DataBuffer& out, LogBase& log) {
    const unsigned int hLen = _lvHash::hashLen(hashId);
    DataBuffer first;
    unsigned char index[4];
    lvhash::storeBe32(index, blockIndex);
    if (!first.append(salt, saltLen) || !first.append(index, 4)) {
        log.LogError("Out of memory.");
        return false;
    }
    unsigned char u[_lvHash::kMaxDigestLen], t[_lvHash::kMaxDigestLen];
    if (!Hmac::doHMAC(first.getData2(), int(first.getSize()), password, int(passwordLen), hashId, u, log)) return false;
    std::memcpy(t, u, hLen);
    bool ok = true;
    if (iterations > 1) {
        // HMAC's key block: a key longer than the hash's block is replaced by
        // its digest (RFC 2104 section 2).
        unsigned char keyBlock[128] = {};
        const unsigned int blockLen = _lvHash::blockLen(hashId);
        bool fast = blockLen <= sizeof keyBlock;
        if (fast && passwordLen > blockLen)
            fast = _lvHash::doHash(password, passwordLen, hashId, keyBlock);
        else if (fast && passwordLen)
            std::memcpy(keyBlock, password, passwordLen);
        fast = fast && iterateWithPadStates(hashId, keyBlock, u, t, iterations - 1);
        lvhash::secureZero(keyBlock, sizeof keyBlock);
        for (unsigned int j = 1; !fast && ok && j < iterations; ++j) {
            ok = Hmac::doHMAC(u, int(hLen), password, int(passwordLen), hashId, u, log);
            for (unsigned int k = 0; k < hLen; ++k) t[k] ^= u[k];
        }
    }
    ok = ok && out.append(t, hLen);
    lvhash::secureZero(u, sizeof u);
    lvhash::secureZero(t, sizeof t);
    return ok;
}

bool Pkcs5::Pbkdf2_bin(const DataBuffer& password, const char* hashName, const DataBuffer& salt, int iterations,
                       int keyLen, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "Pbkdf2_bin");
    out.clear();
    const int hashId = resolveHash(hashName, log);
    if (!hashId) return false;
    if (keyLen <= 0) return true;
    const unsigned int hLen = _lvHash::hashLen(hashId);
    const unsigned int count = iterations < 1 ? 1 : unsigned(iterations);
    const unsigned int blocks = unsigned(keyLen) / hLen + (unsigned(keyLen) % hLen != 0);
    if (!out.ensureBuffer(blocks * hLen)) {
        log.LogError("Out of memory for the derived key.");
        return false;
    }
    for (unsigned int i = 1; i <= blocks; ++i) {
        if (!the_F(password.getData2(), password.getSize(), salt.getData2(), salt.getSize(), count, i, hashId,
                   unsigned(keyLen), out, log)) {
            out.secureClear();
            return false;
        }
    }
    out.shorten(out.getSize() - unsigned(keyLen));
    return true;
}

bool Pkcs5::Pbkdf2(const char* password, const char* hashName, const DataBuffer& salt, int iterations, int keyLen,
                   DataBuffer& out, LogBase& log) {
    DataBuffer bytes;
    passwordBytes(password, bytes);
    return Pbkdf2_bin(bytes, hashName, salt, iterations, keyLen, out, log);
}

bool Pkcs5::Pbkdf1(const char* password, const char* hashName, const DataBuffer& salt, int iterations, int keyLen,
                   DataBuffer& out, LogBase& log) {
    out.clear();
    const int hashId = resolveHash(hashName, log);
    if (!hashId) return false;
    const unsigned int hLen = _lvHash::hashLen(hashId);
    if (keyLen > int(hLen)) {
        log.LogError("PBKDF1 cannot derive a key longer than the hash.");
        _lvCrypt::logNumber(log, "keyLength", unsigned(keyLen));
        _lvHash::logHashName(hashId, log);
        return false;
    }
    if (keyLen <= 0) return true;
    unsigned char t[_lvHash::kMaxDigestLen];
    _lvHashStream h;
    h.begin(hashId);
    if (password) h.update(password, unsigned(std::strlen(password)));
    h.update(salt.getData2(), salt.getSize());
    bool ok = h.finish(t);
    for (int i = 1; ok && i < iterations; ++i) ok = _lvHash::doHash(t, hLen, hashId, t);
    ok = ok && out.append(t, unsigned(keyLen));
    lvhash::secureZero(t, sizeof t);
    if (!ok) log.LogError("PBKDF1 failed.");
    return ok;
}

bool Pkcs5::Pbes1Encrypt(const char* password, const char* hashName, int cipherId, const DataBuffer& salt,
                         int iterations, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "pbes1Encrypt");
    return pbes1(true, password, hashName, cipherId, salt, iterations, in, out, log);
}

bool Pkcs5::Pbes1Decrypt(const char* password, const char* hashName, int cipherId, int, const DataBuffer& salt,
                         int iterations, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "pbes1Decrypt");
    return pbes1(false, password, hashName, cipherId, salt, iterations, in, out, log);
}

bool Pkcs5::Pbes2Encrypt(const char* password, const char* hashName, int cipherId, int keyBits, int rc2EffectiveBits,
                         const DataBuffer& salt, int iterations, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "pbes2Encrypt");
    return pbes2(true, password, hashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, in, out, log);
}

bool Pkcs5::Pbes2Decrypt(const char* password, const char* hashName, int cipherId, int keyBits, int rc2EffectiveBits,
                         const DataBuffer& salt, int iterations, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "pbes2Decrypt");
    return pbes2(false, password, hashName, cipherId, keyBits, rc2EffectiveBits, salt, iterations, iv, in, out, log);
}

bool Pkcs5::PBEWithMD5AndTripleDES_crypt(bool encrypt, const char* password, const DataBuffer& salt, int iterations,
                                         const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "PBEWithMD5AndTripleDES_decrypt");
    out.clear();
    if (salt.getSize() != 8) {
        log.LogError("Salt must be 8 bytes.");
        return false;
    }
    if (iterations < 1) {
        log.LogError("The iteration count must be at least 1.");
        return false;
    }
    unsigned char s[8];
    std::memcpy(s, salt.getData2(), 8);
    // Equal halves would give equal key halves: the provider reverses the
    // first half.
    if (std::memcmp(s, s + 4, 4) == 0) {
        std::swap(s[0], s[3]);
        std::swap(s[1], s[2]);
    }
    const unsigned passwordLen = password ? unsigned(std::strlen(password)) : 0;
    unsigned char derived[32];
    for (int half = 0; half < 2; ++half) {
        unsigned char* d = derived + 16 * half;
        unsigned dLen = 4;
        std::memcpy(d, s + 4 * half, 4);
        for (int i = 0; i < iterations; ++i) {
            _lvHashStream md5;
            md5.begin(_lvHash::kMd5);
            md5.update(d, dLen);
            md5.update(password, passwordLen);
            md5.finish(d);
            dLen = 16;
        }
    }
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(_lvCrypt::kDes));
    bool ok = false;
    if (cipher) {
        _lvSymSettings settings;
        settings.setKeyLength(192, _lvCrypt::kDes);
        settings.m_key.append(derived, 24);
        settings.setIV2(derived + 24, 8);
        ok = cbcCrypt(encrypt, *cipher, settings, in, out, log);
    } else {
        log.LogError("Out of memory.");
    }
    lvhash::secureZero(derived, sizeof derived);
    lvhash::secureZero(s, sizeof s);
    return ok;
}
