// One direction of the standard security handler: the state that decides
// whether strings and streams are encrypted or decrypted, and the
// per-object cipher of ISO 32000-1 section 7.6.2 (RC4 or AES-128 under an
// object key drawn from the file key; AES-256 under the file key itself).
//
// The file key is computed from the passwords when a document is loaded;
// this class only keeps it (in a buffer wiped when released or cleared)
// and applies it.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;
class _lvPdf;
class _lvPdfDict;

class _lvPdfEncrypt : public NonRefCountedObj {
public:
    enum Cipher { kRc4 = 0, kAes = 1 };

    _lvPdfEncrypt();
    ~_lvPdfEncrypt() override;
    _lvPdfEncrypt(const _lvPdfEncrypt&) = delete;
    _lvPdfEncrypt& operator=(const _lvPdfEncrypt&) = delete;

    // Everything back to "not in effect"; the file key is wiped.
    void clearPdfEncryption();
    void copyPdfEncryptFrom(const _lvPdfEncrypt& other);

    // Installs a computed and proved file key: the handler is then in effect
    // with a valid key.
    bool setFileKey(int revision, Cipher cipher, const unsigned char* key, uint32_t n);

    // Both copy the input unchanged while the key is not valid.
    bool pdfEncrypt(uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
                    LogBase& log);
    bool pdfDecrypt(uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
                    LogBase& log);

    // One-shot ciphers. AES encryption writes a random 16-byte IV before the
    // CBC ciphertext (PKCS#7 padded); decryption reads that form back and
    // removes the padding when it is well formed.
    static bool quickEncrypt(Cipher cipher, const unsigned char* key, uint32_t keyLen, const unsigned char* in,
                             uint32_t n, DataBuffer& out, LogBase& log);
    static bool quickDecrypt(Cipher cipher, const unsigned char* key, uint32_t keyLen, const unsigned char* in,
                             uint32_t n, DataBuffer& out, LogBase& log);

    // ---- Opening a document (_lvPdfSecurity.cpp) ----
    // Reads the /Encrypt dictionary's entries.
    bool loadEncryptDict(_lvPdf& pdf, _lvPdfDict& dict, LogBase& log);
    // ISO 32000-1 Algorithm 2 over a padded user password (32 bytes).
    bool genFileEncryptionKey_Alg2(_lvPdf& pdf, const unsigned char* paddedUser, LogBase& log);
    // The /U value the current file key gives (Algorithms 4 and 5).
    bool computeEncryptionDictU(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    // Whether the current file key gives the stored /U.
    bool userKeyMatches(_lvPdf& pdf, LogBase& log);
    // The padded user password that /O holds under the owner password
    // (ISO 32000-1 Algorithm 7).
    bool recoverUserPassword_r4(unsigned char paddedUser[32], LogBase& log);
    // ISO 32000-2 Algorithm 2.A; true with a proved file key.
    bool genFileEncryptionKey_Alg2A(bool tryOwner, bool tryUser, LogBase& log);
    bool computeHash_Alg2B(const DataBuffer& input, bool owner, DataBuffer& out, LogBase& log);
    bool decryptPermsToValidateFEK(LogBase& log);

    bool m_inEffect;
    bool m_keyValid;
    bool m_encryptMetadata;
    int m_revision;  // /R
    Cipher m_cipher;
    StringBuffer m_filter;
    uint32_t m_V;
    int32_t m_P;
    uint32_t m_keyLength;  // bits
    DataBuffer m_O, m_U, m_OE, m_UE, m_Perms, m_decryptedPerms;
    StringBuffer m_stmF, m_strF, m_cryptMethod, m_authEvent;
    uint32_t m_stdCfLength;
    // UTF-8 load passwords; they survive clearPdfEncryption.
    StringBuffer m_userPassword;
    StringBuffer m_ownerPassword;
    DataBuffer m_fileKey;

private:
    bool crypt(bool encrypt, uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
               LogBase& log);
};
