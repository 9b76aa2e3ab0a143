#include "crypto/poly1305.h"

#include <cstring>

#include "crypto/HashWords.h"

using lvhash::loadLe32;

namespace {

// The running state in the limbs of the radix below: accumulator h, the
// clamped r and the multiples of r that fold the products past 2^130.
struct State {
    uint32_t* h;
    const uint32_t* r;
    const uint32_t* rs;
};

// Five 26-bit limbs with 32x32-bit products; a product past 2^130 folds back
// as 5, hence the multiples 5 * r1 .. 5 * r4.
constexpr uint32_t kLimb = 0x3FFFFFF;

void loadKey(uint32_t r[5], uint32_t rs[4], const unsigned char* key) {
    uint32_t t0 = loadLe32(key) & 0x0FFFFFFF;
    uint32_t t1 = loadLe32(key + 4) & 0x0FFFFFFC;
    uint32_t t2 = loadLe32(key + 8) & 0x0FFFFFFC;
    uint32_t t3 = loadLe32(key + 12) & 0x0FFFFFFC;
    r[0] = t0 & kLimb;
    r[1] = ((t0 >> 26) | (t1 << 6)) & kLimb;
    r[2] = ((t1 >> 20) | (t2 << 12)) & kLimb;
    r[3] = ((t2 >> 14) | (t3 << 18)) & kLimb;
    r[4] = t3 >> 8;
    for (int i = 0; i < 4; ++i) rs[i] = r[i + 1] * 5;
}

void blocks(const State& st, const unsigned char* m, size_t n, uint32_t hibit) {
    const uint64_t r0 = st.r[0], r1 = st.r[1], r2 = st.r[2], r3 = st.r[3], r4 = st.r[4];
    const uint64_t s1 = st.rs[0], s2 = st.rs[1], s3 = st.rs[2], s4 = st.rs[3];
    uint32_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];
    for (; n; --n, m += 16) {
        uint32_t t0 = loadLe32(m), t1 = loadLe32(m + 4), t2 = loadLe32(m + 8), t3 = loadLe32(m + 12);
        h0 += t0 & kLimb;
        h1 += ((t0 >> 26) | (t1 << 6)) & kLimb;
        h2 += ((t1 >> 20) | (t2 << 12)) & kLimb;
        h3 += ((t2 >> 14) | (t3 << 18)) & kLimb;
        h4 += (t3 >> 8) | (hibit << 24);

        uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
        uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
        uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
        uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
        uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;

        d1 += d0 >> 26;
        h0 = uint32_t(d0) & kLimb;
        d2 += d1 >> 26;
        h1 = uint32_t(d1) & kLimb;
        d3 += d2 >> 26;
        h2 = uint32_t(d2) & kLimb;
        d4 += d3 >> 26;
        h3 = uint32_t(d3) & kLimb;
        h0 += uint32_t(d4 >> 26) * 5;
        h4 = uint32_t(d4) & kLimb;
        h1 += h0 >> 26;
        h0 &= kLimb;
    }
    st.h[0] = h0;
    st.h[1] = h1;
    st.h[2] = h2;
    st.h[3] = h3;
    st.h[4] = h4;
}

