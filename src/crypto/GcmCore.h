// GHASH, the universal hash of GCM (NIST SP 800-38D): multiplication in
// GF(2^128) (bit-reflected blocks, reduction polynomial x^128 + x^7 + x^2 +
// x + 1) by the hash subkey H.
//
// A GhashKey holds what the multiplications by one H need: the powers H^1 to
// H^16 in the form PCLMULQDQ uses, or, on processors without it, the 128
// products H x^k, which a block's bits select by mask (no look-up is indexed
// by the accumulator, so the time does not depend on secret data). Setting the same H
// again keeps what was computed, so a key schedule is built once per key and
// not once per message.
#pragma once

#include <cstddef>
#include <cstdint>

// Entry k is H times x^k (the block whose bit k, in GCM's bit order, is the
// only one set), as two big-endian 64-bit halves.
struct _lvGcmContextTables {
    uint64_t m[128][2];
};

// a times b, bit by bit (SP 800-38D algorithm 1).
void gcm_gf_mult(const uint8_t a[16], const uint8_t b[16], uint8_t out[16]);
// x = x times H through the tables, in constant time.
void gcm_mult_h(const _lvGcmContextTables& tables, uint8_t x[16]);

class GhashKey {
public:
    GhashKey() = default;
    ~GhashKey();
    GhashKey(const GhashKey&) = delete;
    GhashKey& operator=(const GhashKey&) = delete;

    // Prepares multiplication by h, choosing PCLMULQDQ when the processor has
    // it. False only when the tables cannot be allocated.
    bool setKey(const uint8_t h[16]);
    bool usesClmul() const { return m_ready && m_clmul; }
    // Forgets the key and wipes everything derived from it.
    void clear();

    // x = (...((x ^ B1) H ^ B2) H ...) H over n whole blocks.
    void absorb(uint8_t x[16], const uint8_t* blocks, size_t n) const;
    // x = x times H.
    void multiply(uint8_t x[16]) const;

    // Key form of H^(k+1) for PCLMULQDQ, and its two halves XORed (Karatsuba).
    static constexpr int kPowers = 16;
    alignas(16) uint8_t m_powers[kPowers][16] = {};
    alignas(16) uint8_t m_folded[kPowers][16] = {};

private:
    uint8_t m_h[16] = {};
    bool m_ready = false;
    bool m_clmul = false;
    _lvGcmContextTables* m_tables = nullptr;
};

// The PCLMULQDQ forms (x86 only).
class GhashClmul {
public:
    static bool available();
    static void absorb(const GhashKey& key, uint8_t x[16], const uint8_t* blocks, size_t n);
};
