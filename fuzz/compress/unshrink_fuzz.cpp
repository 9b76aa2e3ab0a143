// The shrink decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "compress/Unshrink.h"
#include "core/DataBuffer.h"

// Decodes the input once, from memory into memory, and drops the result, since a refusal is
// normal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    DataBuffer out;
    Unshrink().unshrink(data, static_cast<uint32_t>(size), out);
    return 0;
}
