// RSA operations over rsa_key: the raw public and private functions, v1.5
// and PSS signatures, v1.5 and OAEP encryption, the SSH and TLS forms and
// the SSH fingerprints. Padding numbers: 1 = PKCS#1 v1.5, 2 = OAEP,
// 3 = PSS. Key types: 0 = public, 1 = private. The byte-order flag is
// false for big-endian signatures and ciphertexts, true for little-endian.
#pragma once

#include <cstdint>

#include "pubkey/RsaKey.h"

class DataBuffer;
class LogBase;
class StringBuffer;

class Rsa2 {
public:
    virtual ~Rsa2() {}

    // in^e mod n; in must be below n. Writes k = modulus bytes.
    static bool rsaPublicOp(const rsa_key& key, const unsigned char* in, unsigned inLen, DataBuffer& out, LogBase& log);
    // in^d mod n by CRT with base and exponent blinding; the result is
    // checked against the public key before it is released.
    static bool rsaPrivateOp(const rsa_key& key, const unsigned char* in, unsigned inLen, DataBuffer& out,
                             LogBase& log);

    static bool padAndSignHash(const unsigned char* hash, unsigned hashLen, int padding, int hashId, int saltLen,
                               rsa_key& key, int keyType, bool littleEndian, DataBuffer& out, LogBase& log);
    static bool verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                           int hashId, int padding, int mgfHashId, bool& valid, rsa_key& key, int keyType,
                           LogBase& log);
    // With severalKeys, a block that does not decode under this key sets
    // notThisKey and gives false; without it, a failing check is tried once
    // more with the signature bytes reversed.
    static bool verifyHashExt(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                              int hashId, int padding, int mgfHashId, bool& valid, rsa_key& key, int keyType,
                              bool severalKeys, bool& notThisKey, LogBase& log);

    static bool padAndEncrypt(const unsigned char* data, unsigned len, const unsigned char* label, unsigned labelLen,
                              int oaepHashId, int mgfHashId, int padding, rsa_key& key, int keyType, bool littleEndian,
                              DataBuffer& out, LogBase& log);
    // Private-key decryption and unpadding. raw skips the unpadding. The
    // flag out tells whether the padding was removed. Every padding fault
    // gives the same failure, and no other hash is tried.
    static bool decryptAndUnpad(const unsigned char* data, unsigned len, const unsigned char* label, unsigned labelLen,
                                int oaepHashId, int mgfHashId, int padding, bool raw, rsa_key& key, int keyType,
                                bool littleEndian, bool& unpadded, DataBuffer& out, LogBase& log);

    // Encryption with a public key given as DER (any form loadRsaDer
    // reads): PKCS#1 v1.5 type 2, or OAEP with the two hashes.
    static bool simpleRsaEncrypt(const DataBuffer& publicKeyDer, int oaepHashId, int mgfHashId, bool pkcs1v15,
                                 const DataBuffer& in, DataBuffer& out, LogBase& log);
    // Decryption with a private key given as DER.
    static bool simpleRsaDecrypt(const DataBuffer& privateKeyDer, bool oaep, int oaepHashId, int mgfHashId,
                                 const unsigned char* label, unsigned labelLen, const DataBuffer& in, DataBuffer& out,
                                 LogBase& log);

    static bool signPss(const unsigned char* digest, unsigned len, rsa_key& key, int hashId, int saltLen,
                        DataBuffer& sig, LogBase& log);
    // A negative salt length takes any; TLS 1.3 asks for the hash length.
    static bool verifyRsaPss(const unsigned char* sig, unsigned sigLen, const unsigned char* mHash, unsigned hashLen,
                             int hashId, int mgfHashId, rsa_key& key, LogBase& log, int saltLen = -1);

    // v1.5 block type 1 over bytes that are already the DigestInfo (or the
    // MD5 and SHA-1 pair of TLS 1.0).
    static bool signSslSig(const unsigned char* data, unsigned len, rsa_key& key, DataBuffer& sig, LogBase& log);
    // The whole block is rebuilt from data and compared.
    static bool verifySslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* data, unsigned len,
                             rsa_key& key, bool& valid, LogBase& log);
    // padding 1: out is the data of the type 1 block inside the signature;
    // padding 3: true when the PSS signature over hash is valid.
    static bool unsignSslSig(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                             rsa_key& key, int padding, int hashId, DataBuffer& out, LogBase& log);
    // v1.5 verification of an SSH signature over a hash; the hash length
    // picks SHA-1, SHA-256 or SHA-512.
    static bool verifyHashSsh(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                              bool& valid, rsa_key& key, LogBase& log);

    // string "ssh-rsa", mpint e, mpint n.
    static bool toSshPublicBlob(const rsa_key& key, DataBuffer& out);
    static bool calc_fingerprint(const rsa_key& key, StringBuffer& out, LogBase& log);
    static bool calc_fingerprint_digest(int hashId, const rsa_key& key, DataBuffer& out);

    // Completes a private key from p, q, e and d: n, dP, dQ and qInv.
    static bool calc_dq_dq(const mp_int& p, const mp_int& q, uint32_t e, const mp_int& d, rsa_key& key);
};
