// Decoder of zip's "shrink" method: dynamic LZW with codes of 9 to 13 bits,
// a control code (256) that widens the codes or frees the leaves of the
// code tree, and reuse of freed codes. There is no encoder.
#pragma once

#include <cstdint>

class DataBuffer;

class Unshrink {
public:
    Unshrink() {}
    virtual ~Unshrink() {}

    // Appends the decoded bytes to out. False when a table cannot be had,
    // when the data is corrupt (a code that was never defined, a chain
    // that does not end, a width above 13 bits), or when the output would
    // pass CodecSink::defaultMemoryLimit.
    bool unshrink(const unsigned char* data, uint32_t length, DataBuffer& out);
};
