/*
 * Computes SHA-224, SHA-256, SHA-384 and SHA-512, SHA-1 under width 160, and a SHA-256 tree hash.
 * An _lvSha2 object takes its algorithm from its width: AddData buffers and passes whole blocks to
 * compress, which leads to a routine chosen by CPU features, and FinalDigest pads, writes the
 * digest and resets the object. The one-shot functions wrap a local object around memory, a buffer
 * set or a data source. The tree hash runs one such object over leaf after leaf, collects the leaf
 * hashes and then reduces them in pairs to a single root.
 */
#include "crypto/Sha2.h"

#include <cstring>
#include <new>

#include "core/_lvBufferSet.h"

#include "crypto/CpuFeatures.h"
#include "crypto/HashCompress.h"
#include "crypto/HashSource.h"
#include "crypto/MdBlock.h"
#include "crypto/Sha512Constants.h"
#include "core/LogBase.h"

using namespace lvhash;

namespace {

// Serves width 160, where the object runs SHA-1 behind the same interface.
constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// FIPS 180-4 5.3.2.
constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
// The low 32 bits of each value equal the matching entry of kSha224Init, a quick check on both
// tables. Starting values that differ from those of SHA-512 keep a SHA-384 digest from being just
// a cut-off SHA-512 digest.
constexpr uint64_t kSha384Init[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                     0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
// The high 32 bits of each value equal the matching entry of kSha256Init.
constexpr uint64_t kSha512Init[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                     0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// One constant per round. The SHA-NI routine has its own copy of this table, and the two must stay
// equal or digests would depend on the CPU.
constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr unsigned kTreeLeaf = _lvSha256TreeHash::kLeafSize;

}  // namespace

namespace {

// The rounds are written out eight at a time with the working variables
// renamed instead of moved; the schedule is a ring of 16 words. Each body is
// inlined into a baseline and a BMI2 entry point: with BMI2 the compiler uses
// the non-destructive RORX and ANDN.
__attribute__((always_inline)) inline void sha256Blocks(uint32_t* state, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t w[16];
        // SHA-2 defines message words as big-endian, whatever the byte order of the machine.
        for (int i = 0; i < 16; ++i) w[i] = loadBe32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// The capital forms mix the working variables a and e; the small ones below feed the message
// schedule and end in a shift, not a rotation.
#define LV_S0(x) (rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22))
#define LV_S1(x) (rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25))
#define LV_s0(x) (rotr32(x, 7) ^ rotr32(x, 18) ^ ((x) >> 3))
#define LV_s1(x) (rotr32(x, 17) ^ rotr32(x, 19) ^ ((x) >> 10))
// Only d and h are written. The new h plays the part of a in the next round, which LV_EIGHT
// arranges by shifting the argument names. The term with e picks f where e is 1 and g where it is
// 0; the term with a, b and c is their bitwise majority.
#define LV_ROUND(a, b, c, d, e, f, g, h, i, wi)                             \
    {                                                                       \
        uint32_t t1 = h + LV_S1(e) + ((e & (f ^ g)) ^ g) + kK256[i] + (wi); \
        uint32_t t2 = LV_S0(a) + ((a & b) | (c & (a | b)));                 \
        d += t1;                                                            \
        h = t1 + t2;                                                        \
    }
// Word j is the sum of word j-16, s1 of word j-2, word j-7 and s0 of word j-15. For j = 16 slot 0
// already holds word 0, so the += adds s1 of slot 14, slot 9 and s0 of slot 1 to it. The macro has
// a side effect: it must be expanded exactly once per round, in ascending order.
#define LV_W(j) (w[(j)&15] += LV_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + LV_s0(w[((j) + 1) & 15]))
// After eight rounds each name is back at its own variable, so groups can follow one another
// without any moves. W is the name of a macro, which lets the same text serve loaded and scheduled
// words.
#define LV_EIGHT(i, W)                                     \
    LV_ROUND(a, b, c, d, e, f, g, h, (i), W((i)));         \
    LV_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1)); \
    LV_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2)); \
    LV_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3)); \
    LV_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4)); \
    LV_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5)); \
    LV_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6)); \
    LV_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7));
