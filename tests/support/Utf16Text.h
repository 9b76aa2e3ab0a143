// UTF-16 text for the public interfaces, made from UTF-8, and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/XString.h"

namespace lvtest {

// UTF-16 of UTF-8 text, NUL-terminated.
class U16 {
public:
    explicit U16(const std::string& utf8) {
        XString x;
        x.setFromUtf8N(utf8.data(), int(utf8.size()));
        const uint16_t* p = x.getUtf16i_xe();
        while (*p) m_units.push_back(*p++);
        m_units.push_back(0);
    }
    const uint16_t* get() const { return m_units.data(); }
    operator const uint16_t*() const { return get(); }

private:
    std::vector<uint16_t> m_units;
};

// The UTF-8 of NUL-terminated UTF-16 text; "" for null.
inline std::string utf8(const uint16_t* p) {
    if (!p) return "";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

}  // namespace lvtest
