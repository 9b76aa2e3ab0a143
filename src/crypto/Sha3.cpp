#include "crypto/Sha3.h"

#include <cstring>

#include "core/_lvBufferSet.h"
#include "crypto/HashSource.h"
#include "crypto/HashWords.h"

using namespace lvhash;

namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

}  // namespace

// Lane (x, y) is a[x + 5y]. Each round is theta, then rho and pi fused (every
// lane rotated into its new place), chi row by row, and iota.
void _lvSha3::keccakF1600(uint64_t* a) {
    for (int round = 0; round < 24; ++round) {
        uint64_t c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
        uint64_t c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
        uint64_t c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
        uint64_t c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
        uint64_t c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
        uint64_t d0 = c4 ^ rotl64(c1, 1);
        uint64_t d1 = c0 ^ rotl64(c2, 1);
        uint64_t d2 = c1 ^ rotl64(c3, 1);
        uint64_t d3 = c2 ^ rotl64(c4, 1);
        uint64_t d4 = c3 ^ rotl64(c0, 1);

        // b[y + 5((2x + 3y) mod 5)] = rot(a[x + 5y] ^ d[x], r[x][y])
        uint64_t b00 = a[0] ^ d0;
        uint64_t b10 = rotl64(a[6] ^ d1, 44);
        uint64_t b20 = rotl64(a[12] ^ d2, 43);
        uint64_t b30 = rotl64(a[18] ^ d3, 21);
        uint64_t b40 = rotl64(a[24] ^ d4, 14);
        uint64_t b01 = rotl64(a[3] ^ d3, 28);
        uint64_t b11 = rotl64(a[9] ^ d4, 20);
        uint64_t b21 = rotl64(a[10] ^ d0, 3);
        uint64_t b31 = rotl64(a[16] ^ d1, 45);
        uint64_t b41 = rotl64(a[22] ^ d2, 61);
        uint64_t b02 = rotl64(a[1] ^ d1, 1);
        uint64_t b12 = rotl64(a[7] ^ d2, 6);
        uint64_t b22 = rotl64(a[13] ^ d3, 25);
        uint64_t b32 = rotl64(a[19] ^ d4, 8);
        uint64_t b42 = rotl64(a[20] ^ d0, 18);
        uint64_t b03 = rotl64(a[4] ^ d4, 27);
        uint64_t b13 = rotl64(a[5] ^ d0, 36);
        uint64_t b23 = rotl64(a[11] ^ d1, 10);
        uint64_t b33 = rotl64(a[17] ^ d2, 15);
        uint64_t b43 = rotl64(a[23] ^ d3, 56);
        uint64_t b04 = rotl64(a[2] ^ d2, 62);
        uint64_t b14 = rotl64(a[8] ^ d3, 55);
        uint64_t b24 = rotl64(a[14] ^ d4, 39);
        uint64_t b34 = rotl64(a[15] ^ d0, 41);
        uint64_t b44 = rotl64(a[21] ^ d1, 2);

        // bXY is the lane at x = X, y = Y after pi.
        a[0] = b00 ^ (~b10 & b20) ^ kRoundConstants[round];
        a[1] = b10 ^ (~b20 & b30);
        a[2] = b20 ^ (~b30 & b40);
        a[3] = b30 ^ (~b40 & b00);
        a[4] = b40 ^ (~b00 & b10);
        a[5] = b01 ^ (~b11 & b21);
        a[6] = b11 ^ (~b21 & b31);
        a[7] = b21 ^ (~b31 & b41);
        a[8] = b31 ^ (~b41 & b01);
        a[9] = b41 ^ (~b01 & b11);
        a[10] = b02 ^ (~b12 & b22);
        a[11] = b12 ^ (~b22 & b32);
        a[12] = b22 ^ (~b32 & b42);
        a[13] = b32 ^ (~b42 & b02);
        a[14] = b42 ^ (~b02 & b12);
        a[15] = b03 ^ (~b13 & b23);
        a[16] = b13 ^ (~b23 & b33);
        a[17] = b23 ^ (~b33 & b43);
        a[18] = b33 ^ (~b43 & b03);
        a[19] = b43 ^ (~b03 & b13);
        a[20] = b04 ^ (~b14 & b24);
        a[21] = b14 ^ (~b24 & b34);
        a[22] = b24 ^ (~b34 & b44);
        a[23] = b34 ^ (~b44 & b04);
        a[24] = b44 ^ (~b04 & b14);
    }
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

bool _lvSha3::oneShot(const unsigned char* data, unsigned len, uint8_t rateLanes, uint8_t outLen,
                      unsigned char* out) {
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
