// What the byte sources and sinks, temporary names, file hashing and the
// log's digest entries need from the crypto folder: the CRC-32 of zip and
// gzip, the Adler-32 of zlib, random bytes, and hashes. That folder sits
// above this one and registers them when the library loads; a call made without them
// fails (the checksums, which have no failure, keep their start value).
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _lvDataSource;

struct lvCryptoServices {
    // Continues a raw CRC-32 register (preset all ones, not complemented).
    uint32_t (*crc32Register)(uint32_t reg, const unsigned char* p, size_t n);
    // Continues a running Adler-32 (1 to start).
    uint32_t (*adler32)(uint32_t running, const unsigned char* p, uint32_t n);
    bool (*randomBytes)(unsigned n, unsigned char* out);
    // The digest of everything the source gives, by hash id.
    bool (*hashSource)(_lvDataSource& src, int hashId, DataBuffer& digest, ProgressMonitor* pm, LogBase& log);
    // The digest of the bytes by hash name.
    bool (*hashNamed)(const char* hashName, const void* p, unsigned n, DataBuffer& digest);
};

namespace lvcrypto {

// The services from now on; they must outlive every caller.
void registerServices(const lvCryptoServices* services);
// Null until registered.
const lvCryptoServices* services();

inline uint32_t crc32Register(uint32_t reg, const unsigned char* p, size_t n) {
    const lvCryptoServices* s = services();
    return s && p && n ? s->crc32Register(reg, p, n) : reg;
}

inline uint32_t adler32(uint32_t running, const unsigned char* p, uint32_t n) {
    const lvCryptoServices* s = services();
    return s && p && n ? s->adler32(running, p, n) : running;
}

}  // namespace lvcrypto
