// Reference conversions for the text tests, made by tools outside the
// library: python3's codecs and iconv(1), run by the test on the same bytes.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace lvtest {

// Runs a shell command with input on its standard input; out gets what it
// wrote to standard output. False when it cannot run or exits non-zero.
inline bool runTool(const std::string& command, const std::string& input, std::string& out) {
    out.clear();
#ifdef _WIN32
    // The Linux tool reads the input from a file of /tmp (see ToolRunner.h).
    TempDir dir;
    if (!dir.ok() || !dir.write("input", input)) return false;
    const ToolResult r = ::runTool(command + " < '" + dir.file("input") + "'");
    out = r.out;
    return r.status == 0;
#else
    char path[] = "/tmp/lvtest-input-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool written = write(fd, input.data(), input.size()) == (ssize_t)input.size();
    close(fd);
    bool ok = false;
    if (written) {
        std::string full = command + " < " + path;
        if (FILE* p = popen(full.c_str(), "r")) {
            char buf[65536];
            size_t got;
            while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
            ok = pclose(p) == 0;
        }
    }
    unlink(path);
    return ok;
#endif
}

// Runs a python3 script (Debian's interpreter) with input on its standard
// input; each line it prints is hex, returned decoded, in order. Empty when
// python3 could not run or failed.
inline std::vector<std::string> pythonHexLines(const std::string& script, const std::string& input) {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::string out;
    std::vector<std::string> results;
    if (!runTool("/usr/bin/python3 -c '" + quoted + "'", input, out)) return results;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        results.push_back(fromHex(out.substr(pos, end - pos)));
        pos = end + 1;
    }
    return results;
}

// One decode-then-encode through python3's codecs: bytes read with
// sourceCodec under the decode error handler, then written with targetCodec
// under targetErrors. Besides python's own handlers the script knows
// "lv_entity" (&#x + upper-case hex of the bad bytes + ;), "lv_latin1" (each
// bad byte as U+00XX), "lv_question" ("?") and "lv_as_cp1252" (the bad bytes
// read as Windows-1252). Python's UTF-8 decoder hands its handlers the
// maximal ill-formed subparts of the Unicode Standard, one call each.
struct PythonTranscode {
    std::string sourceCodec;
    std::string errors;
    std::string targetCodec;
    std::string bytes;
    std::string targetErrors = "surrogatepass";
};

using ::fromHex;
using ::toHex;

// The results in request order; empty when python3 could not run.
inline std::vector<std::string> pythonTranscode(const std::vector<PythonTranscode>& requests) {
    static const char kScript[] =
        "import sys, codecs\n"
        "codecs.register_error('lv_entity', lambda e: ('&#x' + "
        "e.object[e.start:e.end].hex().upper() + ';', e.end))\n"
        "codecs.register_error('lv_latin1', lambda e: (''.join(map(chr, "
        "e.object[e.start:e.end])), e.end))\n"
        "codecs.register_error('lv_question', lambda e: ('?', e.end))\n"
        "codecs.register_error('lv_as_cp1252', lambda e: (e.object[e.start:e.end]"
        ".decode('cp1252', 'ignore'), e.end))\n"
        "for line in sys.stdin:\n"
        "    f = line.split()\n"
        "    data = bytes.fromhex(f[4]) if len(f) > 4 else b''\n"
        "    print(data.decode(f[0], f[1]).encode(f[2], f[3]).hex())\n";
    std::string input;
    for (const PythonTranscode& r : requests)
        input +=
            r.sourceCodec + " " + r.errors + " " + r.targetCodec + " " + r.targetErrors + " " + toHex(r.bytes) + "\n";
    return pythonHexLines(kScript, input);
}

}  // namespace lvtest
