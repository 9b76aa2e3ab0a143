// Processor features that select the accelerated code paths.
//
// The features are read once with CPUID; every accelerated algorithm asks
// here before each call, so the portable code runs on processors without
// them. setPortableOnly forces the portable paths, which lets the tests run
// the same vectors through both; setDisabled turns off single features, so
// that the paths between the fastest and the portable one are tested too.
#pragma once

#include <cstdint>

class CpuFeatures {
public:
    enum Feature : uint32_t {
        kSsse3 = 1u << 0,
        kSse41 = 1u << 1,
        kSse42 = 1u << 2,
        kPclmul = 1u << 3,
        kAesNi = 1u << 4,
        kAvx = 1u << 5,
        kAvx2 = 1u << 6,
        kBmi2 = 1u << 7,
        kShaNi = 1u << 8,
        kBmi1 = 1u << 9,
        kAvx512 = 1u << 10,      // AVX-512 Foundation, with the ZMM state enabled
        kAvx512Ifma = 1u << 11,  // 52-bit integer multiply-add (with kAvx512)
        kVaes = 1u << 12,        // AES on 256-bit vectors (with kAvx)
        kVpclmul = 1u << 13,     // carry-less multiply on 256-bit vectors (with kAvx)
        kAvx512Vl = 1u << 14,    // AVX-512 instructions on 128- and 256-bit vectors (with kAvx512)
    };

    // True when the processor has every feature in the mask and none of them
    // is disabled.
    static bool has(uint32_t mask);
    // The features the processor reports (not affected by setPortableOnly).
    static uint32_t detected();
    // Forces (true) or releases (false) the portable code paths, process-wide.
    static void setPortableOnly(bool portableOnly);
    // Treats the features in the mask as absent, process-wide (0 restores all).
    static void setDisabled(uint32_t mask);
};
