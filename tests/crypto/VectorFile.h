// Reader of the "Key = value" vector files under tests/data/crypto: NIST
// CAVP .rsp files and the files laid out like them. A record ends at its
// "MD" line; "#" comments and "[...]" section lines are skipped.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lvtest {

using VectorRecord = std::map<std::string, std::string>;

// The records of a file under tests/data/crypto; an unreadable file fails
// the calling test and gives no records.
std::vector<VectorRecord> loadVectors(const std::string& relativePath);

// Hex text to bytes.
std::vector<unsigned char> unhex(const std::string& hex);
std::string toHex(const unsigned char* data, size_t n);

// The message of a record: Msg cut to Len bits (NIST writes "00" for the
// empty message).
std::vector<unsigned char> recordMessage(const VectorRecord& r);

// A Monte Carlo file: its seed and its checkpoint digests in order.
struct MonteFile {
    std::vector<unsigned char> seed;
    std::vector<std::string> checkpoints;
};
MonteFile loadMonte(const std::string& relativePath);

// n bytes of the pattern the generated vector files use: byte i is i * 7 + 3.
inline std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}

}  // namespace lvtest
