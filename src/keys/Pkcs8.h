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

    // Decrypts bytes under a password-based AlgorithmIdentifier (PBES1,
    // PBES2, the PKCS #12 PBE algorithms and the Java forms); the PBES2 PRF
    // and cipher names are set when PBES2 was used.
    static bool pbeDecrypt(const Asn1& algId, const DataBuffer& in, XString& password, bool limitUtf16, DataBuffer& out,
                           StringBuffer& prfName, StringBuffer& cipherName, LogBase& log);
    // Encrypts bytes under a PBES2 or PKCS #12 PBE AlgorithmIdentifier
    // (salt, iterations and IV as it holds them). The PKCS #12 password is
    // never shortened here.
    static bool pbeEncrypt(const Asn1& algId, const DataBuffer& in, XString& password, DataBuffer& out, LogBase& log);
    // The PKCS #12 password-based cipher (RFC 7292 appendix B.2 keys): key
    // and, when ivLen is 2 or more, IV derived under the hash, then CBC with
    // PKCS #7 padding. keyBits 128 with triple DES is the two-key form.
    // limit64 cuts the password's BMPString to 64 bytes.
    static bool pkcs12PbeCrypt(bool encrypt, XString& password, bool limit64, int hashId, int cipherId, int keyBits,
                               unsigned ivLen, const DataBuffer& salt, int iterations, const DataBuffer& in,
                               DataBuffer& out, LogBase& log);
    // The cipher, key bits, salt and iterations of a PKCS #12 PBE
    // AlgorithmIdentifier; false for any other algorithm or bad parameters.
    static bool pkcs12PbeParams(const Asn1& algId, int& cipherId, int& keyBits, DataBuffer& salt, int& iterations);
    // The AlgorithmIdentifiers the writers use: a PKCS #12 PBE OID with
    // SEQUENCE { salt, iterations }, and PBES2 with PBKDF2 under a PRF
    // ("hmacWithSha256", ...) and a CBC cipher ("aes256-cbc", "3des-cbc",
    // ...). Null for an unknown name.
    static Asn1* newPkcs12PbeAlgId(const char* oid, const DataBuffer& salt, int iterations);
    static Asn1* newPbes2AlgId(const char* cipherName, const char* prfName, const DataBuffer& salt,
                               const DataBuffer& iv, int iterations);
    // The IV length of a PBES2 cipher name; 0 when unknown.
    static unsigned pbes2IvLength(const char* cipherName);

    // The PKCS #12 form of a password: its BMPString with two zero bytes,
    // none for the null password; limit64 cuts the BMPString to 64 bytes.
    static void pkcs12PasswordBmp(XString& password, bool limit64, DataBuffer& out);

    // The JKS key protector (OID 1.3.6.1.4.1.42.2.17.1.1): salt(20) ||
    // key XOR SHA-1 stream || SHA-1(password || key), with the password as
    // UTF-16BE. Decryption checks the digest in constant time.
    static bool jksProtect(const DataBuffer& plain, XString& password, DataBuffer& out, LogBase& log);
    static bool jksUnprotect(const DataBuffer& protectedKey, XString& password, DataBuffer& out, LogBase& log);
};
