// Hex helpers and vector-file access shared by the public-key tests.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "TestPaths.h"

namespace pktest {

using Bytes = std::vector<unsigned char>;

// Reads two digits at a time and ignores a leftover last one: "abc" gives only AB. Callers with an
// odd count put a "0" in front first. stoi throws if a pair does not start with a hex digit.
inline Bytes unhex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// A file under tests/data/pubkey, whole.
inline std::string readData(const std::string& name) {
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as
    // an empty string, and loadRecords then returns no records.
    std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/pubkey/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace pktest

namespace pktest {

using Record = std::map<std::string, std::string>;

// "Key = value" records separated by blank lines; "#" lines are skipped.
inline std::vector<Record> loadRecords(const std::string& name) {
    std::vector<Record> out;
    std::istringstream in(readData(name));
    std::string line;
    Record r;
    while (std::getline(in, line)) {
        // The file is read in binary, so a CRLF line still carries its CR. Without this, blank
        // lines would not look empty and records would run together.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            // Several blank lines in a row add no empty records.
            if (!r.empty()) out.push_back(r);
            r.clear();
            continue;
        }
        if (line[0] == '#') continue;
        const size_t eq = line.find(" = ");
        // Splits at the first " = ". A line without it is ignored, and a key repeated within a
        // record keeps its last value.
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 3);
    }
    // The last record may end with the file instead of a blank line.
    if (!r.empty()) out.push_back(r);
    return out;
}

// Left-pads hex to n bytes.
inline DataBuffer db(const std::string& h) {
    // Pads only an odd number of digits to whole bytes: "abc" becomes 0A BC.
    const Bytes b = unhex(h.size() % 2 ? "0" + h : h);
    DataBuffer d;
    d.append(b.data(), static_cast<uint32_t>(b.size()));
    return d;
}

// Adds zero bytes in front until there are n: "1ff" with n = 4 gives 00 00 01 FF. A longer value
// is returned uncut.
inline Bytes unhexPadded(const std::string& h, size_t n) {
    Bytes b = unhex(h.size() % 2 ? "0" + h : h);
    while (b.size() < n) b.insert(b.begin(), 0);
    return b;
}

}  // namespace pktest
