/*
 * Seals byte ranges with AES-GCM and opens them again, under a key taken from a passphrase or from
 * raw bytes. Writing builds a header that holds what the reader needs to find the key and nonce,
 * and authenticates it along with the data. Reading looks at the first bytes to choose between the
 * sealed form and the older CBC form. The string methods run through the same two data methods,
 * with base64 on the outside, and replace the caller's text in place.
 */
#include "crypto/EasyAes.h"

#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/PassPhrase.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

const unsigned char kMagic[4] = {'L', 'v', 'E', '1'};
constexpr unsigned char kKdfRawKey = 0;
constexpr unsigned char kKdfPbkdf2 = 1;
constexpr unsigned int kSaltSize = 16;
constexpr unsigned int kNonceSize = 12;
constexpr unsigned int kTagSize = 16;
// Reading refuses iteration counts that would stall the caller.
constexpr unsigned int kMaxIterations = 10000000;

// Rounds other values to an AES size: up to 128 gives 16 bytes, 129 to 192 gives 24, anything
// above gives 32.
unsigned int aesKeyBytes(int keyBits) { return keyBits > 192 ? 32 : (keyBits > 128 ? 24 : 16); }

// Lends the caller's bytes to a DataBuffer; the users below call dropData once the cipher call
// returns, as the bytes are not the view's own.
bool wrap(DataBuffer& view, const unsigned char* data, unsigned int n) {
    return view.borrowData(const_cast<unsigned char*>(data), n);
}

// The AES key of the sealed form: the raw key's first bytes, or PBKDF2 of
// the passphrase over the salt.
bool sealingKey(unsigned int keyBytes, const char* passphrase, const DataBuffer& rawKey, const unsigned char* salt,
                unsigned int iterations, DataBuffer& key, LogBase& log) {
    key.setSecure(true);
    if (!passphrase) {
        // A longer key is accepted and cut: with 128 bits and 32 key bytes, the first 16 are used.
        if (rawKey.getSize() < keyBytes) {
            log.LogError("The AES key is shorter than the key length.");
            return false;
        }
        return key.append(rawKey.getData2(), keyBytes);
    }
    DataBuffer password, saltDb;
    password.setSecure(true);
    password.append(passphrase, unsigned(std::strlen(passphrase)));
    saltDb.append(salt, kSaltSize);
    return Pkcs5::Pbkdf2_bin(password, "sha256", saltDb, int(iterations), int(keyBytes), key, log);
}

// False here means "not sealed" and sends decryptData on to the older form. The header is 17 bytes
// for a raw key and 37 for PBKDF2.
bool sealedHeaderSize(const unsigned char* data, unsigned int n, unsigned int& headerSize) {
    if (n < 5 || std::memcmp(data, kMagic, 4) != 0) return false;
    if (data[4] == kKdfRawKey)
        headerSize = 5 + kNonceSize;
    else if (data[4] == kKdfPbkdf2)
        headerSize = 5 + kSaltSize + 4 + kNonceSize;
    else
        return false;
    // Demands room for the tag too, so at least 33 or 53 bytes; openSealed relies on this when it
    // subtracts both sizes from n.
    return n >= headerSize + kTagSize;
}

bool openSealed(unsigned int keyBytes, const char* passphrase, const DataBuffer& rawKey, const unsigned char* data,
                unsigned int n, unsigned int headerSize, DataBuffer& out, LogBase& log) {
    // Meaningful only for the PBKDF2 kind. With a raw key these bytes are already the nonce, and
    // sealingKey does not read them.
    const unsigned char* salt = data + 5;
    unsigned int iterations = 0;
    if (data[4] == kKdfPbkdf2) {
        if (!passphrase) {
            log.LogError("The data was sealed under a passphrase, not a key.");
            return false;
        }
        iterations = lvhash::loadBe32(data + 5 + kSaltSize);
        // The count has to be used before the tag can be checked, because the key depends on it.
        // The limit bounds the work and also keeps the value within int.
        if (iterations < 1 || iterations > kMaxIterations) {
            log.LogError("The sealed data names an unusable iteration count.");
            return false;
        }
    } else if (passphrase) {
        log.LogError("The data was sealed under a key, not a passphrase.");
        return false;
    }
    DataBuffer key, nonce, aad, cipherText, tag;
    if (!sealingKey(keyBytes, passphrase, rawKey, salt, iterations, key, log)) return false;
    // The nonce ends the header in both kinds, at offset 5 for a raw key and 25 for PBKDF2, so
    // counting back from the end serves both.
    nonce.append(data + headerSize - kNonceSize, kNonceSize);
    // Must be the same bytes that encryptData passed as its header; a change to the kind, salt,
    // count or nonce makes the tag fail.
    aad.append(data, headerSize);
    wrap(cipherText, data + headerSize, n - headerSize - kTagSize);
    tag.append(data + n - kTagSize, kTagSize);
    bool ok = _lvCrypt::aesGcmDecrypt(key, nonce, aad, cipherText, tag, out, log);
    cipherText.dropData();
    return ok;
}

