#include "crypto/GcmCore.h"

#include <cstring>
#include <new>

#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"

using lvhash::loadBe64;
using lvhash::storeBe64;

namespace {

constexpr uint64_t kReduction = 0xE100000000000000ull;

// Row k + 1 is row k times x: one bit towards the end, the bit that leaves
// folded back as the reduction.
void buildTables(const uint8_t h[16], _lvGcmContextTables& t) {
    uint64_t hi = loadBe64(h), lo = loadBe64(h + 8);
    for (int k = 0; k < 128; ++k) {
        t.m[k][0] = hi;
        t.m[k][1] = lo;
        uint64_t lsb = 0 - (lo & 1);
        lo = (lo >> 1) | (hi << 63);
        hi = (hi >> 1) ^ (kReduction & lsb);
    }
}

// The key form of p for the PCLMULQDQ code: the bit-reflected value (the
// block read big-endian) times x^-1, which makes the reflected product come
// out without the one-bit shift. x^-1 = x^127 + x^6 + x + 1, whose reflected
// image is C2 00 .. 00 01.
void storeKeyForm(const uint8_t p[16], uint8_t out[16], uint8_t folded[16]) {
    uint64_t hi = loadBe64(p), lo = loadBe64(p + 8);
    uint64_t carry = 0 - (hi >> 63);
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    hi ^= carry & 0xC200000000000000ull;
    lo ^= carry & 1;
    lvhash::storeLe64(out, lo);
    lvhash::storeLe64(out + 8, hi);
    lvhash::storeLe64(folded, lo ^ hi);
    lvhash::storeLe64(folded + 8, lo ^ hi);
}

}  // namespace

void gcm_gf_mult(const uint8_t a[16], const uint8_t b[16], uint8_t out[16]) {
    uint64_t zh = 0, zl = 0;
    uint64_t vh = loadBe64(b), vl = loadBe64(b + 8);
    for (int i = 0; i < 128; ++i) {
        uint64_t bit = (a[i >> 3] >> (7 - (i & 7))) & 1;
        uint64_t mask = 0 - bit;
        zh ^= vh & mask;
        zl ^= vl & mask;
        uint64_t lsb = 0 - (vl & 1);
        vl = (vl >> 1) | (vh << 63);
        vh = (vh >> 1) ^ (kReduction & lsb);
    }
    storeBe64(out, zh);
    storeBe64(out + 8, zl);
}

void gcm_mult_h(const _lvGcmContextTables& tables, uint8_t x[16]) {
    uint64_t zh = 0, zl = 0;
    const uint64_t* row = tables.m[0];
    for (int half = 0; half < 2; ++half) {
        // Bit k of the block is bit 63 - k of its big-endian half.
        uint64_t bits = loadBe64(x + 8 * half);
#pragma GCC unroll 8
        for (int k = 0; k < 64; ++k, row += 2) {
            uint64_t mask = 0 - (bits >> 63);
            bits <<= 1;
            zh ^= row[0] & mask;
            zl ^= row[1] & mask;
        }
    }
    storeBe64(x, zh);
    storeBe64(x + 8, zl);
}

GhashKey::~GhashKey() { clear(); }

void GhashKey::clear() {
    if (m_tables) {
        lvhash::secureZero(m_tables, sizeof *m_tables);
        delete m_tables;
        m_tables = nullptr;
    }
    lvhash::secureZero(m_h, sizeof m_h);
    lvhash::secureZero(m_powers, sizeof m_powers);
    lvhash::secureZero(m_folded, sizeof m_folded);
    m_ready = false;
    m_clmul = false;
}

bool GhashKey::setKey(const uint8_t h[16]) {
    bool clmul = GhashClmul::available();
    if (m_ready && clmul == m_clmul && lvConstTimeEquals(h, m_h, 16)) return true;

    m_ready = false;
    std::memcpy(m_h, h, 16);
    m_clmul = clmul;
    if (clmul) {
        uint8_t power[16];
        std::memcpy(power, h, 16);
        for (int k = 0; k < kPowers; ++k) {
            storeKeyForm(power, m_powers[k], m_folded[k]);
            gcm_gf_mult(power, h, power);
        }
        lvhash::secureZero(power, sizeof power);
    } else {
        if (!m_tables) m_tables = new (std::nothrow) _lvGcmContextTables;
        if (!m_tables) return false;
        buildTables(h, *m_tables);
    }
    m_ready = true;
    return true;
}

void GhashKey::absorb(uint8_t x[16], const uint8_t* blocks, size_t n) const {
    if (m_clmul) {
        GhashClmul::absorb(*this, x, blocks, n);
        return;
    }
    for (size_t b = 0; b < n; ++b, blocks += 16) {
        for (int i = 0; i < 16; ++i) x[i] ^= blocks[i];
        gcm_mult_h(*m_tables, x);
    }
}

void GhashKey::multiply(uint8_t x[16]) const {
    static const uint8_t zero[16] = {};
    absorb(x, zero, 1);
}
