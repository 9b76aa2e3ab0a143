// The file-access and directory-tree components through their public
// wrappers, with coreutils and python3 as the references for what the
// operations leave on disk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../util/UtilTestSupport.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvFileAccessU.h"
#include "lumvek/LvString.h"

namespace fatest {

using utiltest::U;
using utiltest::utf8;

inline std::unique_ptr<LvFileAccessU> newFac() { return std::unique_ptr<LvFileAccessU>(LvFileAccessU::createNew()); }

inline std::string lastError(LvFileAccessU& f) { return utf8(f.lastErrorText()); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::string bytesOf(LvByteData& b) {
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// What a shell command prints, trailing line ends dropped.
inline std::string shellLine(const std::string& command) {
    std::string out = toolOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline bool sameFiles(const std::string& a, const std::string& b) {
    return runTool("cmp -s " + quoted(a) + " " + quoted(b)).status == 0;
}

inline long long statSize(const std::string& path) { return std::stoll("0" + shellLine("stat -c %s " + quoted(path))); }

#ifndef _WIN32
// Runs check in a child process and answers its result: the child may
// drop privileges, enter namespaces or lower limits without touching the
// test process. 255 when the child could not report.
inline int inChild(int (*check)(const std::string&), const std::string& arg) {
    const pid_t pid = fork();
    if (pid == 0) _exit(check(arg) & 0xFF);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}
#endif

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

}  // namespace fatest
