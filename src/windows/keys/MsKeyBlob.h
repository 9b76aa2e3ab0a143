// RSA keys in the CryptoAPI key blob layouts: a BLOBHEADER (type, version,
// reserved, key algorithm), an RSAPUBKEY (magic "RSA1" or "RSA2", bit
// length, 32-bit public exponent), then the numbers little-endian. Plain
// code: providers hand these blobs out and take them back.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class rsa_key;

class MsKeyBlob {
public:
    static constexpr uint32_t kAlgRsaKeyx = 0xA400;
    static constexpr uint32_t kAlgRsaSign = 0x2400;

    // A PRIVATEKEYBLOB (modulus n bytes, prime1, prime2, exponent1,
    // exponent2, coefficient n/2 bytes each, private exponent n bytes) to
    // the key, checked to be consistent (n = p q).
    static bool privateBlobToRsa(const unsigned char* blob, uint32_t size, rsa_key& key, LogBase& log);
    // The same, written as the PKCS#1 RSAPrivateKey DER (a secure buffer).
    static bool privateBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log);
    // A PUBLICKEYBLOB to the PKCS#1 RSAPublicKey DER.
    static bool publicBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log);

    // A CNG BCRYPT_RSAPUBLIC_BLOB (magic "RSA1", bit length, then the
    // exponent and modulus lengths and, after two zero prime lengths, the
    // big-endian numbers) to the PKCS#1 RSAPublicKey DER.
    static bool bcryptPublicBlobToRsaDer(const unsigned char* blob, uint32_t size, DataBuffer& der, LogBase& log);

    // The blobs of a key, for CryptImportKey; algId is kAlgRsaKeyx or
    // kAlgRsaSign. The private blob buffer is secure.
    static bool rsaToPrivateBlob(const rsa_key& key, uint32_t algId, DataBuffer& blob, LogBase& log);
    static bool rsaToPublicBlob(const rsa_key& key, uint32_t algId, DataBuffer& blob, LogBase& log);
};
