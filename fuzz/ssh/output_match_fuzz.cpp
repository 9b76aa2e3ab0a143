// Channel output as a server sends it, searched for a pattern while it
// arrives in pieces, and stripped of colour sequences. Byte 0: bit 0 case
// sensitive; byte 1: the pattern's length; byte 2: the piece size; then the
// pattern and the output. The search over the growing buffer must agree
// with a one-shot search and with the whole-text wildcard "*pattern*".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/DataBuffer.h"
#include "core/lvStr.h"
#include "ssh/SshOutputMatch.h"

namespace {

bool plainText(const uint8_t* p, size_t n, bool asciiOnly) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] == 0 || (asciiOnly && p[i] >= 0x80)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool caseSensitive = data[0] & 1;
    const size_t patternLen = data[1] < size - 3 ? data[1] : size - 3;
    const size_t piece = data[2] ? data[2] : 1;
    const uint8_t* pattern = data + 3;
    const uint8_t* out = pattern + patternLen;
    const size_t outLen = size - 3 - patternLen;

    SshOutputMatch growing(pattern, uint32_t(patternLen), caseSensitive);
    DataBuffer buf;
    bool found = false;
    for (size_t at = 0; at < outLen && !found; at += piece) {
        buf.append(out + at, unsigned(at + piece <= outLen ? piece : outLen - at));
        found = growing.search(buf);
    }
    DataBuffer whole;
    whole.append(out, unsigned(outLen));
    SshOutputMatch once(pattern, uint32_t(patternLen), caseSensitive);
    if (found != once.search(whole)) abort();

    if (plainText(pattern, patternLen, !caseSensitive) && plainText(out, outLen, !caseSensitive)) {
        const std::string text(reinterpret_cast<const char*>(out), outLen);
        const std::string wild = "*" + std::string(reinterpret_cast<const char*>(pattern), patternLen) + "*";
        if (outLen && found != wildcardMatch(text.c_str(), wild.c_str(), caseSensitive)) abort();
    }

    const unsigned before = whole.getSize();
    whole.stripTerminalColorCodes();
    if (whole.getSize() > before) abort();
    return 0;
}
