/*
 * Encrypts, decrypts and authenticates zip entries in the WinZip AES layout: salt, password
 * verifier, data, authentication code. Both directions begin with an init call that derives the
 * keys from password and salt through fcrypt_init, pass the data through the transform methods in
 * order, and end with a finalize call for the code. The cipher key sits in m_aes, while counter,
 * key stream and running HMAC sit in m_ctx, so one object can work on only one entry at a time.
 * VerifyPassword uses the same state and must not be called in the middle of an entry.
 */
#include "zip/WinZipAes.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "platform/lvDataSource.h"
#include "platform/lvOutput.h"
#include "zip/ZipIo.h"
#include "zip/zipAes_pwd2key.h"

namespace {

constexpr unsigned kMaxSalt = 16;
constexpr unsigned kCounterBytes = 8;  // the carry stops at the eighth byte

}  // namespace

// fcrypt_init calls this before it stores the mode and password length, because both are reset
// here.
void WinZipAesContext::wipe() {
    lvhash::secureZero(m_counter, sizeof m_counter);
    lvhash::secureZero(m_keyStream, sizeof m_keyStream);
    m_hmac.wipe();
    m_position = 16;
    m_pwdLength = 0;
    m_mode = 0;
}

WinZipAes::~WinZipAes() { lvhash::secureZero(m_verifier, sizeof m_verifier); }

WinZipAes* WinZipAes::createNewObject() { return new (std::nothrow) WinZipAes; }

// Lengths other than 192 and 256 fall back to mode 1, the 128-bit key.
int WinZipAes::modeForKeyLength(int keyLengthBits) { return keyLengthBits == 192 ? 2 : keyLengthBits == 256 ? 3 : 1; }

// Hands out a pointer from the password object and not a copy, so the password must stay alive and
// unchanged while the bytes are in use.
bool WinZipAes::passwordBytes(XString& password, const unsigned char*& bytes, uint32_t& length, LogBase& log) {
    const char* ansi = password.getAnsi();
    if (!ansi) {
        log.LogError("The password has no ANSI form.");
        return false;
    }
    bytes = reinterpret_cast<const unsigned char*>(ansi);
    length = uint32_t(password.getSizeAnsi());
    return true;
}

// Turns password and salt into a cipher key, an HMAC key and the verifier, and starts a fresh
// context. The caller must supply saltSize(mode) bytes of salt; verifier2 may be null.
bool WinZipAes::fcrypt_init(int mode, const unsigned char* password, uint32_t passwordLength, const unsigned char* salt,
                            unsigned char* verifier2, WinZipAesContext& ctx, LogBase& log) {
    const bool verbose = log.m_verboseLogging;
    LogContextExitor lc(log, "fcrypt_init");
    if (verbose) log.LogDataLong("mode", mode);
    if (passwordLength > kMaxPasswordLength) {
        log.LogError("Password too long");
        return false;
    }
    if (mode < 1 || mode > 3) {
        log.LogError("Bad mode");
        return false;
    }
    const unsigned keyLength = 8u * unsigned(mode + 1);  // 16, 24 or 32 bytes
    // The derived bytes are the cipher key, then an HMAC key of equal length, then the verifier.
    // For mode 3 that is 32 + 32 + 2 = 66 bytes, for mode 1 it is 16 + 16 + 2 = 34.
    const unsigned derivedLength = 2 * keyLength + kVerifierSize;
    unsigned char derived[2 * 32 + kVerifierSize];
    if (!ZipAes_derive_key(password, passwordLength, salt, saltSize(mode), kIterations, derived, derivedLength, log,
                           verbose)) {
        lvhash::secureZero(derived, sizeof derived);
        return false;
    }
    if (verifier2) std::memcpy(verifier2, derived + 2 * keyLength, kVerifierSize);
    ctx.wipe();
    ctx.m_mode = mode;
    ctx.m_pwdLength = passwordLength;
    // The result is kept until the end so that the derived bytes are wiped even when the key is
    // refused.
    const bool keyed = m_aes.setKey(derived, keyLength);
    ZipAes_hmac_sha1_begin(ctx.m_hmac);
    ZipAes_hmac_sha1_key(derived + keyLength, keyLength, ctx.m_hmac);
    lvhash::secureZero(derived, sizeof derived);
    if (verbose) {
        log.LogDataLong("key_length", int32_t(keyLength));
        if (verifier2) log.LogDataHex("passwordVerifier", verifier2, kVerifierSize);
    }
    return keyed;
}

// The HMAC covers the encrypted bytes, so here it runs after the cipher. fcrypt_decrypt has to run
// it first, because the cipher then overwrites those bytes in place.
void WinZipAes::fcrypt_encrypt(unsigned char* data, uint32_t length, WinZipAesContext& ctx) {
    m_aes.inPlaceZipCtrEncryptOrDecrypt(data, length, ctx.m_counter, kCounterBytes, ctx.m_keyStream, ctx.m_position);
    ZipAes_hmac_sha1_data(data, length, ctx.m_hmac);
}

void WinZipAes::fcrypt_decrypt(unsigned char* data, uint32_t length, WinZipAesContext& ctx) {
    ZipAes_hmac_sha1_data(data, length, ctx.m_hmac);
    m_aes.inPlaceZipCtrEncryptOrDecrypt(data, length, ctx.m_counter, kCounterBytes, ctx.m_keyStream, ctx.m_position);
}

unsigned WinZipAes::fcrypt_end(unsigned char* mac, WinZipAesContext& ctx) {
    ZipAes_hmac_sha1_end(mac, kAuthCodeSize, ctx.m_hmac);
    return kAuthCodeSize;
}

