// For the tests that run some of their cases again in a wine process of
// their own (in a namespace, or with an environment the running process
// cannot get): the program's path as Linux sees it, the environment, and
// the inner run's output as a failure message.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace lvtest {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// wine's Z: drive is the root.
inline std::string unixPathOfProgram() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    if (p.size() < 3 || (p[0] != 'Z' && p[0] != 'z') || p[1] != ':') return "";
    p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Without the skip marks that would make CTest count the outer test as
// skipped.
inline std::string innerOutput(std::string out) {
    for (size_t at; (at = out.find("[  SKIPPED ]")) != std::string::npos;) out.replace(at, 12, "(skipped)");
    return out;
}

}  // namespace lvtest
