// TLS signature schemes (RFC 8446 section 4.2.3; the TLS 1.2 hash and
// signature byte pairs of RFC 5246 section 7.4.1.4.1): what a code means,
// the list this engine offers, and the hash it picks for a CertificateVerify.
#pragma once

#include <cstdint>

class DataBuffer;

struct TlsSignatureScheme {
    enum KeyType { kRsa = 1, kDsa = 2, kEcdsa = 3, kEd25519 = 5 };

    uint16_t code;
    const char* name;
    int keyType;
    int hashId;  // library hash id; 0 for Ed25519, which hashes inside
    bool pss;
};

class TlsSignatureSchemes {
public:
    // The scheme of a code, or null.
    static const TlsSignatureScheme* find(uint16_t code);
    // The library hash id of a TLS 1.2 hash byte (1 MD5 ... 6 SHA-512), 0
    // for none or an unknown byte.
    static int hashIdOfTlsByte(int hashByte);
    // The signature_algorithms list this engine sends, strongest first;
    // SHA-1 schemes only when allowed, MD5 only when asked for.
    static void offeredList(bool allowSha1, bool allowMd5, DataBuffer& out);
    // The hash for a TLS 1.2 CertificateVerify with the signature byte
    // (1 RSA, 3 ECDSA) among the peer's (signature, hash) byte pairs:
    // SHA-256, SHA-384, SHA-512, then SHA-1; MD5 only when allowed.
    static bool chooseCertVerifyHash(int signatureByte, const int* signatureBytes, const int* hashBytes, int count,
                                     bool allowMd5, int& hashId);
};