void finish(const State& st, const unsigned char* s, unsigned char* tag) {
    uint32_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];
    h2 += h1 >> 26;
    h1 &= kLimb;
    h3 += h2 >> 26;
    h2 &= kLimb;
    h4 += h3 >> 26;
    h3 &= kLimb;
    h0 += (h4 >> 26) * 5;
    h4 &= kLimb;
    h1 += h0 >> 26;
    h0 &= kLimb;

    // g = h + 5 - 2^130; keep g when it is not negative, without branching.
    uint32_t g0 = h0 + 5, g1 = h1 + (g0 >> 26);
    g0 &= kLimb;
    uint32_t g2 = h2 + (g1 >> 26);
    g1 &= kLimb;
    uint32_t g3 = h3 + (g2 >> 26);
    g2 &= kLimb;
    uint32_t g4 = h4 + (g3 >> 26) - (1u << 26);
    g3 &= kLimb;
    uint32_t useG = (g4 >> 31) - 1;
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);
    h3 = (h3 & ~useG) | (g3 & useG);
    h4 = (h4 & ~useG) | (g4 & useG);

    // h mod 2^128, plus s.
    uint32_t w0 = h0 | (h1 << 26), w1 = (h1 >> 6) | (h2 << 20), w2 = (h2 >> 12) | (h3 << 14),
             w3 = (h3 >> 18) | (h4 << 8);
    uint64_t f = uint64_t(w0) + loadLe32(s);
    lvhash::storeLe32(tag, uint32_t(f));
    f = uint64_t(w1) + loadLe32(s + 4) + (f >> 32);
    lvhash::storeLe32(tag + 4, uint32_t(f));
    f = uint64_t(w2) + loadLe32(s + 8) + (f >> 32);
    lvhash::storeLe32(tag + 8, uint32_t(f));
    f = uint64_t(w3) + loadLe32(s + 12) + (f >> 32);
    lvhash::storeLe32(tag + 12, uint32_t(f));
}

// The padded last block: its bytes, then 0x01, then zeros, without 2^128.
void lastBlock(const State& st, const unsigned char* m, size_t n) {
    unsigned char block[16] = {};
    std::memcpy(block, m, n);
    block[n] = 1;
    blocks(st, block, 1, 0);
}

}  // namespace

_lvPoly1305::~_lvPoly1305() {
    lvhash::secureZero(m_key, sizeof m_key);
    lvhash::secureZero(m_r, sizeof m_r);
    lvhash::secureZero(m_r5, sizeof m_r5);
}

bool _lvPoly1305::poly1305_init(const unsigned char* key) {
    if (!key) return false;
    std::memcpy(m_key, key, 32);
    loadKey(m_r, m_r5, key);
    for (uint32_t& limb : m_h) limb = 0;
    m_pendingCount = 0;
    return true;
}

size_t _lvPoly1305::poly1305_update2(bool finalBlock, const unsigned char* data, size_t n) {
    size_t whole = n / 16;
    blocks(State{m_h, m_r, m_r5}, data, whole, finalBlock ? 0 : 1);
    return whole * 16;
}

bool _lvPoly1305::poly1305_update(const unsigned char* data, unsigned int n) {
    if (!data || n == 0) return true;
    if (m_pendingCount) {
        unsigned int take = 16 - m_pendingCount;
        if (n < take) {
            std::memcpy(m_pending + m_pendingCount, data, n);
            m_pendingCount += n;
            return true;
        }
        std::memcpy(m_pending + m_pendingCount, data, take);
        poly1305_update2(false, m_pending, 16);
        m_pendingCount = 0;
        data += take;
        n -= take;
    }
    size_t used = poly1305_update2(false, data, n);
    m_pendingCount = unsigned(n - used);
    std::memcpy(m_pending, data + used, m_pendingCount);
    return true;
}

bool _lvPoly1305::poly1305_final(unsigned char* tag) {
    if (!tag) return false;
    State st{m_h, m_r, m_r5};
    if (m_pendingCount) lastBlock(st, m_pending, m_pendingCount);
    finish(st, m_key + 16, tag);
    m_pendingCount = 0;
    lvhash::secureZero(m_key, sizeof m_key);
    lvhash::secureZero(m_pending, sizeof m_pending);
    return true;
}

bool lv_poly1305(const unsigned char* key, const unsigned char* message, unsigned int n, unsigned char* tag) {
    if (!key || !tag) return false;
    if (!message) n = 0;
    uint32_t h[5] = {}, r[5] = {}, rs[4] = {};
    loadKey(r, rs, key);
    State st{h, r, rs};
    size_t whole = n / 16;
    blocks(st, message, whole, 1);
    if (n % 16) lastBlock(st, message + 16 * whole, n % 16);
    finish(st, key + 16, tag);
    lvhash::secureZero(h, sizeof h);
    lvhash::secureZero(r, sizeof r);
    lvhash::secureZero(rs, sizeof rs);
    return true;
}
