#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Every page of [p, p + n) reads zero, and its first and last bytes take
// writes: a trim that cut into the range faults here.
void expectZeroedAndWritable(unsigned char* p, size_t n) {
    for (size_t at = 0; at < n; at += 4096) ASSERT_EQ(p[at], 0) << "page at " << at;
    ASSERT_EQ(p[n - 1], 0);
    memset(p, 0xA5, 64);
    memset(p + n - 64, 0x5A, 64);
    EXPECT_EQ(p[0], 0xA5);
    EXPECT_EQ(p[n - 1], 0x5A);
}

}  // namespace

TEST(PageMemory, LargePagesComeAlignedZeroedAndWhole) {
    for (size_t pages : {1u, 3u}) {
        const size_t n = pages * lvpages::kHugePage;
        auto* p = static_cast<unsigned char*>(lvpages::mapHuge(n));
        ASSERT_NE(p, nullptr) << pages;
#ifndef _WIN32
        // The start a large page needs; the system maps none elsewhere.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % lvpages::kHugePage, 0u) << pages;
#endif
        expectZeroedAndWritable(p, n);
        lvpages::unmap(p, n);
    }
}
