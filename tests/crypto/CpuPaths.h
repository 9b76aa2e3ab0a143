// Runs a test on each code path the processor offers: everything enabled,
// the SHA extensions off, AVX-512 off with them (the AVX2 forms), AVX2 off
// as well (the BMI2 and other in-between forms), and the portable code
// forced, so that every path sees the same vectors. The big-number paths have a set of their own, and the
// vector-width set steps down from AVX-512 through AVX2 to the portable code.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "crypto/CpuFeatures.h"

namespace lvtest {

class EveryPath : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { CpuFeatures::setDisabled(GetParam()); }
    void TearDown() override { CpuFeatures::setDisabled(0); }
};

inline std::string pathName(const ::testing::TestParamInfo<uint32_t>& info) {
    if (info.param == 0) return "Accelerated";
    if (info.param == ~0u) return "Portable";
    if (info.param == CpuFeatures::kAvx512Ifma) return "NoIfma";
    if (info.param == (CpuFeatures::kShaNi | CpuFeatures::kAvx512)) return "NoShaNiNoAvx512";
    if (info.param & CpuFeatures::kAvx2) return "NoShaNiNoAvx2";
    return "NoShaNi";
}

#define LV_EVERY_PATH(suite)                                                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                                      \
        Paths, suite,                                                                                              \
        ::testing::Values(0u, uint32_t(CpuFeatures::kShaNi), uint32_t(CpuFeatures::kShaNi | CpuFeatures::kAvx512), \
                          uint32_t(CpuFeatures::kShaNi | CpuFeatures::kAvx2), ~0u),                                \
        ::lvtest::pathName)

// The big-number paths: the 52-bit multiply-add kernels, the 64-bit
// assembly without them, and the portable code.
#define LV_BIGNUM_PATHS(suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::Values(0u, uint32_t(CpuFeatures::kAvx512Ifma), ~0u), \
                             ::lvtest::pathName)

// Everything, AVX-512 off (the AVX2 forms), AVX2 off, the portable code.
constexpr uint32_t kWidthPaths[] = {0u, uint32_t(CpuFeatures::kAvx512), uint32_t(CpuFeatures::kAvx2), ~0u};

inline std::string widthPathName(const ::testing::TestParamInfo<uint32_t>& info) {
    switch (info.param) {
        case 0: return "Accelerated";
        case CpuFeatures::kAvx512: return "NoAvx512";
        case CpuFeatures::kAvx2: return "NoAvx2";
        default: return "Portable";
    }
}

#define LV_WIDTH_PATHS(suite) \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::ValuesIn(::lvtest::kWidthPaths), ::lvtest::widthPathName)

}  // namespace lvtest
