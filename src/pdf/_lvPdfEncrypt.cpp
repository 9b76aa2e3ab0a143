// The per-object cipher of the standard security handler.
#include "pdf/_lvPdfEncrypt.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"

namespace {

// A read-only view of caller bytes for the cipher interface.
struct BorrowedBytes {
    DataBuffer db;
    BorrowedBytes(const unsigned char* p, uint32_t n) {
        // The cast only satisfies borrowData's signature, as the view is meant for reading. A null
        // pointer or a zero length leaves db empty, so empty input still reaches the cipher as a
        // valid buffer.
        if (p && n) db.borrowData(const_cast<unsigned char*>(p), n);
    }
    // Lets go of the caller's bytes before db's own destructor runs, since they were never this
    // struct's to release.
    ~BorrowedBytes() { db.dropData(); }
};

// Hashed into the object key for AES only, so one file key and object number give different keys
// under RC4 and AES.
const unsigned char kAesSalt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"

}  // namespace

_lvPdfEncrypt::_lvPdfEncrypt()
    : m_inEffect(false), m_keyValid(false), m_encryptMetadata(true), m_revision(0), m_cipher(kRc4), m_V(0), m_P(0),
      m_keyLength(0), m_stdCfLength(0) {
    m_fileKey.setSecure(true);
    m_decryptedPerms.setSecure(true);
    m_userPassword.setSecureBuf(true);
    m_ownerPassword.setSecureBuf(true);
}

_lvPdfEncrypt::~_lvPdfEncrypt() {
    m_fileKey.secureClear();
    m_userPassword.secureClear();
    m_ownerPassword.secureClear();
}

void _lvPdfEncrypt::clearPdfEncryption() {
    m_inEffect = false;
    m_keyValid = false;
    m_encryptMetadata = true;
    m_revision = 0;
    m_cipher = kRc4;
    m_V = 0;
    m_P = 0;
    m_keyLength = 0;
    m_stdCfLength = 0;
    for (DataBuffer* b : {&m_O, &m_U, &m_OE, &m_UE, &m_Perms, &m_decryptedPerms}) b->secureClear();
    for (StringBuffer* t : {&m_filter, &m_stmF, &m_strF, &m_cryptMethod, &m_authEvent}) t->clear();
    m_fileKey.secureClear();
}

void _lvPdfEncrypt::copyPdfEncryptFrom(const _lvPdfEncrypt& other) {
    // Comes first because the buffers below are filled by append, which would otherwise add to old
    // contents. For the same reason other must be a different object: its key would be wiped
    // before it was copied.
    clearPdfEncryption();
    m_inEffect = other.m_inEffect;
    m_keyValid = other.m_keyValid;
    m_encryptMetadata = other.m_encryptMetadata;
    m_revision = other.m_revision;
    m_cipher = other.m_cipher;
    m_V = other.m_V;
    m_P = other.m_P;
    m_keyLength = other.m_keyLength;
    m_stdCfLength = other.m_stdCfLength;
    m_O.append(other.m_O);
    m_U.append(other.m_U);
    m_OE.append(other.m_OE);
    m_UE.append(other.m_UE);
    m_Perms.append(other.m_Perms);
    m_decryptedPerms.append(other.m_decryptedPerms);
    m_filter.setString(other.m_filter);
    m_stmF.setString(other.m_stmF);
    m_strF.setString(other.m_strF);
    m_cryptMethod.setString(other.m_cryptMethod);
    m_authEvent.setString(other.m_authEvent);
    // The passwords need their own clearing here, as clearPdfEncryption leaves them alone and
    // append would join old and new.
    m_userPassword.secureClear();
    m_userPassword.append(other.m_userPassword);
    m_ownerPassword.secureClear();
    m_ownerPassword.append(other.m_ownerPassword);
    m_fileKey.append(other.m_fileKey);
}

bool _lvPdfEncrypt::setFileKey(int revision, Cipher cipher, const unsigned char* key, uint32_t n) {
    m_fileKey.secureClear();
    // 32 bytes is the longest key that crypt has room for in its hash material, and the exact
    // length it wants above revision 4.
    if (!key || n == 0 || n > 32 || !m_fileKey.append(key, n)) return false;
    m_revision = revision;
    m_cipher = cipher;
    m_inEffect = true;
    m_keyValid = true;
    return true;
}

bool _lvPdfEncrypt::pdfEncrypt(uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
                               LogBase& log) {
    if (!m_keyValid) return out.append(in, n);
    LogContextExitor ctx(log, "pdfEncrypt");
    return crypt(true, objNum, genNum, in, n, out, log);
}

bool _lvPdfEncrypt::pdfDecrypt(uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
                               LogBase& log) {
    if (!m_keyValid) return out.append(in, n);
    LogContextExitor ctx(log, "pdfDecrypt");
    return crypt(false, objNum, genNum, in, n, out, log);
}

