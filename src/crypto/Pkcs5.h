// Password-based key derivation (RFC 8018).
#pragma once

class DataBuffer;
class LogBase;

class Pkcs5 {
public:
    virtual ~Pkcs5() {}

    // PBKDF2 with HMAC over the named hash (a name the registry does not
    // know selects SHA-1): keyLen bytes into out, which is cleared first. An
    // iteration count below 1 counts as 1; a key length of 0 or less gives an
    // empty key.
    static bool Pbkdf2_bin(const DataBuffer& password, const char* hashName, const DataBuffer& salt, int iterations,
                           int keyLen, DataBuffer& out, LogBase& log);

    // One PBKDF2 block: T_i over the iterations, appended to out.
    static bool the_F(const unsigned char* password, unsigned int passwordLen, const unsigned char* salt,
                      unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId,
                      unsigned int keyLen, DataBuffer& out, LogBase& log);
};
