// Runs an inflate test through each decode loop: the one compiled for BMI2
// (where the processor has it) and the portable one, which must decode
// alike. The loop is chosen when an inflater is made, so each test makes
// its inflaters after SetUp.
#pragma once

#include <string>

#include "../crypto/CpuPaths.h"

#define LV_BOTH_DECODE_LOOPS(suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(Loops, suite, ::testing::Values(0u, uint32_t(CpuFeatures::kBmi2)), \
                             [](const ::testing::TestParamInfo<uint32_t>& info) {               \
                                 return std::string(info.param ? "Portable" : "Detected");      \
                             })
