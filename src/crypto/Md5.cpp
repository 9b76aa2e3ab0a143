#include "crypto/Md5.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_lvBufferSet.h"
#include "crypto/HashSource.h"
#include "crypto/MdBlock.h"

using namespace lvhash;

namespace {

// RFC 1321 section 3.4, all 64 steps written out.
void md5Compress(uint32_t* state, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

#define LV_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define LV_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define LV_H(x, y, z) ((x) ^ (y) ^ (z))
#define LV_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define LV_STEP(f, a, b, c, d, k, s, t) \
    a += f(b, c, d) + x[k] + (t);       \
    a = rotl32(a, s) + b;

        LV_STEP(LV_F, a, b, c, d, 0, 7, 0xd76aa478u)
        LV_STEP(LV_F, d, a, b, c, 1, 12, 0xe8c7b756u)
        LV_STEP(LV_F, c, d, a, b, 2, 17, 0x242070dbu)
        LV_STEP(LV_F, b, c, d, a, 3, 22, 0xc1bdceeeu)
        LV_STEP(LV_F, a, b, c, d, 4, 7, 0xf57c0fafu)
        LV_STEP(LV_F, d, a, b, c, 5, 12, 0x4787c62au)
        LV_STEP(LV_F, c, d, a, b, 6, 17, 0xa8304613u)
        LV_STEP(LV_F, b, c, d, a, 7, 22, 0xfd469501u)
        LV_STEP(LV_F, a, b, c, d, 8, 7, 0x698098d8u)
        LV_STEP(LV_F, d, a, b, c, 9, 12, 0x8b44f7afu)
        LV_STEP(LV_F, c, d, a, b, 10, 17, 0xffff5bb1u)
        LV_STEP(LV_F, b, c, d, a, 11, 22, 0x895cd7beu)
        LV_STEP(LV_F, a, b, c, d, 12, 7, 0x6b901122u)
        LV_STEP(LV_F, d, a, b, c, 13, 12, 0xfd987193u)
        LV_STEP(LV_F, c, d, a, b, 14, 17, 0xa679438eu)
        LV_STEP(LV_F, b, c, d, a, 15, 22, 0x49b40821u)

        LV_STEP(LV_G, a, b, c, d, 1, 5, 0xf61e2562u)
        LV_STEP(LV_G, d, a, b, c, 6, 9, 0xc040b340u)
        LV_STEP(LV_G, c, d, a, b, 11, 14, 0x265e5a51u)
        LV_STEP(LV_G, b, c, d, a, 0, 20, 0xe9b6c7aau)
        LV_STEP(LV_G, a, b, c, d, 5, 5, 0xd62f105du)
        LV_STEP(LV_G, d, a, b, c, 10, 9, 0x02441453u)
        LV_STEP(LV_G, c, d, a, b, 15, 14, 0xd8a1e681u)
        LV_STEP(LV_G, b, c, d, a, 4, 20, 0xe7d3fbc8u)
        LV_STEP(LV_G, a, b, c, d, 9, 5, 0x21e1cde6u)
        LV_STEP(LV_G, d, a, b, c, 14, 9, 0xc33707d6u)
        LV_STEP(LV_G, c, d, a, b, 3, 14, 0xf4d50d87u)
        LV_STEP(LV_G, b, c, d, a, 8, 20, 0x455a14edu)
        LV_STEP(LV_G, a, b, c, d, 13, 5, 0xa9e3e905u)
        LV_STEP(LV_G, d, a, b, c, 2, 9, 0xfcefa3f8u)
        LV_STEP(LV_G, c, d, a, b, 7, 14, 0x676f02d9u)
        LV_STEP(LV_G, b, c, d, a, 12, 20, 0x8d2a4c8au)

        LV_STEP(LV_H, a, b, c, d, 5, 4, 0xfffa3942u)
        LV_STEP(LV_H, d, a, b, c, 8, 11, 0x8771f681u)
        LV_STEP(LV_H, c, d, a, b, 11, 16, 0x6d9d6122u)
        LV_STEP(LV_H, b, c, d, a, 14, 23, 0xfde5380cu)
        LV_STEP(LV_H, a, b, c, d, 1, 4, 0xa4beea44u)
        LV_STEP(LV_H, d, a, b, c, 4, 11, 0x4bdecfa9u)
        LV_STEP(LV_H, c, d, a, b, 7, 16, 0xf6bb4b60u)
        LV_STEP(LV_H, b, c, d, a, 10, 23, 0xbebfbc70u)
        LV_STEP(LV_H, a, b, c, d, 13, 4, 0x289b7ec6u)
        LV_STEP(LV_H, d, a, b, c, 0, 11, 0xeaa127fau)
        LV_STEP(LV_H, c, d, a, b, 3, 16, 0xd4ef3085u)
        LV_STEP(LV_H, b, c, d, a, 6, 23, 0x04881d05u)
        LV_STEP(LV_H, a, b, c, d, 9, 4, 0xd9d4d039u)
        LV_STEP(LV_H, d, a, b, c, 12, 11, 0xe6db99e5u)
        LV_STEP(LV_H, c, d, a, b, 15, 16, 0x1fa27cf8u)
        LV_STEP(LV_H, b, c, d, a, 2, 23, 0xc4ac5665u)

        LV_STEP(LV_I, a, b, c, d, 0, 6, 0xf4292244u)
        LV_STEP(LV_I, d, a, b, c, 7, 10, 0x432aff97u)
        LV_STEP(LV_I, c, d, a, b, 14, 15, 0xab9423a7u)
        LV_STEP(LV_I, b, c, d, a, 5, 21, 0xfc93a039u)
        LV_STEP(LV_I, a, b, c, d, 12, 6, 0x655b59c3u)
        LV_STEP(LV_I, d, a, b, c, 3, 10, 0x8f0ccc92u)
        LV_STEP(LV_I, c, d, a, b, 10, 15, 0xffeff47du)
        LV_STEP(LV_I, b, c, d, a, 1, 21, 0x85845dd1u)
        LV_STEP(LV_I, a, b, c, d, 8, 6, 0x6fa87e4fu)
        LV_STEP(LV_I, d, a, b, c, 15, 10, 0xfe2ce6e0u)
        LV_STEP(LV_I, c, d, a, b, 6, 15, 0xa3014314u)
        LV_STEP(LV_I, b, c, d, a, 13, 21, 0x4e0811a1u)
        LV_STEP(LV_I, a, b, c, d, 4, 6, 0xf7537e82u)
        LV_STEP(LV_I, d, a, b, c, 11, 10, 0xbd3af235u)
        LV_STEP(LV_I, c, d, a, b, 2, 15, 0x2ad7d2bbu)
        LV_STEP(LV_I, b, c, d, a, 9, 21, 0xeb86d391u)

#undef LV_STEP
#undef LV_I
#undef LV_H
#undef LV_G
#undef LV_F

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

}  // namespace

_lvMd5::_lvMd5() : m_state{}, m_bitCount(0), m_buffered(0), m_block{} { initialize(); }

_lvMd5::~_lvMd5() {
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
}

_lvMd5* _lvMd5::createNewObject() { return new (std::nothrow) _lvMd5(); }

void _lvMd5::initialize() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bitCount = 0;
    m_buffered = 0;
}

