#include "crypto/Md4.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/HashSource.h"
#include "crypto/MdBlock.h"

using namespace lvhash;

namespace {

void md4Compress(uint32_t* state, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

#define LV_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define LV_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define LV_H(x, y, z) ((x) ^ (y) ^ (z))
#define LV_STEP(f, a, b, c, d, k, s, t) a = rotl32(a + f(b, c, d) + x[k] + (t), s);
        // RFC 1320 section 3.4, rounds 1 to 3.
        for (int i = 0; i < 16; i += 4) {
            LV_STEP(LV_F, a, b, c, d, i, 3, 0)
            LV_STEP(LV_F, d, a, b, c, i + 1, 7, 0)
            LV_STEP(LV_F, c, d, a, b, i + 2, 11, 0)
            LV_STEP(LV_F, b, c, d, a, i + 3, 19, 0)
        }
        for (int i = 0; i < 4; ++i) {
            LV_STEP(LV_G, a, b, c, d, i, 3, 0x5A827999u)
            LV_STEP(LV_G, d, a, b, c, i + 4, 5, 0x5A827999u)
            LV_STEP(LV_G, c, d, a, b, i + 8, 9, 0x5A827999u)
            LV_STEP(LV_G, b, c, d, a, i + 12, 13, 0x5A827999u)
        }
        static constexpr int kOrder3[4] = {0, 2, 1, 3};
        for (int i : kOrder3) {
            LV_STEP(LV_H, a, b, c, d, i, 3, 0x6ED9EBA1u)
            LV_STEP(LV_H, d, a, b, c, i + 8, 9, 0x6ED9EBA1u)
            LV_STEP(LV_H, c, d, a, b, i + 4, 11, 0x6ED9EBA1u)
            LV_STEP(LV_H, b, c, d, a, i + 12, 15, 0x6ED9EBA1u)
        }
#undef LV_STEP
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

_lvMd4::_lvMd4() : m_state{}, m_bitCount(0), m_buffered(0), m_block{} { initialize(); }

_lvMd4::~_lvMd4() {
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
}

_lvMd4* _lvMd4::createNewObject() { return new (std::nothrow) _lvMd4(); }

void _lvMd4::initialize() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bitCount = 0;
    m_buffered = 0;
}

void _lvMd4::update(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    m_bitCount += uint64_t(len) * 8;
    mdAbsorb<64>(m_block, m_buffered, data, len,
                 [this](const unsigned char* p, size_t n) { md4Compress(m_state, p, n); });
}

void _lvMd4::final(unsigned char* out) {
    if (!out) return;
    mdFinish<64>(m_block, m_buffered, m_bitCount, false,
                 [this](const unsigned char* p, size_t n) { md4Compress(m_state, p, n); });
    for (int i = 0; i < 4; ++i) storeLe32(out + 4 * i, m_state[i]);
    initialize();
}

void _lvMd4::md4_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return;
    _lvMd4 md;
    md.update(data, len);
    md.final(out);
}

bool _lvMd4::md4_db(const DataBuffer& data, DataBuffer& out) {
    unsigned char digest[kDigestLen];
    md4_bytes(data.getData2(), data.getSize(), digest);
    return out.append(digest, kDigestLen);
}

void _lvMd4::md4_db2(const DataBuffer& data, unsigned char* out) { md4_bytes(data.getData2(), data.getSize(), out); }

bool _lvMd4::hashUtf16_le(XString& text, DataBuffer& out) {
    DataBuffer utf16;
    utf16.setSecure(true);
    text.getUtf16_le(false, utf16);
    return md4_db(utf16, out);
}

bool _lvMd4::digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                              DataBuffer* copy) {
    if (!out) return false;
    initialize();
    if (!absorbSource(src, kSourceChunk, pm, copy, "MD4 aborted by application", log,
                      [this](const unsigned char* p, unsigned n) {
                          update(p, n);
                          return true;
                      }))
        return false;
    final(out);
    return true;
}
