#include "crypto/Poly1305Simd.h"

#include "crypto/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

size_t Poly1305Simd::blocks(uint32_t h[5], uint32_t powers[kPowers][5], bool& powersReady, const unsigned char* m,
                            size_t nBlocks) {
    if (nBlocks < kMinBlocks) return 0;
    // Every processor with AVX-512 has AVX2: turning AVX2 off (as the tests
    // do) leaves the portable loop.
    if (CpuFeatures::has(CpuFeatures::kAvx512 | CpuFeatures::kAvx512Ifma | CpuFeatures::kAvx2)) {
        eightLanes(h, powers[0], m, nBlocks / 8);
        return nBlocks / 8 * 8;
    }
    if (CpuFeatures::has(CpuFeatures::kAvx2)) {
        if (!powersReady) {
            // The lanes take r^1 .. r^4 and r^8 only: four products, not seven.
            for (int i = 1; i < 4; ++i) poly1305::mulMod(powers[i - 1], powers[0], powers[i]);
            poly1305::mulMod(powers[3], powers[3], powers[7]);
            powersReady = true;
        }
        fourLanes(h, powers, m, nBlocks / 4);
        return nBlocks / 4 * 4;
    }
    return 0;
}

#else

size_t Poly1305Simd::blocks(uint32_t*, uint32_t (*)[5], bool&, const unsigned char*, size_t) { return 0; }

#endif
