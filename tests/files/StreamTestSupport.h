// Streams through the public wrapper for the tests: owners, byte and text
// conversions made here independently of the library, and python3 as the
// reference for digests and charsets.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "../util/UtilTestSupport.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvStreamU.h"
#include "lumvek/LvString.h"

namespace streamtest {

using utiltest::U;
using utiltest::utf8;

using Stream = std::unique_ptr<LvStreamU>;

inline Stream newStream() { return Stream(LvStreamU::createNew()); }

inline std::string bytesOf(LvByteData& b) {
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

inline std::string lastError(LvStreamU& s) { return utf8(s.lastErrorText()); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool writeBytes(LvStreamU& s, const std::string& bytes) {
    return s.WriteBytes2(bytes.data(), static_cast<int>(bytes.size()));
}

inline bool setSourceBytes(LvStreamU& s, const std::string& bytes) {
    LvByteData b;
    b.append2(bytes.data(), bytes.size());
    return s.SetSourceBytes(b);
}

// Reads until EndOfStream (at most maxReads reads); false when a read failed.
inline bool readToEnd(LvStreamU& s, std::string& out, int maxReads = 100000) {
    for (int i = 0; i < maxReads && !s.get_EndOfStream(); ++i) {
        LvByteData b;
        if (!s.ReadBytes(b)) return false;
        out += bytesOf(b);
    }
    return s.get_EndOfStream();
}

// Deterministic bytes of every value.
inline std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// The SHA-256 of a file in hex, by python3's hashlib.
inline std::string pythonSha256(const std::string& path) {
    std::string out =
        runPython("import hashlib; print(hashlib.sha256(open(\"" + path + "\", \"rb\").read()).hexdigest())");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline long long msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace streamtest
