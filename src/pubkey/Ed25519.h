// Ed25519 signatures (RFC 8032 section 5.1): pure Ed25519 over the message,
// with Ed25519ctx's dom2 prefix on request. Keys are the 32-byte seed and
// the 32-byte public key; the 64-byte secret-key layout is seed then public
// key.
#pragma once

#include "core/DataBuffer.h"

class LogBase;

class _lvEd25519 {
public:
    virtual ~_lvEd25519() {}

    DataBuffer m_pubKey;   // 32 bytes
    DataBuffer m_privKey;  // the 32-byte seed; empty for a public key

    _lvEd25519() { m_privKey.setSecure(true); }
    bool isPrivate() const { return m_privKey.getSize() == 32; }
    // Sets the seed and derives the public key from it.
    bool setSeed(const unsigned char* seed32, LogBase& log);
};

class _lvSignEd25519 {
public:
    virtual ~_lvSignEd25519() {}

    // The public key of a 32-byte seed.
    static void ed25519_public_key(unsigned char pubOut[32], const unsigned char seed[32]);

    // Writes the 64-byte signature of the message. The public key must be
    // the seed's own: signing under another public key would leak the seed,
    // so a mismatch fails. With ctx true the empty-context dom2 prefix of
    // Ed25519ctx is used.
    static bool ed25519_sign_2(unsigned char* sigOut, const unsigned char* msg, unsigned msgLen,
                               const unsigned char* seed32, const unsigned char* pub32, DataBuffer& scratch, bool ctx);
    // signedOut receives the signature followed by the message (msgLen + 64
    // bytes); secretKey is the seed followed by the public key.
    static bool ed25519_sign(unsigned char* signedOut, unsigned* signedLen, const unsigned char* msg, unsigned msgLen,
                             const unsigned char* secretKey64);
    // True when the 64-byte signature is valid for the message under the
    // public key. Non-canonical public keys and R values, and S >= L, are
    // rejected.
    static bool ed25519_verify_signature(const unsigned char* sig, const unsigned char* msg, unsigned msgLen,
                                         const unsigned char* pub32, DataBuffer& scratch, bool ctx, LogBase& log);
};
