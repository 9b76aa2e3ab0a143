/*
 * Hashes a byte stream in 128-byte blocks, chaining each into eight 64-bit words together with a
 * running byte count. initialize must succeed before update and final are used. update buffers
 * input and passes full blocks to compress, while final pads the block held back, compresses it as
 * the last one and cuts the result to the chosen length. The one-shot forms run that sequence on a
 * local object, whose destructor wipes the state.
 */
#include "crypto/Blake2b.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/HashWords.h"

using namespace lvhash;

namespace {

constexpr uint64_t kIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                             0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Row r is the order in which round r takes the sixteen message words; rows 10 and 11 repeat rows
// 0 and 1 to make twelve rounds.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

}  // namespace

_lvBlake2b::_lvBlake2b() : m_block{}, m_h{}, m_t{0, 0}, m_c(0), m_outlen(0) {}

_lvBlake2b::~_lvBlake2b() {
    secureZero(m_block, sizeof(m_block));
    secureZero(m_h, sizeof(m_h));
    secureZero(m_t, sizeof(m_t));
    m_c = 0;
    m_outlen = 0;
}

_lvBlake2b* _lvBlake2b::createNewObject() { return new (std::nothrow) _lvBlake2b(); }

bool _lvBlake2b::initialize(unsigned outlen, const void* key, unsigned keylen) {
    // Cleared before the checks, so a rejected call leaves an output length of 0. The zeroed
    // m_block also supplies the padding of a short key.
    std::memset(m_block, 0, sizeof(m_block));
    std::memset(m_h, 0, sizeof(m_h));
    m_t[0] = m_t[1] = 0;
    m_c = 0;
    m_outlen = 0;
    if (outlen == 0 || outlen > kMaxOutLen || keylen > kMaxKeyLen) return false;
    if (!key) keylen = 0;

    m_outlen = outlen;
    // The lengths are folded into the first word, so a short digest is not a prefix of a longer
    // one. A 32-byte digest XORs in 0x01010020 without a key and 0x01011020 with a 16-byte key.
    std::memcpy(m_h, kIv, sizeof(m_h));
    // Parameter block: digest length, key length, fanout 1, depth 1.
    m_h[0] ^= 0x01010000u ^ (uint64_t(keylen) << 8) ^ outlen;
    if (keylen) {
        update(key, keylen);
        // Marking the buffer full makes the next update compress the key block, or final if no
        // data follows.
        m_c = kBlockLen;  // the zero-padded key is the whole first block
    }
    return true;
}

void _lvBlake2b::compress(const unsigned char* block, bool last) {
    uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = loadLe64(block + 8 * i);
    uint64_t v0 = m_h[0], v1 = m_h[1], v2 = m_h[2], v3 = m_h[3], v4 = m_h[4], v5 = m_h[5], v6 = m_h[6], v7 = m_h[7];
    uint64_t v8 = kIv[0], v9 = kIv[1], v10 = kIv[2], v11 = kIv[3];
    // m_t must already include this block's bytes when compress is called. Inverting v14 sets the
    // last block apart from the same bytes in mid-message.
    uint64_t v12 = kIv[4] ^ m_t[0], v13 = kIv[5] ^ m_t[1], v14 = last ? ~kIv[6] : kIv[6], v15 = kIv[7];

#define LV_G(a, b, c, d, x, y) \
    a = a + b + (x);           \
    d = rotr64(d ^ a, 32);     \
    c = c + d;                 \
    b = rotr64(b ^ c, 24);     \
    a = a + b + (y);           \
    d = rotr64(d ^ a, 16);     \
    c = c + d;                 \
    b = rotr64(b ^ c, 63);

    // Unrolled, so that every message index is a constant.
#pragma GCC unroll 12
    for (int r = 0; r < 12; ++r) {
        const uint8_t* s = kSigma[r];
        LV_G(v0, v4, v8, v12, m[s[0]], m[s[1]])
        LV_G(v1, v5, v9, v13, m[s[2]], m[s[3]])
        LV_G(v2, v6, v10, v14, m[s[4]], m[s[5]])
        LV_G(v3, v7, v11, v15, m[s[6]], m[s[7]])
        LV_G(v0, v5, v10, v15, m[s[8]], m[s[9]])
        LV_G(v1, v6, v11, v12, m[s[10]], m[s[11]])
        LV_G(v2, v7, v8, v13, m[s[12]], m[s[13]])
        LV_G(v3, v4, v9, v14, m[s[14]], m[s[15]])
    }
#undef LV_G

    m_h[0] ^= v0 ^ v8;
    m_h[1] ^= v1 ^ v9;
    m_h[2] ^= v2 ^ v10;
    m_h[3] ^= v3 ^ v11;
    m_h[4] ^= v4 ^ v12;
    m_h[5] ^= v5 ^ v13;
    m_h[6] ^= v6 ^ v14;
    m_h[7] ^= v7 ^ v15;
}

