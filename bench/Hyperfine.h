// Reading the JSON results of hyperfine, for the benchmarks that time
// processes against a peer's tool in one run.
#pragma once

#include <cstdlib>
#include <string>

namespace hyperfine {

// The mean seconds of result number i (in the order of the commands).
inline double mean(const std::string& json, int i) {
    size_t at = 0;
    for (int k = 0; k <= i && at != std::string::npos; ++k) at = json.find("\"mean\":", at + 1);
    return at == std::string::npos ? 0 : std::atof(json.c_str() + at + 7);
}

}  // namespace hyperfine
