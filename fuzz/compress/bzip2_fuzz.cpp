// The bzip2 decoders on arbitrary bytes: the header-prefixed form, a whole
// stream and the chunked form, with a small output limit.
#include <cstddef>
#include <cstdint>

#include "compress/LumvekBzip2.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    DataBuffer in;
    in.append(data, static_cast<uint32_t>(size));
    LogNull log;
    LumvekBzip2 bz;
    bz.setOutputLimit(1u << 22);
    DataBuffer out;
    bz.unBzipWithHeader(in, out, &log);
    out.clear();
    bz.unBzipNoHeader(in, out, log, nullptr);
    out.clear();
    const uint32_t half = static_cast<uint32_t>(size / 2);
    DataBuffer first, second;
    first.append(data, half);
    second.append(data + half, static_cast<uint32_t>(size - half));
    if (bz.BeginDecompress(first, out, log, nullptr) && bz.MoreDecompress(second, out, log, nullptr))
        bz.EndDecompress(out, log, nullptr);
    return 0;
}
