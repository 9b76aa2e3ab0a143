// HMAC (RFC 2104, FIPS 198-1) over any hash of the registry, with the key
// block the size of that hash's own input block (64 bytes for SHA-256, 128
// for SHA-512 and BLAKE2b, the rate for SHA-3, 16 for MD2), so that results
// agree with every other implementation. Id 15 (SHA1_96) gives HMAC-SHA-1
// cut to 12 bytes, as RFC 2404 and SSH's hmac-sha1-96 define it.
#pragma once

class DataBuffer;
class LogBase;
class _lvBufferSet;

class Hmac {
public:
    virtual ~Hmac() {}

    // Writes hashLen(id) bytes. False, with a logged error, when out is null,
    // a length is negative, or the registry cannot compute the hash.
    static bool doHMAC(const unsigned char* msg, int msgLen, const unsigned char* key, int keyLen, int hashId,
                       unsigned char* out, LogBase& log);
    // Appends hashLen(id) bytes; false, appending nothing, on failure.
    static bool doHMAC(const unsigned char* msg, int msgLen, const unsigned char* key, int keyLen, int hashId,
                       DataBuffer& out, LogBase& log);

    // The message as the ranges of the set from slot 1 on (the caller keeps
    // slot 0 free, as the SSH transport does with [sequence number, packet]
    // in slots 1 and 2); the set is not changed.
    static bool doHMAC_bs(const _lvBufferSet& pieces, const unsigned char* key, int keyLen, int hashId,
                          unsigned char* out, LogBase& log);
    static bool doHMAC_bs(const _lvBufferSet& pieces, const unsigned char* key, int keyLen, int hashId, DataBuffer& out,
                          LogBase& log);

    // Fixed-hash forms; note the key comes first here.
    static bool md5_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen, unsigned char* out,
                         LogBase& log);
    static bool sha1_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen,
                          unsigned char* out, LogBase& log);
    static bool sha256_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen,
                            unsigned char* out, LogBase& log);
    static bool sha384_hmac(const unsigned char* key, int keyLen, const unsigned char* msg, int msgLen,
                            unsigned char* out, LogBase& log);
};
