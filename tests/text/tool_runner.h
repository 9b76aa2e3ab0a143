// Runs a shell command (python3, coreutils) for the tests and returns what it
// printed; the tests compare the library with those tools on the same input.
#pragma once

#include <cstdio>
#include <string>

inline std::string runTool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// Runs a python3 snippet (Debian's interpreter) and returns its output.
inline std::string runPython(const std::string& code)
{
    std::string quoted;
    for (char c : code)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return runTool("/usr/bin/python3 -c '" + quoted + "'");
}

inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