#define LV_WLOAD(j) w[j]

        // The first 16 rounds use the message words as loaded; the schedule must not touch the
        // ring before they are done.
        LV_EIGHT(0, LV_WLOAD)
        LV_EIGHT(8, LV_WLOAD)
        for (int i = 16; i < 64; i += 16) {
            // Runs for i = 16, 32 and 48, which adds 48 rounds to the first 16. The constant is
            // looked up with the full index, the ring slot with the index modulo 16.
            LV_EIGHT(i, LV_W)
            LV_EIGHT(i + 8, LV_W)
        }

#undef LV_WLOAD
#undef LV_EIGHT
#undef LV_W
#undef LV_ROUND
#undef LV_s1
#undef LV_s0
#undef LV_S1
#undef LV_S0

        // Adding the block's starting state back in is part of the algorithm; without it the
        // rounds could be run backwards.
        addWorkingVariables(state, a, b, c, d, e, f, g, h);
    }
}

// The 64-bit versions differ from the 32-bit ones in every rotation count. They reuse the names,
// which is why the earlier set had to be undefined first.
#define LV_S0(x) (rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39))
#define LV_S1(x) (rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41))
#define LV_s0(x) (rotr64(x, 1) ^ rotr64(x, 8) ^ ((x) >> 7))
#define LV_s1(x) (rotr64(x, 19) ^ rotr64(x, 61) ^ ((x) >> 6))
// kw: the round's K + W. Maj(a, b, c) is ((a ^ b) & (b ^ c)) ^ b, and this
// round's a ^ b is the next round's b ^ c: ab and bc alternate between two
// variables. The sums are grouped so that the next e waits on S1(e) for one
// add only.
#define LV_ROUND(a, b, c, d, e, f, g, h, kw, bc, ab)    \
    {                                                   \
        const uint64_t hk = h + (kw);                   \
        const uint64_t ch = (e & (f ^ g)) ^ g;          \
        const uint64_t s1 = LV_S1(e);                   \
        ab = a ^ b;                                     \
        const uint64_t t2 = LV_S0(a) + ((ab & bc) ^ b); \
        d = ((d + hk) + ch) + s1;                       \
        h = ((hk + ch) + s1) + t2;                      \
    }
// p and q swap roles from round to round. Round 0 reads p and writes q, round 1 reads q and writes
// p, and round 7 writes p again, so the next group finds its b ^ c in p. An odd number of rounds
// per group would break this.
#define LV_EIGHT(i, KW)                                  \
    LV_ROUND(a, b, c, d, e, f, g, h, KW((i)), p, q);     \
    LV_ROUND(h, a, b, c, d, e, f, g, KW((i) + 1), q, p); \
    LV_ROUND(g, h, a, b, c, d, e, f, KW((i) + 2), p, q); \
    LV_ROUND(f, g, h, a, b, c, d, e, KW((i) + 3), q, p); \
    LV_ROUND(e, f, g, h, a, b, c, d, KW((i) + 4), p, q); \
    LV_ROUND(d, e, f, g, h, a, b, c, KW((i) + 5), q, p); \
    LV_ROUND(c, d, e, f, g, h, a, b, KW((i) + 6), p, q); \
    LV_ROUND(b, c, d, e, f, g, h, a, KW((i) + 7), q, p);
#define LV_ADD_STATE() addWorkingVariables(state, a, b, c, d, e, f, g, h);

__attribute__((always_inline)) inline void sha512Blocks(uint64_t* state, const unsigned char* data, size_t count) {
    for (; count; --count, data += 128) {
        uint64_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = loadBe64(data + 8 * i);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // p is the b ^ c that round 0 expects from a round before it. q needs no value, since
        // round 0 writes it before round 1 reads it.
        uint64_t p = b ^ c, q;

// Yields the constant plus the new schedule word in one value, the kw that LV_ROUND takes, and
// stores the word in the ring as it goes.
#define LV_KW(j) (kSha512K[j] + (w[(j)&15] += LV_s1(w[((j) + 14) & 15]) + w[((j) + 9) & 15] + LV_s0(w[((j) + 1) & 15])))
#define LV_KWLOAD(j) (kSha512K[j] + w[j])

        LV_EIGHT(0, LV_KWLOAD)
        LV_EIGHT(8, LV_KWLOAD)
        for (int i = 16; i < 80; i += 16) {
            // Four passes, from i = 16 to i = 64, complete the 80 rounds of SHA-512.
            LV_EIGHT(i, LV_KW)
            LV_EIGHT(i + 8, LV_KW)
        }

#undef LV_KWLOAD
#undef LV_KW
        LV_ADD_STATE()
    }
}

