// AES in one call over a byte range or a text, under a passphrase or raw key
// bytes: what the protected in-memory secrets and the certificate vault use.
//
// What this class writes is sealed: AES-GCM with a random 12-byte nonce, the
// key drawn from the passphrase by PBKDF2-HMAC-SHA256 over a random salt, the
// header authenticated with the text:
//
//   "LvE1" | kdf (0 raw key, 1 PBKDF2) | [salt(16) | iterations(4, BE)] |
//   nonce(12) | ciphertext | tag(16)
//
// Decryption also reads the older form the library wrote before (AES-CBC
// with a zero IV, PKCS#7 padding and the MD5 passphrase key), so that stored
// vault files stay readable; that form is never written any more.
#pragma once

class DataBuffer;
class LogBase;
class StringBuffer;

class EasyAes {
public:
    virtual ~EasyAes() {}

    // keyBits: 128, 192 or 256 after the AES rule. The key bytes are used when
    // the passphrase is null; a key shorter than keyBits / 8 is refused. The
    // output is cleared first; no data gives an empty output and true.
    static bool encryptData(int keyBits, const char* passphrase, DataBuffer& key, const unsigned char* data,
                            unsigned int n, DataBuffer& out, LogBase& log);
    // Reads the sealed form, or the older form; false on a wrong key or damaged
    // data.
    static bool decryptData(int keyBits, const char* passphrase, DataBuffer& key, const unsigned char* data,
                            unsigned int n, DataBuffer& out, LogBase& log);
    // The text is replaced by the base64 of its sealed form; empty on failure.
    static bool aesEncryptString(int keyBits, const char* passphrase, StringBuffer& text, LogBase& log);
    // The base64 text is replaced by its plaintext bytes; empty on failure.
    static bool aesDecryptString(int keyBits, const char* passphrase, StringBuffer& text, LogBase& log);

    static const unsigned int kPbkdf2Iterations = 100000;
};
