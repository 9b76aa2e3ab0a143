// X25519 key agreement (RFC 7748): the Montgomery ladder over
// GF(2^255 - 19) with a constant-time conditional swap and a clamped scalar.
#pragma once

class EccModulus;
class LogBase;

// The field of Curve25519 and Ed25519, built once.
const EccModulus& curve25519Field();

// X25519 of a 32-byte scalar and a 32-byte u-coordinate, both
// little-endian; the top bit of u is ignored and non-canonical u values are
// reduced, as RFC 7748 section 5 requires.
void x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]);

#if defined(__x86_64__)
// x25519 on the BMI2 and ADX field whatever the processor reports, for the
// caller that has checked it (or runs where the report is masked, as under
// valgrind).
void x25519Adx(unsigned char out[32], const unsigned char scalar[32], const unsigned char u[32]);
#endif

class _lvCurve25519b {
public:
    virtual ~_lvCurve25519b() {}

    // The private key is the 32 random bytes as given (X25519 clamps them);
    // the public key is X25519 of them with the base point 9.
    static bool genKeyAgreePair(const unsigned char* random32, unsigned char* pubOut32, unsigned char* privOut32,
                                LogBase& log);
    // X25519 of the own private key and the peer's public key. False, the
    // output zeroed, when the result is all zeros: the peer sent a point of
    // small order.
    static bool genSharedSecret(const unsigned char* priv32, const unsigned char* peerPub32, unsigned char* out32,
                                LogBase& log);
};
