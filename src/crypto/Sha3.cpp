#include "crypto/Sha3.h"

#include <cstring>

#include "core/_lvBufferSet.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashSource.h"
#include "crypto/HashWords.h"

using namespace lvhash;

namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// Lane (x, y) is a[x + 5y]. Each round is theta, then rho and pi fused (every
// lane rotated into its new place), chi row by row, and iota. The lanes live
// in locals for the 24 rounds so they can stay in registers.
__attribute__((always_inline)) inline void keccakRounds(uint64_t* a) {
    uint64_t a00 = a[0], a01 = a[1], a02 = a[2], a03 = a[3], a04 = a[4];
    uint64_t a05 = a[5], a06 = a[6], a07 = a[7], a08 = a[8], a09 = a[9];
    uint64_t a10 = a[10], a11 = a[11], a12 = a[12], a13 = a[13], a14 = a[14];
    uint64_t a15 = a[15], a16 = a[16], a17 = a[17], a18 = a[18], a19 = a[19];
    uint64_t a20 = a[20], a21 = a[21], a22 = a[22], a23 = a[23], a24 = a[24];
#pragma GCC unroll 4
    for (int round = 0; round < 24; ++round) {
        uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        uint64_t d0 = c4 ^ rotl64(c1, 1);
        uint64_t d1 = c0 ^ rotl64(c2, 1);
        uint64_t d2 = c1 ^ rotl64(c3, 1);
        uint64_t d3 = c2 ^ rotl64(c4, 1);
        uint64_t d4 = c3 ^ rotl64(c0, 1);

        // b[y + 5((2x + 3y) mod 5)] = rot(a[x + 5y] ^ d[x], r[x][y])
        uint64_t b00 = a00 ^ d0;
        uint64_t b10 = rotl64(a06 ^ d1, 44);
        uint64_t b20 = rotl64(a12 ^ d2, 43);
        uint64_t b30 = rotl64(a18 ^ d3, 21);
        uint64_t b40 = rotl64(a24 ^ d4, 14);
        uint64_t b01 = rotl64(a03 ^ d3, 28);
        uint64_t b11 = rotl64(a09 ^ d4, 20);
        uint64_t b21 = rotl64(a10 ^ d0, 3);
        uint64_t b31 = rotl64(a16 ^ d1, 45);
        uint64_t b41 = rotl64(a22 ^ d2, 61);
        uint64_t b02 = rotl64(a01 ^ d1, 1);
        uint64_t b12 = rotl64(a07 ^ d2, 6);
        uint64_t b22 = rotl64(a13 ^ d3, 25);
        uint64_t b32 = rotl64(a19 ^ d4, 8);
        uint64_t b42 = rotl64(a20 ^ d0, 18);
        uint64_t b03 = rotl64(a04 ^ d4, 27);
        uint64_t b13 = rotl64(a05 ^ d0, 36);
        uint64_t b23 = rotl64(a11 ^ d1, 10);
        uint64_t b33 = rotl64(a17 ^ d2, 15);
        uint64_t b43 = rotl64(a23 ^ d3, 56);
        uint64_t b04 = rotl64(a02 ^ d2, 62);
        uint64_t b14 = rotl64(a08 ^ d3, 55);
        uint64_t b24 = rotl64(a14 ^ d4, 39);
        uint64_t b34 = rotl64(a15 ^ d0, 41);
        uint64_t b44 = rotl64(a21 ^ d1, 2);

        // bXY is the lane at x = X, y = Y after pi.
        a00 = b00 ^ (~b10 & b20) ^ kRoundConstants[round];
        a01 = b10 ^ (~b20 & b30);
        a02 = b20 ^ (~b30 & b40);
        a03 = b30 ^ (~b40 & b00);
        a04 = b40 ^ (~b00 & b10);
        a05 = b01 ^ (~b11 & b21);
        a06 = b11 ^ (~b21 & b31);
        a07 = b21 ^ (~b31 & b41);
        a08 = b31 ^ (~b41 & b01);
        a09 = b41 ^ (~b01 & b11);
        a10 = b02 ^ (~b12 & b22);
        a11 = b12 ^ (~b22 & b32);
        a12 = b22 ^ (~b32 & b42);
        a13 = b32 ^ (~b42 & b02);
        a14 = b42 ^ (~b02 & b12);
        a15 = b03 ^ (~b13 & b23);
        a16 = b13 ^ (~b23 & b33);
        a17 = b23 ^ (~b33 & b43);
        a18 = b33 ^ (~b43 & b03);
        a19 = b43 ^ (~b03 & b13);
        a20 = b04 ^ (~b14 & b24);
        a21 = b14 ^ (~b24 & b34);
        a22 = b24 ^ (~b34 & b44);
        a23 = b34 ^ (~b44 & b04);
        a24 = b44 ^ (~b04 & b14);
    }
    a[0] = a00, a[1] = a01, a[2] = a02, a[3] = a03, a[4] = a04;
    a[5] = a05, a[6] = a06, a[7] = a07, a[8] = a08, a[9] = a09;
    a[10] = a10, a[11] = a11, a[12] = a12, a[13] = a13, a[14] = a14;
    a[15] = a15, a[16] = a16, a[17] = a17, a[18] = a18, a[19] = a19;
    a[20] = a20, a[21] = a21, a[22] = a22, a[23] = a23, a[24] = a24;
}

