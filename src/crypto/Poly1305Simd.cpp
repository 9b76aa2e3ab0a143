#include "crypto/Poly1305Simd.h"

#include "crypto/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

size_t Poly1305Simd::blocks(uint32_t h[5], const uint32_t powers[kPowers][5], const unsigned char* m,
                            size_t nBlocks) {
    if (nBlocks < kMinBlocks) return 0;
    // Every processor with AVX-512 has AVX2: turning AVX2 off (as the tests
    // do) leaves the portable loop.
    if (CpuFeatures::has(CpuFeatures::kAvx512 | CpuFeatures::kAvx512Ifma | CpuFeatures::kAvx2)) {
        eightLanes(h, powers, m, nBlocks / 8);
        return nBlocks / 8 * 8;
    }
    if (CpuFeatures::has(CpuFeatures::kAvx2)) {
        fourLanes(h, powers, m, nBlocks / 4);
        return nBlocks / 4 * 4;
    }
    return 0;
}

#else

size_t Poly1305Simd::blocks(uint32_t*, const uint32_t (*)[5], const unsigned char*, size_t) { return 0; }

#endif
