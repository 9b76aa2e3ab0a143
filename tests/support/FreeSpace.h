// Tests that move gigabytes first check that the disks hold them: a full
// disk would fail them for a reason that is not the code's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lvtest {

inline int64_t freeBytes(const std::string& dir) {
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(dir, failed);
    if (failed) return -1;
    return static_cast<int64_t>(space.available);
}

// A skip reason when dir has less than bytes free, else empty.
inline std::string lackOfSpace(const std::string& dir, int64_t bytes) {
    const int64_t free = freeBytes(dir);
    if (free >= bytes) return {};
    return dir + " has " + std::to_string(free >> 20) + " MiB free, the test needs " + std::to_string(bytes >> 20) +
           " MiB";
}

}  // namespace lvtest
