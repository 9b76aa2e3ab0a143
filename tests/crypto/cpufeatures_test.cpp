#include <gtest/gtest.h>

#include "crypto/CpuFeatures.h"

namespace {

// The path tests are only worth something if the switches really turn the
// accelerated code off.
TEST(CpuFeatures, SwitchesHideFeatures) {
    const uint32_t all = CpuFeatures::detected();
    CpuFeatures::setDisabled(CpuFeatures::kShaNi);
    EXPECT_FALSE(CpuFeatures::has(CpuFeatures::kShaNi));
    EXPECT_EQ(CpuFeatures::has(CpuFeatures::kBmi2), (all & CpuFeatures::kBmi2) != 0);
    CpuFeatures::setPortableOnly(true);
    for (uint32_t f = 1; f <= CpuFeatures::kShaNi; f <<= 1) EXPECT_FALSE(CpuFeatures::has(f)) << f;
    EXPECT_EQ(CpuFeatures::detected(), all);
    CpuFeatures::setPortableOnly(false);
    for (uint32_t f = 1; f <= CpuFeatures::kShaNi; f <<= 1) EXPECT_EQ(CpuFeatures::has(f), (all & f) != 0) << f;
    EXPECT_TRUE(CpuFeatures::has(0));
}

}  // namespace
