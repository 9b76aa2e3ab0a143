#include "crypto/ChaChaSimd.h"

#include "crypto/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

using GroupFn = void (*)(const uint32_t*, const uint8_t*, uint8_t*);

// Groups of width blocks while they fit and the counter does not wrap.
size_t runGroups(GroupFn group, uint32_t width, uint32_t state[16], const uint8_t* in, uint8_t* out, size_t nBlocks) {
    size_t done = 0;
    while (nBlocks - done >= width && state[12] <= 0xFFFFFFFFu - width) {
        group(state, in + 64 * done, out + 64 * done);
        state[12] += width;
        done += width;
    }
    return done;
}

}  // namespace

size_t ChaChaSimd::xorBlocks(uint32_t state[16], const uint8_t* in, uint8_t* out, size_t nBlocks) {
    if (nBlocks < 4 || !CpuFeatures::has(CpuFeatures::kSsse3)) return 0;
    size_t done = 0;
    // Every processor with AVX-512 has AVX2: turning AVX2 off (as the
    // tests do) leaves the SSSE3 form alone.
    if (CpuFeatures::has(CpuFeatures::kAvx512 | CpuFeatures::kAvx2))
        done += runGroups(sixteenBlocks, 16, state, in, out, nBlocks);
    if (CpuFeatures::has(CpuFeatures::kAvx2))
        done += runGroups(eightBlocks, 8, state, in + 64 * done, out + 64 * done, nBlocks - done);
    done += runGroups(fourBlocks, 4, state, in + 64 * done, out + 64 * done, nBlocks - done);
    return done;
}

#else

size_t ChaChaSimd::xorBlocks(uint32_t*, const uint8_t*, uint8_t*, size_t) { return 0; }

#endif
