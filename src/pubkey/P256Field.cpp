/*
 * Tells whether both ADX and BMI2 can be used, probing ADX by cpuid once and asking CpuFeatures
 * for BMI2.
 */
#include "pubkey/P256Field.h"

#include "crypto/CpuFeatures.h"

#if defined(LV_P256_HAVE_ADX)
#include <cpuid.h>
#endif

namespace {

bool adxPresent()
{
#if defined(LV_P256_HAVE_ADX)
    unsigned eax, ebx, ecx, edx;
    // Leaf 7 holds the ADX bit, so it must exist first.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_ADX) != 0;
#else
    return false;
#endif
}

}  // namespace

bool P256Field::accelerated()
{
    static const bool present = adxPresent();
    return present && CpuFeatures::has(CpuFeatures::kBmi2);
}
