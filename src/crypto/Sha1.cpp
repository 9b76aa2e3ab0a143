/*
 * Computes SHA-1 digests, either piece by piece through an object or in one call. Message bytes go
 * from process through mdAbsorb into sha1Compress, which picks a block routine by CPU and updates
 * the five chaining words in m_h. The order of calls is initialize, then process as often as
 * needed, then finalize, which pads and writes the result. The one-shot functions run that same
 * sequence on a local object, so they share no state between calls.
 */
#include "crypto/Sha1.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_lvBufferSet.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashCompress.h"
#include "crypto/HashSource.h"
#include "crypto/MdBlock.h"

using namespace lvhash;

namespace {

constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

}  // namespace

// The schedule keeps 16 words in a ring; every round is written out.
void lvhash::sha1CompressPortable(uint32_t* state, const unsigned char* data, size_t count) {
    for (; count; --count, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = loadBe32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Word t is built from words t-3, t-8, t-14 and t-16, which in the ring are slots t+13, t+8, t+2
// and t, modulo 16. For t = 16 that reads slots 13, 8, 2 and 0 and overwrites slot 0, whose old
// word no later round needs. Each use stores a word, so the rounds must run in ascending order.
#define LV_SHA1_W(i) (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Only e and b change; the next round gets the same variables shifted by one place, which saves
// moving five values.
#define LV_SHA1_STEP(f, k, a, b, c, d, e, wi) \
    e += rotl32(a, 5) + (f) + (k) + (wi);     \
    b = rotl32(b, 30);
// Takes the bit of c where b is 1 and the bit of d where b is 0.
#define LV_F1(b, c, d) (((c) ^ (d)) & (b)) ^ (d)
#define LV_F2(b, c, d) (b) ^ (c) ^ (d)
#define LV_F3(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))
#define LV_R0(a, b, c, d, e, i) LV_SHA1_STEP(LV_F1(b, c, d), 0x5A827999u, a, b, c, d, e, w[i])
#define LV_R1(a, b, c, d, e, i) LV_SHA1_STEP(LV_F1(b, c, d), 0x5A827999u, a, b, c, d, e, LV_SHA1_W(i))
#define LV_R2(a, b, c, d, e, i) LV_SHA1_STEP(LV_F2(b, c, d), 0x6ED9EBA1u, a, b, c, d, e, LV_SHA1_W(i))
#define LV_R3(a, b, c, d, e, i) LV_SHA1_STEP(LV_F3(b, c, d), 0x8F1BBCDCu, a, b, c, d, e, LV_SHA1_W(i))
#define LV_R4(a, b, c, d, e, i) LV_SHA1_STEP(LV_F2(b, c, d), 0xCA62C1D6u, a, b, c, d, e, LV_SHA1_W(i))
// Five rounds bring the names full circle. The 80 rounds are 16 such groups, so a to e line up
// with state[0] to state[4] at the end.
#define LV_FIVE(R, i)          \
    R(a, b, c, d, e, (i));     \
    R(e, a, b, c, d, (i) + 1); \
    R(d, e, a, b, c, (i) + 2); \
    R(c, d, e, a, b, (i) + 3); \
    R(b, c, d, e, a, (i) + 4);

        // clang-format off
        LV_FIVE(LV_R0, 0) LV_FIVE(LV_R0, 5) LV_FIVE(LV_R0, 10)
        LV_R0(a, b, c, d, e, 15) LV_R1(e, a, b, c, d, 16) LV_R1(d, e, a, b, c, 17)
        LV_R1(c, d, e, a, b, 18) LV_R1(b, c, d, e, a, 19)
        LV_FIVE(LV_R2, 20) LV_FIVE(LV_R2, 25) LV_FIVE(LV_R2, 30) LV_FIVE(LV_R2, 35)
        LV_FIVE(LV_R3, 40) LV_FIVE(LV_R3, 45) LV_FIVE(LV_R3, 50) LV_FIVE(LV_R3, 55)
        LV_FIVE(LV_R4, 60) LV_FIVE(LV_R4, 65) LV_FIVE(LV_R4, 70) LV_FIVE(LV_R4, 75)

#undef LV_FIVE
#undef LV_R4
#undef LV_R3
#undef LV_R2
#undef LV_R1
#undef LV_R0
#undef LV_F3
#undef LV_F2
#undef LV_F1
#undef LV_SHA1_STEP
#undef LV_SHA1_W

        state[0] += a;
        // clang-format on
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

void lvhash::sha1Compress(uint32_t* state, const unsigned char* data, size_t count) {
#ifdef LV_HAVE_X86_HASH
    // The SHA-NI routine also uses SSE4.1 instructions, so both features are required; a CPU
    // lacking either would stop on an illegal instruction.
    if (CpuFeatures::has(CpuFeatures::kShaNi | CpuFeatures::kSse41)) {
        sha1CompressShaNi(state, data, count);
        return;
    }
#endif
    sha1CompressPortable(state, data, count);
}

_lvSha1::_lvSha1() : m_bitCount(0), m_h{0, 0, 0, 0, 0}, m_buffered(0), m_block{} {}

_lvSha1::~_lvSha1() {
    secureZero(m_h, sizeof(m_h));
    secureZero(m_block, sizeof(m_block));
}

_lvSha1* _lvSha1::createNewObject() { return new (std::nothrow) _lvSha1(); }

void _lvSha1::initialize() {
    std::memcpy(m_h, kSha1Init, sizeof(m_h));
    m_bitCount = 0;
    m_buffered = 0;
}

void _lvSha1::process(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    // The cast comes before the multiplication: a len of 0x20000000 times 8 is 2^32, which would
    // wrap to 0 in 32 bits.
    m_bitCount += uint64_t(len) * 8;
    mdAbsorb<kBlockLen>(m_block, m_buffered, data, len,
                        [this](const unsigned char* p, size_t n) { sha1Compress(m_h, p, n); });
}

void _lvSha1::finish() {
    mdFinish<kBlockLen>(m_block, m_buffered, m_bitCount, true,
                        [this](const unsigned char* p, size_t n) { sha1Compress(m_h, p, n); });
    // m_h still holds the final chaining value, which finalize reads next. Data processed before
    // another initialize would continue from it.
    m_buffered = 0;
}

void _lvSha1::finalize(unsigned char* out) { finalize(out, false); }

void _lvSha1::finalize(unsigned char* out, bool fold) {
    if (!out) return;
    finish();
    if (!fold) {
        for (int i = 0; i < 5; ++i) storeBe32(out + 4 * i, m_h[i]);
        return;
    }
    // RFC 2289 appendix A: the two folded words go out least significant
    // byte first.
    m_h[0] ^= m_h[2] ^ m_h[4];
    // Words 0, 2 and 4 fold into the first word, 1 and 3 into the second. This happens in place,
    // so m_h no longer holds the plain digest.
    m_h[1] ^= m_h[3];
    storeLe32(out, m_h[0]);
    storeLe32(out + 4, m_h[1]);
}

void _lvSha1::copyFrom(const _lvSha1& other) {
    // memcpy must not be given overlapping ranges, which a self-copy would do.
    if (&other == this) return;
    m_bitCount = other.m_bitCount;
    std::memcpy(m_h, other.m_h, sizeof(m_h));
    m_buffered = other.m_buffered;
    std::memcpy(m_block, other.m_block, sizeof(m_block));
}

void _lvSha1::sha1_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return;
    _lvSha1 sha;
    sha.initialize();
    sha.process(data, len);
    sha.finalize(out);
}

void _lvSha1::sha1_db(const DataBuffer& data, unsigned char* out) { sha1_bytes(data.getData2(), data.getSize(), out); }

bool _lvSha1::sha1_db(const DataBuffer& data, DataBuffer& out) {
    unsigned char digest[kDigestLen];
    sha1_bytes(data.getData2(), data.getSize(), digest);
    // The hash is complete before out changes, so out may be the same buffer as data.
    return out.append(digest, kDigestLen);
}

void _lvSha1::sha1_sb(const StringBuffer& text, unsigned char* out) {
    sha1_bytes(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

void _lvSha1::sha1_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase&) {
    if (!out) return;
    _lvSha1 sha;
    sha.initialize();
    set.forEachRange([&sha](const unsigned char* p, uint32_t n) { sha.process(p, n); });
    sha.finalize(out);
}

bool _lvSha1::digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                               DataBuffer* copy) {
    if (!out) return false;
    _lvSha1 sha;
    sha.initialize();
    if (!absorbSource(src, kSourceChunk, pm, copy, "Digest SHA1 aborted by application", log,
                      [&sha](const unsigned char* p, unsigned n) {
                          sha.process(p, n);
                          return true;
                      }))
        return false;
    // Reached only once the whole source is absorbed, so a failed call leaves out untouched.
    sha.finalize(out);
    return true;
}