// The older form: AES-CBC, zero IV, PKCS#7, MD5 passphrase key.
bool openLegacy(int keyBits, const char* passphrase, const DataBuffer& rawKey, const unsigned char* data,
                unsigned int n, DataBuffer& out, LogBase& log) {
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!aes) return false;
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeCbc;
    s.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    s.setKeyLength(keyBits, _lvCrypt::kAes);
    if (passphrase)
        s.setKeyByNullTerminated(passphrase);
    else
        s.m_key.append(rawKey);
    DataBuffer view;
    wrap(view, data, n);
    bool ok = aes->decryptAll(s, view, out, log);
    view.dropData();
    return ok;
}

}  // namespace

bool EasyAes::encryptData(int keyBits, const char* passphrase, DataBuffer& key, const unsigned char* data,
                          unsigned int n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (n == 0) return true;
    if (!data) return false;
    const unsigned int keyBytes = aesKeyBytes(keyBits);

    // The order of the appends is the stored format, which sealedHeaderSize and openSealed read by
    // fixed offsets.
    DataBuffer header;
    header.append(kMagic, 4);
    unsigned char salt[kSaltSize] = {};
    if (passphrase) {
        header.appendChar(kKdfPbkdf2);
        if (!LumvekRand::randomBytes(kSaltSize, salt)) {
            log.LogError("Failed to generate a salt.");
            return false;
        }
        header.append(salt, kSaltSize);
        unsigned char count[4];
        // The count travels with the data, so data sealed under one value of the constant still
        // opens after the constant changes.
        lvhash::storeBe32(count, kPbkdf2Iterations);
        header.append(count, 4);
    } else {
        header.appendChar(kKdfRawKey);
    }
    DataBuffer nonce;
    // A new nonce for each call is essential: GCM loses both secrecy and authenticity when one key
    // meets the same nonce twice.
    if (!LumvekRand::randomBytes2(kNonceSize, nonce, log)) return false;
    // The nonce must be in place before the encryption below, which authenticates the finished
    // header.
    header.append(nonce);

    DataBuffer aesKey, plain, cipherText, tag;
    if (!sealingKey(keyBytes, passphrase, key, salt, kPbkdf2Iterations, aesKey, log)) return false;
    wrap(plain, data, n);
    bool ok = _lvCrypt::aesGcmEncrypt(aesKey, nonce, header, plain, cipherText, tag, log);
    plain.dropData();
    if (!ok) return false;
    // The result is n plus 33 bytes with a raw key or n plus 53 with a passphrase, so 100 bytes
    // become 133 or 153. If an append fails, the partial output is cleared.
    if (!out.append(header) || !out.append(cipherText) || !out.append(tag)) {
        out.clear();
        return false;
    }
    return true;
}

bool EasyAes::decryptData(int keyBits, const char* passphrase, DataBuffer& key, const unsigned char* data,
                          unsigned int n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (n == 0) return true;
    if (!data) return false;
    unsigned int headerSize = 0;
    // Older data begins with the sealed header only by a chance of 2^-39,
    // so data that has the header is opened as sealed and nothing else.
    if (sealedHeaderSize(data, n, headerSize)) {
        if (openSealed(aesKeyBytes(keyBits), passphrase, key, data, n, headerSize, out, log)) return true;
        log.LogError("The sealed data does not open with this key: wrong key or damaged data.");
        return false;
    }
    // CBC output is whole 16-byte blocks, so any other length can be turned down before a cipher
    // is set up.
    if (n % 16 != 0) {
        log.LogError("The encrypted data is neither sealed nor a whole number of AES blocks.");
        return false;
    }
    return openLegacy(keyBits, passphrase, key, data, n, out, log);
}

bool EasyAes::aesEncryptString(int keyBits, const char* passphrase, StringBuffer& text, LogBase& log) {
    if (text.getSize() == 0) return true;
    if (!passphrase) {
        text.secureClear();
        return false;
    }
    // noKey only fills the parameter; with a passphrase present it is not read.
    DataBuffer noKey, sealed;
    bool ok = encryptData(keyBits, passphrase, noKey, reinterpret_cast<const unsigned char*>(text.getString()),
                          text.getSize(), sealed, log);
    // Wiped before the result is looked at, so the plaintext is gone on failure as well and the
    // base64 starts from an empty text.
    text.secureClear();
    if (!ok) return false;
    return ContentCoding::encodeBase64_noCrLf(sealed.getData2(), sealed.getSize(), text);
}

bool EasyAes::aesDecryptString(int keyBits, const char* passphrase, StringBuffer& text, LogBase& log) {
    if (text.getSize() == 0) return true;
    if (!passphrase) {
        text.clear();
        return false;
    }
    DataBuffer bytes, noKey, plain;
    plain.setSecure(true);
    // Decoding reads from text, so it has to come before the clear; the clear in turn comes before
    // the checks, so that a failure leaves the text empty.
    bool decoded = ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), bytes);
    text.clear();
    if (!decoded) return false;
    if (!decryptData(keyBits, passphrase, noKey, bytes.getData2(), bytes.getSize(), plain, log)) return false;
    return text.append(plain);
}
