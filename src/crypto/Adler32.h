// Adler-32 (RFC 1950 section 8.2), the zlib stream trailer.
#pragma once

#include <cstdint>

class Adler32 {
public:
    virtual ~Adler32() {}

    // Continues a running value (1 for a fresh checksum) over the bytes.
    static uint32_t update_adler32(uint32_t running, const unsigned char* data, uint32_t len);
    // The Adler-32 of one block; 1 for no bytes.
    static uint32_t adler32(const unsigned char* data, uint32_t len) { return update_adler32(1, data, len); }
};