bool _lvPdfEncrypt::crypt(bool encrypt, uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n,
                          DataBuffer& out, LogBase& log) {
    if (m_revision > 4) {
        if (m_fileKey.getSize() == 0) {
            log.LogError("No file encryption key.");
            return out.append(in, n);
        }
        if (m_fileKey.getSize() != 32) {
            log.LogError("File encryption key is not 32 bytes.");
            return out.append(in, n);
        }
        // Above revision 4 the object and generation numbers play no part, and neither does
        // m_cipher: the file key is used directly with AES.
        return encrypt ? quickEncrypt(kAes, m_fileKey.getData2(), 32, in, n, out, log)
                       : quickDecrypt(kAes, m_fileKey.getData2(), 32, in, n, out, log);
    }
    const uint32_t keyLen = m_fileKey.getSize();
    // Guards the fixed buffer below: 32 key bytes, 5 number bytes and 4 salt bytes fill its 41
    // bytes exactly.
    if (keyLen > 32) return false;
    // Algorithm 1: MD5 of the file key, the object number's low three bytes
    // and the generation's low two, least significant first.
    unsigned char material[32 + 9];
    std::memcpy(material, m_fileKey.getData2(), keyLen);
    uint32_t m = keyLen;
    // Object 300 (0x12C) of generation 0 adds the bytes 2C 01 00 00 00.
    material[m++] = uint8_t(objNum);
    material[m++] = uint8_t(objNum >> 8);
    material[m++] = uint8_t(objNum >> 16);
    material[m++] = uint8_t(genNum);
    material[m++] = uint8_t(genNum >> 8);
    if (m_cipher == kAes) {
        std::memcpy(material + m, kAesSalt, 4);
        m += 4;
    }
    unsigned char objectKey[16];
    const bool hashed = _lvHash::doHash(material, m, _lvHash::kMd5, objectKey);
    std::memset(material, 0, sizeof material);
    if (!hashed) return false;
    // RC4 takes five bytes more than the file key, up to the 16 that MD5 yields: a 5-byte file key
    // gives a 10-byte object key, a 16-byte one stays at 16. AES-128 needs all 16 whatever the
    // file key's length.
    const uint32_t objectKeyLen = m_cipher == kAes ? 16 : (keyLen + 5 < 16 ? keyLen + 5 : 16);
    const bool ok = encrypt ? quickEncrypt(m_cipher, objectKey, objectKeyLen, in, n, out, log)
                            : quickDecrypt(m_cipher, objectKey, objectKeyLen, in, n, out, log);
    lvhash::secureZero(objectKey, sizeof objectKey);
    return ok;
}

bool _lvPdfEncrypt::quickEncrypt(Cipher cipher, const unsigned char* key, uint32_t keyLen, const unsigned char* in,
                                 uint32_t n, DataBuffer& out, LogBase& log) {
    _lvSymSettings s;
    s.m_key.setSecure(true);
    s.m_key.append(key, keyLen);
    BorrowedBytes input(in, n);
    if (cipher == kRc4) {
        std::unique_ptr<_lvCrypt> rc4(_lvCrypt::createNewCrypt(_lvCrypt::kArc4));
        if (!rc4) return false;
        s.setKeyLength(int(keyLen * 8), _lvCrypt::kArc4);
        return rc4->encryptAll(s, input.db, out, log);
    }
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    DataBuffer iv;
    // A fresh IV per call keeps equal plaintexts from giving equal ciphertexts. Without random
    // bytes the call fails before anything is written to out.
    if (!aes || !LumvekRand::randomBytes(16, iv)) return false;
    s.m_cipherMode = _lvSymSettings::kModeCbc;
    s.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    s.setKeyLength(int(keyLen * 8), _lvCrypt::kAes);
    s.setIV(iv);
    // The IV must go first, because quickDecrypt takes it from the first 16 bytes. Padding adds 1
    // to 16 bytes, so 20 bytes of input become 16 + 32 = 48, and empty input becomes 32.
    return out.append(iv) && aes->encryptAll(s, input.db, out, log);
}

bool _lvPdfEncrypt::quickDecrypt(Cipher cipher, const unsigned char* key, uint32_t keyLen, const unsigned char* in,
                                 uint32_t n, DataBuffer& out, LogBase& log) {
    // RC4 XORs the data with a key stream, so the same operation encrypts and decrypts.
    if (cipher == kRc4) return quickEncrypt(kRc4, key, keyLen, in, n, out, log);
    // The least that quickEncrypt writes with AES is the IV and one block of padding, so anything
    // shorter, empty input included, cannot be its output.
    if (n < 32) {
        log.LogError("quickDecrypt input size should be at least 32 bytes.");
        return false;
    }
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!aes) return false;
    _lvSymSettings s;
    s.m_key.setSecure(true);
    s.m_key.append(key, keyLen);
    s.m_cipherMode = _lvSymSettings::kModeCbc;
    s.m_paddingScheme = _lvSymSettings::kPadZeros;  // removed below, only when well formed
    s.setKeyLength(int(keyLen * 8), _lvCrypt::kAes);
    DataBuffer iv;
    iv.append(in, 16);
    s.setIV(iv);
    // CBC works on whole blocks, so the length after the IV is rounded down to a multiple of 16.
    // With n = 50, 34 bytes remain, 32 are decrypted and the last 2 are ignored.
    const uint32_t body = (n - 16) & ~15u;
    BorrowedBytes input(in + 16, body);
    // out may already hold bytes from the caller; only what is added from here on counts as
    // plaintext when the padding is judged.
    const uint32_t start = out.getSize();
    if (!aes->decryptAll(s, input.db, out, log)) return false;
    const uint32_t len = out.getSize() - start;
    if (len == 0) return true;
    const unsigned pad = out.lastByte();
    // A last byte outside 1 to 16, or larger than the plaintext, cannot be PKCS#7 padding. The
    // data is then kept whole and the call still succeeds.
    if (pad == 0 || pad > 16 || pad > len) return true;
    // Each of the last pad bytes must equal pad. An ending of 03 03 03 loses three bytes, while 05
    // 03 03 loses none.
    const unsigned char* tail = out.getData2() + out.getSize() - pad;
    for (unsigned i = 0; i < pad; ++i)
        if (tail[i] != pad) return true;
    out.shorten(pad);
    return true;
}
