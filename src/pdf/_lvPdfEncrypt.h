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

class LogBase;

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

    bool m_inEffect;
    bool m_keyValid;
    bool m_encryptMetadata;
    int m_revision;  // /R
    Cipher m_cipher;
    DataBuffer m_fileKey;

private:
    bool crypt(bool encrypt, uint32_t objNum, uint32_t genNum, const unsigned char* in, uint32_t n, DataBuffer& out,
               LogBase& log);
};
