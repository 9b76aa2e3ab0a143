// OpenSC's pass-through module pkcs11-spy in front of the software token:
// every call a test's token module receives, logged to a file.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/LeakCheck.h"
#include "TokenFixture.h"

namespace tokentest {

// The first of the paths this process can load; empty when none.
inline std::string loadable(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (void* h = dlopen(p, RTLD_NOW)) {
            dlclose(h);
            return p;
        }
    }
    return {};
}

inline std::string spyModule() {
    return loadable({"/usr/lib/x86_64-linux-gnu/pkcs11-spy.so", "/usr/lib/i386-linux-gnu/pkcs11-spy.so"});
}

// The module calls of a pkcs11-spy log, in order.
inline std::vector<std::string> spyCalls(const std::string& logText) {
    std::vector<std::string> calls;
    static const std::regex line(R"(^[0-9]+: (C_\w+)$)");
    std::istringstream in(logText);
    std::string s;
    std::smatch m;
    while (std::getline(in, s))
        if (std::regex_match(s, m, line)) calls.push_back(m[1]);
    return calls;
}

inline size_t count(const std::vector<std::string>& calls, const char* name) {
    size_t n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
}

// pkcs11-spy in front of the software token, logging to a file of dir.
// The spy keeps blocks it never frees once unloaded; they are not ours to
// report.
struct Spy {
#ifdef LV_LEAK_CHECK
    __lsan::ScopedDisabler spyLeaks;
#endif
    std::string module;
    std::string logFile;
    std::string read() const {
        std::ifstream in(logFile);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Starts a fresh log: the spy opens its file at each load.
    void clear() const { unlink(logFile.c_str()); }
};

}  // namespace tokentest

#define REQUIRE_SPY(spy)                                                           \
    REQUIRE_TOKEN();                                                               \
    tokentest::Spy spy;                                                            \
    spy.module = tokentest::spyModule();                                           \
    spy.logFile = tokentest::token().dir.file("spy.log");                          \
    if (spy.module.empty()) GTEST_SKIP() << "no pkcs11-spy for this architecture"; \
    setenv("PKCS11SPY", tokentest::token().module.c_str(), 1);                     \
    setenv("PKCS11SPY_OUTPUT", spy.logFile.c_str(), 1);                            \
    spy.clear()