void keccakPortable(uint64_t* a) { keccakRounds(a); }

#if defined(__i386__) || defined(__x86_64__)
// The same compiled with ANDN for the chi step.
__attribute__((target("bmi,bmi2"))) void keccakBmi(uint64_t* a) { keccakRounds(a); }
#endif

}  // namespace

void _lvSha3::keccakF1600(uint64_t* a) {
#if defined(__i386__) || defined(__x86_64__)
    if (CpuFeatures::has(CpuFeatures::kBmi1 | CpuFeatures::kBmi2)) {
        keccakBmi(a);
        return;
    }
#endif
    keccakPortable(a);
}

_lvSha3::_lvSha3() : m_state{}, m_block{}, m_buffered(0) {}

_lvSha3::~_lvSha3() {
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
}

void _lvSha3::initializeSha3() {
    std::memset(m_state, 0, sizeof(m_state));
    m_buffered = 0;
}

void _lvSha3::absorbBlock(const unsigned char* block, uint8_t rateLanes) {
    for (unsigned i = 0; i < rateLanes; ++i) m_state[i] ^= loadLe64(block + 8 * i);
    keccakF1600(m_state);
}

void _lvSha3::updateSha3(const unsigned char* data, unsigned len, uint8_t rateLanes) {
    if (!data || !len) return;
    const unsigned rate = 8u * rateLanes;
    if (m_buffered) {
        unsigned take = rate - m_buffered;
        if (take > len) take = len;
        std::memcpy(m_block + m_buffered, data, take);
        data += take;
        len -= take;
        if (m_buffered + take < rate) {
            m_buffered = static_cast<uint8_t>(m_buffered + take);
            return;
        }
        absorbBlock(m_block, rateLanes);
        m_buffered = 0;
    }
    for (; len >= rate; data += rate, len -= rate) absorbBlock(data, rateLanes);
    if (len) std::memcpy(m_block, data, len);
    m_buffered = static_cast<uint8_t>(len);
}

void _lvSha3::finalizeSha3(unsigned char* out, uint8_t rateLanes, uint8_t outLen) {
    if (!out) return;
    const unsigned rate = 8u * rateLanes;
    // Domain suffix 01 then pad10*1 (FIPS 202 section 6.1 and 5.1).
    std::memset(m_block + m_buffered, 0, rate - m_buffered);
    m_block[m_buffered] = 0x06;
    m_block[rate - 1] |= 0x80;
    absorbBlock(m_block, rateLanes);
    m_buffered = 0;
    unsigned char lanes[200];
    for (unsigned i = 0; i < (outLen + 7u) / 8; ++i) storeLe64(lanes + 8 * i, m_state[i]);
    std::memcpy(out, lanes, outLen);
    secureZero(lanes, sizeof(lanes));
}

