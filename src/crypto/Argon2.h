// Argon2d, Argon2i and Argon2id (RFC 9106, version 0x13): the memory-hard
// password hash that PuTTY's version 3 key files derive their keys with.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class _lvArgon2 {
public:
    enum Type : uint32_t { kArgon2d = 0, kArgon2i = 1, kArgon2id = 2 };

    struct Params {
        Type type = kArgon2id;
        uint32_t passes = 3;        // t, at least 1
        uint32_t memoryKiB = 4096;  // m, at least 8 per lane
        uint32_t lanes = 1;         // p, 1 to 2^24-1
        uint32_t tagLen = 32;       // T, at least 4
    };

    // Appends the tag to out. secret and ad may be null (length 0). False,
    // with a logged reason, for parameters out of range or when the memory
    // cannot be had; the work memory is wiped before it is freed.
    static bool hash(const Params& p, const void* password, uint32_t passwordLen, const void* salt, uint32_t saltLen,
                     const void* secret, uint32_t secretLen, const void* ad, uint32_t adLen, DataBuffer& out,
                     LogBase& log);
};
