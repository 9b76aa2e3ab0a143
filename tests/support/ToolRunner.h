// Runs a real tool from a test and captures what it prints, and keeps test
// files in a private temporary directory.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct ToolResult {
    int status;  // exit status, -1 when the tool could not be run or was killed
    std::string out;
};

#ifdef _WIN32
// Under wine the tools are the Linux programs (see lvUnixRun in
// win32/posix_shim.h).
inline ToolResult runTool(const std::string& command) {
    ToolResult r{-1, {}};
    r.status = lvUnixRun(command, r.out);
    return r;
}
#else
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
#endif

// What a command printed, for tests that only compare output.
inline std::string toolOutput(const std::string& command) { return runTool(command).out; }

// Runs the commands in one shell, one after another, each in a subshell of
// its own, and answers each one's status and output (an empty list when the
// shell did not answer for all): a tool started once in place of once per
// case, where starting is what costs (under wine every start goes through
// the Windows side).
inline std::vector<ToolResult> runTools(const std::vector<std::string>& commands) {
    static const char kEnd[] = "\n@lv-tool-end ";
    std::string script;
    for (const std::string& c : commands) script += "(\n" + c + "\n)\nprintf '\\n@lv-tool-end %d\\n' $?\n";
    const std::string out = runTool(script).out;
    std::vector<ToolResult> results;
    size_t from = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const size_t end = out.find(kEnd, from);
        if (end == std::string::npos) return {};
        const size_t code = end + sizeof kEnd - 1, eol = out.find('\n', code);
        if (eol == std::string::npos) return {};
        results.push_back({std::atoi(out.c_str() + code), out.substr(from, end - from)});
        from = eol + 1;
    }
    return results;
}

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

#ifdef _WIN32
// Names are UTF-8, which the system's narrow calls would read as ANSI: they
// go to the UTF-16 ones. Bytes that are not UTF-8 go as they are.
inline FILE* openTestFile(const std::string& path, bool forWriting) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::fopen(path.c_str(), forWriting ? "wb" : "rb");
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], n);
    return _wfopen(wide.c_str(), forWriting ? L"wb" : L"rb");
}
#endif

// A whole file's bytes; empty when it cannot be read.
inline std::string readTestFile(const std::string& path) {
    std::string out;
#ifdef _WIN32
    FILE* f = openTestFile(path, false);
#else
    FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return out;
}

// A directory made for one test and removed with everything in it.
class TempDir {
public:
    TempDir() : TempDir("/tmp") {}
    // A directory in memory where the system has one (/dev/shm), else in
    // /tmp: for the logs of a peer that syncs every line it writes
    // (tinyproxy does), which a busy disk would otherwise hold up between a
    // client's connect and the peer's answer.
    static TempDir inMemory() {
#ifdef _WIN32
        const DWORD shm = GetFileAttributesA("/dev/shm");
        const bool have = shm != INVALID_FILE_ATTRIBUTES && (shm & FILE_ATTRIBUTE_DIRECTORY);
#else
        const bool have = access("/dev/shm", W_OK | X_OK) == 0;
#endif
        return TempDir(have ? "/dev/shm" : "/tmp");
    }
    ~TempDir() {
        if (!m_path.empty()) runTool("rm -rf '" + m_path + "'");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

#ifdef _WIN32
    bool write(const std::string& name, const std::string& bytes) const {
        FILE* f = openTestFile(file(name), true);
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }
#else
    bool write(const std::string& name, const std::string& bytes) const {
        std::ofstream f(file(name), std::ios::binary);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(f);
    }
#endif
    std::string read(const std::string& name) const { return readTestFile(file(name)); }

private:
    explicit TempDir(const std::string& parent) {
#ifdef _WIN32
        // A directory the Linux tools see under the same name.
        static std::atomic<unsigned> counter{0};
        for (int i = 0; i < 100 && m_path.empty(); ++i) {
            const std::string p = parent + "/lvtest." + std::to_string(GetCurrentProcessId()) + "." +
                                  std::to_string(counter.fetch_add(1));
            if (CreateDirectoryA(p.c_str(), nullptr)) m_path = p;
        }
#else
        std::string pattern = parent + "/lvtest.XXXXXX";
        const char* made = mkdtemp(&pattern[0]);
        m_path = made ? made : "";
#endif
    }

    std::string m_path;
};
