#include "crypto/GcmCore.h"

#include <cstring>
#include <new>

#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"

using lvhash::loadBe64;
using lvhash::storeBe64;

namespace {

constexpr uint64_t kReduction = 0xE100000000000000ull;

struct ShiftTable {
    uint16_t v[256];
};

// Entry t: the first two bytes of the block whose last byte is t, moved 8
// bits towards the end in GCM's bit order, each bit that leaves the block
// folded back as 0xE1 into the first byte. It reduces a table row shifted by
// one byte.
constexpr ShiftTable makeShiftTable() {
    ShiftTable s{};
    for (int t = 0; t < 256; ++t) {
        uint64_t hi = 0, lo = uint64_t(t);
        for (int bit = 0; bit < 8; ++bit) {
            bool out = lo & 1;
            lo = (lo >> 1) | (hi << 63);
            hi >>= 1;
            if (out) hi ^= kReduction;
        }
        s.v[t] = uint16_t(hi >> 48);
    }
    return s;
}

constexpr ShiftTable gcm_shift_table = makeShiftTable();

void buildTables(const uint8_t h[16], _lvGcmContextTables& t) {
    uint8_t block[16] = {}, product[16];
    for (int j = 0; j < 256; ++j) {
        block[0] = uint8_t(j);
        gcm_gf_mult(h, block, product);
        t.m[0][j][0] = loadBe64(product);
        t.m[0][j][1] = loadBe64(product + 8);
    }
    for (int i = 1; i < 16; ++i) {
        for (int j = 0; j < 256; ++j) {
            uint64_t hi = t.m[i - 1][j][0], lo = t.m[i - 1][j][1];
            uint16_t fold = gcm_shift_table.v[lo & 0xFF];
            t.m[i][j][1] = (lo >> 8) | (hi << 56);
            t.m[i][j][0] = (hi >> 8) ^ (uint64_t(fold) << 48);
        }
    }
    lvhash::secureZero(product, sizeof product);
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
    for (int i = 0; i < 16; ++i) {
        const uint64_t* e = tables.m[i][x[i]];
        zh ^= e[0];
        zl ^= e[1];
    }
    storeBe64(x, zh);
    storeBe64(x + 8, zl);
}

GhashKey::~GhashKey() {
    clear();
}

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
        for (int k = 0; k < 8; ++k) {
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
