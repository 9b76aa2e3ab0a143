/*
 * Checks the two 16-bit case conversions of CaseMapping, first on chosen code units and then on
 * all 65536 values. For the full check, two expected tables start as the identity and are
 * overwritten with the mappings read from UnicodeData.txt. The ages from DerivedAge.txt are loaded
 * first, because they decide which of those mappings are old enough to count. Both data files must
 * be installed, or the test stops.
 */
#include "text/CaseMapping.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CasePair {
    uint16_t from;
    uint16_t to;
};

TEST(CaseMapping, EdgeCases) {
    // Unchanged are the title-case 0x01C5, and the Roman numeral 0x2160 and circled letter 0x24B6,
    // which have lower-case partners but are not classed as letters. 0x1E9E came after Unicode
    // 5.0. 0x0130 maps to a plain i, so the conversion cannot always be undone.
    const CasePair lower[] = {
        {0, 0},           {'A', 'a'},       {'Z', 'z'},       {'a', 'a'},       {'@', '@'},
        {0x00A1, 0x00A1}, {0x00C0, 0x00E0}, {0x00D7, 0x00D7}, {0x00DE, 0x00FE}, {0x00DF, 0x00DF},
        {0x0130, 0x0069}, {0x0139, 0x013A}, {0x013A, 0x013A}, {0x01C5, 0x01C5}, {0x2160, 0x2160},
        {0x24B6, 0x24B6}, {0xD800, 0xD800}, {0x0410, 0x0430}, {0xFF21, 0xFF41}, {0x1E9E, 0x1E9E},
    };
    for (const CasePair& c : lower) EXPECT_EQ(CaseMapping::upperToLower(c.from), c.to) << std::hex << c.from;

    const CasePair upper[] = {
        {0, 0},           {'a', 'A'},       {'z', 'Z'},       {'A', 'A'},       {0x00FF, 0x0178},
        {0x0131, 0x0049}, {0x00B5, 0x039C}, {0x03C2, 0x03A3}, {0x017F, 0x0053}, {0x1F80, 0x1F88},
        {0x00DF, 0x00DF}, {0x00F7, 0x00F7}, {0x0139, 0x0139}, {0x0345, 0x0345}, {0x2170, 0x2170},
        {0x24D0, 0x24D0}, {0x00E0, 0x00C0}, {0x0430, 0x0410}, {0xFF41, 0xFF21},
    };
    for (const CasePair& c : upper) EXPECT_EQ(CaseMapping::lowerToUpper(c.from), c.to) << std::hex << c.from;
}

// The whole BMP against the Unicode Character Database itself (Debian's
// unicode-data), filtered to version 5.0: catches any fast path or bucket that
// disagrees with the standard.
std::map<uint32_t, int> loadAges(const std::string& path) {
    std::map<uint32_t, int> ages;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        std::string span = line.substr(0, semi);
        unsigned major = 0, minor = 0;
        if (sscanf(line.c_str() + semi + 1, " %u.%u", &major, &minor) != 2) continue;
        unsigned lo = 0, hi = 0;
        // A line names either a range or a single code point. For a single one the scan finds one
        // number, and both ends are set to it.
        if (sscanf(span.c_str(), "%x..%x", &lo, &hi) != 2) hi = lo = unsigned(std::stoul(span, nullptr, 16));
        // Versions become one comparable number, so 5.0 is 500 and 5.1 is 501.
        for (unsigned cp = lo; cp <= hi && cp <= 0xFFFF; ++cp) ages[cp] = int(major * 100 + minor);
    }
    return ages;
}

TEST(CaseMapping, WholeBmpMatchesUnicode50) {
    const std::string ucd = "/usr/share/unicode/";
    std::map<uint32_t, int> ages = loadAges(ucd + "DerivedAge.txt");
    std::ifstream data(ucd + "UnicodeData.txt");
    ASSERT_TRUE(data && !ages.empty()) << "install unicode-data";
    // A code point without an age counts as unknown. As the ages stop at 0xFFFF, this also rejects
    // partners beyond 16 bits, which the narrowing casts below would cut short.
    auto known = [&](uint32_t cp) {
        auto it = ages.find(cp);
        return it != ages.end() && it->second <= 500;
    };

    std::vector<uint16_t> toLower(0x10000), toUpper(0x10000);
    for (uint32_t u = 0; u < 0x10000; ++u) toLower[u] = toUpper[u] = uint16_t(u);
    std::string line;
    int lowerPairs = 0, upperPairs = 0;
    while (std::getline(data, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, ';');) f.push_back(field);
        // Index 13 is read below. The loop yields no piece for an empty last field, so a line
        // without a title-case mapping has exactly 14 fields.
        if (f.size() < 14) continue;
        uint32_t cp = uint32_t(std::stoul(f[0], nullptr, 16));
        if (cp > 0xFFFF || !known(cp)) continue;
        // Both the capital and its partner must be known, since a partner added later leaves the
        // capital unchanged in 5.0.
        if (f[2] == "Lu" && !f[13].empty() && known(std::stoul(f[13], nullptr, 16))) {
            toLower[cp] = uint16_t(std::stoul(f[13], nullptr, 16));
            ++lowerPairs;
        }
        if (f[2] == "Ll" && !f[12].empty() && known(std::stoul(f[12], nullptr, 16))) {
            toUpper[cp] = uint16_t(std::stoul(f[12], nullptr, 16));
            ++upperPairs;
        }
    }
    // The counts catch a misread data file, which would otherwise leave the tables close to the
    // identity.
    EXPECT_EQ(lowerPairs, 809);
    EXPECT_EQ(upperPairs, 844);
    for (uint32_t u = 0; u < 0x10000; ++u) {
        ASSERT_EQ(CaseMapping::upperToLower(uint16_t(u)), toLower[u]) << std::hex << u;
        ASSERT_EQ(CaseMapping::lowerToUpper(uint16_t(u)), toUpper[u]) << std::hex << u;
    }
}

}  // namespace
