/*
 * Decides which accelerated code paths may run. readFeatures turns CPUID bits into the Feature
 * mask, detected keeps that result for the life of the process, and has tests it after taking away
 * the bits in g_disabled. That mask is the one piece of state that changes, and it is shared by
 * all threads.
 */
#include "crypto/CpuFeatures.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

std::atomic<uint32_t> g_disabled{0};

uint32_t readFeatures() {
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    if (ecx & bit_SSSE3) features |= CpuFeatures::kSsse3;
    if (ecx & bit_SSE4_1) features |= CpuFeatures::kSse41;
    if (ecx & bit_SSE4_2) features |= CpuFeatures::kSse42;
    if (ecx & bit_PCLMUL) features |= CpuFeatures::kPclmul;
    if (ecx & bit_AES) features |= CpuFeatures::kAesNi;

    // AVX state must be enabled by the operating system (OSXSAVE and XCR0
    // bits 1 and 2), not just present in the processor.
    bool osAvx = false, osAvx512 = false;
    // XGETBV faults unless the system has set OSXSAVE, so this test must come before it.
    if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
        unsigned xcr0Lo, xcr0Hi;
        __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
        osAvx = (xcr0Lo & 6) == 6;
        // The opmask and both halves of the upper ZMM state too.
        osAvx512 = (xcr0Lo & 0xE6) == 0xE6;
    }
    if (osAvx) features |= CpuFeatures::kAvx;

    // Leaf 7 is read only if it exists, since a processor may answer a higher leaf with unrelated
    // data.
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf >= 7) {
        // This overwrites the leaf 1 registers, so tests on leaf 1 bits must stay above it.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        if (osAvx && (ebx & bit_AVX2)) features |= CpuFeatures::kAvx2;
        if (osAvx512 && (ebx & bit_AVX512F)) {
            features |= CpuFeatures::kAvx512;
            if (ebx & bit_AVX512IFMA) features |= CpuFeatures::kAvx512Ifma;
            if (ebx & bit_AVX512VL) features |= CpuFeatures::kAvx512Vl;
        }
        // Their 256-bit forms need the AVX state.
        if (osAvx && (ecx & (1u << 9))) features |= CpuFeatures::kVaes;
        if (osAvx && (ecx & (1u << 10))) features |= CpuFeatures::kVpclmul;
        if (ebx & bit_BMI) features |= CpuFeatures::kBmi1;
        if (ebx & bit_BMI2) features |= CpuFeatures::kBmi2;
        if (ebx & bit_SHA) features |= CpuFeatures::kShaNi;
    }
#endif
    return features;
}

}  // namespace

uint32_t CpuFeatures::detected() {
    // Initialising a function-local static is thread-safe, so concurrent first calls run CPUID
    // once.
    static const uint32_t features = readFeatures();
    return features;
}

bool CpuFeatures::has(uint32_t mask) {
    // Every requested bit must survive: with kAvx2 disabled, a request for kAvx512 | kAvx2 (0x440)
    // leaves 0x400 and fails.
    return (detected() & ~g_disabled.load(std::memory_order_relaxed) & mask) == mask;
}

// This replaces the whole disabled mask, so passing false also clears what setDisabled had set.
void CpuFeatures::setPortableOnly(bool portableOnly) { setDisabled(portableOnly ? ~0u : 0u); }

void CpuFeatures::setDisabled(uint32_t mask) { g_disabled.store(mask, std::memory_order_relaxed); }