#undef LV_ADD_STATE
#undef LV_EIGHT
#undef LV_ROUND
#undef LV_s1
#undef LV_s0
#undef LV_S1
#undef LV_S0

}  // namespace

// Built without extra instruction sets, so this is the fallback that needs no feature check.
void lvhash::sha256CompressPortable(uint32_t* state, const unsigned char* data, size_t count) {
    sha256Blocks(state, data, count);
}

void lvhash::sha512CompressPortable(uint64_t* state, const unsigned char* data, size_t count) {
    sha512Blocks(state, data, count);
}

#ifdef LV_HAVE_X86_HASH
// The same source as the portable routine, compiled with BMI2 enabled. Call it only after a check
// for that feature, as sha256Compress does.
__attribute__((target("bmi2"))) void lvhash::sha256CompressBmi2(uint32_t* state, const unsigned char* data,
                                                                size_t count) {
    sha256Blocks(state, data, count);
}

__attribute__((target("bmi2"))) void lvhash::sha512CompressBmi2(uint64_t* state, const unsigned char* data,
                                                                size_t count) {
    sha512Blocks(state, data, count);
}
#endif

void lvhash::sha256Compress(uint32_t* state, const unsigned char* data, size_t count) {
#ifdef LV_HAVE_X86_HASH
    // Tried from the most specialised routine to the most general. The choice affects speed only:
    // each routine must turn the same state and blocks into the same result.
    if (CpuFeatures::has(CpuFeatures::kShaNi | CpuFeatures::kSse41)) {
        sha256CompressShaNi(state, data, count);
        return;
    }
    if (CpuFeatures::has(CpuFeatures::kBmi2)) {
        sha256CompressBmi2(state, data, count);
        return;
    }
#endif
    sha256CompressPortable(state, data, count);
}

void lvhash::sha512Compress(uint64_t* state, const unsigned char* data, size_t count) {
#ifdef LV_HAVE_X86_HASH
    // This test asks for everything the AVX2 test below asks for and more, so it has to come
    // first; the other way round it would never be reached.
    if (CpuFeatures::has(CpuFeatures::kAvx2 | CpuFeatures::kBmi2 | CpuFeatures::kAvx512 | CpuFeatures::kAvx512Vl)) {
        sha512CompressAvx512(state, data, count);
        return;
    }
    if (CpuFeatures::has(CpuFeatures::kAvx2 | CpuFeatures::kBmi2)) {
        sha512CompressAvx2(state, data, count);
        return;
    }
    if (CpuFeatures::has(CpuFeatures::kBmi2)) {
        sha512CompressBmi2(state, data, count);
        return;
    }
#endif
    sha512CompressPortable(state, data, count);
}

// ---- _lvSha2 ----

_lvSha2::_lvSha2(int width)
    : m_width(width == 160 || width == 224 || width == 384 || width == 512 ? width : 256), m_bitCount(0), m_block{} {
    // Reset reads m_width, which the initializer list has already set, and fills the two state
    // arrays, which the list leaves out. A width that is not supported has become 256 by now.
    Reset();
}

// Copies a message in progress, so both objects can go on separately. The number of waiting bytes
// is derived from m_bitCount, so the count and m_block only make sense together.
_lvSha2::_lvSha2(const _lvSha2& other) : LumvekObject(other), m_width(other.m_width), m_bitCount(other.m_bitCount) {
    std::memcpy(m_state32, other.m_state32, sizeof(m_state32));
    std::memcpy(m_state64, other.m_state64, sizeof(m_state64));
    std::memcpy(m_block, other.m_block, sizeof(m_block));
}