bool _lvSha3::oneShot(const unsigned char* data, unsigned len, uint8_t rateLanes, uint8_t outLen, unsigned char* out) {
    if (!out) return false;
    _lvSha3 sha;
    sha.updateSha3(data, len, rateLanes);
    sha.finalizeSha3(out, rateLanes, outLen);
    return true;
}

bool _lvSha3::calcSha3_224_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(data, len, kRate224, 28, out);
}
bool _lvSha3::calcSha3_256_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(data, len, kRate256, 32, out);
}
bool _lvSha3::calcSha3_384_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(data, len, kRate384, 48, out);
}
bool _lvSha3::calcSha3_512_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(data, len, kRate512, 64, out);
}
bool _lvSha3::calcSha3_224(const DataBuffer& data, unsigned char* out) {
    return calcSha3_224_bytes(data.getData2(), data.getSize(), out);
}
bool _lvSha3::calcSha3_256(const DataBuffer& data, unsigned char* out) {
    return calcSha3_256_bytes(data.getData2(), data.getSize(), out);
}
bool _lvSha3::calcSha3_384(const DataBuffer& data, unsigned char* out) {
    return calcSha3_384_bytes(data.getData2(), data.getSize(), out);
}
bool _lvSha3::calcSha3_512(const DataBuffer& data, unsigned char* out) {
    return calcSha3_512_bytes(data.getData2(), data.getSize(), out);
}

bool _lvSha3::calcSha3_bufferSet(const _lvBufferSet& set, uint8_t rateLanes, uint8_t outLen, unsigned char* out) {
    if (!out) return false;
    _lvSha3 sha;
    set.forEachRange([&](const unsigned char* p, uint32_t n) { sha.updateSha3(p, n, rateLanes); });
    sha.finalizeSha3(out, rateLanes, outLen);
    return true;
}
bool _lvSha3::calcSha3_224_bufferSet(const _lvBufferSet& set, unsigned char* out) {
    return calcSha3_bufferSet(set, kRate224, 28, out);
}
bool _lvSha3::calcSha3_256_bufferSet(const _lvBufferSet& set, unsigned char* out) {
    return calcSha3_bufferSet(set, kRate256, 32, out);
}
bool _lvSha3::calcSha3_384_bufferSet(const _lvBufferSet& set, unsigned char* out) {
    return calcSha3_bufferSet(set, kRate384, 48, out);
}
bool _lvSha3::calcSha3_512_bufferSet(const _lvBufferSet& set, unsigned char* out) {
    return calcSha3_bufferSet(set, kRate512, 64, out);
}

bool _lvSha3::calcSha3_dataSource(_lvDataSource& src, uint8_t rateLanes, uint8_t outLen, unsigned char* out,
                                  ProgressMonitor* pm, LogBase& log, DataBuffer* copy) {
    if (!out) return false;
    _lvSha3 sha;
    if (!absorbSource(src, kSourceChunk, pm, copy, "SHA3 aborted by application", log,
                      [&](const unsigned char* p, unsigned n) {
                          sha.updateSha3(p, n, rateLanes);
                          return true;
                      }))
        return false;
    sha.finalizeSha3(out, rateLanes, outLen);
    return true;
}
bool _lvSha3::calcSha3_224DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy) {
    return calcSha3_dataSource(src, kRate224, 28, out, pm, log, copy);
}
bool _lvSha3::calcSha3_256DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy) {
    return calcSha3_dataSource(src, kRate256, 32, out, pm, log, copy);
}
bool _lvSha3::calcSha3_384DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy) {
    return calcSha3_dataSource(src, kRate384, 48, out, pm, log, copy);
}
bool _lvSha3::calcSha3_512DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy) {
    return calcSha3_dataSource(src, kRate512, 64, out, pm, log, copy);
}