void _lvMd5::update(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    m_bitCount += uint64_t(len) * 8;
    mdAbsorb<64>(m_block, m_buffered, data, len,
                 [this](const unsigned char* p, size_t n) { md5Compress(m_state, p, n); });
}

void _lvMd5::final(unsigned char* out) {
    if (!out) return;
    mdFinish<64>(m_block, m_buffered, m_bitCount, false,
                 [this](const unsigned char* p, size_t n) { md5Compress(m_state, p, n); });
    for (int i = 0; i < 4; ++i) storeLe32(out + 4 * i, m_state[i]);
    initialize();
}

void _lvMd5::copyFrom(const _lvMd5& other) {
    if (&other == this) return;
    std::memcpy(m_state, other.m_state, sizeof(m_state));
    m_bitCount = other.m_bitCount;
    m_buffered = other.m_buffered;
    std::memcpy(m_block, other.m_block, sizeof(m_block));
}

void _lvMd5::digestBytes(const unsigned char* data, unsigned len, unsigned char* out) {
    initialize();
    update(data, len);
    final(out);
}

void _lvMd5::digestData(const DataBuffer& data, unsigned char* out) {
    digestBytes(data.getData2(), data.getSize(), out);
}

void _lvMd5::digestString(const StringBuffer& text, unsigned char* out) {
    digestBytes(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

void _lvMd5::digestBufferSet(const _lvBufferSet& set, unsigned char* out) {
    initialize();
    set.forEachRange([this](const unsigned char* p, uint32_t n) { update(p, n); });
    final(out);
}

void _lvMd5::toLowercaseHex(const unsigned char* data, int len, StringBuffer& out) {
    static const char kDigits[] = "0123456789abcdef";
    if (!data) return;
    for (int i = 0; i < len; ++i) {
        char pair[2] = {kDigits[data[i] >> 4], kDigits[data[i] & 15]};
        out.appendN(pair, 2);
    }
}

bool _lvMd5::digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                              DataBuffer* copy) {
    if (!out) return false;
    initialize();
    if (!absorbSource(src, kSourceChunk, pm, copy, "Digest MD5 aborted by application", log,
                      [this](const unsigned char* p, unsigned n) {
                          update(p, n);
                          return true;
                      }))
        return false;
    final(out);
    return true;
}