_lvSha2::~_lvSha2() {
    // Both states are wiped whatever the width, along with the block, since they can give away
    // hashed secrets.
    secureZero(m_state32, sizeof(m_state32));
    secureZero(m_state64, sizeof(m_state64));
    secureZero(m_block, sizeof(m_block));
}

_lvSha2* _lvSha2::createNewObject(int width) {
    // Stricter than the constructor, which turns an unknown width into 256. A null result
    // therefore means either a bad width or no memory.
    if (width != 160 && width != 224 && width != 256 && width != 384 && width != 512) return nullptr;
    return new (std::nothrow) _lvSha2(width);
}

_lvSha2* _lvSha2::createCopy() const { return new (std::nothrow) _lvSha2(*this); }

void _lvSha2::Reset() {
    // A count of 0 also means an empty block buffer, so old bytes in m_block need no clearing
    // here.
    m_bitCount = 0;
    std::memset(m_state32, 0, sizeof(m_state32));
    std::memset(m_state64, 0, sizeof(m_state64));
    switch (m_width) {
        case 160: std::memcpy(m_state32, kSha1Init, sizeof(kSha1Init)); break;
        case 224: std::memcpy(m_state32, kSha224Init, sizeof(kSha224Init)); break;
        case 384: std::memcpy(m_state64, kSha384Init, sizeof(kSha384Init)); break;
        case 512: std::memcpy(m_state64, kSha512Init, sizeof(kSha512Init)); break;
        // Covers 256, the only other value the constructor lets through.
        default: std::memcpy(m_state32, kSha256Init, sizeof(kSha256Init)); break;
    }
}

void _lvSha2::compress(const unsigned char* blocks, size_t count) {
    // Width 160 has to be tested first, because it would also pass the test for 256 or less.
    // SHA-224 shares the SHA-256 compression and differs in its starting values and digest length.
    if (m_width == 160)
        sha1Compress(m_state32, blocks, count);
    else if (m_width <= 256)
        sha256Compress(m_state32, blocks, count);
    else
        sha512Compress(m_state64, blocks, count);
}

void _lvSha2::AddData(const void* data, unsigned len) {
    if (!data || !len) return;
    const auto* p = static_cast<const unsigned char*>(data);
    auto compressor = [this](const unsigned char* b, size_t n) { compress(b, n); };
    // The fill of m_block is not stored but worked out from the total. After 100 bytes with
    // 64-byte blocks, m_bitCount is 800, and 800 / 8 % 64 gives 36 bytes waiting.
    unsigned buffered = static_cast<unsigned>((m_bitCount / 8) % blockLen());
    // The block length is a template argument and so must be a constant, hence the two calls.
    if (blockLen() == 128)
        mdAbsorb<128>(m_block, buffered, p, len, compressor);
    else
        mdAbsorb<64>(m_block, buffered, p, len, compressor);
    // Must follow the absorb: buffered was derived from the old total, and counting the new bytes
    // earlier would give the wrong position in m_block.
    m_bitCount += uint64_t(len) * 8;
}

// out must be non-null and have room for digestLen() bytes; the callers below that take an out
// pointer check it for null before they get here.
void _lvSha2::FinalDigest(void* out) {
    auto compressor = [this](const unsigned char* b, size_t n) { compress(b, n); };
    unsigned buffered = static_cast<unsigned>((m_bitCount / 8) % blockLen());
    auto* o = static_cast<unsigned char*>(out);
    if (blockLen() == 128) {
        mdFinish<128>(m_block, buffered, m_bitCount, true, compressor);
        // SHA-384 writes only the first 6 of its 8 state words, 48 bytes; the rest is dropped.
        for (unsigned i = 0; i < digestLen() / 8; ++i) storeBe64(o + 8 * i, m_state64[i]);
    } else {
        mdFinish<64>(m_block, buffered, m_bitCount, true, compressor);
        // Writes 5 words for SHA-1, 7 for SHA-224 and 8 for SHA-256.
        for (unsigned i = 0; i < digestLen() / 4; ++i) storeBe32(o + 4 * i, m_state32[i]);
    }
    // Leaves the object ready for another message of the same width. The tree hash depends on this
    // between leaves.
    Reset();
}

