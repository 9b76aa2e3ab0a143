/*
 * Runs GHASH over whole 16-byte blocks with PCLMULQDQ on x86 and reports itself unavailable
 * elsewhere. The running value x is reflected on entry, kept reflected across groups of up to
 * eight blocks, and put back in byte order at the end.
 */
#include "crypto/CpuFeatures.h"
#include "crypto/GcmCore.h"
#include "crypto/GhashClmulInline.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

LV_TARGET_CLMUL void absorbClmul(const GhashKey& key, uint8_t x[16], const uint8_t* blocks, size_t n) {
    const __m128i* powers = reinterpret_cast<const __m128i*>(key.m_powers);
    const __m128i* folded = reinterpret_cast<const __m128i*>(key.m_folded);
    __m128i acc = ghashx86::reverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
    __m128i group[8];
    while (n) {
        int count = n < 8 ? int(n) : 8;
        for (int j = 0; j < count; ++j)
            group[j] = ghashx86::reverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j)));
        // One reduction is paid per group, so 19 blocks go as 8, 8 and 3. The accumulator enters
        // each group with its first block, which makes the order of the groups matter.
        acc = ghashx86::absorbGroup(acc, group, count, powers, folded);
        blocks += 16 * count;
        n -= size_t(count);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), ghashx86::reverseBytes(acc));
}

}  // namespace

bool GhashClmul::available() { return CpuFeatures::has(CpuFeatures::kPclmul | CpuFeatures::kSse41); }

void GhashClmul::absorb(const GhashKey& key, uint8_t x[16], const uint8_t* blocks, size_t n) {
    absorbClmul(key, x, blocks, n);
}

#else

bool GhashClmul::available() { return false; }

// Never reached: available() is false on this processor.
void GhashClmul::absorb(const GhashKey&, uint8_t*, const uint8_t*, size_t) {}

#endif
