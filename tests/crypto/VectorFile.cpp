/*
 * Reads "Key = value" files for the digest tests and converts between hex text and bytes.
 * readPairs flattens a file into ordered pairs, which loadVectors groups into records and
 * loadMonte sorts into a seed and checkpoints. Key names keep the case they have in the file, and
 * a file that yields nothing fails the calling test.
 */
#include "VectorFile.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lvtest {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::pair<std::string, std::string>> readPairs(const std::string& relativePath) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/crypto/" + relativePath);
    EXPECT_TRUE(in.good()) << "cannot read " << relativePath;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        pairs.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return pairs;
}

}  // namespace

std::vector<VectorRecord> loadVectors(const std::string& relativePath) {
    std::vector<VectorRecord> records;
    VectorRecord current;
    for (auto& [key, value] : readPairs(relativePath)) {
        current[key] = value;
        // MD must be the last key of a record: the copy is stored here and the map emptied, so no
        // field carries over. Pairs after the final MD are dropped.
        if (key == "MD") {
            records.push_back(current);
            current.clear();
        }
    }
    EXPECT_FALSE(records.empty()) << relativePath;
    return records;
}

std::vector<unsigned char> unhex(const std::string& hex) {
    std::vector<unsigned char> out;
    // The bound i + 1 < size leaves out a lone last digit, so "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const unsigned char* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

std::vector<unsigned char> recordMessage(const VectorRecord& r) {
    std::vector<unsigned char> msg = unhex(r.at("Msg"));
    // Len counts bits: Len = 0 with Msg = 00 turns one byte into none, and Len = 24 keeps three. A
    // record without Msg or Len makes at() throw.
    msg.resize(std::stoul(r.at("Len")) / 8);
    return msg;
}

MonteFile loadMonte(const std::string& relativePath) {
    MonteFile m;
    for (auto& [key, value] : readPairs(relativePath)) {
        if (key == "Seed") m.seed = unhex(value);
        if (key == "MD") m.checkpoints.push_back(value);
    }
    EXPECT_FALSE(m.checkpoints.empty()) << relativePath;
    return m;
}

}  // namespace lvtest
