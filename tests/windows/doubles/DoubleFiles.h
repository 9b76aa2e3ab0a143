// What the test doubles read from their test: an environment value and a
// whole file of the fixture.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace doubles {

// The variable's value; empty when unset or longer than 1023 bytes.
inline std::string env(const char* name) {
    char buf[1024];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

inline bool readAll(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

}  // namespace doubles
