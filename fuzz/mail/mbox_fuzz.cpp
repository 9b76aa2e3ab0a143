// Mailbox files from outside: the message split never depends on where
// the file was cut into pieces, and no message holds a separator line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mail/MboxReader.h"

namespace {

std::vector<std::string> split(const char* data, size_t size, size_t piece) {
    std::vector<std::string> out;
    MboxReader reader([&](const char* text, size_t n) {
        out.emplace_back(text, n);
        return true;
    });
    for (size_t at = 0; at < size; at += piece) reader.feed(data + at, piece < size - at ? piece : size - at);
    reader.finish();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const size_t piece = data[0] % 16 + 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::vector<std::string> whole = split(text, size - 1, size);
    if (split(text, size - 1, piece) != whole) __builtin_trap();
    for (const std::string& m : whole)
        if (m.find("\nFrom ") != std::string::npos) __builtin_trap();
    return 0;
}