// A full block is compressed only when more input follows, so the last block
// always waits for final.
void _lvBlake2b::update(const void* data, unsigned len) {
    if (!data || !len) return;
    const auto* p = static_cast<const unsigned char*>(data);
    // For 300 bytes into an empty buffer, 128 are copied and then compressed because 172 remain,
    // the next 128 are compressed straight from the input, and 44 stay buffered. Exactly 256 bytes
    // leave a full buffer for final.
    while (len) {
        if (m_c == kBlockLen) {
            m_t[0] += kBlockLen;
            // A sum smaller than the amount added means the low word wrapped, so one is carried
            // into the high word.
            if (m_t[0] < kBlockLen) ++m_t[1];
            compress(m_block, false);
            m_c = 0;
            // Whole blocks with more input after them go straight from the
            // input.
            for (; len > kBlockLen; p += kBlockLen, len -= kBlockLen) {
                m_t[0] += kBlockLen;
                if (m_t[0] < kBlockLen) ++m_t[1];
                compress(p, false);
            }
        }
        unsigned take = kBlockLen - m_c;
        if (take > len) take = len;
        std::memcpy(m_block + m_c, p, take);
        m_c += take;
        p += take;
        len -= take;
    }
}

void _lvBlake2b::final(unsigned char* out) {
    if (!out) return;
    // This uses up the state: count and chain move on, so initialize has to run before the next
    // message.
    m_t[0] += m_c;
    if (m_t[0] < m_c) ++m_t[1];
    std::memset(m_block + m_c, 0, kBlockLen - m_c);
    compress(m_block, true);
    unsigned char full[kMaxOutLen];
    for (int i = 0; i < 8; ++i) storeLe64(full + 8 * i, m_h[i]);
    std::memcpy(out, full, m_outlen);
    secureZero(full, sizeof(full));
}

bool _lvBlake2b::final_db(DataBuffer& out) {
    unsigned char digest[kMaxOutLen];
    final(digest);
    bool ok = out.append(digest, m_outlen);
    secureZero(digest, sizeof(digest));
    return ok;
}

// Copying in mid-message lets two digests share the work of a common prefix.
void _lvBlake2b::copyFrom(const _lvBlake2b& other) {
    if (&other == this) return;
    std::memcpy(m_block, other.m_block, sizeof(m_block));
    std::memcpy(m_h, other.m_h, sizeof(m_h));
    m_t[0] = other.m_t[0];
    m_t[1] = other.m_t[1];
    m_c = other.m_c;
    m_outlen = other.m_outlen;
}

bool _lvBlake2b::blake2_db(const void* data, unsigned len, const void* key, unsigned keylen, unsigned outlen,
                           DataBuffer& out, LogBase&) {
    _lvBlake2b b;
    if (!b.initialize(outlen, key, keylen)) return false;
    b.update(data, len);
    return b.final_db(out);
}

bool _lvBlake2b::blake2_bytes(const void* data, unsigned len, const void* key, unsigned keylen, unsigned outlen,
                              unsigned char* out) {
    // Checked here because final returns silently on a null out, and the call would then report
    // success.
    if (!out) return false;
    _lvBlake2b b;
    if (!b.initialize(outlen, key, keylen)) return false;
    b.update(data, len);
    b.final(out);
    return true;
}
