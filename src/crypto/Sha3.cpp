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

// Lane (x, y) is a[x + 5y]. Output plane y of a round takes its five lanes
// from kSource (rho and pi fused: lane kSource[5y + x] moves to (x, y) turned
// left by kRotation[5y + x]).
constexpr uint8_t kSource[25] = {0,  6,  12, 18, 24, 3,  9,  10, 16, 22, 1,  7, 13,
                                 19, 20, 4,  5,  11, 17, 23, 2,  8,  14, 15, 21};
constexpr uint8_t kRotation[25] = {0, 44, 43, 21, 14, 28, 20, 3,  45, 61, 1,  6, 25,
                                   8, 18, 27, 36, 10, 15, 56, 62, 55, 39, 41, 2};

using Lanes = uint64_t[25];

// Without ANDN, chi's ~b & c costs a NOT per lane. Keeping lanes 2, 3, 7,
// 10 and 18 complemented between rounds lets most terms take a plain AND or
// OR of what is stored instead (~b & c = ~(b | ~c)): 7 NOTs a round in place
// of 25, and the same lanes come out complemented again. kChiTerm per output
// lane: bit 0 complements the first operand, bit 1 the second, bit 2 makes
// the term an OR.
constexpr uint32_t kComplementedLanes = 1u << 2 | 1u << 3 | 1u << 7 | 1u << 10 | 1u << 18;
constexpr uint8_t kChiTerm[25] = {0, 4, 5, 0, 4, 5, 5, 0, 4, 2, 0, 4, 0, 4, 2, 4, 0, 6, 4, 0, 4, 0, 4, 2, 7};
constexpr uint8_t kChiNotAnd = 1;

template <uint8_t Term>
__attribute__((always_inline)) inline uint64_t chiTerm(uint64_t first, uint64_t second) {
    if (Term & 1) first = ~first;
    if (Term & 2) second = ~second;
    return Term & 4 ? first | second : first & second;
}

// Complements the lanes kept complemented (on entry and on exit).
__attribute__((always_inline)) inline void flipComplementedLanes(Lanes& a) {
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i)
        if (kComplementedLanes >> i & 1) a[i] = ~a[i];
}

// Theta's xor, rho, pi, chi and iota for one output plane, which then
// goes into the column parities of the next round (c), so theta never reads
// the lanes back. Doing a plane at a time keeps about ten values live, and
// the 50 lanes of the two states are the only ones that spill.
template <bool Complemented, int Y>
__attribute__((always_inline)) inline void roundPlane(const Lanes& a, Lanes& e, const uint64_t (&d)[5],
                                                      uint64_t (&c)[5], uint64_t roundConstant) {
    constexpr int p = 5 * Y;
    const uint64_t b0 = rotl64(a[kSource[p]] ^ d[kSource[p] % 5], kRotation[p]);
    const uint64_t b1 = rotl64(a[kSource[p + 1]] ^ d[kSource[p + 1] % 5], kRotation[p + 1]);
    const uint64_t b2 = rotl64(a[kSource[p + 2]] ^ d[kSource[p + 2] % 5], kRotation[p + 2]);
    const uint64_t b3 = rotl64(a[kSource[p + 3]] ^ d[kSource[p + 3] % 5], kRotation[p + 3]);
    const uint64_t b4 = rotl64(a[kSource[p + 4]] ^ d[kSource[p + 4] % 5], kRotation[p + 4]);
    constexpr auto term = [](int x) { return Complemented ? kChiTerm[p + x] : kChiNotAnd; };
    const uint64_t e0 = b0 ^ chiTerm<term(0)>(b1, b2) ^ roundConstant;
    const uint64_t e1 = b1 ^ chiTerm<term(1)>(b2, b3);
    const uint64_t e2 = b2 ^ chiTerm<term(2)>(b3, b4);
    const uint64_t e3 = b3 ^ chiTerm<term(3)>(b4, b0);
    const uint64_t e4 = b4 ^ chiTerm<term(4)>(b0, b1);
    e[p] = e0, e[p + 1] = e1, e[p + 2] = e2, e[p + 3] = e3, e[p + 4] = e4;
    if (Y == 0) {
        c[0] = e0, c[1] = e1, c[2] = e2, c[3] = e3, c[4] = e4;
    } else {
        c[0] ^= e0, c[1] ^= e1, c[2] ^= e2, c[3] ^= e3, c[4] ^= e4;
    }
}

