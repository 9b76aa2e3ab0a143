#include "zip/zipAes_hmac.h"

#include <cstring>

#include "crypto/HashWords.h"

namespace {

constexpr unsigned kDigest = _lvSha1::kDigestLen;

// Ends the key: a hashed key becomes its digest, then the block is padded
// with zeros, XORed with the inner pad and starts the inner hash.
void fixKey(ZipAesHmac_Context& ctx) {
    if (ctx.m_keyLength < 0) return;
    if (ctx.m_keyLength > int(ZipAesHmac_Context::kBlock)) {
        ctx.m_sha1.finalize(ctx.m_key);
        ctx.m_keyLength = kDigest;
    }
    lvhash::secureZero(ctx.m_key + ctx.m_keyLength, ZipAesHmac_Context::kBlock - unsigned(ctx.m_keyLength));
    for (unsigned char& b : ctx.m_key) b ^= 0x36;
    ctx.m_sha1.initialize();
    ctx.m_sha1.process(ctx.m_key, ZipAesHmac_Context::kBlock);
    ctx.m_keyLength = -1;
}

}  // namespace

ZipAesHmac_Context::~ZipAesHmac_Context() { wipe(); }

void ZipAesHmac_Context::wipe() {
    lvhash::secureZero(m_key, sizeof m_key);
    m_sha1.initialize();
    m_keyLength = 0;
}

void ZipAesHmac_Context::copyFrom(const ZipAesHmac_Context& other) {
    std::memcpy(m_key, other.m_key, sizeof m_key);
    m_sha1.copyFrom(other.m_sha1);
    m_keyLength = other.m_keyLength;
}

void ZipAes_hmac_sha1_begin(ZipAesHmac_Context& ctx) { ctx.wipe(); }

void ZipAes_hmac_sha1_key(const unsigned char* key, unsigned length, ZipAesHmac_Context& ctx) {
    if (ctx.m_keyLength < 0 || !key || !length) return;
    const unsigned held = unsigned(ctx.m_keyLength);
    if (held + uint64_t(length) <= ZipAesHmac_Context::kBlock) {
        std::memcpy(ctx.m_key + held, key, length);
        ctx.m_keyLength = int(held + length);
        return;
    }
    // A key longer than the block is hashed (RFC 2104 section 2).
    if (held <= ZipAesHmac_Context::kBlock) {
        ctx.m_sha1.initialize();
        ctx.m_sha1.process(ctx.m_key, held);
    }
    ctx.m_sha1.process(key, length);
    ctx.m_keyLength = ZipAesHmac_Context::kBlock + 1;
}

void ZipAes_hmac_sha1_data(const unsigned char* data, unsigned length, ZipAesHmac_Context& ctx) {
    fixKey(ctx);
    ctx.m_sha1.process(data, length);
}

void ZipAes_hmac_sha1_end(unsigned char* mac, unsigned macLength, ZipAesHmac_Context& ctx) {
    fixKey(ctx);
    unsigned char inner[kDigest];
    ctx.m_sha1.finalize(inner);
    // The inner pad XOR the outer pad turns the block into the outer key.
    for (unsigned char& b : ctx.m_key) b ^= 0x36 ^ 0x5C;
    ctx.m_sha1.initialize();
    ctx.m_sha1.process(ctx.m_key, ZipAesHmac_Context::kBlock);
    ctx.m_sha1.process(inner, kDigest);
    unsigned char digest[kDigest];
    ctx.m_sha1.finalize(digest);
    if (mac) std::memcpy(mac, digest, macLength < kDigest ? macLength : kDigest);
    lvhash::secureZero(inner, sizeof inner);
    lvhash::secureZero(digest, sizeof digest);
}

void ZipAes_hmac_sha1(const unsigned char* key, unsigned keyLength, const unsigned char* data, unsigned dataLength,
                      unsigned char* mac, unsigned macLength) {
    ZipAesHmac_Context ctx;
    ZipAes_hmac_sha1_begin(ctx);
    ZipAes_hmac_sha1_key(key, keyLength, ctx);
    ZipAes_hmac_sha1_data(data, dataLength, ctx);
    ZipAes_hmac_sha1_end(mac, macLength, ctx);
}