namespace {

// A null data pointer gives the digest of the empty message and still returns true; only a null
// out fails.
bool oneShot(int width, const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return false;
    _lvSha2 sha(width);
    sha.AddData(data, len);
    sha.FinalDigest(out);
    return true;
}

bool oneShotSet(int width, const _lvBufferSet& set, unsigned char* out) {
    if (!out) return false;
    _lvSha2 sha(width);
    // The ranges run through one object without being joined in memory, and the way the bytes are
    // split does not affect the digest.
    set.forEachRange([&sha](const unsigned char* p, uint32_t n) { sha.AddData(p, n); });
    sha.FinalDigest(out);
    return true;
}

bool oneShotSource(int width, _lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                   DataBuffer* copy, const char* abortError) {
    if (!out) return false;
    _lvSha2 sha(width);
    // The callback returns true because AddData cannot fail. If the source fails or the monitor
    // aborts, the function returns before anything is written to out.
    if (!absorbSource(src, kSourceChunk, pm, copy, abortError, log, [&sha](const unsigned char* p, unsigned n) {
            sha.AddData(p, n);
            return true;
        }))
        return false;
    sha.FinalDigest(out);
    return true;
}

}  // namespace

// The wrappers from here on fix the width, so out must hold 32 bytes for SHA-256, 48 for SHA-384
// and 64 for SHA-512.
bool _lvSha2::calcSha256_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(256, data, len, out);
}
bool _lvSha2::calcSha384_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(384, data, len, out);
}
bool _lvSha2::calcSha512_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    return oneShot(512, data, len, out);
}
bool _lvSha2::calcSha256(const DataBuffer& data, unsigned char* out) {
    return oneShot(256, data.getData2(), data.getSize(), out);
}
bool _lvSha2::calcSha384(const DataBuffer& data, unsigned char* out) {
    return oneShot(384, data.getData2(), data.getSize(), out);
}
bool _lvSha2::calcSha512(const DataBuffer& data, unsigned char* out) {
    return oneShot(512, data.getData2(), data.getSize(), out);
}
bool _lvSha2::calcSha256_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase&) {
    return oneShotSet(256, set, out);
}
bool _lvSha2::calcSha384_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase&) {
    return oneShotSet(384, set, out);
}
bool _lvSha2::calcSha512_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase&) {
    return oneShotSet(512, set, out);
}
bool _lvSha2::calcSha256DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                   DataBuffer* copy) {
    return oneShotSource(256, src, out, pm, log, copy, "SHA-256 aborted by application");
}
bool _lvSha2::calcSha224DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                   DataBuffer* copy) {
    return oneShotSource(224, src, out, pm, log, copy, "SHA-224 aborted by application");
}
bool _lvSha2::calcSha384DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                   DataBuffer* copy) {
    return oneShotSource(384, src, out, pm, log, copy, "SHA-384 aborted by application");
}
bool _lvSha2::calcSha512DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                   DataBuffer* copy) {
    return oneShotSource(512, src, out, pm, log, copy, "SHA-512 aborted by application");
}

// ---- Tree hash ----

bool _lvSha2::glacier_tree_hash_raw(const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return false;
    // A tree with a single leaf has that leaf's hash as its root, so short and empty input needs
    // no tree.
    if (len <= kTreeLeaf) return calcSha256_bytes(data, len, out);
    _lvSha256TreeHash tree;
    // Empty input is allowed because update ignores null data: a null pointer with a large len
    // then gives the hash of the empty message, as it does on the short path.
    return tree.update(data, len) && tree.final(out, true);
}

