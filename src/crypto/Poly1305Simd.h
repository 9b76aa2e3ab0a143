// Vector forms of the Poly1305 block loop, chosen at run time: eight lanes
// of 44/44/42-bit limbs with the AVX-512 52-bit multiply-add, or four lanes
// of 26-bit limbs with AVX2. Each lane is multiplied by the lane count's
// power of r; the lanes are folded by r^n .. r^1 at the end.
#pragma once

#include <cstddef>
#include <cstdint>

class Poly1305Simd {
public:
    // The fewest blocks worth the lane setup.
    static constexpr size_t kMinBlocks = 16;
    // The powers r^1 .. r^kPowers the lane paths take.
    static constexpr int kPowers = 8;

    // Absorbs whole groups of full blocks (the 2^128 term set), at most
    // nBlocks, into h (a little-endian 160-bit number, partly reduced).
    // powers[0] holds r in 26-bit limbs; the four-lane path fills in
    // powers[i] = r^(i+1) for r^2, r^3, r^4 and r^8 on its first use in a
    // message and sets powersReady. Returns the blocks done: 0 without AVX2 or for fewer
    // than kMinBlocks.
    static size_t blocks(uint32_t h[5], uint32_t powers[kPowers][5], bool& powersReady, const unsigned char* m,
                         size_t nBlocks);

    // nGroups groups of four or eight blocks (at least one). For the
    // dispatcher and the x86 files only; the eight-lane form makes its
    // powers from r in the vector unit.
    static void fourLanes(uint32_t h[5], const uint32_t powers[kPowers][5], const unsigned char* m, size_t nGroups);
    static void eightLanes(uint32_t h[5], const uint32_t r[5], const unsigned char* m, size_t nGroups);
};

// The 26-bit limb form both the portable 32-bit loop and the four-lane path
// work in, and the moves between it and the 160-bit accumulator.
namespace poly1305 {

constexpr uint32_t kLimb = 0x3FFFFFF;
constexpr uint64_t k44 = 0xFFFFFFFFFFF, k42 = 0x3FFFFFFFFFF;

// Limbs of a number below 2^136 (so the top limb fits 32 bits).
inline void toLimbs(const uint32_t w[5], uint32_t l[5]) {
    l[0] = w[0] & kLimb;
    l[1] = ((w[0] >> 26) | (w[1] << 6)) & kLimb;
    l[2] = ((w[1] >> 20) | (w[2] << 12)) & kLimb;
    l[3] = ((w[2] >> 14) | (w[3] << 18)) & kLimb;
    l[4] = (w[3] >> 8) | (w[4] << 24);
}

// The number of limbs of up to 32 bits each.
inline void fromLimbs(const uint32_t l[5], uint32_t w[5]) {
    uint64_t acc = l[0] + (uint64_t(l[1]) << 26);
    w[0] = uint32_t(acc);
    acc = (acc >> 32) + (uint64_t(l[2]) << 20);
    w[1] = uint32_t(acc);
    acc = (acc >> 32) + (uint64_t(l[3]) << 14);
    w[2] = uint32_t(acc);
    acc = (acc >> 32) + (uint64_t(l[4]) << 8);
    w[3] = uint32_t(acc);
    w[4] = uint32_t(acc >> 32);
}

// out = a * b mod 2^130 - 5, partly reduced (limbs below 2^26 but the
// second, which may carry a little over).
inline void mulMod(const uint32_t a[5], const uint32_t b[5], uint32_t out[5]) {
    const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    const uint64_t s1 = b1 * 5, s2 = b2 * 5, s3 = b3 * 5, s4 = b4 * 5;
    const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    uint64_t d0 = a0 * b0 + a1 * s4 + a2 * s3 + a3 * s2 + a4 * s1;
    uint64_t d1 = a0 * b1 + a1 * b0 + a2 * s4 + a3 * s3 + a4 * s2;
    uint64_t d2 = a0 * b2 + a1 * b1 + a2 * b0 + a3 * s4 + a4 * s3;
    uint64_t d3 = a0 * b3 + a1 * b2 + a2 * b1 + a3 * b0 + a4 * s4;
    uint64_t d4 = a0 * b4 + a1 * b3 + a2 * b2 + a3 * b1 + a4 * b0;
    d1 += d0 >> 26;
    d2 += d1 >> 26;
    d3 += d2 >> 26;
    d4 += d3 >> 26;
    uint64_t c0 = (d0 & kLimb) + (d4 >> 26) * 5;
    out[0] = uint32_t(c0) & kLimb;
    out[1] = uint32_t(d1 & kLimb) + uint32_t(c0 >> 26);
    out[2] = uint32_t(d2) & kLimb;
    out[3] = uint32_t(d3) & kLimb;
    out[4] = uint32_t(d4) & kLimb;
}

// Limbs of 44, 44 and (the rest) bits of a number below 2^136.
inline void toLimbs44(const uint32_t w[5], uint64_t l[3]) {
    const uint64_t lo = w[0] | uint64_t(w[1]) << 32, hi = w[2] | uint64_t(w[3]) << 32;
    l[0] = lo & k44;
    l[1] = ((lo >> 44) | (hi << 20)) & k44;
    l[2] = (hi >> 24) | uint64_t(w[4]) << 40;
}

// The number of limbs of 44, 44 and 42 bits, each with a small carry over.
// Kept in 64-bit steps so that 32-bit targets need no 128-bit type.
inline void fromLimbs44(const uint64_t l[3], uint32_t w[5]) {
    uint64_t acc = (l[0] >> 32) + (l[1] << 12);
    w[0] = uint32_t(l[0]);
    w[1] = uint32_t(acc);
    acc = (acc >> 32) + ((l[2] & 0xFF) << 24);
    w[2] = uint32_t(acc);
    acc = (acc >> 32) + (l[2] >> 8);
    w[3] = uint32_t(acc);
    w[4] = uint32_t(acc >> 32);
}

}  // namespace poly1305
