// WinZip AES (AE-2) as a data transform: keys from PBKDF2-HMAC-SHA1 over the
// password and a random salt, a 2-byte password verifier, AES in counter
// mode with a little-endian counter in the first 8 bytes of the block, and
// the first 10 bytes of HMAC-SHA1 over the ciphertext as authentication
// code. The data area of an entry is salt, verifier, ciphertext, code.
//
// Modes: 1 (AES-128, 8-byte salt), 2 (AES-192, 12), 3 (AES-256, 16).
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "crypto/_lvCryptAes2.h"
#include "platform/DataTransform.h"
#include "zip/zipAes_hmac.h"

class LogBase;
class ProgressMonitor;
class XString;
class _lvDataSource;
class _lvOutput;

class WinZipAesContext {
public:
    WinZipAesContext() : m_counter{}, m_keyStream{}, m_position(16), m_pwdLength(0), m_mode(0) {}
    ~WinZipAesContext() { wipe(); }
    WinZipAesContext(const WinZipAesContext&) = delete;
    WinZipAesContext& operator=(const WinZipAesContext&) = delete;
    void wipe();

    unsigned char m_counter[16];
    unsigned char m_keyStream[16];
    ZipAesHmac_Context m_hmac;
    unsigned m_position;  // in the key-stream block; 16 means used up
    unsigned m_pwdLength;
    int m_mode;
};

class WinZipAes : public DataTransform, public LumvekObject {
public:
    static constexpr unsigned kVerifierSize = 2;
    static constexpr unsigned kAuthCodeSize = 10;
    static constexpr unsigned kMaxPasswordLength = 128;
    static constexpr unsigned kIterations = 1000;

    WinZipAes() : m_verifier{} {}
    ~WinZipAes() override;
    WinZipAes(const WinZipAes&) = delete;
    WinZipAes& operator=(const WinZipAes&) = delete;

    static WinZipAes* createNewObject();

    // 192 bits give mode 2, 256 mode 3, anything else mode 1.
    static int modeForKeyLength(int keyLengthBits);
    static unsigned saltSize(int mode) { return 4u * unsigned(mode + 1); }

    // Writes a fresh salt and the password verifier.
    bool wzEncryptInit(XString& password, uint32_t keyLengthBits, _lvOutput& out, ProgressMonitor* pm, LogBase& log);
    // Writes the authentication code.
    bool wzEncryptFinalize(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose);
    // Reads the salt and the verifier; a verifier that does not match sets
    // badPassword.
    bool wzDecryptInit(_lvDataSource& src, XString& password, int keyLengthBits, ProgressMonitor* pm, LogBase& log,
                       bool& badPassword);
    // Compares the code over the ciphertext read with the stored one.
    bool wzDecryptFinalize(const unsigned char* authCode10, LogBase& log, bool verbose);
    // Checks a password against the first bytes of an entry's data area.
    bool VerifyPassword(const unsigned char* data, uint32_t length, XString& password, int mode, LogBase& log,
                        bool& badPassword);

    bool _transformEncode(unsigned char* data, unsigned length, LogBase& log) override;
    bool _transformDecode(unsigned char* data, unsigned length, LogBase& log) override;

    bool fcrypt_init(int mode, const unsigned char* password, uint32_t passwordLength, const unsigned char* salt,
                     unsigned char* verifier2, WinZipAesContext& ctx, LogBase& log);
    void fcrypt_encrypt(unsigned char* data, uint32_t length, WinZipAesContext& ctx);
    void fcrypt_decrypt(unsigned char* data, uint32_t length, WinZipAesContext& ctx);
    // The 10-byte authentication code; returns its length.
    unsigned fcrypt_end(unsigned char* mac, WinZipAesContext& ctx);

private:
    // The password's bytes in the process's ANSI code page.
    static bool passwordBytes(XString& password, const unsigned char*& bytes, uint32_t& length, LogBase& log);

    _lvCryptAes2 m_aes;
    WinZipAesContext m_ctx;
    unsigned char m_verifier[kVerifierSize];
};
