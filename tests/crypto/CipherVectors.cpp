/*
 * Turns vector files into records and answers lookups on them. loadCipherVectors gathers fields in
 * one open record, which a blank line, a section line, a second COUNT or the end of the input
 * closes; the section lines in force are copied into it at that moment. Field names are stored in
 * upper case, so lookups must pass them that way, while section names compare without regard to
 * case. An absent field reads as empty bytes or text, so a misspelled name does not fail by
 * itself.
 */
#include "CipherVectors.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

namespace lvtest {

namespace {

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<unsigned char> CipherRecord::bytes(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end()) return {};
    const std::string& v = it->second;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return {v.begin() + 1, v.end() - 1};
    return unhex(v);
}

std::string CipherRecord::text(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

bool CipherRecord::inSection(const std::string& section) const {
    for (const std::string& s : sections)
        if (upper(s) == upper(section)) return true;
    return false;
}

int CipherRecord::sectionValue(const std::string& name) const {
    for (const std::string& s : sections) {
        size_t eq = s.find('=');
        // For "[Taglen = 96]" the '=' is at index 8, so substr(1, 7) gives "Taglen " and trimming
        // drops the space. stoi then skips the blank before 96 and stops at the ']'.
        if (s.size() > 2 && eq != std::string::npos && upper(trimmed(s.substr(1, eq - 1))) == upper(name))
            return std::stoi(s.substr(eq + 1));
    }
    return -1;
}

std::string CipherRecord::where() const { return file + " COUNT " + text("COUNT"); }

std::vector<CipherRecord> loadCipherVectors(const std::string& name) {
    std::vector<CipherRecord> records;
    std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/crypto/ciphers/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    std::vector<std::string> sections;
    bool inSections = false;
    CipherRecord current;
    auto finish = [&] {
        if (!current.fields.empty()) {
            current.file = name;
            current.sections = sections;
            records.push_back(current);
        }
        current = CipherRecord();
    };
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty()) {
            finish();
            continue;
        }
        if (line[0] == '[') {
            // The open record must be closed before the list changes, because finish copies the
            // list as it stands. Section lines that follow one another add up; the first one after
            // a data line starts a new list.
            finish();
            if (!inSections) sections.clear();
            inSections = true;
            sections.push_back(line);
            continue;
        }
        inSections = false;
        if (line == "FAIL") {
            current.fail = true;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = upper(trimmed(line.substr(0, eq)));
        // Covers files that put no blank line between records: a second COUNT closes the record
        // before its own value is stored.
        if (key == "COUNT" && current.fields.count("COUNT")) finish();
        current.fields[key] = trimmed(line.substr(eq + 1));
    }
    finish();
    EXPECT_FALSE(records.empty()) << name;
    return records;
}

}  // namespace lvtest
