// The gzip reader on arbitrary bytes: headers, members, trailers and
// whatever follows them.
#include <cstddef>
#include <cstdint>

#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    DataBuffer in, out;
    in.append(data, static_cast<uint32_t>(size));
    LogNull log;
    Gzip::unGzipData(in, out, nullptr, log);
    return 0;
}
