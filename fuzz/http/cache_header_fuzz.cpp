// A cache entry file as another process (or anyone with write access to a
// cache root) may leave it: loading it through the entry-file readers never
// faults, and a header that parses keeps its ETag inside the header.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "http/CacheEntryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    static const std::string path = "/tmp/lv_fuzz_cache_" + std::to_string(getpid()) + ".dat";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    LogNull log;
    DataBuffer header, body, headerOnly;
    double expiry = 0;
    StringBuffer etag;
    if (DataBufferFile::loadFileWithHeaderUtf8(body, path.c_str(), header, CacheEntryFile::kMaxHeader, &log) &&
        CacheEntryFile::parseHeader(header, expiry, etag) &&
        etag.getSize() + CacheEntryFile::kFixedFields > header.getSize())
        __builtin_trap();
    if (DataBufferFile::loadCacheHeaderUtf8(headerOnly, path.c_str(), CacheEntryFile::kMaxHeader, &log))
        CacheEntryFile::parseHeader(headerOnly, expiry, etag);
    DataBuffer raw;
    raw.append(data, (uint32_t)size);
    CacheEntryFile::parseHeader(raw, expiry, etag);
    return 0;
}
