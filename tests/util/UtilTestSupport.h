// UTF-16 in and out of the public interface, converted here independently of
// the library, and python3 run as the reference for encodings, charsets,
// integers and digests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace utiltest {

// UTF-8 to UTF-16 (machine order), held for the length of a call.
class U {
public:
    explicit U(const std::string& utf8) {
        for (size_t i = 0; i < utf8.size();) {
            const unsigned char b = static_cast<unsigned char>(utf8[i]);
            const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
            for (int k = 1; k < len && i + k < utf8.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += len;
            if (c >= 0x10000) {
                c -= 0x10000;
                m_units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
                m_units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                m_units.push_back(static_cast<uint16_t>(c));
            }
        }
        m_units.push_back(0);
    }
    operator const uint16_t*() const { return m_units.data(); }

private:
    std::vector<uint16_t> m_units;
};

// UTF-16 (machine order) to UTF-8; null gives "<null>".
inline std::string utf8(const uint16_t* s) {
    if (!s) return "<null>";
    std::string out;
    for (; *s; ++s) {
        uint32_t c = *s;
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// toHex and fromHex of strings come from ToolRunner.h.
using ::fromHex;
using ::toHex;

inline std::string toHex(const unsigned char* p, size_t n) {
    return toHex(std::string(reinterpret_cast<const char*>(p), n));
}

// Runs a python3 script that reads one request per input line and prints
// one answer per line; the answers in order, empty when python3 failed.
inline std::vector<std::string> pythonLines(const std::string& script, const std::vector<std::string>& requests) {
    TempDir dir;
    std::string input;
    for (const std::string& r : requests) input += r + "\n";
    if (!dir.ok() || !dir.write("ref.py", script) || !dir.write("in.txt", input)) return {};
    const ToolResult r = runTool("/usr/bin/python3 '" + dir.file("ref.py") + "' < '" + dir.file("in.txt") + "'");
    std::vector<std::string> lines;
    if (r.status != 0) return lines;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        if (end == std::string::npos) end = r.out.size();
        lines.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

}  // namespace utiltest
