/*
 * Computes RIPEMD digests of 128, 160, 256 and 320 bits over a byte range, a buffer, a string or a
 * data source. One engine does the buffering, bit counting and output, and each variant gives it a
 * word count, a starting state and a compression function. Data passes from process through a
 * 64-byte block buffer into that function, which runs a left and a right line of rounds over the
 * same sixteen message words and merges both into the state. A message needs initialize, then
 * process as often as wanted, then finalize; the digest helpers make these calls themselves.
 */
#include "crypto/Ripemd.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/HashSource.h"
#include "crypto/MdBlock.h"

using namespace lvhash;

namespace {

// Message word order and rotation amounts of the left and right lines, five
// rounds of 16 steps (the 128/256-bit forms use the first four).
constexpr uint8_t kR[80] = {0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                            10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                            2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                            14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// The right line reads the same block in another order. At step 0 the left line takes word 0 and
// rotates by 11, while the right takes word 5 and rotates by 8. Each run of 16 entries names every
// word once, so a changed entry would drop one word and use another twice.
constexpr uint8_t kRp[80] = {5,  14, 7,  0,  9,  2,  11, 4,  13, 6, 15, 8, 1,  10, 3,  12, 6, 11, 3, 7,
                             0,  13, 5,  10, 14, 15, 8,  12, 4,  9, 1,  2, 15, 5,  1,  3,  7, 14, 6, 9,
                             11, 8,  12, 2,  10, 0,  4,  13, 8,  6, 4,  1, 3,  11, 15, 0,  5, 12, 2, 13,
                             9,  7,  10, 14, 12, 15, 10, 4,  1,  5, 8,  7, 6,  2,  13, 14, 0, 3,  9, 11};
constexpr uint8_t kS[80] = {11, 14, 15, 12, 5, 8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                            11, 9,  7,  15, 7, 12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                            14, 8,  13, 6,  5, 12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                            8,  6,  5,  12, 9, 15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSp[80] = {8,  9,  9,  11, 13, 15, 15, 5, 7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                             12, 8,  9,  11, 7,  7,  12, 7, 6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                             12, 13, 5,  14, 13, 13, 7,  5, 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                             12, 5,  15, 8,  8,  5,  12, 9, 12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

constexpr uint32_t kK[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKp160[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};
// The last right-hand round adds zero in both forms. That is why the four-round form needs its own
// table: it has zero at index 3, where kKp160 has 0x7A6D76E9.
constexpr uint32_t kKp128[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The five Boolean functions; the left line uses them in order, the right
// line in reverse.
inline uint32_t boolFn(int i, uint32_t x, uint32_t y, uint32_t z) {
    switch (i) {
        // The arguments are registers b, c and d. Cases 1 and 3 are bitwise selections: in case 1
        // a set bit of x picks y and a clear bit picks z, while in case 3 z chooses between x and
        // y.
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

// Working registers of one line. They are named members rather than an array, so that the
// double-width form can pick the one to exchange through a member pointer.
struct Line4 {
    uint32_t a, b, c, d;
};
struct Line5 {
    uint32_t a, b, c, d, e;
};

// One round (16 steps) of a 128/256-bit line.
inline void round4(Line4& l, const uint32_t* x, int round, int fn, uint32_t k, const uint8_t* order,
                   const uint8_t* shifts) {
    // The index runs over the whole table, not from zero for each round: round 2 covers entries 32
    // to 47 of order and shifts.
    for (int i = 16 * round; i < 16 * round + 16; ++i) {
        // The sum wraps modulo 2^32 as the algorithm expects. The result must be held in t,
        // because the old b, c and d still have to move along one place before b is replaced.
        uint32_t t = rotl32(l.a + boolFn(fn, l.b, l.c, l.d) + x[order[i]] + k, shifts[i]);
        l.a = l.d;
        l.d = l.c;
        l.c = l.b;
        l.b = t;
    }
}

// One round (16 steps) of a 160/320-bit line.
inline void round5(Line5& l, const uint32_t* x, int round, int fn, uint32_t k, const uint8_t* order,
                   const uint8_t* shifts) {
    for (int i = 16 * round; i < 16 * round + 16; ++i) {
        // Unlike the four-register step, e is added after the rotation, so the shift does not move
        // its bits.
        uint32_t t = rotl32(l.a + boolFn(fn, l.b, l.c, l.d) + x[order[i]] + k, shifts[i]) + l.e;
        l.a = l.e;
        l.e = l.d;
        // The register passing from c to d is also turned by 10 bits, which the four-register step
        // does not do.
        l.d = rotl32(l.c, 10);
        l.c = l.b;
        l.b = t;
    }
}

void loadBlock(const unsigned char* p, uint32_t* x) {
    for (int i = 0; i < 16; ++i) x[i] = loadLe32(p + 4 * i);
}

// Takes count whole 64-byte blocks; with a count of zero the state stays as it is. Padding is left
// to the caller.
void compress128(uint32_t* h, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        loadBlock(data, x);
        Line4 l{h[0], h[1], h[2], h[3]};
        // Both lines start from the same chaining state and part only through their word order,
        // shifts, functions and constants.
        Line4 r = l;
        for (int round = 0; round < 4; ++round) {
            round4(l, x, round, round, kK[round], kR, kS);
            round4(r, x, round, 3 - round, kKp128[round], kRp, kSp);
        }
        // Each new word adds an old state word, a left register and a right register, all from
        // different positions. The new h[0] waits in t because the old h[0] is still needed for
        // h[3]; storing it at once would corrupt that word.
        uint32_t t = h[1] + l.c + r.d;
        h[1] = h[2] + l.d + r.a;
        h[2] = h[3] + l.a + r.b;
        h[3] = h[0] + l.b + r.c;
        h[0] = t;
    }
}

void compress160(uint32_t* h, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        loadBlock(data, x);
        Line5 l{h[0], h[1], h[2], h[3], h[4]};
        Line5 r = l;
        for (int round = 0; round < 5; ++round) {
            round5(l, x, round, round, kK[round], kR, kS);
            round5(r, x, round, 4 - round, kKp160[round], kRp, kSp);
        }
        // The same rotated merge over five words: t keeps the new h[0] back until the old one has
        // gone into h[4].
        uint32_t t = h[1] + l.c + r.d;
        h[1] = h[2] + l.d + r.e;
        h[2] = h[3] + l.e + r.a;
        h[3] = h[4] + l.a + r.b;
        h[4] = h[0] + l.b + r.c;
        h[0] = t;
    }
}

// The double-width forms run the lines on separate halves of the state and
// exchange one register between them after each round.
void compress256(uint32_t* h, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        loadBlock(data, x);
        Line4 l{h[0], h[1], h[2], h[3]};
        Line4 r{h[4], h[5], h[6], h[7]};
        // The register to swap, indexed by round: a after round 0, then b, c and d. These swaps
        // are the only place where the two halves influence each other.
        uint32_t Line4::*const exchanged[4] = {&Line4::a, &Line4::b, &Line4::c, &Line4::d};
        for (int round = 0; round < 4; ++round) {
            round4(l, x, round, round, kK[round], kR, kS);
            round4(r, x, round, 3 - round, kKp128[round], kRp, kSp);
            uint32_t t = l.*exchanged[round];
            l.*exchanged[round] = r.*exchanged[round];
            r.*exchanged[round] = t;
        }
        // Each half is added back to its own words in place. There is no crosswise merge as in
        // compress128, so no temporary is needed and the order of these lines does not matter.
        h[0] += l.a;
        h[1] += l.b;
        h[2] += l.c;
        h[3] += l.d;
        h[4] += r.a;
        h[5] += r.b;
        h[6] += r.c;
        h[7] += r.d;
    }
}

void compress320(uint32_t* h, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t x[16];
        loadBlock(data, x);
        Line5 l{h[0], h[1], h[2], h[3], h[4]};
        Line5 r{h[5], h[6], h[7], h[8], h[9]};
        // The exchange order here is b, d, a, c, e, not alphabetical as in the four-register form.
        // Another order would give different digests.
        uint32_t Line5::*const exchanged[5] = {&Line5::b, &Line5::d, &Line5::a, &Line5::c, &Line5::e};
        for (int round = 0; round < 5; ++round) {
            round5(l, x, round, round, kK[round], kR, kS);
            round5(r, x, round, 4 - round, kKp160[round], kRp, kSp);
            uint32_t t = l.*exchanged[round];
            l.*exchanged[round] = r.*exchanged[round];
            r.*exchanged[round] = t;
        }
        h[0] += l.a;
        h[1] += l.b;
        h[2] += l.c;
        h[3] += l.d;
        h[4] += l.e;
        h[5] += r.a;
        h[6] += r.b;
        h[7] += r.c;
        h[8] += r.d;
        h[9] += r.e;
    }
}

constexpr uint32_t kIv128[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
constexpr uint32_t kIv160[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
// The first four words equal kIv128 and start the left line; the last four start the right line.
constexpr uint32_t kIv256[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
constexpr uint32_t kIv320[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                 0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};

const unsigned char* bytesOf(const StringBuffer& text) {
    return reinterpret_cast<const unsigned char*>(text.getString());
}

}  // namespace

// The state starts as zeros, not as the initial value, so initialize must run before the first
// process. Only the pointer iv is kept, so the table has to outlive the engine, and words must
// match both the table and the state size that compress works on.
RipemdEngine::RipemdEngine(unsigned words, const uint32_t* iv, CompressFn compress)
    : m_bitCount(0), m_block{}, m_buffered(0), m_state{}, m_words(words), m_iv(iv), m_compress(compress) {}

// Wipes the chaining state and the buffered input, since both can still hold traces of the
// message.
RipemdEngine::~RipemdEngine() {
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
}

// The old bytes in m_block may stay, because a buffered count of zero marks them as unused.
void RipemdEngine::initialize() {
    std::memcpy(m_state, m_iv, m_words * sizeof(uint32_t));
    m_bitCount = 0;
    m_buffered = 0;
}

void RipemdEngine::process(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    // Widened before the multiplication: a len of 0x20000000 bytes times 8 would wrap to 0 in 32
    // bits.
    m_bitCount += uint64_t(len) * 8;
    mdAbsorb<64>(m_block, m_buffered, data, len,
                 [this](const unsigned char* p, size_t n) { m_compress(m_state, p, n); });
}

// Writes 4 bytes for each state word, so out needs 16, 20, 32 or 40 bytes. A null out returns
// before any padding, leaving the message open. The state is not set back to the initial value
// here, so another message needs initialize first.
void RipemdEngine::finalize(unsigned char* out) {
    if (!out) return;
    mdFinish<64>(m_block, m_buffered, m_bitCount, false,
                 [this](const unsigned char* p, size_t n) { m_compress(m_state, p, n); });
    m_buffered = 0;
    for (unsigned i = 0; i < m_words; ++i) storeLe32(out + 4 * i, m_state[i]);
}

bool RipemdEngine::digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                                    DataBuffer* copy) {
    if (!out) return false;
    // The text for the five-word engine is the default; the other word counts replace it below.
    const char* abortError = "RIPEMD160 aborted by application";
    if (m_words == 4) abortError = "RIPEMD128 aborted by application";
    if (m_words == 8) abortError = "RIPEMD256 aborted by application";
    if (m_words == 10) abortError = "RIPEMD320 aborted by application";
    initialize();
    // The callback reports success each time because process has no failure to return. When
    // absorbSource fails, out is left unwritten.
    if (!absorbSource(src, kSourceChunk, pm, copy, abortError, log, [this](const unsigned char* p, unsigned n) {
            process(p, n);
            return true;
        }))
        return false;
    finalize(out);
    return true;
}

// Drops any message in progress on this object. Null or empty data is not an error: process
// ignores it and out receives the digest of the empty message.
void RipemdEngine::digestBytes(const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return;
    initialize();
    process(data, len);
    finalize(out);
}

Ripemd128::Ripemd128() : RipemdEngine(4, kIv128, compress128) {}
// Returns null instead of throwing when memory runs out; otherwise the caller owns the object.
Ripemd128* Ripemd128::createNewObject() { return new (std::nothrow) Ripemd128(); }
void Ripemd128::ripemd128_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    digestBytes(data, len, out);
}
void Ripemd128::ripemd128_db(const DataBuffer& data, unsigned char* out) {
    digestBytes(data.getData2(), data.getSize(), out);
}
void Ripemd128::ripemd128_sb(const StringBuffer& text, unsigned char* out) {
    digestBytes(bytesOf(text), text.getSize(), out);
}

Ripemd160::Ripemd160() : RipemdEngine(5, kIv160, compress160) {}
Ripemd160* Ripemd160::createNewObject() { return new (std::nothrow) Ripemd160(); }
void Ripemd160::ripemd160_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    digestBytes(data, len, out);
}
void Ripemd160::ripemd160_db(const DataBuffer& data, unsigned char* out) {
    digestBytes(data.getData2(), data.getSize(), out);
}
void Ripemd160::ripemd160_sb(const StringBuffer& text, unsigned char* out) {
    digestBytes(bytesOf(text), text.getSize(), out);
}

Ripemd256::Ripemd256() : RipemdEngine(8, kIv256, compress256) {}
Ripemd256* Ripemd256::createNewObject() { return new (std::nothrow) Ripemd256(); }
void Ripemd256::ripemd256_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    digestBytes(data, len, out);
}
void Ripemd256::ripemd256_db(const DataBuffer& data, unsigned char* out) {
    digestBytes(data.getData2(), data.getSize(), out);
}
void Ripemd256::ripemd256_sb(const StringBuffer& text, unsigned char* out) {
    digestBytes(bytesOf(text), text.getSize(), out);
}

// Ten state words give a 40-byte digest, five from each line.
Ripemd320::Ripemd320() : RipemdEngine(10, kIv320, compress320) {}
Ripemd320* Ripemd320::createNewObject() { return new (std::nothrow) Ripemd320(); }
void Ripemd320::ripemd320_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    digestBytes(data, len, out);
}
void Ripemd320::ripemd320_db(const DataBuffer& data, unsigned char* out) {
    digestBytes(data.getData2(), data.getSize(), out);
}
void Ripemd320::ripemd320_sb(const StringBuffer& text, unsigned char* out) {
    digestBytes(bytesOf(text), text.getSize(), out);
}
