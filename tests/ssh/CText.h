// UTF-16 text for the C functions' arguments, and their text results read
// back as ASCII, for the tests of the C interfaces.
#pragma once

#include <cstdint>
#include <string>

namespace sshtest {

inline const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

inline std::string narrow(const uint16_t* p) {
    std::string s;
    for (; p && *p; ++p) s += char(*p);
    return s;
}

}  // namespace sshtest
