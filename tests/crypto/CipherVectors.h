// Reader of the cipher vector files under tests/data/crypto/ciphers: NIST
// CAVP .rsp files and the files laid out like them. A record is a run of
// "Name = value" lines ended by a blank line; it carries the "[...]" lines
// in force (such as [ENCRYPT] or [Taglen = 96]) and whether it was marked
// FAIL. Names are upper-cased; a value in double quotes is literal text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "VectorFile.h"

namespace lvtest {

struct CipherRecord {
    std::string file;
    std::vector<std::string> sections;
    std::map<std::string, std::string> fields;
    bool fail = false;

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    // The field as bytes (hex, or the text of a quoted value); empty when
    // absent.
    std::vector<unsigned char> bytes(const std::string& name) const;
    std::string text(const std::string& name) const;
    bool inSection(const std::string& section) const;
    // The number of a "[Name = n]" section line, or -1.
    int sectionValue(const std::string& name) const;
    // "file COUNT n" for failure messages.
    std::string where() const;
};

// The records of ciphers/<name>; an unreadable or empty file fails the
// calling test.
std::vector<CipherRecord> loadCipherVectors(const std::string& name);

}  // namespace lvtest
