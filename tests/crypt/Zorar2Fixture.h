// Helpers of the crypto component's tests: UTF-16 arguments, byte buffers as
// std::string, and the component's text results as UTF-8.
#pragma once

#include <string>

#include "core/XString.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvZorar2U.h"
#include "../support/ToolRunner.h"

namespace zorar2test {

class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

inline std::string str(LvByteData& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

inline void setBytes(LvByteData& b, const std::string& s) {
    b.clear();
    b.append2(s.data(), s.size());
}

inline std::string str(LvString& s) { return s.getUtf8(); }

inline std::string err(LvZorar2U& z) {
    LvString s;
    z.LastErrorText(s);
    return s.getUtf8();
}

// A component set up for one cipher, mode and key, all given in hex.
inline void configure(LvZorar2U& c, const char* alg, const char* mode, const std::string& keyHex,
                      const std::string& ivHex) {
    c.put_CryptAlgorithm(U(alg));
    c.put_CipherMode(U(mode));
    c.SetEncodedKey(U(keyHex), U("hex"));
    if (!ivHex.empty()) c.SetEncodedIV(U(ivHex), U("hex"));
}

}  // namespace zorar2test