// Writes the salt and then the verifier, so out must stand where the entry's data area begins. The
// encrypted data has to follow directly.
bool WinZipAes::wzEncryptInit(XString& password, uint32_t keyLengthBits, _lvOutput& out, ProgressMonitor* pm,
                              LogBase& log) {
    LogContextExitor lc(log, "wzEncryptInit");
    const int mode = modeForKeyLength(int(keyLengthBits));
    const unsigned saltLength = saltSize(mode);
    unsigned char salt[kMaxSalt];
    // Each entry needs its own salt. The counter starts from the same wiped state every time, so
    // the same password and salt would repeat the same key stream.
    if (!LumvekRand::randomBytes(saltLength, salt)) {
        log.LogError("No random bytes for the WinZip AES salt.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataInt64("aesSaltLoc", out.ftell64());
    if (!out.writeUBytesPM(salt, saltLength, pm, log)) {
        log.LogError("Failed to write WZ AES salt to output.");
        return false;
    }
    const unsigned char* pwd = nullptr;
    uint32_t pwdLength = 0;
    if (!passwordBytes(password, pwd, pwdLength, log) ||
        !fcrypt_init(mode, pwd, pwdLength, salt, m_verifier, m_ctx, log)) {
        log.LogError("WinZip AES encrypt initialization failed");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataHex("aesVerificationBytes", m_verifier, kVerifierSize);
    return out.writeUBytesPM(m_verifier, kVerifierSize, pm, log);
}

// To be called once, after the last data byte went through _transformEncode, because it ends the
// running HMAC.
bool WinZipAes::wzEncryptFinalize(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) {
    unsigned char mac[kAuthCodeSize];
    fcrypt_end(mac, m_ctx);
    if (verbose) log.LogDataHex("wzAesMAC", mac, kAuthCodeSize);
    return out.writeUBytesPM(mac, kAuthCodeSize, pm, log);
}

// Reads the salt, derives the keys, then reads the stored verifier, which leaves src at the first
// encrypted byte. badPassword becomes true only on a verifier mismatch, so callers can tell a
// wrong password from a read error.
bool WinZipAes::wzDecryptInit(_lvDataSource& src, XString& password, int keyLengthBits, ProgressMonitor* pm,
                              LogBase& log, bool& badPassword) {
    LogContextExitor lc(log, "wzDecryptInit");
    badPassword = false;
    const int mode = modeForKeyLength(keyLengthBits);
    const unsigned saltLength = saltSize(mode);
    if (log.m_verboseLogging) {
        log.LogDataLong("mode", mode);
        log.LogDataLong("saltSize", int32_t(saltLength));
    }
    unsigned char salt[kMaxSalt];
    if (!zipReadExactly(src, salt, saltLength, pm, log)) {
        log.LogError("Failed to read salt value for AES decryption");
        return false;
    }
    const unsigned char* pwd = nullptr;
    uint32_t pwdLength = 0;
    if (!passwordBytes(password, pwd, pwdLength, log) ||
        !fcrypt_init(mode, pwd, pwdLength, salt, m_verifier, m_ctx, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    unsigned char stored[kVerifierSize];
    if (!zipReadExactly(src, stored, kVerifierSize, pm, log)) {
        log.LogError("Failed to read pwd verification for AES decryption");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataHex("aesVerificationBytes", stored, kVerifierSize);
    // Two bytes let about one wrong password in 65536 through; such a case shows up only in
    // wzDecryptFinalize.
    if (!lvConstTimeEquals(stored, m_verifier, kVerifierSize)) {
        log.LogError("Invalid password for WinZip AES decryption;");
        badPassword = true;
        return false;
    }
    return true;
}

// Compares the code computed over all decrypted data with the stored one. The answer comes after
// the data was handed out, so callers must not accept the output before this returns true.
bool WinZipAes::wzDecryptFinalize(const unsigned char* authCode10, LogBase& log, bool verbose) {
    if (!authCode10) return false;
    unsigned char mac[kAuthCodeSize];
    fcrypt_end(mac, m_ctx);
    if (verbose) log.LogDataHex("wzAesMAC", mac, kAuthCodeSize);
    if (!lvConstTimeEquals(mac, authCode10, kAuthCodeSize)) {
        log.LogError("WZ AES authentication code mismatch.");
        return false;
    }
    return true;
}

// Checks a password against an entry's data area in memory without decrypting it. An area of
// length 0 passes, as it has no verifier to compare.
bool WinZipAes::VerifyPassword(const unsigned char* data, uint32_t length, XString& password, int mode, LogBase& log,
                               bool& badPassword) {
    badPassword = false;
    if (length == 0) return true;
    // The smallest data area: an 8-byte salt, the verifier, the code.
    if (!data || length < 20) {
        log.LogError("Not enough data for a WinZip AES entry (1)");
        return false;
    }
    const unsigned char* pwd = nullptr;
    uint32_t pwdLength = 0;
    if (!passwordBytes(password, pwd, pwdLength, log) ||
        !fcrypt_init(mode, pwd, pwdLength, data, m_verifier, m_ctx, log)) {
        log.LogError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (saltSize(mode) + kVerifierSize > length ||
        !lvConstTimeEquals(data + saltSize(mode), m_verifier, kVerifierSize)) {
        log.LogError("Invalid password for WinZip AES decryption");
        badPassword = true;
        return false;
    }
    return true;
}

// Takes pieces of whatever length, since m_ctx carries the state from call to call. A null pointer
// fails even when the length is 0.
bool WinZipAes::_transformEncode(unsigned char* data, unsigned length, LogBase&) {
    if (!data) return false;
    fcrypt_encrypt(data, length, m_ctx);
    return true;
}

bool WinZipAes::_transformDecode(unsigned char* data, unsigned length, LogBase&) {
    if (!data) return false;
    fcrypt_decrypt(data, length, m_ctx);
    return true;
}
