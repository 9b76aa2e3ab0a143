// GF(2^255 - 19) in five 51-bit limbs with 128-bit products, for 64-bit
// targets: about three times faster than the generic Montgomery routines
// for the X25519 ladder. Limbs stay below 2^52 between operations, so sums
// need no carry and products fit easily; every function is branch-free.
#pragma once

#if defined(__SIZEOF_INT128__)

#include <cstdint>

namespace fe51 {

__extension__ typedef unsigned __int128 u128;

struct Fe {
    uint64_t v[5];
};

constexpr uint64_t kMask = (uint64_t(1) << 51) - 1;

inline void carry(Fe& h) {
    for (int i = 0; i < 4; ++i) {
        h.v[i + 1] += h.v[i] >> 51;
        h.v[i] &= kMask;
    }
    h.v[0] += 19 * (h.v[4] >> 51);
    h.v[4] &= kMask;
}

inline void add(Fe& r, const Fe& a, const Fe& b) {
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
}

// a + 4p - b, then a carry: inputs below 2^53 stay non-negative.
inline void sub(Fe& r, const Fe& a, const Fe& b) {
    r.v[0] = a.v[0] + ((uint64_t(1) << 53) - 76) - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + ((uint64_t(1) << 53) - 4) - b.v[i];
    carry(r);
}

// a + 4p - b without the carry, below 2^54 for inputs below 2^52: only
// for a result that goes straight into mul, sqr or mulSmall, whose products
// stay within 128 bits for limbs that size.
inline void subToMul(Fe& r, const Fe& a, const Fe& b) {
    r.v[0] = a.v[0] + ((uint64_t(1) << 53) - 76) - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + ((uint64_t(1) << 53) - 4) - b.v[i];
}

inline void reduceWide(Fe& r, u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
    t1 += static_cast<uint64_t>(t0 >> 51);
    const uint64_t r0 = static_cast<uint64_t>(t0) & kMask;
    t2 += static_cast<uint64_t>(t1 >> 51);
    const uint64_t r1 = static_cast<uint64_t>(t1) & kMask;
    t3 += static_cast<uint64_t>(t2 >> 51);
    const uint64_t r2 = static_cast<uint64_t>(t2) & kMask;
    t4 += static_cast<uint64_t>(t3 >> 51);
    const uint64_t r3 = static_cast<uint64_t>(t3) & kMask;
    const u128 c = (t4 >> 51) * 19 + r0;
    const uint64_t r4 = static_cast<uint64_t>(t4) & kMask;
    r.v[0] = static_cast<uint64_t>(c) & kMask;
    r.v[1] = r1 + static_cast<uint64_t>(c >> 51);
    r.v[2] = r2;
    r.v[3] = r3;
    r.v[4] = r4;
}

inline void mul(Fe& r, const Fe& a, const Fe& b) {
    const uint64_t b1 = 19 * b.v[1], b2 = 19 * b.v[2], b3 = 19 * b.v[3], b4 = 19 * b.v[4];
    const u128 t0 =
        u128(a.v[0]) * b.v[0] + u128(a.v[1]) * b4 + u128(a.v[2]) * b3 + u128(a.v[3]) * b2 + u128(a.v[4]) * b1;
    const u128 t1 =
        u128(a.v[0]) * b.v[1] + u128(a.v[1]) * b.v[0] + u128(a.v[2]) * b4 + u128(a.v[3]) * b3 + u128(a.v[4]) * b2;
    const u128 t2 =
        u128(a.v[0]) * b.v[2] + u128(a.v[1]) * b.v[1] + u128(a.v[2]) * b.v[0] + u128(a.v[3]) * b4 + u128(a.v[4]) * b3;
    const u128 t3 = u128(a.v[0]) * b.v[3] + u128(a.v[1]) * b.v[2] + u128(a.v[2]) * b.v[1] + u128(a.v[3]) * b.v[0] +
                    u128(a.v[4]) * b4;
    const u128 t4 = u128(a.v[0]) * b.v[4] + u128(a.v[1]) * b.v[3] + u128(a.v[2]) * b.v[2] + u128(a.v[3]) * b.v[1] +
                    u128(a.v[4]) * b.v[0];
    reduceWide(r, t0, t1, t2, t3, t4);
}

// The fifteen distinct products of a square, the doubled ones taken from
// doubled limbs.
inline void sqr(Fe& r, const Fe& a) {
    const uint64_t d0 = 2 * a.v[0], d1 = 2 * a.v[1], d2 = 2 * a.v[2];
    const uint64_t a3_19 = 19 * a.v[3], a4_19 = 19 * a.v[4], d3_19 = 2 * a3_19;
    const u128 t0 = u128(a.v[0]) * a.v[0] + u128(d1) * a4_19 + u128(d2) * a3_19;
    const u128 t1 = u128(d0) * a.v[1] + u128(d2) * a4_19 + u128(a.v[3]) * a3_19;
    const u128 t2 = u128(d0) * a.v[2] + u128(a.v[1]) * a.v[1] + u128(d3_19) * a.v[4];
    const u128 t3 = u128(d0) * a.v[3] + u128(d1) * a.v[2] + u128(a.v[4]) * a4_19;
    const u128 t4 = u128(d0) * a.v[4] + u128(d1) * a.v[3] + u128(a.v[2]) * a.v[2];
    reduceWide(r, t0, t1, t2, t3, t4);
}

inline void mulSmall(Fe& r, const Fe& a, uint64_t k) {
    reduceWide(r, u128(a.v[0]) * k, u128(a.v[1]) * k, u128(a.v[2]) * k, u128(a.v[3]) * k, u128(a.v[4]) * k);
}

inline void cswap(Fe& a, Fe& b, uint64_t mask) {
    for (int i = 0; i < 5; ++i) {
        const uint64_t t = (a.v[i] ^ b.v[i]) & mask;
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

inline void sqrTimes(Fe& r, const Fe& a, int n) {
    sqr(r, a);
    for (int i = 1; i < n; ++i) sqr(r, r);
}

// z^(2^250 - 1) and z^11, shared by the inverse and the square-root power.
inline void pow250(Fe& z250, Fe& z11, const Fe& z) {
    Fe z2, z9, t, z5, z10, z20, z50, z100;
    sqr(z2, z);
    sqrTimes(t, z2, 2);
    mul(z9, t, z);
    mul(z11, z9, z2);
    sqr(t, z11);
    mul(z5, t, z9);  // 2^5 - 1
    sqrTimes(t, z5, 5);
    mul(z10, t, z5);  // 2^10 - 1
    sqrTimes(t, z10, 10);
    mul(z20, t, z10);  // 2^20 - 1
    sqrTimes(t, z20, 20);
    mul(t, t, z20);  // 2^40 - 1
    sqrTimes(t, t, 10);
    mul(z50, t, z10);  // 2^50 - 1
    sqrTimes(t, z50, 50);
    mul(z100, t, z50);  // 2^100 - 1
    sqrTimes(t, z100, 100);
    mul(t, t, z100);  // 2^200 - 1
    sqrTimes(t, t, 50);
    mul(z250, t, z50);  // 2^250 - 1
}

// z^(p-2).
inline void invert(Fe& out, const Fe& z) {
    Fe t, z11;
    pow250(t, z11, z);
    sqrTimes(t, t, 5);
    mul(out, t, z11);  // 2^255 - 21
}

// z^((p-5)/8) = z^(2^252 - 3), for square roots.
inline void pow22523(Fe& out, const Fe& z) {
    Fe t, z11;
    pow250(t, z11, z);
    sqrTimes(t, t, 2);
    mul(out, t, z);
}

inline void cmov(Fe& r, const Fe& a, uint64_t mask) {
    for (int i = 0; i < 5; ++i) r.v[i] = (a.v[i] & mask) | (r.v[i] & ~mask);
}

// 32 little-endian bytes, the top bit ignored.
inline void fromBytes(Fe& r, const unsigned char* s) {
    uint64_t w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = 0;
        for (int j = 7; j >= 0; --j) w[i] = (w[i] << 8) | s[8 * i + j];
    }
    r.v[0] = w[0] & kMask;
    r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & kMask;
    r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & kMask;
    r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & kMask;
    r.v[4] = (w[3] >> 12) & kMask;
}

// The canonical value (below p) as 32 little-endian bytes.
inline void toBytes(unsigned char* s, const Fe& a) {
    Fe h = a;
    carry(h);
    carry(h);
    // h + 19 reaches 2^255 exactly when h >= p.
    uint64_t q = (h.v[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (h.v[i] + q) >> 51;
    h.v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        h.v[i + 1] += h.v[i] >> 51;
        h.v[i] &= kMask;
    }
    h.v[4] &= kMask;
    const uint64_t w[4] = {h.v[0] | (h.v[1] << 51), (h.v[1] >> 13) | (h.v[2] << 38), (h.v[2] >> 26) | (h.v[3] << 25),
                           (h.v[3] >> 39) | (h.v[4] << 12)};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<unsigned char>(w[i] >> (8 * j));
}

}  // namespace fe51

#endif
