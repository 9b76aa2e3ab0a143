// The base64 decoder against a symbol-at-a-time reading of the same text
// (skip what is not in the alphabet, stop at '=' or NUL), so the group path
// and its fall-back must agree wherever white space and odd bytes fall; and
// the encoders must decode back to their input.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/ContentCoding.h"

namespace {

std::string reference(const char* text, size_t n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    unsigned pending = 0;
    for (size_t i = 0; i < n && text[i] != '=' && text[i] != 0; ++i) {
        const char* at = text[i] ? std::strchr(kAlphabet, text[i]) : nullptr;
        if (!at) continue;
        acc = (acc << 6) | uint32_t(at - kAlphabet);
        if (++pending == 4) {
            out += char(acc >> 16);
            out += char(acc >> 8);
            out += char(acc);
            acc = 0;
            pending = 0;
        }
    }
    if (pending == 2) out += char(acc >> 4);
    if (pending == 3) {
        out += char(acc >> 10);
        out += char(acc >> 2);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(text, unsigned(size), decoded)) __builtin_trap();
    const std::string expect = reference(text, size);
    if (decoded.getSize() != expect.size() || (size && std::memcmp(decoded.getData2(), expect.data(), expect.size())))
        __builtin_trap();

    StringBuffer line;
    ContentCoding lines;
    StringBuffer wrapped;
    if (!ContentCoding::encodeBase64_noCrLf(data, unsigned(size), line) ||
        !lines.encodeBase64(data, unsigned(size), wrapped))
        __builtin_trap();
    for (const StringBuffer* sb : {&line, &wrapped}) {
        DataBuffer back;
        ContentCoding::decodeBase64ToDb(sb->getString(), sb->getSize(), back);
        if (back.getSize() != size || (size && std::memcmp(back.getData2(), data, size))) __builtin_trap();
    }
    return 0;
}
