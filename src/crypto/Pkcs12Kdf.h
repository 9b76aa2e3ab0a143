// The password-based key derivation of PKCS #12 (RFC 7292 appendix B.2),
// used by its PBE algorithms and MAC, and by PKCS #8 keys encrypted with
// those algorithms.
#pragma once

class DataBuffer;
class LogBase;

class Pkcs12Kdf {
public:
    // Purposes (the diversifier ID).
    static constexpr int kKeyMaterial = 1;
    static constexpr int kIv = 2;
    static constexpr int kMacKey = 3;

    virtual ~Pkcs12Kdf() {}

    // n bytes into out (cleared first). bmpPassword is the password as a
    // big-endian BMPString with its two terminating zero bytes, or empty for
    // no password. The hash is any computable registry id with a block of
    // 64 or 128 bytes. An iteration count below 1 counts as 1.
    static bool deriveKey(const DataBuffer& bmpPassword, const DataBuffer& salt, int hashId, int purpose,
                          int iterations, unsigned n, DataBuffer& out, LogBase& log);
};
