// Password-based key derivation and encryption: PBKDF1, PBKDF2, PBES1 and
// PBES2 (RFC 8018), and the key derivation of the Java cryptography
// extension's PBEWithMD5AndTripleDES.
//
// Hash names are parsed by the hash registry ("sha256", "SHA-256", ...); a
// name it does not know fails the call instead of selecting some other hash.
// Output buffers are cleared first.
#pragma once

class DataBuffer;
class LogBase;

class Pkcs5 {
public:
    // The cipher id of PBES2 that selects AES key wrap (RFC 3394) of the
    // input with the derived key, as JWE's PBES2 key management uses it.
    static constexpr int kAesKeyWrapCipherId = 333;

    virtual ~Pkcs5() {}

    // PBKDF2 with HMAC over the named hash: keyLen bytes. An iteration count
    // below 1 counts as 1; a key length of 0 or less gives an empty key.
    static bool Pbkdf2_bin(const DataBuffer& password, const char* hashName, const DataBuffer& salt, int iterations,
                           int keyLen, DataBuffer& out, LogBase& log);
    // The same with the bytes of a NUL-terminated password.
    static bool Pbkdf2(const char* password, const char* hashName, const DataBuffer& salt, int iterations, int keyLen,
                       DataBuffer& out, LogBase& log);
    // One PBKDF2 block T_i over the iterations (at least 1), appended to out.
    static bool the_F(const unsigned char* password, unsigned int passwordLen, const unsigned char* salt,
                      unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId,
                      unsigned int keyLen, DataBuffer& out, LogBase& log);

    // PBKDF1: H(password || salt) hashed again for each further iteration,
    // cut to keyLen bytes; a keyLen above the digest length fails.
    static bool Pbkdf1(const char* password, const char* hashName, const DataBuffer& salt, int iterations, int keyLen,
                       DataBuffer& out, LogBase& log);

    // PBES1: DES (cipher id 7) or RC2 with 64-bit keys (id 8) in CBC mode
    // with PKCS#7 padding, key and IV from a 16-byte PBKDF1 key. Other
    // cipher ids fail.
    static bool Pbes1Encrypt(const char* password, const char* hashName, int cipherId, const DataBuffer& salt,
                             int iterations, const DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool Pbes1Decrypt(const char* password, const char* hashName, int cipherId, int unused,
                             const DataBuffer& salt, int iterations, const DataBuffer& in, DataBuffer& out,
                             LogBase& log);

    // PBES2: the cipher in CBC mode with PKCS#7 padding under a PBKDF2 key of
    // keyBits / 8 bytes, or AES key wrap for kAesKeyWrapCipherId (the IV and
    // RC2 bits then unused).
    static bool Pbes2Encrypt(const char* password, const char* hashName, int cipherId, int keyBits,
                             int rc2EffectiveBits, const DataBuffer& salt, int iterations, const DataBuffer& iv,
                             const DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool Pbes2Decrypt(const char* password, const char* hashName, int cipherId, int keyBits,
                             int rc2EffectiveBits, const DataBuffer& salt, int iterations, const DataBuffer& iv,
                             const DataBuffer& in, DataBuffer& out, LogBase& log);

    // Triple DES in CBC mode with PKCS#7 padding under the key and IV that
    // the Java cryptography extension derives for PBEWithMD5AndTripleDES from
    // an 8-byte salt and at least one iteration.
    static bool PBEWithMD5AndTripleDES_crypt(bool encrypt, const char* password, const DataBuffer& salt, int iterations,
                                             const DataBuffer& in, DataBuffer& out, LogBase& log);
};