bool _lvSha2::glacier_tree_hashes_combine(const unsigned char* hashes, unsigned len, unsigned char* out) {
    // The input must be one or more whole 32-byte hashes, stored back to back in leaf order.
    if (!out || !hashes || len == 0 || len % 32 != 0) return false;
    unsigned count = len / 32;
    if (count == 1) {
        // A lone hash is already the root. memmove allows out to overlap hashes.
        std::memmove(out, hashes, 32);
        return true;
    }
    // The first level reads the caller's hashes; the later ones reduce the
    // scratch level in place (entry i is written after entries 2i and 2i+1
    // are read).
    unsigned char* level = new (std::nothrow) unsigned char[size_t((count + 1) / 2) * 32];
    // The scratch space needs to hold only the first reduced level, the largest one: 5 hashes
    // reduce to 3, so 96 bytes are enough.
    if (!level) return false;
    const unsigned char* src = hashes;
    while (count > 1) {
        unsigned pairs = count / 2;
        // Each parent is the SHA-256 of two neighbouring hashes, 64 bytes. The digest is written
        // only after all of its input has been absorbed, which is what lets level be both source
        // and target.
        for (unsigned i = 0; i < pairs; ++i) calcSha256_bytes(src + 64 * size_t(i), 64, level + 32 * size_t(i));
        // A last hash without a partner moves up unchanged. With 5 hashes, two pairs are hashed
        // into entries 0 and 1 and hash 4 becomes entry 2; the count then goes from 3 to 2 to 1.
        if (count & 1) std::memmove(level + 32 * size_t(pairs), src + 32 * size_t(count - 1), 32);
        count = pairs + (count & 1);
        src = level;
    }
    std::memcpy(out, level, 32);
    delete[] level;
    return true;
}

bool _lvSha2::calcGlacierTreeHashDataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                            DataBuffer* copy) {
    if (!out) return false;
    _lvSha256TreeHash tree;
    // Unlike the plain hashes, this callback can return false, namely when update finds no room
    // for another leaf hash.
    if (!absorbSource(src, _lvSha256TreeHash::kLeafSize, pm, copy, "SHA256 tree hash aborted by application", log,
                      [&tree](const unsigned char* p, unsigned n) { return tree.update(p, n); }))
        return false;
    // An empty source is an error here, whereas glacier_tree_hash_raw accepts empty input.
    if (tree.totalBytes() == 0) {
        log.LogError("The data source holds no data: a tree hash needs at least one leaf.");
        return false;
    }
    // out is non-null and the total is above zero at this point, so the one failure left is a
    // failed allocation, which the message below reports.
    if (tree.final(out, false)) return true;
    log.LogError("Out of memory for the tree hash leaves.");
    return false;
}

_lvSha256TreeHash::_lvSha256TreeHash() : m_leaf(256), m_leafFill(0), m_total(0) {}

// Cuts the input at leaf boundaries however the caller splits it. With 10 bytes free in the
// current leaf and 25 given, it takes 10, closes the leaf and starts the next one with 15. False
// means that a leaf hash could not be stored.
bool _lvSha256TreeHash::update(const unsigned char* data, unsigned len) {
    if (!data) return true;
    while (len) {
        unsigned take = kLeafSize - m_leafFill;
        if (take > len) take = len;
        m_leaf.AddData(data, take);
        m_leafFill += take;
        m_total += take;
        data += take;
        len -= take;
        if (m_leafFill == kLeafSize) {
            // Space is reserved first, then the digest is written straight into it, and only then
            // does the size grow to include it. FinalDigest also resets m_leaf for the next leaf.
            unsigned char* slot = m_leafHashes.getAppendPtr(32);
            if (!slot) return false;
            m_leaf.FinalDigest(slot);
            m_leafHashes.addToSize(32);
            m_leafFill = 0;
        }
    }
    return true;
}

bool _lvSha256TreeHash::final(unsigned char* out, bool allowEmpty) {
    if (!out) return false;
    // The caller decides whether an empty message is an error or counts as one empty leaf.
    if (m_total == 0 && !allowEmpty) return false;
    // A partial last leaf, or the single empty leaf of an empty input.
    if (m_leafFill || m_total == 0) {
        // Input that ends exactly on a leaf boundary skips this step, so two full leaves give two
        // hashes and no empty third one.
        unsigned char* slot = m_leafHashes.getAppendPtr(32);
        if (!slot) return false;
        m_leaf.FinalDigest(slot);
        m_leafHashes.addToSize(32);
        m_leafFill = 0;
    }
    // m_leafHashes and m_total are not cleared, so use a new object for each message.
    return _lvSha2::glacier_tree_hashes_combine(m_leafHashes.getData2(), m_leafHashes.getSize(), out);
}
