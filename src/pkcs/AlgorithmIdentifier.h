// Algorithm identifiers of PKCS#7/CMS and PKCS#12: digests, content
// ciphers (AES-CBC, AES-GCM, DES, triple DES, RC2, RC4), password-based
// encryption, RSA-OAEP key transport and RSASSA-PSS signatures. Read from
// and written as ASN.1 trees; a content-cipher identifier also encrypts and
// decrypts.
#pragma once

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class Asn1;
class LogBase;

class AlgorithmIdentifier : public LumvekObject {
public:
    AlgorithmIdentifier();
    ~AlgorithmIdentifier() override;
    static AlgorithmIdentifier* createNewObject();

    // Clears out and writes the dotted OID of a registry hash id (the
    // DigestInfo OIDs and GOST R 34.11-94's); false, out empty, for every
    // other id.
    static bool getHashAlgorithmOid(int hashId, StringBuffer& out);
    // The hash id of a digest OID (also sha1WithRSAEncryption, which old
    // signers put in digestAlgorithms); 0 when not a known hash.
    static int hashIdOfOid(const char* oid);

    bool setHashAlgorithm(int hashId);
    // SEQUENCE { OID [, NULL] }; an empty OID becomes SHA-1 first.
    Asn1* generateDigestAsn(LogBase& log, bool withNull);
    // RSASSA-PSS with MGF1 over the same hash and no trailer field.
    static Asn1* generateRsaPssAsn(const char* hashOid, int saltLen, LogBase& log);
    // Content cipher for EnvelopedData with a fresh random IV.
    bool fillAlgorithmIdentifier(int cipherId, int keyLengthBits, LogBase& log);
    // The encryption identifier with its parameters; null for an OID it
    // cannot write (AES-GCM among them).
    Asn1* generateEncryptAsn(LogBase& log);
    // Reads an AlgorithmIdentifier SEQUENCE.
    bool loadAlgId(const Asn1* seq, LogBase& log);

    // The cipher of a content-encryption identifier: cipher id, mode
    // (CBC 0, GCM 6) and key bits; false for an OID that is not one.
    bool contentCipher(int& cipherId, int& mode, int& keyBits, LogBase& log) const;
    // Decrypts (or encrypts) content with the key under this identifier.
    // For AES-GCM the tag is the last m_gcmIcvLen bytes of the input and is
    // always checked; aad, when given, is authenticated with it.
    bool symmetricCrypt(bool encrypt, const DataBuffer& key, const DataBuffer& in, DataBuffer& out, LogBase& log,
                        const DataBuffer* aad = nullptr) const;
    // Whether the identifier names an AEAD cipher (AES-GCM).
    bool isAead() const;
    void logAlgorithm(LogBase& log) const;

    StringBuffer m_oid;
    DataBuffer m_salt;
    int m_iterations;
    DataBuffer m_gcmNonce;
    int m_gcmIcvLen;
    DataBuffer m_iv;
    int m_keyLengthBits;
    int m_rsaPaddingHashAlg;
    int m_mgfHashAlg;
    DataBuffer m_oaepLabel;
    bool m_hasNullParams;
    // RSASSA-PSS salt length as read (20, its DEFAULT, when absent).
    int m_pssSaltLen;
};
