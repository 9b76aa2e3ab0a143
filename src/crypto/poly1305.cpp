/*
 * Computes Poly1305 tags, either in pieces through _lvPoly1305 or in one call through lv_poly1305.
 * Both load the clamped r as the first power, feed whole blocks to absorb, pad a short tail in
 * lastBlock and let finish reduce the sum and add s. Between these steps the accumulator is a
 * 160-bit integer in five words, which scalarBlocks unpacks into limbs and packs again. For the
 * class the order is init, updates, final, then another init for the next message.
 */
#include "crypto/poly1305.h"

#include <cstring>

#include "crypto/HashWords.h"
#include "crypto/Poly1305Simd.h"

using lvhash::loadLe32;
using poly1305::kLimb;

namespace {

// r in 26-bit limbs, clamped.
void loadR(uint32_t r[5], const unsigned char* key) {
    // Clamping clears the top four bits of all four key words and the low two bits of the last
    // three, which leaves r below 2^124 and the limb products small.
    uint32_t w[5] = {loadLe32(key) & 0x0FFFFFFF, loadLe32(key + 4) & 0x0FFFFFFC, loadLe32(key + 8) & 0x0FFFFFFC,
                     loadLe32(key + 12) & 0x0FFFFFFC, 0};
    poly1305::toLimbs(w, r);
}

#if defined(__SIZEOF_INT128__)

typedef unsigned __int128 u128;

// Three limbs of 44, 44 and 42 bits with 64x64-bit products; a product past
// 2^130 folds back as 5, one past 2^132 (the top limb pair) as 20.
void scalarBlocks(uint32_t w[5], const uint32_t rl[5], const unsigned char* m, size_t n, uint64_t hibit) {
    using poly1305::k42;
    using poly1305::k44;
    uint32_t rw[5];
    uint64_t r[3], h[3];
    poly1305::fromLimbs(rl, rw);
    poly1305::toLimbs44(rw, r);
    poly1305::toLimbs44(w, h);
    const uint64_t r0 = r[0], r1 = r[1], r2 = r[2];
    const uint64_t s1 = r1 * 20, s2 = r2 * 20;
    uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
    for (; n; --n, m += 16) {
        const uint64_t t0 = lvhash::loadLe64(m), t1 = lvhash::loadLe64(m + 8);
        // The 128 message bits are cut at 44 and 88. The last limb gets the top 40 bits, so hibit
        // lands at 88 + 40 = bit 128.
        h0 += t0 & k44;
        h1 += ((t0 >> 44) | (t1 << 20)) & k44;
        h2 += (t1 >> 24) | (hibit << 40);

        // Each sum gathers the products of one weight: 1, 2^44 and 2^88. h1 * r2 has weight
        // 2^(44+88) = 2^132 = 4 * 2^130, hence the factor 4 * 5 = 20 in s2.
        u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
        u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;

        // One carry pass, not a full reduction: the excess of h2 returns to h0 times 5, and h1 may
        // stay slightly over 44 bits, which the 128-bit sums of the next round can hold.
        d1 += uint64_t(d0 >> 44);
        h0 = uint64_t(d0) & k44;
        d2 += uint64_t(d1 >> 44);
        h1 = uint64_t(d1) & k44;
        h2 = uint64_t(d2) & k42;
        h0 += uint64_t(d2 >> 42) * 5;
        h1 += h0 >> 44;
        h0 &= k44;
    }
    h[0] = h0;
    h[1] = h1;
    h[2] = h2;
    poly1305::fromLimbs44(h, w);
    lvhash::secureZero(h, sizeof h);
    lvhash::secureZero(r, sizeof r);
    lvhash::secureZero(rw, sizeof rw);
}

#else

// Five 26-bit limbs with 32x32-bit products; a product past 2^130 folds back
// as 5, hence the multiples 5 * r1 .. 5 * r4.
void scalarBlocks(uint32_t w[5], const uint32_t rl[5], const unsigned char* m, size_t n, uint32_t hibit) {
    // Widened to 64 bits so that a product with a 32-bit h limb is not cut to 32 bits.
    const uint64_t r0 = rl[0], r1 = rl[1], r2 = rl[2], r3 = rl[3], r4 = rl[4];
    const uint64_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
    uint32_t l[5];
    poly1305::toLimbs(w, l);
    uint32_t h0 = l[0], h1 = l[1], h2 = l[2], h3 = l[3], h4 = l[4];
    for (; n; --n, m += 16) {
        uint32_t t0 = loadLe32(m), t1 = loadLe32(m + 4), t2 = loadLe32(m + 8), t3 = loadLe32(m + 12);
        // Cuts the block at bits 26, 52, 78 and 104. h4 takes the top 24 bits, so hibit sits at
        // 104 + 24 = 128.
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

        // Carries run upward once; what leaves h4 has weight 2^130 and re-enters h0 times 5. h1
        // may end a little above 26 bits, which the next round's 64-bit sums have room for.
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
    l[0] = h0;
    l[1] = h1;
    l[2] = h2;
    l[3] = h3;
    l[4] = h4;
    poly1305::fromLimbs(l, w);
}

#endif

// Whole blocks: a lane path for long runs, the scalar loop for the rest.
void absorb(uint32_t h[5], uint32_t powers[Poly1305Simd::kPowers][5], bool& powersReady, const unsigned char* m,
            size_t n, bool hibit) {
    // The lane path takes no hibit argument, so it gets only blocks that carry the 2^128 term. It
    // reports blocks, not bytes: if it did 8 of 11, m moves 128 bytes and 3 blocks are left for
    // the scalar loop.
    if (hibit) {
        size_t done = Poly1305Simd::blocks(h, powers, powersReady, m, n);
        m += 16 * done;
        n -= done;
    }
    if (n) scalarBlocks(h, powers[0], m, n, hibit ? 1 : 0);
}

void finish(const uint32_t w[5], const unsigned char* s, unsigned char* tag) {
    uint32_t l[5];
    poly1305::toLimbs(w, l);
    uint32_t h0 = l[0], h1 = l[1], h2 = l[2], h3 = l[3], h4 = l[4];
    // The accumulator arrives only partly reduced. The comparison below needs the bits above 2^130
    // folded in first, so carries run from h1 up, wrap from h4 to h0 as 5 and spill once into h1.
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
    // Bit 31 of g4 is set when the subtraction went below zero. For h = 3 the mask is 1 - 1 = 0
    // and h stays; for h = 2^130 - 5 it is 0 - 1, all ones, and g = 0 replaces h.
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
    // The carry out of this word is dropped, which makes the sum modulo 2^128.
    f = uint64_t(w3) + loadLe32(s + 12) + (f >> 32);
    lvhash::storeLe32(tag + 12, uint32_t(f));
}

// The padded last block: its bytes, then 0x01, then zeros, without 2^128.
void lastBlock(uint32_t h[5], const uint32_t r[5], const unsigned char* m, size_t n) {
    unsigned char block[16] = {};
    std::memcpy(block, m, n);
    // Needs n below 16. For 5 bytes the 1 goes to block[5], the place of 2^40, and takes over the
    // role of the 2^128 term, so hibit is 0.
    block[n] = 1;
    scalarBlocks(h, r, block, 1, 0);
    lvhash::secureZero(block, sizeof block);
}

}  // namespace

_lvPoly1305::~_lvPoly1305() {
    lvhash::secureZero(m_key, sizeof m_key);
    lvhash::secureZero(m_powers, sizeof m_powers);
    lvhash::secureZero(m_h, sizeof m_h);
}

bool _lvPoly1305::poly1305_init(const unsigned char* key) {
    if (!key) return false;
    std::memcpy(m_key, key, 32);
    loadR(m_powers[0], key);
    // Higher powers left from an earlier key belong to a different r.
    m_powersReady = false;
    for (uint32_t& word : m_h) word = 0;
    m_pendingCount = 0;
    return true;
}

size_t _lvPoly1305::poly1305_update2(bool finalBlock, const unsigned char* data, size_t n) {
    size_t whole = n / 16;
    absorb(m_h, m_powers, m_powersReady, data, whole, !finalBlock);
    return whole * 16;
}

// Fewer than 16 bytes wait in m_pending between calls. With 10 held and 30 arriving, 6 complete
// the held block, 16 are absorbed straight from data and 8 are held.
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
    // Only a partial tail is padded; a message ending on a 16-byte boundary has nothing pending
    // and was absorbed whole.
    if (m_pendingCount) lastBlock(m_h, m_powers[0], m_pending, m_pendingCount);
    finish(m_h, m_key + 16, tag);
    m_pendingCount = 0;
    // r and s serve one message, so they are wiped here, and poly1305_init must run again before
    // more data.
    lvhash::secureZero(m_key, sizeof m_key);
    lvhash::secureZero(m_pending, sizeof m_pending);
    lvhash::secureZero(m_powers, sizeof m_powers);
    lvhash::secureZero(m_h, sizeof m_h);
    m_powersReady = false;
    return true;
}

bool lv_poly1305(const unsigned char* key, const unsigned char* message, unsigned int n, unsigned char* tag) {
    if (!key || !tag) return false;
    // With n = 0 the accumulator stays 0 and the tag is simply s.
    if (!message) n = 0;
    uint32_t h[5] = {}, powers[Poly1305Simd::kPowers][5] = {};
    bool powersReady = false;
    loadR(powers[0], key);
    size_t whole = n / 16;
    absorb(h, powers, powersReady, message, whole, true);
    if (n % 16) lastBlock(h, powers[0], message + 16 * whole, n % 16);
    finish(h, key + 16, tag);
    lvhash::secureZero(h, sizeof h);
    lvhash::secureZero(powers, sizeof powers);
    return true;
}
