// Password-encrypted private keys: PKCS #8 EncryptedPrivateKeyInfo under
// PBES1 and PBES2 (RFC 8018), the PBE algorithms of PKCS #12 (RFC 7292
// appendix C), and the two Java forms (the JKS key protector and
// PBEWithMD5AndTripleDES).
#pragma once

class Asn1;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class _lvPublicKey;

class Pkcs8 {
public:
    virtual ~Pkcs8() {}

    // Decrypts SEQUENCE { AlgorithmIdentifier, OCTET STRING } or
    // SEQUENCE { OID, AlgorithmIdentifier, OCTET STRING } into the plain
    // PrivateKeyInfo DER. limitUtf16 cuts the PKCS #12 form of the password
    // to 64 bytes. The password "..A.M.E.P.." is the null password. On
    // failure failPoint tells the step that failed (never the password).
    // key may be null; it is not changed.
    static bool pkcs8_decrypt(const Asn1& encrypted, XString& password, bool limitUtf16, DataBuffer& out,
                              _lvPublicKey* key, int& failPoint, LogBase& log);
    // The same from DER, naming the PBES2 PRF ("hmacWithSha256", ...) and
    // cipher ("aes256-cbc", ...) when PBES2 was used.
    static bool pkcs8_dezorar2(const DataBuffer& der, XString& password, bool limitUtf16, DataBuffer& out,
                               _lvPublicKey* key, StringBuffer& prfName, StringBuffer& cipherName, int& failPoint,
                               LogBase& log);

    // EncryptedPrivateKeyInfo DER of PrivateKeyInfo DER under PBES2 with
    // PBKDF2 over hmacWithSHA256 and a random 16-byte salt: cipher 2 (AES,
    // 128/192/256 bits) or 7 (triple DES, 192 bits), CBC with a random IV.
    static bool pkcs8_encrypt(const DataBuffer& privateKeyInfo, XString& password, int cipherId, int keyBits,
                              int iterations, DataBuffer& out, LogBase& log);

    // The JKS key protector (OID 1.3.6.1.4.1.42.2.17.1.1): salt(20) ||
    // key XOR SHA-1 stream || SHA-1(password || key), with the password as
    // UTF-16BE. Decryption checks the digest in constant time.
    static bool jksProtect(const DataBuffer& plain, XString& password, DataBuffer& out, LogBase& log);
    static bool jksUnprotect(const DataBuffer& protectedKey, XString& password, DataBuffer& out, LogBase& log);
};
