// The private key of a handshake's own certificate, which signs its
// CertificateVerify or ServerKeyExchange: a key held in memory, or one that
// stays on a token and is reached through the certificate linked to it.
#pragma once

class Certificate;
class DataBuffer;
class LogBase;
class _lvPublicKey;

class TlsSigner {
public:
    // Either may be null; a key in memory is used before a token.
    TlsSigner(_lvPublicKey* key, Certificate* tokenCert) : m_key(key), m_tokenCert(tokenCert) {}

    // 1 RSA, 3 EC (the TLS 1.2 signature bytes as well), 0 (logged) when
    // there is no usable private key.
    int keyType(LogBase& log) const;
    // The bit size of an EC key's curve; 0 for others.
    unsigned ecBits() const;
    bool onToken() const { return !m_key && m_tokenCert; }
    // False for an RSA key on a token that cannot make PSS signatures.
    bool pssAvailable() const;

    // Signs the digest of hash hashId. RSA: PSS with a salt as long as the
    // hash, else PKCS #1 v1.5 over its DigestInfo, or (hashId 0) over the
    // digest as it is, the MD5 and SHA-1 pair before TLS 1.2. EC: ECDSA,
    // DER-encoded.
    bool signDigest(const DataBuffer& digest, int hashId, bool pss, DataBuffer& sig, LogBase& log) const;

private:
    // Through the session the certificate is linked to: a token's, or one
    // on a key the system's providers keep.
    bool signThroughSession(const DataBuffer& digest, int hashId, bool pss, DataBuffer& sig, LogBase& log) const;

    _lvPublicKey* m_key;
    Certificate* m_tokenCert;
};
