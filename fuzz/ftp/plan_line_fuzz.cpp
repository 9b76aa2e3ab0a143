// Upload-plan lines and listed entry names: a path and a name written with
// their commas escaped split back into exactly those two fields, and a
// name accepted as an entry of its directory can never leave it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ftp/FtpTreePaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (ftptree::isPlainEntryName(input.c_str(), unsigned(input.size()))) {
        if (input.find('/') != std::string::npos || input.find('\\') != std::string::npos ||
            input.find('\0') != std::string::npos || input == "." || input == ".." || input.empty())
            __builtin_trap();
    }
    // Plan paths hold '/' only, never '\'.
    std::string clean;
    for (char c : input)
        if (c != '\\' && c != '\r' && c != '\n') clean += c;
    const size_t cut = clean.find('\xff');
    const std::string path = clean.substr(0, cut), name = cut == std::string::npos ? "" : clean.substr(cut + 1);
    const auto fields = ftptree::splitPlanLine("p," + ftptree::escapeCommas(path) + "," + ftptree::escapeCommas(name));
    if (fields.size() != 3 || fields[0] != "p" || fields[1] != path || fields[2] != name) __builtin_trap();
    ftptree::splitPlanLine(input);
    return 0;
}
