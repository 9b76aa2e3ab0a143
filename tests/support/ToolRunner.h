// Runs a real tool from a test and captures what it prints, and keeps test
// files in a private temporary directory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

struct ToolResult {
    int status;  // exit status, -1 when the tool could not be run or was killed
    std::string out;
};

inline ToolResult runTool(const std::string& command) {
    ToolResult r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// What a command printed, for tests that only compare output.
inline std::string toolOutput(const std::string& command) { return runTool(command).out; }

// Runs a python3 snippet (Debian's interpreter) and returns its output.
inline std::string runPython(const std::string& code) {
    std::string quoted;
    for (char c : code) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return toolOutput("/usr/bin/python3 -c '" + quoted + "'");
}

inline std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A directory made for one test and removed with everything in it.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/lvtest.XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~TempDir() {
        if (!m_path.empty()) runTool("rm -rf '" + m_path + "'");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    bool write(const std::string& name, const std::string& bytes) const {
        std::ofstream f(file(name), std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(f);
    }
    std::string read(const std::string& name) const {
        std::ifstream f(file(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
