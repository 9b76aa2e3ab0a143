// A chunked HTTP body as the poster decodes it while bytes arrive: every
// prefix decodes without fault, and a complete decode never grows past the
// cap or changes when more bytes follow.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "httpengine/HttpChunkedBody.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    LogNull log;
    const uint64_t cap = 4096;
    DataBuffer whole;
    bool complete = false;
    if (!decodeChunkedBody(data, size, cap, whole, complete, log)) return 0;
    if (whole.getSize() > cap) __builtin_trap();
    for (size_t n = 0; n < size; n += 1 + n / 4) {
        DataBuffer part;
        bool partComplete = false;
        if (!decodeChunkedBody(data, n, cap, part, partComplete, log)) __builtin_trap();
        if (partComplete && (!complete || !part.equals(whole))) __builtin_trap();
    }
    return 0;
}
