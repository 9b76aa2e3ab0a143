// HMAC-SHA1 (RFC 2104) computed incrementally, as WinZip AES authenticates
// the ciphertext of an entry piece by piece: the key may arrive in parts
// (more than 64 bytes are hashed down to 20), the first data call fixes it.
#pragma once

#include "crypto/Sha1.h"

class ZipAesHmac_Context {
public:
    static constexpr unsigned kBlock = 64;

    ZipAesHmac_Context() : m_key{}, m_keyLength(0) {}
    ~ZipAesHmac_Context();
    ZipAesHmac_Context(const ZipAesHmac_Context&) = delete;
    ZipAesHmac_Context& operator=(const ZipAesHmac_Context&) = delete;

    void copyFrom(const ZipAesHmac_Context& other);
    // Forgets the key and the running hash.
    void wipe();

    unsigned char m_key[kBlock];  // the key, later the padded key
    _lvSha1 m_sha1;
    // Key bytes received so far (above 64: being hashed); -1 once fixed.
    int m_keyLength;
};

void ZipAes_hmac_sha1_begin(ZipAesHmac_Context& ctx);
void ZipAes_hmac_sha1_key(const unsigned char* key, unsigned length, ZipAesHmac_Context& ctx);
void ZipAes_hmac_sha1_data(const unsigned char* data, unsigned length, ZipAesHmac_Context& ctx);
// The first macLength bytes (at most 20) of the value.
void ZipAes_hmac_sha1_end(unsigned char* mac, unsigned macLength, ZipAesHmac_Context& ctx);
void ZipAes_hmac_sha1(const unsigned char* key, unsigned keyLength, const unsigned char* data, unsigned dataLength,
                      unsigned char* mac, unsigned macLength);