// One round from a to e; c holds a's column parities on entry and e's on
// return.
template <bool Complemented>
__attribute__((always_inline)) inline void keccakRound(const Lanes& a, Lanes& e, uint64_t (&c)[5],
                                                       uint64_t roundConstant) {
    const uint64_t d[5] = {c[4] ^ rotl64(c[1], 1), c[0] ^ rotl64(c[2], 1), c[1] ^ rotl64(c[3], 1),
                           c[2] ^ rotl64(c[4], 1), c[3] ^ rotl64(c[0], 1)};
    roundPlane<Complemented, 0>(a, e, d, c, roundConstant);
    roundPlane<Complemented, 1>(a, e, d, c, 0);
    roundPlane<Complemented, 2>(a, e, d, c, 0);
    roundPlane<Complemented, 3>(a, e, d, c, 0);
    roundPlane<Complemented, 4>(a, e, d, c, 0);
}

// Xors each rate-lane block into the state and permutes it, the lanes held
// in locals from the first block to the last. Rounds go a to e and back, two
// per turn, so the lanes are renamed rather than copied.
template <bool Complemented>
__attribute__((always_inline)) inline void absorbRounds(uint64_t* state, const unsigned char* data, size_t blocks,
                                                        unsigned rateLanes) {
    Lanes a, e;
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) a[i] = state[i];
    if (Complemented) flipComplementedLanes(a);
    do {
        if (data) {
            // A complemented lane stays so: ~x ^ m = ~(x ^ m).
#pragma GCC unroll 25
            for (unsigned i = 0; i < 25; ++i)
                if (i < rateLanes) a[i] ^= loadLe64(data + 8 * i);
            data += 8 * rateLanes;
        }
        uint64_t c[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int round = 0; round < 24; round += 2) {
            keccakRound<Complemented>(a, e, c, kRoundConstants[round]);
            keccakRound<Complemented>(e, a, c, kRoundConstants[round + 1]);
        }
    } while (--blocks);
    if (Complemented) flipComplementedLanes(a);
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) state[i] = a[i];
}

void absorbPortable(uint64_t* state, const unsigned char* data, size_t blocks, unsigned rateLanes) {
    absorbRounds<true>(state, data, blocks, rateLanes);
}

#if defined(__i386__) || defined(__x86_64__)
// The same compiled with ANDN for chi and RORX for the rotations.
__attribute__((target("bmi,bmi2"))) void absorbBmi(uint64_t* state, const unsigned char* data, size_t blocks,
                                                   unsigned rateLanes) {
    absorbRounds<false>(state, data, blocks, rateLanes);
}
#endif

// Absorbs blocks whole blocks of rateLanes lanes each from data (none when
// data is null: then one bare permutation).
void absorb(uint64_t* state, const unsigned char* data, size_t blocks, unsigned rateLanes) {
#if defined(__i386__) || defined(__x86_64__)
    if (CpuFeatures::has(CpuFeatures::kBmi1 | CpuFeatures::kBmi2)) {
        absorbBmi(state, data, blocks, rateLanes);
        return;
    }
#endif
    absorbPortable(state, data, blocks, rateLanes);
}

}  // namespace

void _lvSha3::keccakF1600(uint64_t* a) { absorb(a, nullptr, 1, 0); }

_lvSha3::_lvSha3() : m_state{}, m_block{}, m_buffered(0) {}

_lvSha3::~_lvSha3() {
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
}

void _lvSha3::initializeSha3() {
    std::memset(m_state, 0, sizeof(m_state));
    m_buffered = 0;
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
        absorb(m_state, m_block, 1, rateLanes);
        m_buffered = 0;
    }
    if (len >= rate) {
        const unsigned blocks = len / rate;
        absorb(m_state, data, blocks, rateLanes);
        data += blocks * rate;
        len -= blocks * rate;
    }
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
    absorb(m_state, m_block, 1, rateLanes);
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
